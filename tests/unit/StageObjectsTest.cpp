// The chain's stage objects run alone, without a processor: the shelves
// against the cookbook at every oversampled rate and place, the clipper's
// places, bypass delay and cleared histories, and the tube's change of
// mid/side domain between two samples on a linear fixture curve.

#include "chain/ClipperStage.h"
#include "../support/CookbookShelf.h"
#include "chain/ShelfStage.h"
#include "chain/TubeStage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

// Two channels of samples with the pointers a stage takes.
struct TwoChannels
{
    // Both channels start as `length` zeros; the vectors are never resized here, so the pointers
    // that block() hands out keep pointing into them.
    explicit TwoChannels(int length)
        : left(static_cast<size_t>(length)), right(static_cast<size_t>(length))
    {
    }

    // Aims the two stored pointers at sample `start` of each channel and returns a two-channel
    // view of `length` samples. Nothing checks bounds, so the caller must keep start + length
    // within the constructed length.
    StageBlock<double> block(int start, int length) noexcept
    {
        pointers[0] = left.data() + start;
        pointers[1] = right.data() + start;
        return { pointers, 2, length };
    }

    std::vector<double> left, right;
    double* pointers[2] {};
};

// Amplitude of the tone at `hz` in the last `count` samples, by projection.
double toneAmplitude(const std::vector<double>& y, double hz, double rate, int count)
{
    // Each sample's phase comes from its absolute index i, so the reference sine and cosine line
    // up with a tone generated from index 0. When `count` covers whole periods, 2·hypot(s,
    // c)/count is the amplitude. For example, 0.1·sin over whole periods gives s = 0.05·count and
    // c = 0, so the function returns 0.1. `count` must not exceed y.size().
    const int total = static_cast<int>(y.size());
    double s = 0.0, c = 0.0;
    for (int i = total - count; i < total; ++i)
    {
        s += y[static_cast<size_t>(i)] * std::sin(2.0 * pi * hz * i / rate);
        c += y[static_cast<size_t>(i)] * std::cos(2.0 * pi * hz * i / rate);
    }
    return 2.0 * std::hypot(s, c) / count;
}
} // namespace

TEST(ShelfStage, GivesTheCookbookGainOnceInItsPlaceAtEveryOversampledRate)
{
    // One shelf setting: `low` picks the low or the high shelf, `gainDb` is its gain and `hz` is
    // the probe tone's frequency.
    struct Case
    {
        bool low;
        float gainDb;
        double hz;
    };
    const Case cases[] = {
        { true, 6.0f, 40.0 },    { true, -6.0f, 60.0 },    { true, 3.0f, 200.0 },
        { false, 6.0f, 9000.0 }, { false, -4.0f, 3000.0 }, { false, -6.0f, 15000.0 },
    };
    constexpr int blockSize = 512;
    // Each rate, case and place gets a fresh stage, which makes 3 × 6 × 2 = 36 runs, each traced
    // by the message below.
    for (double rate : { 48000.0, 96000.0, 192000.0 })
        for (const auto& c : cases)
            for (bool preTrans : { false, true })
            {
                SCOPED_TRACE(testing::Message() << "rate " << rate << (c.low ? " low " : " high ") << c.gainDb
                                                << " dB at " << c.hz << " Hz, before the transformer " << preTrans);
                ShelfStage stage;
                stage.prepare(rate);
                ChainParameters params;
                params.lowShelfBypass = !c.low;
                params.highShelfBypass = c.low;
                params.lowShelfPreTrans = preTrans;
                params.highShelfPreTrans = preTrans;
                (c.low ? params.lowShelfGain : params.highShelfGain) = c.gainDb;
                stage.setUpBlock(params, rate);
                EXPECT_EQ(c.low ? stage.lowPlace : stage.highPlace,
                          preTrans ? ShelfPlace::beforeTransformer : ShelfPlace::afterTransformer);
                EXPECT_EQ(c.low ? stage.highPlace : stage.lowPlace, ShelfPlace::off);

                // The window holds floor(hz/2) whole periods of the tone, about half a second,
                // rounded to samples. For 40 Hz at 48 kHz this is 20 × 1200 = 24000 samples; for
                // 15000 Hz at 48 kHz it is 7500 × 3.2 = 24000.
                const int count = static_cast<int>(std::lround(std::floor(c.hz * 0.5) * rate / c.hz));
                // The 8192 samples before the window let the filter's start transient die away
                // before anything is measured.
                const int total = count + 8192;
                TwoChannels signal(total);
                for (int i = 0; i < total; ++i)
                    signal.left[static_cast<size_t>(i)] = signal.right[static_cast<size_t>(i)] =
                        0.1 * std::sin(2.0 * pi * c.hz * i / rate);
                // The dry tone is kept here because process() overwrites `signal` in place; the
                // gain is the ratio of the two amplitudes.
                const auto input = signal.left;
                // Both places in chain order: a shelf run twice would double its decibels.
                for (int start = 0; start < total; start += blockSize)
                {
                    // The last block is shorter whenever total is not a multiple of blockSize, so
                    // short blocks are exercised too.
                    const auto block = signal.block(start, std::min(blockSize, total - start));
                    stage.process(ShelfPlace::beforeTransformer, block);
                    stage.process(ShelfPlace::afterTransformer, block);
                }
                // The expected linear gain at the tone comes from the cookbook response, using the
                // same corner and Q the stage uses for that gain.
                const double expected = cookbookShelfGain(c.low, rate,
                                                          c.low ? lowShelfCornerHz(c.gainDb)
                                                                : highShelfCornerHz(c.gainDb),
                                                          c.low ? ShelvingFilter::lowShelfQ : ShelvingFilter::highShelfQ,
                                                          c.gainDb, c.hz);
                for (const auto* channel : { &signal.left, &signal.right })
                {
                    // Output and input are measured over the same window, so a shelf applied at
                    // both places would show up here as twice the decibels. The tolerance is 0.02
                    // dB.
                    const double gain = toneAmplitude(*channel, c.hz, rate, count) / toneAmplitude(input, c.hz, rate, count);
                    EXPECT_NEAR(20.0 * std::log10(gain), 20.0 * std::log10(expected), 0.02);
                }
            }
}

TEST(ClipperStage, ClipsOnlyAtItsPlaceAndPublishesTheBlockPeak)
{
    const ClipPlace places[] = { ClipPlace::beforeHighPass, ClipPlace::afterHighPass, ClipPlace::afterOutputTrim };
    BandLimitFir noFir;
    noFir.useDesign(designBandLimitFir(0, 0.0f, 0));
    for (const ClipPlace place : places)
    {
        SCOPED_TRACE(testing::Message() << "place " << static_cast<int>(place));
        ClipperStage stage;
        stage.prepare(48000.0);
        ChainParameters params;
        params.clipBypass = false;
        // The two flags select the place: clipPostOutput gives afterOutputTrim, clipperPos gives
        // afterHighPass, and neither gives beforeHighPass.
        params.clipPostOutput = place == ClipPlace::afterOutputTrim;
        params.clipperPos = place == ClipPlace::afterHighPass;
        params.analogClipCeil = 100.0f;
        params.analogClipChar = 10.0f;
        params.clipSymmetry = 0.0f;
        params.analogClipTone = 0.0f;
        // Let the shape smoothers reach the targets.
        TwoChannels settle(4096);
        stage.setUpBlock(params);
        for (const ClipPlace where : places)
            stage.process(where, settle.block(0, 4096), noFir);

        TwoChannels signal(64);
        for (int i = 0; i < 64; ++i)
        {
            signal.left[static_cast<size_t>(i)] = 2.0 * std::sin(2.0 * pi * i / 16.0);
            signal.right[static_cast<size_t>(i)] = 0.25 * std::sin(2.0 * pi * i / 16.0);
        }
        // `input` holds its own copies of both sample vectors, and only those vectors are read
        // from it.
        const auto input = signal;
        stage.setUpBlock(params);
        for (const ClipPlace where : places)
        {
            auto block = signal.block(0, 64);
            stage.process(where, block, noFir);
            // Untouched before its place, hard-clipped at a ceiling of 1 from it on.
            const bool clipped = where == place;
            for (size_t i = 0; i < 64; ++i)
            {
                // The position in `places` is the chain order. This check asserts no change only
                // where `where` comes strictly before `place`: with place afterOutputTrim (index
                // 2) and where beforeHighPass (index 0), 2 > 0, so the block must come back
                // untouched. Places after the clip point are not checked.
                if (where != place && std::find(places, places + 3, place) > std::find(places, places + 3, where))
                {
                    ASSERT_EQ(signal.left[i], input.left[i]) << i;
                }
                if (clipped)
                {
                    // The left channel, at amplitude 2, is clamped to ±1. The right channel, at
                    // 0.25, stays under the ceiling and passes unchanged.
                    ASSERT_NEAR(signal.left[i], std::clamp(input.left[i], -1.0, 1.0), 1e-9) << i;
                    ASSERT_NEAR(signal.right[i], input.right[i], 1e-9) << i;
                }
            }
        }
        // The left block peaks at exactly 2 (at sample 4) and reads 0.5. The right channel never
        // reaches the ceiling and reads 0.
        std::array<std::atomic<float>, 2> published {};
        stage.publishGainReduction(published, 2, 64);
        EXPECT_FLOAT_EQ(published[0].load(), 0.5f);
        EXPECT_FLOAT_EQ(published[1].load(), 0.0f);
    }
}

TEST(ClipperStage, BypassedItDelaysByOneBandLimitedStage)
{
    for (int power : { 0, 1, 2 })
    {
        SCOPED_TRACE(testing::Message() << "power " << power);
        BandLimitFir fir;
        fir.useDesign(designBandLimitFir(power, 0.0f, power == 1 ? 64 : 32));
        ClipperStage stage;
        // Prepared at 48, 96 or 192 kHz to match the FIR's power.
        stage.prepare(48000.0 * (1 << power));
        ChainParameters params;
        params.clipBypass = true;
        stage.setUpBlock(params);
        TwoChannels signal(128);
        signal.left[0] = 0.5;
        signal.right[0] = -0.25;
        const ClipPlace places[] = { ClipPlace::beforeHighPass, ClipPlace::afterHighPass,
                                     ClipPlace::afterOutputTrim };
        // All three places run on the same block, yet the impulse must arrive once at
        // dryAlignLength. The bypassed stage therefore delays by one stage's length in total, not
        // once per place.
        for (const ClipPlace where : places)
            stage.process(where, signal.block(0, 128), fir);
        const auto at = static_cast<size_t>(fir.dryAlignLength);
        EXPECT_EQ(signal.left[at], 0.5);
        EXPECT_EQ(signal.right[at], -0.25);
        // 127 zeros out of 128 means the impulse appears as a single sample, with no ringing and
        // no second copy. This holds only while dryAlignLength is below 128.
        EXPECT_EQ(std::count(signal.left.begin(), signal.left.end(), 0.0), 127);
    }
}

TEST(ClipperStage, ClearedHistoriesPlayLikeAFreshStage)
{
    BandLimitFir fir;
    fir.useDesign(designBandLimitFir(1, 0.0f, 64));
    ChainParameters params;
    params.clipBypass = false;
    params.analogClipChar = 10.0f;
    // Both stages' shape smoothers settle on silence, which leaves their
    // histories as empty as new ones.
    ClipperStage fresh, used;
    for (auto* stage : { &fresh, &used })
    {
        stage->prepare(96000.0);
        stage->setUpBlock(params);
        TwoChannels silence(2048);
        stage->process(ClipPlace::beforeHighPass, silence.block(0, 2048), fir);
    }
    TwoChannels loud(256);
    std::fill(loud.left.begin(), loud.left.end(), 3.0);
    std::fill(loud.right.begin(), loud.right.end(), -3.0);
    // Input of ±3 is far past the ceiling. It fills the used stage's histories before both
    // clearHistories() and reset() are called.
    used.process(ClipPlace::beforeHighPass, loud.block(0, 256), fir);
    used.clearHistories();
    used.reset();

    // Feeds the same 128-sample sine through beforeHighPass and returns the left channel.
    // EXPECT_EQ on the vectors then demands bit-identical output from the two stages.
    const auto probe = [&](ClipperStage& stage) {
        TwoChannels signal(128);
        for (int i = 0; i < 128; ++i)
            signal.left[static_cast<size_t>(i)] = signal.right[static_cast<size_t>(i)] = 0.3 * std::sin(0.05 * i);
        stage.process(ClipPlace::beforeHighPass, signal.block(0, 128), fir);
        return signal.left;
    };
    const auto fromFresh = probe(fresh);
    EXPECT_EQ(probe(used), fromFresh);
}

namespace
{
// A straight line through the origin: the Standard curve at every drive is then
// linear, and so is the tube stage around it.
StaticCurveTable linearFixtureCurve()
{
    // Sixty-five evenly spaced points from -1 to 1, so curve[i] = -1 + i/32, with a zero curveF1.
    // tableSize must equal the point count. deriveIntegrals() runs last, after the points, the
    // size and the loaded flag are set.
    StaticCurveTable table;
    StaticCurve curve;
    curve.gainNorm = 0.5f;
    constexpr int size = 65;
    for (int i = 0; i < size; ++i)
        curve.curve.push_back(-1.0f + 2.0f * static_cast<float>(i) / (size - 1));
    curve.curveF1.assign(size, 0.0f);
    table.curves.push_back(curve);
    table.tableSize = size;
    table.loaded = true;
    table.deriveIntegrals();
    return table;
}
} // namespace

TEST(TubeStage, ChangingTheMidSideDomainBetweenTwoSamplesMakesNoStep)
{
    const StaticCurveTable curve = linearFixtureCurve();
    for (int power : { 0, 1, 2 })
    {
        SCOPED_TRACE(testing::Message() << "power " << power);
        BandLimitFir fir;
        fir.useDesign(designBandLimitFir(power, 0.0f, power == 1 ? 64 : 32));
        OversampledBlock b;
        b.numChannels = 2;
        // The aligned flag is set only on the oversampled powers. stageDelay takes the same FIR's
        // dry alignment.
        b.aligned = power > 0;
        b.stageDelay = fir.dryAlignLength;
        b.standard = true;
        b.tubeActive = true;
        b.tubeDrive = 0.5f;
        b.expansionChannel = -1; // the coding alone, no expansion term

        const double rate = 48000.0 * (1 << power);
        // Four ramp lengths in samples at this rate, so the expansion ramp finishes inside the
        // block and the domain change falls within it.
        const int total = 4 * static_cast<int>(rate * StageRamps::seconds);
        // A new stage on every call, so the two renders differ only in midSidePerSample.
        const auto render = [&](bool midSide) {
            TubeStage stage;
            stage.prepare(rate);
            stage.clearHistories();
            // Full mix at once; the expansion amount ramps from 0 and crosses
            // the coding threshold within the block.
            stage.setUpBlock(1.0f, 0.0f);
            stage.rest(1.0f);
            stage.setUpBlock(1.0f, 0.5f);
            b.midSidePerSample = midSide;
            std::vector<float> left(static_cast<size_t>(total)), right(static_cast<size_t>(total));
            for (int i = 0; i < total; ++i)
            {
                // Two sines with different frequencies and a phase offset keep both the sum and
                // the difference of the channels non-zero.
                left[static_cast<size_t>(i)] = static_cast<float>(0.4 * std::sin(0.01 * i));
                right[static_cast<size_t>(i)] = static_cast<float>(0.3 * std::sin(0.013 * i + 1.0));
            }
            float* channels[2] = { left.data(), right.data() };
            stage.process(StageBlock<float> { channels, 2, total }, b, curve, fir);
            return std::make_pair(left, right);
        };
        const auto plain = render(false);
        const auto coded = render(true);
        // A linear stage gives the same output in either domain; a domain
        // change that left the states in the old one would make a step of
        // the signal's size.
        double largest = 0.0;
        // Takes the largest absolute difference over both channels; 1e-6 leaves room for float
        // rounding only.
        for (size_t i = 0; i < plain.first.size(); ++i)
            largest = std::max({ largest, std::abs(static_cast<double>(plain.first[i] - coded.first[i])),
                                 std::abs(static_cast<double>(plain.second[i] - coded.second[i])) });
        EXPECT_LT(largest, 1e-6);
    }
}

TEST(TubeStage, ClearedHistoriesPlayLikeAFreshStage)
{
    // What a new design or the oversampled path's return must leave: no FIR
    // history, dry delay, previous curve input or mid/side domain of before.
    const StaticCurveTable curve = linearFixtureCurve();
    BandLimitFir fir;
    fir.useDesign(designBandLimitFir(1, 0.0f, 64));
    OversampledBlock b;
    b.numChannels = 2;
    b.aligned = true;
    b.stageDelay = fir.dryAlignLength;
    b.standard = true;
    b.tubeActive = true;
    b.tubeDrive = 0.5f;
    b.expansionChannel = -1;
    b.blockEncoded = false;

    // Sets midSidePerSample to false on every call, so the probe itself always runs in the plain
    // domain; the right channel is the negation of the left.
    const auto probe = [&](TubeStage& stage) {
        std::vector<float> left(256), right(256);
        for (size_t i = 0; i < 256; ++i)
        {
            left[i] = static_cast<float>(0.2 * std::sin(0.07 * static_cast<double>(i)));
            right[i] = -left[i];
        }
        float* channels[2] = { left.data(), right.data() };
        b.midSidePerSample = false;
        stage.process(StageBlock<float> { channels, 2, 256 }, b, curve, fir);
        return left;
    };
    // Both stages are prepared and set up identically, so any difference in the probe comes from
    // the used stage's loud run.
    const auto settled = [](TubeStage& stage) {
        stage.prepare(96000.0);
        stage.rest(1.0f);
        stage.setUpBlock(1.0f, 0.5f);
    };

    TubeStage fresh, used;
    settled(fresh);
    settled(used);
    {
        // Loud, and coded to mid/side while the amount is up.
        std::vector<float> loudLeft(2048, 0.9f), loudRight(2048, -0.5f);
        float* channels[2] = { loudLeft.data(), loudRight.data() };
        // The used stage is not prepared again, so only clearHistories(), rest() and setUpBlock()
        // stand between the coded loud run and the probe.
        b.midSidePerSample = true;
        used.process(StageBlock<float> { channels, 2, 2048 }, b, curve, fir);
        used.clearHistories();
        used.rest(1.0f);
        used.setUpBlock(1.0f, 0.5f);
    }
    // The two probe calls may run in either order, but they share only `b`, and each one sets
    // midSidePerSample to false, so the order does not change the result.
    EXPECT_EQ(probe(used), probe(fresh));
}
