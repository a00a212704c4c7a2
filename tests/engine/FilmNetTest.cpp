/*
 * Tests one FiLM convolution net, used in a fixed order. The net is constructed and then loaded
 * from a document, which also fills the output head. It is prepared for a largest block. Before
 * each block, `computeFilmParams` is called with that block's conditioning, and then
 * `filmConvStack` turns interleaved (sample, conditioning) pairs into C skip sums per sample. The
 * tests compare results with a float64 reference and with stored golden outputs. They also check
 * that the vector kernel copies agree with the baseline, that any block split gives the same
 * output, and that reset, missing weights or buffers, zero weights and non-finite input behave as
 * required.
 */
#include "engine/FilmDocuments.h"
#include "engine/FilmNet.h"
#include "FilmTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

using namespace film_test;
using nlohmann::json;

namespace
{
// Selects a copy of the per-chunk arithmetic for one scope and restores the
// previous choice after it.
class KernelChoice
{
public:
    // `previous` is read before the new choice is made. `selectFilmKernel` reports whether this
    // processor can run the requested copy.
    explicit KernelChoice(FilmKernel kernel) : previous(activeFilmKernel()), available(selectFilmKernel(kernel)) {}
    // Restores the earlier choice so later tests are not affected; copying is deleted so the
    // restore happens once.
    ~KernelChoice() { selectFilmKernel(previous); }
    KernelChoice(const KernelChoice&) = delete;
    KernelChoice& operator=(const KernelChoice&) = delete;

    const FilmKernel previous;
    const bool available; // false: the processor cannot run that copy
};

// The baseline copy is always listed; each vector copy is listed only when the processor reports
// support for it.
std::vector<FilmKernel> availableKernels()
{
    std::vector<FilmKernel> kernels { FilmKernel::baseline };
    if (filmAvx2Supported())
        kernels.push_back(FilmKernel::avx2);
    if (filmAvx512Supported())
        kernels.push_back(FilmKernel::avx512);
    return kernels;
}

const char* kernelName(FilmKernel kernel)
{
    return kernel == FilmKernel::avx512 ? "avx512" : kernel == FilmKernel::avx2 ? "avx2" : "baseline";
}

// One signal of the given length cut into blocks, the lengths and the
// conditioning values each taken in turn and repeated until the signal ends
// (the last block is cut short): visit(start, n, cond) once per block.
template <typename Visit>
void forEachBlock(std::size_t total, const std::vector<int>& lengths, const std::vector<float>& conds, Visit visit)
{
    // For example, with 3000 samples and lengths {64, 1, 700} the cycle of 765 repeats three times
    // to 2295. Then 64 and 1 follow, and the last block is cut to 640. `lengths` and `conds` must
    // be non-empty, and each length positive, or the loop never ends.
    std::size_t start = 0;
    for (std::size_t i = 0; start < total; ++i)
    {
        const int n = std::min<int>(lengths[i % lengths.size()], static_cast<int>(total - start));
        visit(start, n, conds[i % conds.size()]);
        start += static_cast<std::size_t>(n);
    }
}

// A seed for the document and signal, and the blocks to cut the signal into.
struct BlockCase
{
    unsigned seed;
    std::vector<int> lengths;
    std::vector<float> conds;
};

template <int C, int L>
struct Loaded
{
    FilmNet<C, L> net;
    FilmHead head;

    // Prepared for 4096 samples by default; blocks given to `run` stay within the prepared length.
    explicit Loaded(const json& document, int prepared = 4096)
    {
        constructFilmNet(net);
        EXPECT_TRUE(loadFilmNet(document, net, head));
        prepareFilmBlock(net, prepared);
    }

    // Head outputs of one block with one conditioning value.
    std::vector<float> run(const float* u, int n, float cond)
    {
        // Layer 0 reads two input channels per sample, so the sample and the conditioning are
        // interleaved.
        std::vector<float> pairs(2 * static_cast<std::size_t>(n));
        for (int k = 0; k < n; ++k)
        {
            pairs[2 * k] = u[k];
            pairs[2 * k + 1] = cond;
        }
        std::vector<float> skip(static_cast<std::size_t>(n) * C);
        // The parameters for this block's conditioning are computed before the stack runs.
        computeFilmParams(net, cond);
        filmConvStack(net, pairs.data(), skip.data(), n);
        std::vector<float> y(static_cast<std::size_t>(n));
        for (int k = 0; k < n; ++k)
        {
            // The head is summed in double, as the bias plus the dot product of the C skip sums
            // with the head weights, and rounded to float once.
            double sum = head.bias;
            for (int c = 0; c < C; ++c)
                sum += static_cast<double>(skip[static_cast<std::size_t>(k * C + c)]) * head.weights[c];
            y[static_cast<std::size_t>(k)] = static_cast<float>(sum);
        }
        return y;
    }

    // The same signal cut into the given block lengths (repeated as needed).
    std::vector<float> runSplit(const std::vector<float>& u, const std::vector<int>& lengths, float cond)
    {
        std::vector<float> y;
        forEachBlock(u.size(), lengths, { cond }, [&](std::size_t start, int n, float) {
            const auto part = run(u.data() + start, n, cond);
            y.insert(y.end(), part.begin(), part.end());
        });
        return y;
    }
};

// Largest absolute value; 0 for an empty vector.
double peak(const std::vector<double>& v)
{
    double m = 0.0;
    for (double x : v)
        m = std::max(m, std::fabs(x));
    return m;
}

template <int C, int L>
void expectMatchesReference(const BlockCase& blocks)
{
    const unsigned seed = blocks.seed;
    SCOPED_TRACE("C " + std::to_string(C) + " L " + std::to_string(L) + " seed " + std::to_string(seed));
    const json document = makeFilmDocument(C, L, seed);
    // The 4096-sample preparation covers every block length used in the cases.
    Loaded<C, L> film(document);

    // Long enough that the 512-dilation layers reach back into real signal.
    const int total = 3000;
    const auto u = testSignal(total, seed + 7);
    std::vector<double> ud(u.begin(), u.end());
    // Filled block by block with that block's conditioning, so the reference sees the same
    // conditioning at every sample.
    std::vector<double> cd(static_cast<std::size_t>(total));
    std::vector<float> y;
    forEachBlock(u.size(), blocks.lengths, blocks.conds, [&](std::size_t start, int n, float cond) {
        const auto part = film.run(u.data() + start, n, cond);
        y.insert(y.end(), part.begin(), part.end());
        std::fill_n(cd.begin() + static_cast<std::ptrdiff_t>(start), n, static_cast<double>(cond));
    });
    const auto reference = referenceFilm(document, C, L, ud, cd);
    // The tolerance grows with depth and signal size: for L = 20 and a reference peak of 0.5 it is
    // 2e-5 × 1 × 20 = 4e-4.
    const double tolerance = 2e-5 * std::max(1.0, peak(reference)) * L;
    for (int t = 0; t < total; ++t)
        ASSERT_NEAR(y[static_cast<std::size_t>(t)], reference[static_cast<std::size_t>(t)], tolerance) << "sample " << t;
}
} // namespace

TEST(FilmNet, MatchesFloat64ReferenceAtEveryWidth)
{
    const BlockCase cases[] = {
        { 1, { 3000 }, { 0.5f } },
        { 2, { 64, 1, 700 }, { 0.0f, 1.0f, 0.3f } },
        { 3, { 256, 257, 255 }, { 0.9f } },
        { 4, { 7, 1030 }, { 0.2f, 0.8f } },
    };
    for (const FilmKernel kernel : availableKernels())
    {
        SCOPED_TRACE(kernelName(kernel));
        const KernelChoice choice(kernel);
        // `availableKernels` lists only supported copies, so selection must succeed here.
        ASSERT_TRUE(choice.available);
        for (const auto& c : cases)
        {
            expectMatchesReference<8, 10>(c);
            expectMatchesReference<16, 10>(c);
            expectMatchesReference<24, 20>(c);
        }
    }
}

namespace
{
// Skip sums (all C channels, not only the head's output) of one signal cut
// into the given block lengths, with a conditioning value per block.
template <int C, int L>
std::vector<float> skipSums(FilmKernel kernel, const json& document, const std::vector<float>& u,
                            const BlockCase& blocks)
{
    const KernelChoice choice(kernel);
    EXPECT_TRUE(choice.available);
    FilmNet<C, L> net;
    FilmHead head;
    constructFilmNet(net);
    EXPECT_TRUE(loadFilmNet(document, net, head));
    // Prepared for 2048, the longest block in any case below.
    prepareFilmBlock(net, 2048);
    std::vector<float> out(u.size() * C);
    std::vector<float> pairs;
    forEachBlock(u.size(), blocks.lengths, blocks.conds, [&](std::size_t start, int n, float cond) {
        // Every slot is first set to the conditioning value, and then the even slots are
        // overwritten with the samples.
        pairs.assign(2 * static_cast<std::size_t>(n), cond);
        for (int k = 0; k < n; ++k)
            pairs[2 * static_cast<std::size_t>(k)] = u[start + static_cast<std::size_t>(k)];
        computeFilmParams(net, cond);
        // Each block writes its rows of C skip sums at row `start` of the shared output.
        filmConvStack(net, pairs.data(), out.data() + start * C, n);
    });
    return out;
}

// The vector copies fuse multiply-adds and sum in another order, so they
// agree with the baseline copy to rounding only: within 2e-6 per layer of the
// larger of 1 and the value (a skip sum is a sum of L values in [-1, 1]).
template <int C, int L>
void expectKernelsAgree(const BlockCase& blocks, FilmKernel kernel = FilmKernel::avx2)
{
    SCOPED_TRACE("C " + std::to_string(C) + " L " + std::to_string(L) + " first block "
                 + std::to_string(blocks.lengths[0]) + " kernel " + kernelName(kernel));
    const json document = makeFilmDocument(C, L, blocks.seed);
    const auto u = testSignal(3000, blocks.seed + 3, 1.0);
    const auto baseline = skipSums<C, L>(FilmKernel::baseline, document, u, blocks);
    const auto vector = skipSums<C, L>(kernel, document, u, blocks);
    ASSERT_EQ(vector.size(), baseline.size());
    std::size_t differing = 0;
    for (std::size_t k = 0; k < vector.size(); ++k)
    {
        ASSERT_NEAR(vector[k], baseline[k], 2e-6 * L * std::max(1.0f, std::fabs(baseline[k])))
            << "sample " << k / C << ", channel " << k % C;
        differing += vector[k] != baseline[k] ? 1 : 0;
    }
    // Evidence that the two runs took different copies of the arithmetic.
    EXPECT_GT(differing, 0u);
}
} // namespace

TEST(FilmNet, Avx2KernelAgreesWithBaselineKernel)
{
    if (!filmAvx2Supported())
        GTEST_SKIP() << "this processor has no AVX2 with FMA";
    // Whole chunks, one sample at a time, and lengths that leave every tail
    // of the vector copy's row blocks.
    const BlockCase cases[] = {
        { 21, { 256 }, { 0.5f } },
        { 22, { 1 }, { 0.7f } },
        { 23, { 2048 }, { 0.1f } },
        { 24, { 7, 513, 2, 3, 5, 11, 64, 257 }, { 0.0f, 1.0f, 0.35f } },
        { 25, { 9, 10, 1030, 4, 6, 8 }, { 0.9f, -0.4f } },
    };
    for (const auto& c : cases)
    {
        expectKernelsAgree<8, 10>(c);
        expectKernelsAgree<16, 10>(c);
        expectKernelsAgree<24, 20>(c);
    }
}

TEST(FilmNet, Avx512KernelAgreesWithBaselineKernel)
{
    if (!filmAvx512Supported())
        GTEST_SKIP() << "this processor has no AVX-512 with VL";
    // Whole chunks, one sample at a time, and lengths that leave every tail
    // of the 16- and 24-channel row blocks (24 and 12 rows).
    const BlockCase cases[] = {
        { 31, { 256 }, { 0.5f } },
        { 32, { 1 }, { 0.7f } },
        { 33, { 2048 }, { 0.1f } },
        { 34, { 7, 513, 2, 3, 5, 11, 64, 257, 13, 14, 15, 17, 19, 21, 23 }, { 0.0f, 1.0f, 0.35f } },
        { 35, { 9, 10, 1030, 4, 6, 8, 12, 22, 35 }, { 0.9f, -0.4f } },
    };
    for (const auto& c : cases)
    {
        expectKernelsAgree<8, 10>(c, FilmKernel::avx512);
        expectKernelsAgree<16, 10>(c, FilmKernel::avx512);
        expectKernelsAgree<24, 20>(c, FilmKernel::avx512);
    }
}

namespace
{
template <int C, int L>
void expectMatchesGolden(const char* goldenFile, const char* documentFile)
{
    SCOPED_TRACE(goldenFile);
    // The golden file gives the channel and layer counts, the input, the expected output and the
    // list of blocks; the document comes from the resources.
    const json golden = readJsonFile(dataPath(goldenFile));
    const json document = readJsonFile(resourcePath(documentFile));
    ASSERT_EQ(golden["channels"].get<int>(), C);
    ASSERT_EQ(golden["layers"].get<int>(), L);
    Loaded<C, L> film(document);
    const auto input = golden["input"].get<std::vector<float>>();
    const auto expected = golden["output"].get<std::vector<double>>();
    std::vector<float> y;
    for (const auto& block : golden["blocks"])
    {
        const int start = block["start"].get<int>();
        const auto part = film.run(input.data() + start, block["length"].get<int>(),
                                   block["conditioning"].get<float>());
        y.insert(y.end(), part.begin(), part.end());
    }
    ASSERT_EQ(y.size(), expected.size());
    const double tolerance = 1e-4 * std::max(1.0, peak(expected));
    for (std::size_t t = 0; t < y.size(); ++t)
        ASSERT_NEAR(y[t], expected[t], tolerance) << "sample " << t;
}
} // namespace

TEST(FilmNet, MatchesTorchGoldenOutputs)
{
    expectMatchesGolden<8, 10>("golden_film_tube_R_10L8ch.json", "film_tube_R_10L8ch.json");
    expectMatchesGolden<16, 10>("golden_film_trans_A.json", "film_trans_A.json");
    expectMatchesGolden<24, 20>("golden_film_trans_B_plus.json", "film_trans_B_plus.json");
}

namespace
{
template <int C, int L>
void expectSplitsAgree()
{
    SCOPED_TRACE("C " + std::to_string(C));
    const json document = makeFilmDocument(C, L, 11);
    const auto u = testSignal(9000, 5);
    // The reference net is prepared for all 9000 samples and runs them as one block. Each split
    // net is prepared for 2048 samples.
    Loaded<C, L> whole(document, 9000);
    const auto reference = whole.run(u.data(), static_cast<int>(u.size()), 0.4f);
    const std::vector<std::vector<int>> splits = { { 1 }, { 7 }, { 64 }, { 513 }, { 2048 }, { 1, 2048, 7, 513, 64, 300 } };
    for (const auto& lengths : splits)
    {
        Loaded<C, L> split(document, 2048);
        // One-sample blocks run only the first 3000 samples; the comparison covers just the length
        // produced.
        const auto y = (lengths.size() == 1 && lengths[0] == 1)
                           ? split.runSplit(std::vector<float>(u.begin(), u.begin() + 3000), lengths, 0.4f)
                           : split.runSplit(u, lengths, 0.4f);
        for (std::size_t t = 0; t < y.size(); ++t)
            ASSERT_NEAR(y[t], reference[t], 1e-5 * std::max(1.0f, std::fabs(reference[t])))
                << "first block " << lengths[0] << ", sample " << t;
    }
}
} // namespace

TEST(FilmNet, AnyBlockSplitGivesTheSameOutput)
{
    for (const FilmKernel kernel : availableKernels())
    {
        SCOPED_TRACE(kernelName(kernel));
        const KernelChoice choice(kernel);
        expectSplitsAgree<8, 10>();
        expectSplitsAgree<16, 10>();
        expectSplitsAgree<24, 20>();
    }
}

TEST(FilmNet, ResetClearsEveryHistory)
{
    const json document = makeFilmDocument(24, 20, 3);
    const auto noise = testSignal(5000, 8, 2.0);
    const auto probe = testSignal(2100, 9);

    Loaded<24, 20> fresh(document);
    const auto expected = fresh.run(probe.data(), 2100, 0.6f);

    Loaded<24, 20> used(document);
    // Loud noise in 333-sample blocks at a different conditioning fills every layer's history
    // before the reset.
    used.runSplit(noise, { 333 }, 0.1f);
    resetFilmHistory(used.net);
    const auto y = used.run(probe.data(), 2100, 0.6f);
    // Exact equality: after a reset, no trace of earlier input may remain.
    for (std::size_t t = 0; t < y.size(); ++t)
        ASSERT_EQ(y[t], expected[t]) << t;
}

TEST(FilmNet, NetWithoutWeightsOrBuffersGivesZeros)
{
    FilmNet16 net;
    constructFilmNet16(net);
    std::vector<float> pairs(200, 0.7f);
    // Pre-filled with 5.0 so that a skipped write would show.
    std::vector<float> out(100 * 16, 5.0f);

    // Not loaded, not prepared; then prepared but still not loaded.
    computeFilmParams16(net, 0.5f);
    filmConvStack16(net, pairs.data(), out.data(), 100);
    // A net with neither weights nor buffers still writes zeros.
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 0.0f; }));
    prepareFilmBlock16(net, 100);
    std::fill(out.begin(), out.end(), 5.0f);
    filmConvStack16(net, pairs.data(), out.data(), 100);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 0.0f; }));

    // Loaded but never prepared.
    FilmNet8 loaded;
    FilmHead head;
    constructFilmNet8(loaded);
    ASSERT_TRUE(loadFilmNet8(makeFilmDocument(8, 10, 2), loaded, head));
    std::fill(out.begin(), out.end(), 5.0f);
    filmConvStack8(loaded, pairs.data(), out.data(), 100);
    // An 8-channel net writes 100 × 8 values, so only the first 800 are checked.
    EXPECT_TRUE(std::all_of(out.begin(), out.begin() + 800, [](float v) { return v == 0.0f; }));
}

TEST(FilmNet, ZeroWeightsGiveZeroSkipSums)
{
    json document = makeFilmDocument(8, 10, 4);
    for (auto& [key, value] : document.items())
    {
        if (key == "__metadata__")
            continue;
        // A `std::function` is used so the lambda can call itself on nested arrays; every leaf, at
        // any depth, becomes 0.
        std::function<void(json&)> zero = [&](json& v) {
            if (v.is_array())
                for (auto& e : v)
                    zero(e);
            else
                v = 0.0;
        };
        zero(value);
    }
    Loaded<8, 10> film(document);
    const auto u = testSignal(600, 1, 3.0);
    std::vector<float> pairs(1200);
    for (int k = 0; k < 600; ++k)
    {
        pairs[2 * k] = u[k];
        pairs[2 * k + 1] = 0.5f;
    }
    std::vector<float> skip(600 * 8, 1.0f);
    // Zero generator: gamma and beta are 0, so every activation is tanh(0).
    computeFilmParams(film.net, 0.5f);
    filmConvStack(film.net, pairs.data(), skip.data(), 600);
    EXPECT_TRUE(std::all_of(skip.begin(), skip.end(), [](float v) { return v == 0.0f; }));
}

TEST(FilmNet, OneSampleBlockEqualsFirstSampleOfLongerBlock)
{
    const json document = makeFilmDocument(16, 10, 6);
    const auto u = testSignal(1500, 2);
    Loaded<16, 10> a(document);
    Loaded<16, 10> b(document);
    a.run(u.data(), 1000, 0.3f);
    b.run(u.data(), 1000, 0.3f);
    const auto one = a.run(u.data() + 1000, 1, 0.3f);
    const auto longer = b.run(u.data() + 1000, 300, 0.3f);
    // Both nets carry the same history; a 1-sample block and a 300-sample block may take different
    // arithmetic paths, hence the small tolerance.
    EXPECT_NEAR(one[0], longer[0], 1e-6f);
}

namespace
{
void expectNonFiniteInputIsHarmless()
{
    const json document = makeFilmDocument(16, 10, 9);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto u = testSignal(3000, 3);
    auto cleaned = u;
    // Even indices get NaN (10, 500, 1200) and 1201 gets -infinity. 1200 and 1201 fall in the same
    // 128-sample block.
    for (int k : { 10, 500, 1200, 1201 })
    {
        u[static_cast<std::size_t>(k)] = k % 2 == 0 ? nan : -inf;
        cleaned[static_cast<std::size_t>(k)] = 0.0f;
    }
    Loaded<16, 10> dirty(document);
    Loaded<16, 10> clean(document);
    const auto y = dirty.runSplit(u, { 128 }, 0.5f);
    const auto expected = clean.runSplit(cleaned, { 128 }, 0.5f);
    for (std::size_t t = 0; t < y.size(); ++t)
    {
        ASSERT_TRUE(std::isfinite(y[t])) << t;
        // The outputs must equal those of the input with zeros in those places, both here and in
        // every later sample.
        ASSERT_EQ(y[t], expected[t]) << t;
    }

    // Huge finite inputs and a non-finite conditioning value stay finite.
    std::vector<float> huge(2000);
    for (std::size_t k = 0; k < huge.size(); ++k)
        huge[k] = (k % 3 == 0 ? 1.0f : -1.0f) * std::numeric_limits<float>::max();
    for (float cond : { 1.0e30f, nan, inf })
    {
        // `dirty` carries its history from the run above into these runs.
        const auto z = dirty.run(huge.data(), 2000, cond);
        ASSERT_TRUE(std::all_of(z.begin(), z.end(), [](float v) { return std::isfinite(v); }));
    }
}
} // namespace

TEST(FilmNet, NonFiniteInputDoesNotPoisonTheHistory)
{
    for (const FilmKernel kernel : availableKernels())
    {
        SCOPED_TRACE(kernelName(kernel));
        const KernelChoice choice(kernel);
        expectNonFiniteInputIsHarmless();
    }
}

TEST(FilmNet, WidestNetRepeatsTheDilations)
{
    FilmNet24 net;
    constructFilmNet24(net);
    for (int l = 0; l < 20; ++l)
    {
        // Dilations double from 1 to 512 and then repeat, so layer 12 has dilation 4. Each history
        // is twice its layer's dilation. Only layer 0 takes the two-channel input pairs.
        EXPECT_EQ(net.layer[l].dilation, 1 << (l % 10));
        EXPECT_EQ(net.layer[l].historyLength, 2 << (l % 10));
        EXPECT_EQ(net.layer[l].inChannels, l == 0 ? 2 : 24);
    }
}
