// Harmonic distortion of the Standard mode against level at every
// oversampling factor: a smooth curve's distortion falls as the level falls,
// at 1x and through the anti-aliased curves of 2x and 4x alike.

#include "ChainTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace chaintest;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr double pi = 3.141592653589793;
constexpr double toneHz = 1000.0;

// Energy of one frequency over a whole number of its periods.
double toneAmplitude(const std::vector<float>& x, size_t start, size_t count, double hz)
{
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < count; ++i)
    {
        const double phase = 2.0 * pi * hz * static_cast<double>(i) / sampleRate;
        re += x[start + i] * std::cos(phase);
        im += x[start + i] * std::sin(phase);
    }
    return 2.0 * std::hypot(re, im) / static_cast<double>(count);
}

// THD in dB of a 1 kHz sine at `levelDb` dBFS through the Standard mode with
// default settings, the wow off.
double thdDb(int power, double levelDb)
{
    auto processor = makePrepared(sampleRate, 512, power);
    setPlain(*processor, ParamIds::modelMode, 0.0f);
    setPlain(*processor, ParamIds::amplitudeLfo, 0.0f);

    const int total = 28800;
    const double amplitude = std::pow(10.0, levelDb / 20.0);
    auto input = silence<float>(2, total);
    for (int i = 0; i < total; ++i)
        input[0][static_cast<size_t>(i)] = input[1][static_cast<size_t>(i)] =
            static_cast<float>(amplitude * std::sin(2.0 * pi * toneHz * i / sampleRate));
    const auto out = processInHostBlocks(*processor, input, 512);

    // The last 0.4 s: 400 whole periods.
    const size_t count = 19200;
    const size_t start = static_cast<size_t>(total) - count;
    const double fundamental = toneAmplitude(out[0], start, count, toneHz);
    double harmonics = 0.0;
    for (int k = 2; k <= 15; ++k)
        harmonics += std::pow(toneAmplitude(out[0], start, count, k * toneHz), 2.0);
    return 10.0 * std::log10(harmonics) - 20.0 * std::log10(fundamental);
}
} // namespace

TEST(StandardMode, DistortionFallsWithLevelAtEveryFactor)
{
    // A smooth curve's harmonics fall at least as fast as the level (the
    // second by 20 dB per 20 dB); a staircase in the curve would leave a
    // floor of fixed size that rises against a falling level (steps of 6e-8
    // would read about -64 dB at -80 dBFS). Below -140 dB the harmonics are
    // the rounding of the single-precision output itself (2^-24 is -144 dB of
    // the tone), which a nearly straight curve reaches at -80 dBFS; there
    // they need not fall the whole 15 dB.
    constexpr double roundingFloorDb = -140.0;
    const std::vector<double> levels { 0.0, -20.0, -40.0, -60.0, -80.0 };
    std::vector<double> atOneTimes;
    for (int power : { 0, 1, 2 })
    {
        SCOPED_TRACE(testing::Message() << "factor " << (1 << power) << "x");
        std::vector<double> thd;
        for (double level : levels)
            thd.push_back(thdDb(power, level));
        for (size_t k = 1; k < levels.size(); ++k)
            EXPECT_TRUE(thd[k] < thd[k - 1] - 15.0 || thd[k] < roundingFloorDb)
                << levels[k] << " dBFS: " << thd[k] << " dB after " << thd[k - 1] << " dB";
        EXPECT_LT(thd[3], -100.0) << "-60 dBFS";
        // The anti-aliased curves of 2x and 4x shape a quiet tone like the
        // plain curve of 1x.
        if (power == 0)
            atOneTimes = thd;
        else
            for (size_t k = 0; k + 1 < levels.size(); ++k)
                EXPECT_NEAR(thd[k], atOneTimes[k], 1.5) << levels[k] << " dBFS";
    }
}
