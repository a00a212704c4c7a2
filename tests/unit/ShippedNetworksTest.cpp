// The embedded networks, run through the whole processor as a host runs it:
// properties of the shipped documents that no synthetic network can show.

#include "ChainTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <cstdio>

using namespace chaintest;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
constexpr int power = 1; // 2x: the networks run at 96 kHz

// Every stage that could hide a constant (the high-pass) or add one of its own
// accord is out of the way, except the two modelled stages under test.
void modelledStagesOnly(QuillmereProcessor& p, int mode, float drive, float tolerance, bool patternB)
{
    setPlain(p, ParamIds::modelMode, static_cast<float>(mode));
    setPlain(p, ParamIds::tubeDrive, drive);
    setPlain(p, ParamIds::transTolerance, tolerance);
    setPlain(p, ParamIds::transPattern, patternB ? 1.0f : 0.0f);
    setPlain(p, ParamIds::tubeBypass, 0.0f);
    setPlain(p, ParamIds::transBypass, 0.0f);
    setPlain(p, ParamIds::hpfBypass, 1.0f);
    setPlain(p, ParamIds::amplitudeLfo, 0.0f);
}

double rmsOf(const std::vector<std::vector<float>>& signal, size_t from)
{
    double sum = 0.0;
    size_t count = 0;
    for (const auto& channel : signal)
        for (size_t n = from; n < channel.size(); ++n, ++count)
            sum += static_cast<double>(channel[n]) * static_cast<double>(channel[n]);
    return count > 0 ? std::sqrt(sum / static_cast<double>(count)) : 0.0;
}

double peakOf(const std::vector<std::vector<float>>& signal, size_t from)
{
    double peak = 0.0;
    for (const auto& channel : signal)
        for (size_t n = from; n < channel.size(); ++n)
            peak = std::max(peak, std::abs(static_cast<double>(channel[n])));
    return peak;
}
} // namespace

// Silence in gives silence out through the curve tables ("Standard", both
// stages) and the transformer's 16- and 8-channel FiLM networks ("Hybrid" and
// "Hybrid-", tube bypassed), at full and at low tolerance and drive, with both
// transformer patterns: neither a table nor a network may put out a constant
// of its own. The FiLM networks start from cleared histories after
// preparation, which is not their rest state; they take up to twice a
// receptive field to come to rest, and that start is left out. Every other
// network rests at a small constant of its own, which its stage takes off:
// the next test.
TEST(ShippedNetworks, SilenceGivesSilenceThroughTheCurvesAndTheSilentFilmNetworks)
{
    constexpr int length = 11000;
    constexpr size_t settled = 8000; // 16000 samples at the oversampled rate
    const double limit = std::pow(10.0, -120.0 / 20.0);
    const auto quiet = silence<float>(2, length);
    for (int mode : { 0, 1, 6 })
        for (float setting : { 100.0f, 30.0f })
            for (bool patternB : { false, true })
            {
                SCOPED_TRACE(testing::Message() << "mode " << mode << ", drive and tolerance " << setting
                                                << (patternB ? ", pattern B" : ", pattern A"));
                auto processor = makePrepared(sampleRate, blockSize, power);
                modelledStagesOnly(*processor, mode, setting, setting, patternB);
                if (mode != 0)
                    setPlain(*processor, ParamIds::tubeBypass, 1.0f);
                processor->prepareToPlay(sampleRate, blockSize);
                const auto out = processInHostBlocks(*processor, quiet, blockSize);
                const double peak = peakOf(out, settled);
                EXPECT_LT(peak, limit) << "peak " << 20.0 * std::log10(std::max(peak, 1e-30)) << " dBFS";
            }
}

// Silence in gives silence out in every model mode with both modelled stages
// running, at drive and tolerance from 0 to 100 % and with both transformer
// patterns: a network that rests at a constant of its own has it taken off by
// its document's rest table (engine/RestOutput.h). Measured once every network
// has come to rest: the FiLM nets after their first receptive fields, the
// LSTMs after moving from the rest point of their warm-up (conditioning 0)
// to that of the setting. The level is the RMS over both channels: what is
// left is the rounding of single-precision networks whose terms nearly cancel
// at rest (a few 1e-7 from the 8-channel tube FiLM net at full drive, raised
// by the transformer behind it), which varies from sample to sample; a DC
// offset has its peak at its RMS, and the peak is held 10 dB higher.
TEST(ShippedNetworks, SilenceGivesSilenceInEveryModeAtEverySetting)
{
    constexpr int length = 11000;
    constexpr size_t settled = 8000; // 16000 samples at the oversampled rate
    const double limit = std::pow(10.0, -120.0 / 20.0);
    const double peakLimit = std::pow(10.0, -110.0 / 20.0);
    const auto quiet = silence<float>(2, length);
    struct Setting
    {
        float drive;
        float tolerance;
        bool patternB;
    };
    const Setting settings[] = { { 100.0f, 100.0f, false }, { 100.0f, 100.0f, true }, { 30.0f, 65.0f, true },
                                 { 0.0f, 0.0f, false }, { 73.0f, 41.0f, false } };
    for (int mode = 0; mode < modelModeCount; ++mode)
        for (const auto& setting : settings)
        {
            SCOPED_TRACE(testing::Message() << modelModeRow(mode).name << ", drive " << setting.drive
                                            << ", tolerance " << setting.tolerance
                                            << (setting.patternB ? ", pattern B" : ", pattern A"));
            auto processor = makePrepared(sampleRate, blockSize, power);
            modelledStagesOnly(*processor, mode, setting.drive, setting.tolerance, setting.patternB);
            processor->prepareToPlay(sampleRate, blockSize);
            const auto out = processInHostBlocks(*processor, quiet, blockSize);
            const double rms = rmsOf(out, settled);
            EXPECT_LT(rms, limit) << "level " << 20.0 * std::log10(std::max(rms, 1e-30)) << " dBFS";
            EXPECT_LT(peakOf(out, settled), peakLimit) << "a DC offset or a tone, not rounding";
        }
}

// "Professional", "Professional+" and "Extreme" run LSTMs of 32, 64 and 96
// units: three different networks, so three different renders of the same
// held-out noise (a wider copy of a smaller network computing the same
// function would give the same one). Each stage alone, at full drive and
// tolerance; the renders must differ by more than rounding (about 1e-7 here).
TEST(ShippedNetworks, TheThreeLstmSizesAreDifferentNetworks)
{
    constexpr int length = 4800;
    std::mt19937 random(77);
    std::normal_distribution<float> gauss(0.0f, 0.15f);
    auto noise = silence<float>(2, length);
    for (auto& channel : noise)
    {
        float low = 0.0f;
        for (auto& v : channel)
            v = (low = 0.9f * low + gauss(random)) * 0.3f;
    }

    struct Stage
    {
        const char* name;
        bool tube;
        bool patternB;
    };
    for (const Stage stage : { Stage { "tube", true, false }, Stage { "transformer A", false, false },
                               Stage { "transformer B", false, true } })
    {
        SCOPED_TRACE(stage.name);
        std::vector<std::vector<float>> renders[3];
        for (int k = 0; k < 3; ++k)
        {
            auto processor = makePrepared(sampleRate, blockSize, power);
            modelledStagesOnly(*processor, 2 + k, 100.0f, 100.0f, stage.patternB);
            setPlain(*processor, stage.tube ? ParamIds::transBypass : ParamIds::tubeBypass, 1.0f);
            processor->prepareToPlay(sampleRate, blockSize);
            renders[k] = processInHostBlocks(*processor, noise, blockSize);
        }
        const auto relativeDifference = [&](const auto& a, const auto& b) {
            double difference = 0.0, energy = 0.0;
            for (size_t c = 0; c < 2; ++c)
                for (size_t n = 1000; n < static_cast<size_t>(length); ++n)
                {
                    const double d = static_cast<double>(a[c][n]) - static_cast<double>(b[c][n]);
                    difference += d * d;
                    energy += static_cast<double>(b[c][n]) * static_cast<double>(b[c][n]);
                }
            return std::sqrt(difference / energy);
        };
        EXPECT_GT(relativeDifference(renders[1], renders[0]), 1e-5) << "hidden 64 against hidden 32";
        EXPECT_GT(relativeDifference(renders[2], renders[0]), 1e-5) << "hidden 96 against hidden 32";
        EXPECT_GT(relativeDifference(renders[2], renders[1]), 1e-5) << "hidden 96 against hidden 64";
    }
}

