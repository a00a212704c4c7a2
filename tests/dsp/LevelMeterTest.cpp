/*
 * Tests a stereo level meter that keeps a one-pole mean square per channel and publishes two
 * values per channel into atomics the caller owns: an RMS scaled by the square root of two, so
 * that a sine reads its peak amplitude, and an absolute peak. Every test calls prepare with a
 * sample rate before measure. The tests show that the published peak holds the largest magnitude
 * seen until the reader stores a lower value.
 */
#include "dsp/LevelMeter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

// The two-channel outputs that measure writes into, starting from zero so that the first peak
// comparison begins from nothing.
struct Published
{
    LevelMeter::Published rms { 0.0f, 0.0f };
    LevelMeter::Published peak { 0.0f, 0.0f };
};

// Templated so that the same helper drives both the float and the double path of measure. The
// sample count is taken from left, so right must be at least as long.
template <typename Sample>
void measureStereo(LevelMeter& meter, Published& out, const std::vector<Sample>& left,
                   const std::vector<Sample>& right)
{
    const Sample* channels[] = { left.data(), right.data() };
    meter.measure(channels, 2, static_cast<int>(left.size()), out.rms, out.peak);
}
} // namespace

TEST(LevelMeter, CoefficientIsAThreeHundredMillisecondOnePole)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        LevelMeter meter;
        meter.prepare(rate);
        // At 48000 Hz this gives 1 - exp(-1/14400), about 6.944e-5 per sample.
        EXPECT_DOUBLE_EQ(meter.coefficient(), 1.0 - std::exp(-1.0 / (0.3 * rate)));
    }
}

TEST(LevelMeter, SineOfAmplitudeAReadsA)
{
    constexpr double rate = 48000.0;
    for (double amplitude : { 1.0, 0.5, 0.01 })
    {
        LevelMeter meter;
        meter.prepare(rate);
        Published out;
        // Five seconds: over sixteen time constants.
        const int blocks = 5 * 48000 / 480;
        std::vector<float> left(480);
        std::vector<float> right(480);
        int t = 0;
        for (int b = 0; b < blocks; ++b)
        {
            for (size_t i = 0; i < left.size(); ++i, ++t)
            {
                // Two different tones on the two channels, with the right one offset by 1 radian
                // of phase, so that both channels are checked independently.
                left[i] = static_cast<float>(amplitude * std::sin(2.0 * pi * 997.0 * t / rate));
                right[i] = static_cast<float>(amplitude * std::sin(2.0 * pi * 3001.0 * t / rate + 1.0));
            }
            measureStereo(meter, out, left, right);
        }
        // A sine of amplitude A has a mean square of A²/2, so the scaled RMS is A. For A = 0.5:
        // 0.125 → 0.3536 × 1.4142 = 0.5. The relative tolerance absorbs the ripple left by the
        // one-pole.
        EXPECT_NEAR(out.rms[0].load(), amplitude, amplitude * 2e-3) << amplitude;
        EXPECT_NEAR(out.rms[1].load(), amplitude, amplitude * 2e-3) << amplitude;
    }
}

TEST(LevelMeter, StepResponseFollowsTheOnePoleClosedForm)
{
    constexpr double rate = 44100.0;
    LevelMeter meter;
    meter.prepare(rate);
    const double a = 1.0 - std::exp(-1.0 / (0.3 * rate));
    Published out;

    // Double samples, so this test runs the double path.
    std::vector<double> ones(100, 1.0);
    int samples = 0;
    for (int block = 1; block <= 200; ++block)
    {
        measureStereo(meter, out, ones, ones);
        samples += 100;
        // Mean square after k samples of a unit step: 1 - (1 - a)^k.
        const double meanSquare = 1.0 - std::pow(1.0 - a, samples);
        // The tolerance grows with the number of samples to allow for rounding accumulated once
        // per sample.
        EXPECT_NEAR(meter.meanSquare(0), meanSquare, 1e-12 * samples);
        // At 44100 Hz, a ≈ 7.558e-5. After 100 samples the mean square is about 0.007530, which
        // gives an RMS of 0.08677 and a published value of 0.1227.
        EXPECT_NEAR(out.rms[0].load(), std::sqrt(meanSquare) * std::sqrt(2.0), 1e-6) << samples;
    }
}

TEST(LevelMeter, PeaksAreExactlyTheLargestMagnitude)
{
    struct Case
    {
        std::vector<float> left;
        std::vector<float> right;
    };
    // The cases cover a negative sample as the largest magnitude, 0.5 against -0.5000001, and tiny
    // values of 1e-30 next to a louder right channel. EXPECT_EQ then demands the exact float
    // magnitude, with no smoothing.
    const Case cases[] = {
        { { 0.1f, -0.7f, 0.3f }, { 0.0f, 0.0f, 0.0f } },
        { { 0.123456789f, 0.5f, -0.5000001f }, { -1.25f, 1.0f, 0.0f } },
        { { 1e-30f, -2e-30f, 0.0f }, { 3.0f, -3.5f, 3.25f } },
    };
    for (const auto& c : cases)
    {
        LevelMeter meter;
        meter.prepare(48000.0);
        Published out;
        measureStereo(meter, out, c.left, c.right);
        float wantLeft = 0.0f;
        float wantRight = 0.0f;
        for (float v : c.left)
            wantLeft = std::max(wantLeft, std::abs(v));
        for (float v : c.right)
            wantRight = std::max(wantRight, std::abs(v));
        EXPECT_EQ(out.peak[0].load(), wantLeft);
        EXPECT_EQ(out.peak[1].load(), wantRight);
    }
}

TEST(LevelMeter, PeakHoldsUntilTheReaderLowersIt)
{
    LevelMeter meter;
    meter.prepare(48000.0);
    Published out;
    // Braced lists cannot deduce Sample, so it is given explicitly.
    measureStereo<float>(meter, out, { 0.8f }, { 0.2f });
    measureStereo<float>(meter, out, { 0.1f }, { 0.1f });
    EXPECT_EQ(out.peak[0].load(), 0.8f);
    // Acts as the reader clearing the held peak, so the next block's |-0.1| = 0.1 becomes the new
    // peak.
    out.peak[0].store(0.0f);
    measureStereo<float>(meter, out, { -0.1f }, { 0.1f });
    EXPECT_EQ(out.peak[0].load(), 0.1f);
    // The right channel was never cleared, so it still holds 0.2 after two quieter blocks.
    EXPECT_EQ(out.peak[1].load(), 0.2f);
}

TEST(LevelMeter, MonoLeavesTheSecondChannelAsItWas)
{
    LevelMeter meter;
    meter.prepare(48000.0);
    Published out;
    std::vector<float> loud(1000, 0.9f);
    measureStereo(meter, out, loud, loud);
    const double before = meter.meanSquare(1);
    const float peakBefore = out.peak[1].load();
    // Cleared so that any write to channel 1 by the mono call would show at the check below.
    out.peak[1].store(0.0f);

    const float* mono[] = { loud.data() };
    meter.measure(mono, 1, 1000, out.rms, out.peak);
    EXPECT_EQ(meter.meanSquare(1), before);
    EXPECT_EQ(out.peak[1].load(), 0.0f);
    // Channel 1's RMS still shows the value derived from the stereo pass.
    EXPECT_EQ(out.rms[1].load(), static_cast<float>(std::sqrt(before) * std::sqrt(2.0)));
    EXPECT_GT(peakBefore, 0.0f);
}

TEST(LevelMeter, NoUsableRateFreezesTheMeter)
{
    LevelMeter meter;
    // A rate of zero is not usable. After full-scale input the RMS stays at zero while the peak
    // still reads 1.
    meter.prepare(0.0);
    Published out;
    measureStereo<float>(meter, out, { 1.0f, 1.0f }, { 1.0f, 1.0f });
    EXPECT_EQ(out.rms[0].load(), 0.0f);
    EXPECT_EQ(out.peak[0].load(), 1.0f);
}
