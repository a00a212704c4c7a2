/*
 * Tests a group that holds a tube net and a pair of transformer nets, A and B, for each of two
 * channels, all driven through free functions. A group is loaded from documents, prepared for a
 * largest block, and then run in passes whose results land in `tubeOut`, `transOut` or
 * `tubeSpareOut`. The tests check several properties. Passes must match a float64 reference.
 * Channels, patterns A and B, and the spare each keep their own history. Long passes are cut to
 * the prepared length. Preparation zeroes every buffer and history. Passes, resets and spare
 * exchanges must not allocate, and memory may grow with the host block only through the per-sample
 * buffers.
 */
#include "engine/FilmDocuments.h"
#include "engine/FilmModelGroup.h"
#include "FilmTestSupport.h"
#include "../support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

using namespace film_test;
using nlohmann::json;

namespace
{
// Builds a group whose tube, A and B documents come from seeds `seed`, `seed + 1` and `seed + 2`
// with norms 0.8, 1.1 and 1.3, then prepares it for `prepared` samples. Two calls with the same
// arguments give identical groups, which several tests compare against each other. EXPECT is used
// instead of ASSERT because gtest's ASSERT macros need a void function.
template <int C, int L>
std::unique_ptr<FilmModelGroup<C, L>> loadedGroup(unsigned seed, int prepared)
{
    auto group = std::make_unique<FilmModelGroup<C, L>>();
    EXPECT_TRUE(loadTubeFilm(*group, makeFilmDocument(C, L, seed, 0.25, 0.8)));
    EXPECT_TRUE(loadTransFilm(*group, makeFilmDocument(C, L, seed + 1, 0.25, 1.1),
                              makeFilmDocument(C, L, seed + 2, 0.25, 1.3)));
    prepareFilmGroup(*group, prepared);
    return group;
}

// A two-channel test signal whose right channel uses a seed 100 above the left, so the channels
// differ. `pointers` is the channel array a pass takes.
struct Stereo
{
    std::vector<float> left, right;
    const float* pointers[2];

    Stereo(int n, unsigned seed) : left(testSignal(n, seed)), right(testSignal(n, seed + 100))
    {
        pointers[0] = left.data();
        pointers[1] = right.data();
    }
    // Rewrites and returns the same `pointers` array, so a later call also moves what an earlier
    // returned pointer sees. The caller keeps `offset + n` within the signal.
    const float* const* at(int offset)
    {
        pointers[0] = left.data() + offset;
        pointers[1] = right.data() + offset;
        return pointers;
    }
};

// Copies the first n samples, because output buffers are sized to the prepared length and may hold
// more than one pass wrote. n must not exceed the buffer size.
std::vector<float> outputs(const std::vector<float>& buffer, int n)
{
    return std::vector<float>(buffer.begin(), buffer.begin() + n);
}
} // namespace

TEST(FilmModelGroup, PassMatchesFloat64ReferenceWithScaledInput)
{
    // The pass divides the sample by gain x norm and leaves the output raw.
    const json tube = makeFilmDocument(16, 10, 21, 0.25, 0.8);
    const json a = makeFilmDocument(16, 10, 22, 0.25, 1.1);
    const json b = makeFilmDocument(16, 10, 23, 0.25, 1.3);
    FilmModelGroup16 group;
    ASSERT_TRUE(loadTubeFilm(group, tube));
    ASSERT_TRUE(loadTransFilm(group, a, b));
    prepareFilmGroup(group, 600);

    // The same gain goes to every pass and into the reference's scaling below.
    const float gain = 1.2589254f;
    Stereo in(1800, 4);
    struct Case
    {
        const char* what;
        const json* document;
        float norm;
        bool tube;
        bool patternB;
    };
    // Each norm must equal the one its document was made with above, since the reference divides
    // the input by `gain * norm`.
    const Case cases[] = { { "tube", &tube, 0.8f, true, false },
                           { "A", &a, 1.1f, false, false },
                           { "B", &b, 1.3f, false, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case starts from cleared histories, as the reference does.
        resetFilmGroup(group);
        std::vector<float> y[2];
        // Three 600-sample passes cover the 1800 samples, so the check also covers history carried
        // across pass boundaries.
        for (int start = 0; start < 1800; start += 600)
        {
            const int done = c.tube ? runTubeFilm(group, in.at(start), 600, 2, gain, 0.35f)
                                    : runTransFilm(group, c.patternB, in.at(start), 600, 2, gain, 0.35f);
            ASSERT_EQ(done, 600);
            for (int ch = 0; ch < 2; ++ch)
            {
                const auto part = outputs(c.tube ? group.tubeOut[ch] : group.transOut[ch], 600);
                y[ch].insert(y[ch].end(), part.begin(), part.end());
            }
        }
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto& x = ch == 0 ? in.left : in.right;
            // The conditioning is widened from 0.35f, not written as the double 0.35, so the
            // reference sees exactly the float value the passes received.
            std::vector<double> u(x.size()), cond(x.size(), static_cast<double>(0.35f));
            for (std::size_t k = 0; k < x.size(); ++k)
                u[k] = static_cast<double>(x[k] / (gain * c.norm));
            const auto reference = referenceFilm(*c.document, 16, 10, u, cond);
            for (std::size_t k = 0; k < u.size(); ++k)
                ASSERT_NEAR(y[ch][k], reference[k], 5e-4) << "channel " << ch << " sample " << k;
        }
    }
}

// Two identical groups, one fed floats and one fed the same values as doubles. Equality of whole
// buffers means the double path must yield bit-for-bit the float result.
TEST(FilmModelGroup, DoubleSamplesGiveTheFloatResult)
{
    auto asFloat = loadedGroup<8, 10>(30, 512);
    auto asDouble = loadedGroup<8, 10>(30, 512);
    Stereo in(512, 9);
    std::vector<double> l(in.left.begin(), in.left.end()), r(in.right.begin(), in.right.end());
    const double* doubles[2] = { l.data(), r.data() };
    runTubeFilm(*asFloat, in.at(0), 512, 2, 1.0f, 0.5f);
    runTubeFilm(*asDouble, doubles, 512, 2, 1.0f, 0.5f);
    EXPECT_EQ(asFloat->tubeOut[0], asDouble->tubeOut[0]);
    EXPECT_EQ(asFloat->tubeOut[1], asDouble->tubeOut[1]);
}

// `withMono` hears stereo, then a one-channel pass, then stereo. `stereoOnly` hears the first
// stereo block and then a block whose right channel holds right samples 1024 to 1535. Equal
// channel-1 outputs show that the mono pass neither read nor advanced channel 1's history.
TEST(FilmModelGroup, MonoPassLeavesChannelOneHistoryAlone)
{
    auto withMono = loadedGroup<16, 10>(40, 512);
    auto stereoOnly = loadedGroup<16, 10>(40, 512);
    Stereo in(1536, 2);

    runTubeFilm(*withMono, in.at(0), 512, 2, 1.0f, 0.4f);
    runTubeFilm(*stereoOnly, in.at(0), 512, 2, 1.0f, 0.4f);
    ASSERT_EQ(runTubeFilm(*withMono, in.at(512), 512, 1, 1.0f, 0.4f), 512);
    runTubeFilm(*withMono, in.at(1024), 512, 2, 1.0f, 0.4f);
    // The other group's channel 1 saw only the two stereo blocks, joined.
    std::vector<float> joined(in.right.begin(), in.right.begin() + 512);
    joined.insert(joined.end(), in.right.begin() + 1024, in.right.end());
    const float* single[2] = { in.left.data() + 1024, joined.data() + 512 };
    runTubeFilm(*stereoOnly, single, 512, 2, 1.0f, 0.4f);
    // Only channel 1 is compared, because `withMono`'s channel 0 also heard samples 512 to 1023.
    EXPECT_EQ(withMono->tubeOut[1], stereoOnly->tubeOut[1]);
}

TEST(FilmModelGroup, PatternBLeavesTheHistoriesOfAAlone)
{
    // `switching` runs A, then B, then A again; `onlyA` runs A over the first and third input
    // blocks only.
    auto switching = loadedGroup<24, 20>(50, 700);
    auto onlyA = loadedGroup<24, 20>(50, 700);
    Stereo in(2100, 6);

    runTransFilm(*switching, false, in.at(0), 700, 2, 1.0f, 0.7f);
    runTransFilm(*switching, true, in.at(700), 700, 2, 1.0f, 0.7f);
    // A continues from where it stopped: as if the B block had never been.
    runTransFilm(*switching, false, in.at(1400), 700, 2, 1.0f, 0.7f);

    runTransFilm(*onlyA, false, in.at(0), 700, 2, 1.0f, 0.7f);
    runTransFilm(*onlyA, false, in.at(1400), 700, 2, 1.0f, 0.7f);
    EXPECT_EQ(switching->transOut[0], onlyA->transOut[0]);
    EXPECT_EQ(switching->transOut[1], onlyA->transOut[1]);
}

TEST(FilmModelGroup, PassesLongerThanPreparedAreCutAndUnpreparedDoNothing)
{
    // Prepared for 256 samples, so every pass below returns at most 256.
    auto group = loadedGroup<8, 10>(60, 256);
    Stereo in(1000, 1);
    EXPECT_EQ(runTubeFilm(*group, in.at(0), 1000, 2, 1.0f, 0.5f), 256);
    // A request for three channels still returns the 256 samples processed.
    EXPECT_EQ(runTransFilm(*group, true, in.at(0), 1000, 3, 1.0f, 0.5f), 256);
    // The output accessors take a channel and a sample index, and return 0 for a sample at the
    // prepared length, for channel 2 and for channel -1.
    EXPECT_EQ(tubeFilmOutput(*group, 0, 256), 0.0f);
    EXPECT_EQ(tubeFilmOutput(*group, 2, 0), 0.0f);
    EXPECT_EQ(transFilmOutput(*group, -1, 0), 0.0f);
    EXPECT_EQ(tubeFilmOutput(*group, 1, 5), group->tubeOut[1][5]);
    // A pass over zero channels processes nothing and returns 0.
    EXPECT_EQ(runTubeFilm(*group, in.at(0), 10, 0, 1.0f, 0.5f), 0);

    FilmModelGroup8 unprepared;
    ASSERT_TRUE(loadTubeFilm(unprepared, makeFilmDocument(8, 10, 3)));
    // Without preparation, passes return 0.
    EXPECT_EQ(runTubeFilm(unprepared, in.at(0), 100, 2, 1.0f, 0.5f), 0);
    EXPECT_EQ(runTransFilm(unprepared, false, in.at(0), 100, 2, 1.0f, 0.5f), 0); // pair not loaded
}

TEST(FilmModelGroup, PrepareClearsBuffersAndHistories)
{
    auto group = loadedGroup<16, 10>(70, 512);
    Stereo in(512, 3);
    runTubeFilm(*group, in.at(0), 512, 2, 1.0f, 0.2f);
    const auto first = group->tubeOut[0];
    runTubeFilm(*group, in.at(0), 512, 2, 1.0f, 0.2f);
    // A second pass over the same input differs because it continues from the first pass's
    // history.
    EXPECT_NE(group->tubeOut[0], first); // the history carried over

    prepareFilmGroup(*group, 512);
    for (int c = 0; c < 2; ++c)
    {
        // Input buffers hold two floats per sample, so a 512-sample preparation gives 1024. The
        // skip buffer is `filmChunkLength` rows of 16 channels, whatever the block length.
        EXPECT_EQ(group->tubeIn[c], std::vector<float>(1024, 0.0f));
        EXPECT_EQ(group->tubeOut[c], std::vector<float>(512, 0.0f));
        EXPECT_EQ(group->transOut[c], std::vector<float>(512, 0.0f));
        EXPECT_EQ(group->tubeSkip[c].size(), static_cast<std::size_t>(filmChunkLength * 16));
    }
    runTubeFilm(*group, in.at(0), 512, 2, 1.0f, 0.2f);
    // Matching the very first pass shows that preparation cleared the nets' histories as well as
    // the buffers.
    EXPECT_EQ(group->tubeOut[0], first);
}

TEST(FilmModelGroup, BlockPassesAndResetsDoNotAllocate)
{
    auto g16 = loadedGroup<16, 10>(80, 2048);
    auto g24 = loadedGroup<24, 20>(81, 2048);
    auto g8 = loadedGroup<8, 10>(82, 2048);
    Stereo in(2048, 5);
    std::vector<double> l(in.left.begin(), in.left.end()), r(in.right.begin(), in.right.end());
    const double* doubles[2] = { l.data(), r.data() };

    // Counts allocations from here to the end of the scope. The loop covers every width, float and
    // double input, one and two channels, both patterns and several lengths.
    ScopedAllocationCount count;
    for (int n : { 1, 7, 64, 513, 2048 })
    {
        runTubeFilm(*g16, in.at(0), n, 2, 1.0f, 0.5f);
        runTransFilm(*g24, true, doubles, n, 2, 1.0f, 0.5f);
        runTransFilm(*g8, false, in.at(0), n, 1, 1.0f, 0.5f);
    }
    resetFilmGroup(*g16);
    resetFilmGroup(*g24);
    resetFilmGroup(*g8);
    EXPECT_EQ(count.count(), 0u);
}

namespace
{
// The group is prepared for four times the host block, the "4x" in the printed report.
template <int C, int L>
std::size_t preparedBytes(int hostBlock)
{
    auto group = loadedGroup<C, L>(90, hostBlock * 4);
    return filmGroupBytes(*group);
}
} // namespace

TEST(FilmModelGroup, MemoryDoesNotGrowWithTheHostBlockBeyondTheInputAndOutputBuffers)
{
    // Per model and channel only the pairs (2N) and outputs (N) follow N, and
    // the tube's spare outputs (N).
    const auto blockTerm = [](int hostBlock) { return std::size_t(2 * (2 * 3 + 1) * 4 * hostBlock) * sizeof(float); };
    std::size_t total512 = 0, total4096 = 0;
    const std::size_t at512[] = { preparedBytes<16, 10>(512), preparedBytes<24, 20>(512), preparedBytes<8, 10>(512) };
    const std::size_t at4096[] = { preparedBytes<16, 10>(4096), preparedBytes<24, 20>(4096), preparedBytes<8, 10>(4096) };
    const char* names[] = { "16 x 10", "24 x 20", "8 x 10" };
    for (int i = 0; i < 3; ++i)
    {
        // Everything else, such as the net windows and skip rows, must stay the same size whatever
        // the host block.
        EXPECT_EQ(at4096[i] - at512[i], blockTerm(4096) - blockTerm(512)) << names[i];
        std::printf("FiLM group %s, tube + A + B, stereo, 4x: %.2f MB at a host block of 512, %.2f MB at 4096\n",
                    names[i], at512[i] / 1048576.0, at4096[i] / 1048576.0);
        total512 += at512[i];
        total4096 += at4096[i];
    }
    std::printf("All three groups: %.2f MB at 512, %.2f MB at 4096\n", total512 / 1048576.0, total4096 / 1048576.0);
    // All three groups together must stay under 24 MiB (24 << 20 bytes) at a host block of 4096.
    EXPECT_LT(total4096, std::size_t(24) << 20);
}

TEST(FilmModelGroup, GroupWithNothingLoadedAllocatesNothingInPrepare)
{
    FilmModelGroup24 group;
    // With no model loaded, preparation must leave the byte count unchanged.
    const auto constructed = filmGroupBytes(group);
    prepareFilmGroup(group, 8192);
    EXPECT_EQ(filmGroupBytes(group), constructed);

    // Only the tube loaded: the transformer side stays empty.
    ASSERT_TRUE(loadTubeFilm(group, makeFilmDocument(24, 20, 5)));
    prepareFilmGroup(group, 8192);
    EXPECT_TRUE(group.transIn[0].empty() && group.transOut[1].empty() && group.transSkip[0].empty());
    // `layer[19]` is the last layer of the 20-layer net; the B nets stay empty along with A's.
    EXPECT_TRUE(group.netsA[0].convOut.empty() && group.netsB[1].layer[19].window.empty());
    EXPECT_FALSE(group.tubeNets[1].layer[19].window.empty());
}

TEST(FilmModelGroup, LoadAfterPreparationRunsWithoutAnotherPreparation)
{
    // A late load gives the new nets buffers at once: the loaded flag never
    // stands for a model that cannot run.
    FilmModelGroup16 late;
    FilmModelGroup16 early;
    const json document = makeFilmDocument(16, 10, 12);
    ASSERT_TRUE(loadTubeFilm(early, document));
    prepareFilmGroup(early, 300);
    ASSERT_TRUE(loadTubeFilm(late, makeFilmDocument(16, 10, 13)));
    prepareFilmGroup(late, 300);
    ASSERT_TRUE(loadTubeFilm(late, document));

    Stereo in(300, 8);
    ASSERT_EQ(runTubeFilm(early, in.at(0), 300, 2, 1.0f, 0.5f), 300);
    ASSERT_EQ(runTubeFilm(late, in.at(0), 300, 2, 1.0f, 0.5f), 300);
    // Equal outputs also show that the reloaded nets start from cleared histories.
    EXPECT_EQ(late.tubeOut[0], early.tubeOut[0]);
    EXPECT_EQ(late.tubeOut[1], early.tubeOut[1]);
}

TEST(FilmModelGroup, SparePassRunsTheKeptHistoryAndLeavesTheNetsAlone)
{
    // Two groups with the same models hear the same first block. One keeps
    // its history as the spare, then runs the spare over a second input and
    // the nets over a third; the other hears the third input directly. The
    // spare pass must give what a pass from the kept history gives, and the
    // nets' own pass must not notice it. Exchanging twice changes nothing.
    constexpr int n = 700;
    auto withSpare = loadedGroup<16, 10>(40, n);
    auto plain = loadedGroup<16, 10>(40, n);
    auto reference = loadedGroup<16, 10>(40, n);
    Stereo first(n, 5), second(n, 6), third(n, 7);
    for (auto* group : { withSpare.get(), plain.get(), reference.get() })
        ASSERT_EQ(runTubeFilm(*group, first.at(0), n, 2, 1.0f, 0.5f), n);

    // Keeping, both exchanges, the spare pass and the nets' pass must all run without allocating.
    ScopedAllocationCount count;
    // Stores the nets' current history, after the first block, as the spare.
    keepTubeFilmSpare(*withSpare);
    exchangeTubeFilmSpare(*withSpare);
    exchangeTubeFilmSpare(*withSpare);
    ASSERT_EQ(runTubeFilmSpare(*withSpare, second.at(0), n, 2, 1.0f, 0.5f), n);
    ASSERT_EQ(runTubeFilm(*withSpare, third.at(0), n, 2, 1.0f, 0.5f), n);
    EXPECT_EQ(count.count(), 0u);

    ASSERT_EQ(runTubeFilm(*plain, third.at(0), n, 2, 1.0f, 0.5f), n);
    ASSERT_EQ(runTubeFilm(*reference, second.at(0), n, 2, 1.0f, 0.5f), n);
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ(outputs(withSpare->tubeOut[c], n), outputs(plain->tubeOut[c], n)) << "channel " << c;
        // Spare passes write `tubeSpareOut`. These outputs match a group that heard the first
        // block and then the second.
        EXPECT_EQ(outputs(withSpare->tubeSpareOut[c], n), outputs(reference->tubeOut[c], n)) << "channel " << c;
    }

    // After an exchange the nets go on from the spare's history.
    exchangeTubeFilmSpare(*withSpare);
    Stereo fourth(n, 8);
    ASSERT_EQ(runTubeFilm(*withSpare, fourth.at(0), n, 2, 1.0f, 0.5f), n);
    ASSERT_EQ(runTubeFilm(*reference, fourth.at(0), n, 2, 1.0f, 0.5f), n);
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ(outputs(withSpare->tubeOut[c], n), outputs(reference->tubeOut[c], n)) << "channel " << c;
}
