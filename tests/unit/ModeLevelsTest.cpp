// The model modes imitate one circuit, so switching between them changes the
// character, not the level: pink noise at -18 dBFS RMS through every mode
// comes out within 1 dB of "Standard" at low, middle and full drive and
// tolerance, with both transformer patterns. The neural transformer outputs
// pass the chain's normaliser and the curve tables' do not; the networks are
// trained against the reference divided by that normaliser
// (tools/models/make_documents.py, "level convention"), and this is where a
// network trained against another convention would show.

#include "ChainTestSupport.h"
#include "processor/ModelBank.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>

using namespace chaintest;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int power = 1; // 2x
constexpr int length = 19200;
constexpr size_t measuredFrom = 7200; // every ramp, latency and network state settled

// Pink-ish noise of its own: white noise through seven one-pole low-passes
// from 30 Hz up, their corners 2.8 times apart, summed with weights falling
// as one over the square root of the corner: the power density is then about
// the sum of 1/corner over the corners above a frequency, which falls as
// 1/f between 30 Hz and 15 kHz. Scaled to `rmsDb` dBFS RMS; the same in both
// channels.
std::vector<std::vector<float>> pinkNoise(double rmsDb, unsigned seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> gauss(0.0, 1.0);
    constexpr double pi = 3.141592653589793;
    constexpr int poles = 7;
    double state[poles] = {};
    double coefficient[poles], weight[poles];
    for (int k = 0; k < poles; ++k)
    {
        const double corner = 30.0 * std::pow(2.8, k);
        coefficient[k] = std::exp(-2.0 * pi * corner / sampleRate);
        weight[k] = std::sqrt(30.0 / corner);
    }
    std::vector<double> x(length);
    double energy = 0.0;
    for (auto& v : x)
    {
        const double w = gauss(random);
        v = 0.0;
        for (int k = 0; k < poles; ++k)
        {
            state[k] = coefficient[k] * state[k] + (1.0 - coefficient[k]) * w;
            v += weight[k] * state[k];
        }
        energy += v * v;
    }
    const double scale = std::pow(10.0, rmsDb / 20.0) / std::sqrt(energy / length);
    auto out = silence<float>(2, length);
    for (size_t n = 0; n < x.size(); ++n)
        out[0][n] = out[1][n] = static_cast<float>(scale * x[n]);
    return out;
}

double rmsDbOf(const std::vector<std::vector<float>>& signal)
{
    double sum = 0.0;
    size_t count = 0;
    for (const auto& channel : signal)
        for (size_t n = measuredFrom; n < channel.size(); ++n, ++count)
            sum += static_cast<double>(channel[n]) * static_cast<double>(channel[n]);
    return 10.0 * std::log10(std::max(sum / static_cast<double>(count), 1e-30));
}

struct Point
{
    float drive;
    float tolerance;
    bool patternB;
};

// Default settings but for the tube (in; it is bypassed by default), the wow
// (off, so every render is the same), the clipper (out, so that it cannot
// hide a louder mode), the point's drive, tolerance and pattern, and the
// input trim.
double outputLevelDb(int mode, const Point& point, const std::vector<std::vector<float>>& input,
                     float inputTrimDb = 0.0f)
{
    auto processor = makePrepared(sampleRate, blockSize, power);
    setPlain(*processor, ParamIds::inputTrim, inputTrimDb);
    setPlain(*processor, ParamIds::modelMode, static_cast<float>(mode));
    setPlain(*processor, ParamIds::amplitudeLfo, 0.0f);
    setPlain(*processor, ParamIds::clipBypass, 1.0f);
    setPlain(*processor, ParamIds::tubeBypass, 0.0f);
    setPlain(*processor, ParamIds::tubeDrive, point.drive);
    setPlain(*processor, ParamIds::transTolerance, point.tolerance);
    setPlain(*processor, ParamIds::transPattern, point.patternB ? 1.0f : 0.0f);
    processor->prepareToPlay(sampleRate, blockSize);
    return rmsDbOf(processInHostBlocks(*processor, input, blockSize));
}
} // namespace

TEST(ModeLevels, EveryModeAgreesWithStandard)
{
    const auto input = pinkNoise(-18.0, 5);
    const Point points[] = { { 0.0f, 0.0f, false },    { 50.0f, 50.0f, true },   { 100.0f, 0.0f, false },
                             { 0.0f, 100.0f, false },  { 0.0f, 100.0f, true },   { 100.0f, 100.0f, true } };
    for (const auto& point : points)
    {
        const double standard = outputLevelDb(0, point, input);
        for (int mode = 1; mode < modelModeCount; ++mode)
        {
            const double level = outputLevelDb(mode, point, input);
            std::printf("drive %3.0f, tolerance %3.0f, pattern %c, %-14s %+6.2f dB against Standard\n",
                        static_cast<double>(point.drive), static_cast<double>(point.tolerance),
                        point.patternB ? 'B' : 'A', modelModeRow(mode).name, level - standard);
            EXPECT_NEAR(level, standard, 1.0)
                << modelModeRow(mode).name << ", drive " << point.drive << ", tolerance " << point.tolerance
                << (point.patternB ? ", pattern B" : ", pattern A");
        }
    }
}

// At the hottest input the chain can present to the networks (input trim
// +24 dB on loud programme, full drive and tolerance, clipper out) the tube
// saturates hard, and a network must saturate with it rather than pass its
// input through: every mode whose tube network is plain stays within 1.5 dB
// of "Standard". (A plain network computes the stage's output itself; one that
// computes a correction added to its input cannot take back an input far
// above what it learnt on, and came out 13 to 27 dB louder here. A tube net
// of that kind would be left out; as shipped, every one is plain:
// tools/models/REPORT.md, "The plug-in at the hottest levels".)
TEST(ModeLevels, ThePlainTubeNetworksSaturateLikeStandardAtTheHottestInput)
{
    const auto input = pinkNoise(-12.0, 6);
    for (const bool patternB : { false, true })
    {
        const Point point { 100.0f, 100.0f, patternB };
        const double standard = outputLevelDb(0, point, input, 24.0f);
        for (int mode = 1; mode < modelModeCount; ++mode)
        {
            const auto& row = modelModeRow(mode);
            const bool residualTube = ModelBank::shared().models.withFilmGroup(
                row.film, false, [](const auto& group) { return group.tubeResidual; });
            if (row.curve || residualTube)
                continue;
            const double level = outputLevelDb(mode, point, input, 24.0f);
            std::printf("input trim +24 dB, pattern %c, %-14s %+6.2f dB against Standard\n", patternB ? 'B' : 'A',
                        row.name, level - standard);
            EXPECT_NEAR(level, standard, 1.5) << row.name << (patternB ? ", pattern B" : ", pattern A");
        }
    }
}
