/*
 * Tests a per-channel modulated delay: prepare derives a target period, a depth and a 1.5 Hz
 * one-pole coefficient from the sample rate, seed fixes a channel's generator, and process delays
 * float or double blocks in place by an amount that drifts towards a random target redrawn once
 * per period. A double-precision reference of the same rule, fed a ramp, lets the delay be read
 * straight off the output. The remaining tests check when targets are drawn, zero depth, constant
 * input, per-channel independence, flushing of tiny values, reset, the run predicate, and that
 * every prepare restarts the same drift.
 */
#include "dsp/FluctuationStage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

// A second, plain implementation of the target-and-smoothing rule: a 48-bit
// LCG (the standard library's engine with the same constants) draws a target
// every period, a 1.5 Hz one-pole in double precision follows it.
struct ReferenceWow
{
    // Each call advances the 48-bit state and returns it; nextDelay keeps only its top 32 bits.
    std::linear_congruential_engine<std::uint64_t, 0x5DEECE66DULL, 11ULL, 1ULL << 48> lcg;
    double value = 0.0;
    double target = 0.0;
    // Starting at zero makes the very first nextDelay draw a target, as the stage does on its
    // first sample.
    long countdown = 0;
    long period;
    double coeff;
    double depth;

    // At 44.1 kHz coeff is about 1 - exp(-2.137e-4), roughly 2.14e-4; depth at amount 10 is 1 ×
    // 44100 × 0.0001225919 = 5.4063 samples.
    ReferenceWow(std::uint64_t seed, double rate, long targetPeriod, double amount)
        : lcg(seed), period(targetPeriod), coeff(1.0 - std::exp(-2.0 * pi * 1.5 / rate)),
          depth(amount * 0.1 * rate * 0.0001225919)
    {
    }

    double nextDelay()
    {
        // With countdown reset to period, the next draw comes exactly period calls later.
        if (--countdown <= 0)
        {
            // Shifting right by 16 keeps the top 32 of the 48 state bits, and dividing by 2^32
            // maps them into [0, 1).
            target = static_cast<double>(static_cast<std::uint32_t>(lcg() >> 16)) / 4294967296.0;
            countdown = period;
        }
        value += (target - value) * coeff;
        // value only moves a fraction towards a target in [0, 1), so the delay stays between 1 and
        // 1 + depth samples.
        return 1.0 + depth * value;
    }
};

// A ramp that restarts every 1024 samples: third-order Lagrange interpolation
// is exact on a straight line, so input minus output is the delay wherever the
// four interpolated samples lie on one ramp.
constexpr int rampLength = 1024;
float rampAt(long k)
{
    return static_cast<float>(k % rampLength);
}
// Twelve samples since the last wrap leave room for the largest delay here, about 6.4 samples at
// 44.1 kHz and amount 10, plus the interpolation taps.
bool rampIsStraightAround(long k)
{
    return k % rampLength >= 12;
}
} // namespace

TEST(FluctuationStage, PreparationSizesPeriodDepthAndSmoothing)
{
    struct Case
    {
        double rate;
        std::int32_t period;
        float depth;
    };
    for (const auto& c : { Case { 44100.0, 55124, 5.4063f }, Case { 48000.0, 59999, 5.88441f },
                           Case { 96000.0, 119999, 11.76882f } })
    {
        FluctuationStage stage;
        stage.prepare(c.rate);
        EXPECT_EQ(stage.targetPeriod(), c.period) << c.rate;
        EXPECT_NEAR(stage.depthPerUnit(), c.depth, 1e-4f) << c.rate;
        EXPECT_NEAR(stage.smoothingCoefficient(), 1.0 - std::exp(-2.0 * pi * 1.5 / c.rate), 1e-8) << c.rate;
    }
}

TEST(FluctuationStage, RampShowsTheDelayOfTheReferenceRule)
{
    constexpr double rate = 44100.0;
    constexpr float amount = 10.0f;
    FluctuationStage stage;
    stage.prepare(rate);
    stage.seed(0, 20240611);
    // Same seed and same period as the stage, so both draw the same sequence of targets.
    ReferenceWow reference(20240611, rate, 55124, amount);

    // Long enough for several targets.
    constexpr long total = 55124L * 4 + 1000;
    std::vector<float> block(441);
    double lowest = 100.0;
    double highest = 0.0;
    long k = 0;
    while (k < total)
    {
        for (auto& x : block)
            x = rampAt(k++);
        // process overwrites block, so the input is copied before the call.
        const std::vector<float> input = block;
        float* channels[] = { block.data() };
        stage.process(channels, 1, static_cast<int>(block.size()), amount);

        for (size_t i = 0; i < block.size(); ++i)
        {
            // Absolute stream index of block[i]: k has already moved past the whole block.
            const long sample = k - static_cast<long>(block.size()) + static_cast<long>(i);
            // Advanced on every sample, skipped ones included, so the reference stays in step with
            // the stage.
            const double expectedDelay = reference.nextDelay();
            // The first 16 samples read from a line still holding zeros, and samples near a wrap
            // mix two ramp segments.
            if (!rampIsStraightAround(sample) || sample < 16)
                continue;
            const double measured = static_cast<double>(input[i]) - static_cast<double>(block[i]);
            ASSERT_NEAR(measured, expectedDelay, 2e-3) << "sample " << sample;
            lowest = std::min(lowest, measured);
            highest = std::max(highest, measured);
        }
    }
    // Within 1 .. 1 + 5.4063 samples at 44.1 kHz and full amount, and wandering.
    EXPECT_GE(lowest, 1.0 - 2e-3);
    EXPECT_LE(highest, 1.0 + 5.4063 + 2e-3);
    // The drift must range over more than one sample, so the delay is not stuck at a single value.
    EXPECT_GT(highest - lowest, 1.0);
}

// The countdown starts at zero, so the first sample draws and reloads 55124; after 55123 more, one
// remains, and the next sample draws again.
TEST(FluctuationStage, FirstSampleDrawsATargetThenOneEveryPeriod)
{
    FluctuationStage stage;
    stage.prepare(44100.0);
    stage.seed(0, 7);
    std::vector<float> x(55124, 0.0f);
    float* channels[] = { x.data() };

    stage.process(channels, 1, 1, 5.0f);
    const float first = stage.currentTarget(0);
    EXPECT_GT(first, 0.0f);
    EXPECT_EQ(stage.samplesToNextTarget(0), 55124);

    stage.process(channels, 1, 55123, 5.0f);
    EXPECT_EQ(stage.currentTarget(0), first);
    EXPECT_EQ(stage.samplesToNextTarget(0), 1);

    stage.process(channels, 1, 1, 5.0f);
    EXPECT_NE(stage.currentTarget(0), first);
    EXPECT_EQ(stage.samplesToNextTarget(0), 55124);
}

// With no depth the delay is exactly one sample, so the first output comes from the empty line and
// is zero.
TEST(FluctuationStage, ZeroDepthDelaysByExactlyOneSample)
{
    FluctuationStage stage;
    stage.prepare(48000.0);
    float x[] = { 0.3f, -0.7f, 0.11f, 0.5f, -0.25f };
    const float in[] = { 0.3f, -0.7f, 0.11f, 0.5f, -0.25f };
    float* channels[] = { x };
    stage.process(channels, 1, 5, 0.0f);
    EXPECT_EQ(x[0], 0.0f);
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ(x[i], in[i - 1]);
}

// Double buffers, two channels and full amount: once the line has filled, interpolating a constant
// gives that constant back at any delay.
TEST(FluctuationStage, ConstantInputGivesConstantOutputInBothPrecisions)
{
    FluctuationStage stage;
    stage.prepare(44100.0);
    stage.seed(0, 1);
    stage.seed(1, 2);
    std::vector<double> left(20000, 0.5);
    std::vector<double> right(20000, -0.25);
    double* channels[] = { left.data(), right.data() };
    stage.process(channels, 2, 20000, 10.0f);
    for (size_t i = 8; i < left.size(); ++i)
    {
        ASSERT_NEAR(left[i], 0.5, 1e-6) << i;
        ASSERT_NEAR(right[i], -0.25, 1e-6) << i;
    }
}

// A one-channel call must leave channel 1 untouched, with no target drawn and no modulation; the
// later stereo call with a different seed must give it its own target.
TEST(FluctuationStage, ChannelsWanderIndependentlyAndMonoAdvancesOnlyTheFirst)
{
    FluctuationStage stage;
    stage.prepare(44100.0);
    stage.seed(0, 11);
    stage.seed(1, 12);
    std::vector<float> a(256, 0.0f), b(256, 0.0f);
    float* mono[] = { a.data() };
    stage.process(mono, 1, 256, 10.0f);
    EXPECT_EQ(stage.samplesToNextTarget(1), 0);
    EXPECT_EQ(stage.modulation(1), 0.0f);
    EXPECT_GT(stage.modulation(0), 0.0f);

    float* stereo[] = { a.data(), b.data() };
    stage.process(stereo, 2, 256, 10.0f);
    EXPECT_NE(stage.currentTarget(0), stage.currentTarget(1));
}

// Input this small must come out as exact zeros rather than as tiny values.
TEST(FluctuationStage, TinyOutputIsExactlyZero)
{
    FluctuationStage stage;
    stage.prepare(44100.0);
    std::vector<float> x(32, 1.0e-16f);
    float* channels[] = { x.data() };
    stage.process(channels, 1, 32, 3.0f);
    for (float v : x)
        EXPECT_EQ(v, 0.0f);
}

// Ones are written before the reset; zeros afterwards must give zeros, so the delay line itself
// has been emptied.
TEST(FluctuationStage, ResetClearsTheLinesAndTheModulation)
{
    FluctuationStage stage;
    stage.prepare(44100.0);
    std::vector<float> x(64, 1.0f);
    float* channels[] = { x.data() };
    stage.process(channels, 1, 64, 10.0f);
    stage.reset();
    EXPECT_EQ(stage.modulation(0), 0.0f);
    EXPECT_EQ(stage.samplesToNextTarget(0), 0);
    float y[] = { 0.0f, 0.0f, 0.0f, 0.0f };
    float* ys[] = { y };
    stage.process(ys, 1, 4, 10.0f);
    for (float v : y)
        EXPECT_EQ(v, 0.0f);
}

// Boundary table: a muted generator, a delta monitor at 1, dry/wet at 0.99, amount at 0.01 or 0,
// or tube bypass at 1 each stop it; amount 0.0101, bypass 0.5 and monitor 0.5 still run.
TEST(FluctuationStage, RunsOnlyWhenTheProcessedSignalIsHeardAloneWithTheTube)
{
    struct Case
    {
        bool muteLfo;
        float deltaMonitor;
        float dryWet;
        float amount;
        float tubeBypass;
        bool runs;
    };
    const Case cases[] = {
        { false, 0.0f, 1.0f, 1.0f, 0.0f, true },    { true, 0.0f, 1.0f, 1.0f, 0.0f, false },
        { false, 1.0f, 1.0f, 1.0f, 0.0f, false },   { false, 0.0f, 0.99f, 1.0f, 0.0f, false },
        { false, 0.0f, 1.0f, 0.01f, 0.0f, false },  { false, 0.0f, 1.0f, 0.0101f, 0.0f, true },
        { false, 0.0f, 1.0f, 0.0f, 0.0f, false },   { false, 0.0f, 1.0f, 1.0f, 1.0f, false },
        { false, 0.0f, 1.0f, 1.0f, 0.5f, true },    { false, 0.5f, 1.0f, 1.0f, 0.0f, true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(FluctuationStage::shouldRun(c.muteLfo, c.deltaMonitor, c.dryWet, c.amount, c.tubeBypass), c.runs)
            << c.muteLfo << " " << c.deltaMonitor << " " << c.dryWet << " " << c.amount << " " << c.tubeBypass;
}

TEST(FluctuationStage, EveryPreparationStartsTheSameDriftOnEachChannel)
{
    // Two renders of one project must null: the drift after a preparation is
    // the same whatever the stage played before, and the channels differ.
    const auto render = [](FluctuationStage& stage, int blocks) {
        std::vector<float> left(4096), right(4096), out;
        for (int b = 0; b < blocks; ++b)
        {
            for (size_t i = 0; i < left.size(); ++i)
                left[i] = right[i] = static_cast<float>(std::sin(0.01 * static_cast<double>(b * 4096 + static_cast<int>(i))));
            float* channels[] = { left.data(), right.data() };
            stage.process(channels, 2, 4096, 10.0f);
            out.insert(out.end(), left.begin(), left.end());
            out.insert(out.end(), right.begin(), right.end());
        }
        return out;
    };
    FluctuationStage fresh;
    fresh.prepare(48000.0);
    const auto first = render(fresh, 40); // several targets per channel

    FluctuationStage played;
    played.prepare(44100.0);
    played.seed(0, 99); // whatever seeds a test or an earlier run left
    render(played, 17);
    // Preparing again must discard the seed and state left by the earlier run at another rate.
    played.prepare(48000.0);
    EXPECT_EQ(render(played, 40), first);

    // The fixed seeds drive the same generator as any other seed would.
    FluctuationStage seeded;
    seeded.prepare(48000.0);
    // Seeding by hand with preparedSeeds must match a plain prepare, so prepare seeds each channel
    // with these values.
    seeded.seed(0, FluctuationStage::preparedSeeds[0]);
    seeded.seed(1, FluctuationStage::preparedSeeds[1]);
    EXPECT_EQ(render(seeded, 40), first);

    // Left and right wander apart.
    double difference = 0.0;
    // A stride of 8192 is one stereo block; each of its left samples is compared with the matching
    // right sample.
    for (size_t b = 0; b < first.size(); b += 8192)
        for (size_t i = 0; i < 4096; ++i)
            difference = std::max(difference, static_cast<double>(std::abs(first[b + i] - first[b + 4096 + i])));
    EXPECT_GT(difference, 1e-3);
}
