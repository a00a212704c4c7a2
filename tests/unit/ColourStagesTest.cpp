// The shelves and the analog clipper inside the running chain: their gains
// against closed forms, the places they run in, the published gain reduction,
// and the latency of every path through them in their linear settings.

#include "ChainTestSupport.h"
#include "../support/CookbookShelf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>

using namespace chaintest;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
constexpr double pi = 3.14159265358979323846;

// Every stage off but the ones a test switches on; no filter, no dry share.
void stagesOffChain(QuillmereProcessor& processor)
{
    selectPath(processor, Path::plain);
    setPlain(processor, ParamIds::hpfBypass, 1.0f);
    setPlain(processor, ParamIds::lpfBypass, 1.0f);
    setPlain(processor, ParamIds::tubeBypass, 1.0f);
    setPlain(processor, ParamIds::transBypass, 1.0f);
    setPlain(processor, ParamIds::hysteresisBypass, 1.0f);
    setPlain(processor, ParamIds::amplitudeLfo, 0.0f);
    setPlain(processor, ParamIds::dryWet, 100.0f);
}

// Steady-state gain of the chain for a sine, by projection over whole periods.
double measuredGain(QuillmereProcessor& processor, double hz)
{
    const int periods = static_cast<int>(hz * 0.5);
    const int count = static_cast<int>(std::lround(periods * sampleRate / hz));
    const int total = settleSamples + count + 4096;
    auto input = silence<float>(2, total);
    for (int i = 0; i < total; ++i)
        input[0][static_cast<size_t>(i)] = input[1][static_cast<size_t>(i)] =
            static_cast<float>(0.1 * std::sin(2.0 * pi * hz * i / sampleRate));
    const auto out = processInHostBlocks(processor, input, blockSize);

    const auto project = [&](const std::vector<float>& y) {
        double s = 0.0, c = 0.0;
        for (int i = total - count; i < total; ++i)
        {
            s += y[static_cast<size_t>(i)] * std::sin(2.0 * pi * hz * i / sampleRate);
            c += y[static_cast<size_t>(i)] * std::cos(2.0 * pi * hz * i / sampleRate);
        }
        return 2.0 * std::hypot(s, c) / count;
    };
    return project(out[0]) / project(input[0]);
}
} // namespace

// The shelf stage alone meets the cookbook at every rate, gain and place
// (StageObjectsTest); inside the chain what remains to show is that each
// shelf gets the oversampled rate of the factor and runs once, in the place
// its switches give: both shelves in both places at 2x, and one of each at the
// other two factors.
TEST(ColourStages, ShelvesGiveTheCookbookGainOnceInTheirPlaceAtTheOversampledRate)
{
    struct Case
    {
        int power;
        bool low;
        float gainDb;
        double hz;
        float preTrans;
    };
    const Case cases[] = {
        { 1, true, 6.0f, 40.0, 0.0f },       { 1, true, 6.0f, 40.0, 1.0f },
        { 1, false, -4.0f, 3000.0, 0.0f },   { 1, false, -4.0f, 3000.0, 1.0f },
        { 0, true, -6.0f, 60.0, 1.0f },      { 2, false, 6.0f, 9000.0, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "power " << c.power << (c.low ? " low " : " high ") << c.gainDb
                                        << " dB at " << c.hz << " Hz, pre " << c.preTrans);
        auto processor = makePrepared(sampleRate, blockSize, c.power);
        stagesOffChain(*processor);
        setPlain(*processor, c.low ? ParamIds::lowShelfBypass : ParamIds::highShelfBypass, 0.0f);
        setPlain(*processor, c.low ? ParamIds::lowShelfGain : ParamIds::highShelfGain, c.gainDb);
        setPlain(*processor, c.low ? ParamIds::lowShelfPreTrans : ParamIds::highShelfPreTrans, c.preTrans);

        const double rate = std::ldexp(sampleRate, c.power);
        const double corner = c.low ? 125.8 * std::exp2(-std::abs(c.gainDb) / 3.0)
                                    : 2212.5 * std::exp2(std::abs(c.gainDb) / 3.0);
        const double expected = cookbookShelfGain(c.low, rate, corner, c.low ? 0.603 : 0.352, c.gainDb, c.hz);
        // Run once, in one place: a shelf run twice would double its decibels.
        EXPECT_NEAR(20.0 * std::log10(measuredGain(*processor, c.hz)), 20.0 * std::log10(expected), 0.05);
    }
}

TEST(ColourStages, ClipperHardClipsAtItsCeilingAndPublishesTheReduction)
{
    auto processor = makePrepared(sampleRate, blockSize, 0);
    stagesOffChain(*processor);
    setPlain(*processor, ParamIds::clipBypass, 0.0f);
    setPlain(*processor, ParamIds::analogClipCeil, 100.0f);
    setPlain(*processor, ParamIds::analogClipChar, 10.0f);
    setPlain(*processor, ParamIds::clipSymmetry, 0.0f);
    setPlain(*processor, ParamIds::analogClipTone, 0.0f);
    processInHostBlocks(*processor, silence<float>(2, settleSamples), blockSize);
    for (auto& published : processor->clipGainReduction)
        published.store(0.0f);

    // 1 kHz at 48 kHz: a sample falls on every peak of amplitude 2.
    auto input = silence<float>(2, 4800);
    for (int i = 0; i < 4800; ++i)
        input[0][static_cast<size_t>(i)] = input[1][static_cast<size_t>(i)] =
            static_cast<float>(2.0 * std::sin(2.0 * pi * 1000.0 * i / sampleRate));
    const auto out = processInHostBlocks(*processor, input, blockSize);

    for (size_t i = 0; i < out[0].size(); ++i)
    {
        const float x = input[0][i];
        const float expected = std::clamp(x, -1.0f, 1.0f);
        ASSERT_NEAR(out[0][i], expected, 1e-6f) << i;
    }
    EXPECT_FLOAT_EQ(processor->clipGainReduction[0].load(), 0.5f);
    EXPECT_FLOAT_EQ(processor->clipGainReduction[1].load(), 0.5f);
}

TEST(ColourStages, ClipperAfterTheOutputTrimLimitsTheTrimmedSignal)
{
    for (float postOutput : { 0.0f, 1.0f })
    {
        SCOPED_TRACE(testing::Message() << "after the output trim " << postOutput);
        auto processor = makePrepared(sampleRate, blockSize, 0);
        stagesOffChain(*processor);
        setPlain(*processor, ParamIds::clipBypass, 0.0f);
        setPlain(*processor, ParamIds::analogClipChar, 10.0f);
        setPlain(*processor, ParamIds::clipPostOutput, postOutput);
        setPlain(*processor, ParamIds::outputTrim, 6.0f);
        processInHostBlocks(*processor, silence<float>(2, settleSamples), blockSize);

        auto input = silence<float>(2, 4800);
        for (int i = 0; i < 4800; ++i)
            input[0][static_cast<size_t>(i)] = input[1][static_cast<size_t>(i)] =
                static_cast<float>(1.5 * std::sin(2.0 * pi * 1000.0 * i / sampleRate));
        const auto out = processInHostBlocks(*processor, input, blockSize);
        const float peak = *std::max_element(out[0].begin(), out[0].end());
        // Before the trim the clipped peak of 1 is raised by 6 dB; after it,
        // the raised peak is clipped to 1.
        EXPECT_NEAR(peak, postOutput > 0.5f ? 1.0f : std::pow(10.0f, 0.3f), 1e-4f);
    }
}

TEST(ColourStages, EveryClipperPlaceAndShelfPlacementKeepsTheReportedLatency)
{
    struct Placement
    {
        float clipBypass;
        float clipperPos;
        float clipPostOutput;
        float lowShelfBypass;
        float lowShelfPreTrans;
        float highShelfBypass;
        float highShelfPreTrans;
    };
    const Placement placements[] = {
        { 1, 0, 0, 1, 0, 1, 0 }, { 0, 0, 0, 1, 0, 1, 0 }, { 0, 1, 0, 1, 0, 1, 0 }, { 0, 0, 1, 1, 0, 1, 0 },
        { 1, 0, 0, 0, 0, 0, 1 }, { 0, 1, 0, 0, 1, 0, 0 }, { 0, 0, 1, 0, 1, 0, 1 }, { 0, 0, 0, 0, 0, 0, 0 },
    };
    for (int power : { 0, 1, 2 })
        for (const auto& p : placements)
        {
            SCOPED_TRACE(testing::Message() << "power " << power << " clip " << p.clipBypass << p.clipperPos
                                            << p.clipPostOutput << " shelves " << p.lowShelfBypass
                                            << p.lowShelfPreTrans << p.highShelfBypass << p.highShelfPreTrans);
            auto processor = makePrepared(sampleRate, blockSize, power);
            stagesOffChain(*processor);
            setPlain(*processor, ParamIds::clipBypass, p.clipBypass);
            setPlain(*processor, ParamIds::clipperPos, p.clipperPos);
            setPlain(*processor, ParamIds::clipPostOutput, p.clipPostOutput);
            setPlain(*processor, ParamIds::lowShelfBypass, p.lowShelfBypass);
            setPlain(*processor, ParamIds::lowShelfPreTrans, p.lowShelfPreTrans);
            setPlain(*processor, ParamIds::highShelfBypass, p.highShelfBypass);
            setPlain(*processor, ParamIds::highShelfPreTrans, p.highShelfPreTrans);
            // Linear settings: flat shelves, and an impulse well inside the
            // clipper's linear middle part.
            setPlain(*processor, ParamIds::lowShelfGain, 0.0f);
            setPlain(*processor, ParamIds::highShelfGain, 0.0f);
            // A shelf alone keeps the oversampled chain running.
            if (p.clipBypass > 0.5f && p.lowShelfBypass > 0.5f && p.highShelfBypass > 0.5f)
                setPlain(*processor, ParamIds::lowShelfBypass, 0.0f);
            processInHostBlocks(*processor, silence<float>(2, settleSamples), blockSize);

            auto input = silence<float>(2, 4096);
            input[0][0] = 0.2f;
            input[1][0] = -0.1f;
            const auto out = processInHostBlocks(*processor, input, blockSize);
            const int latency = processor->getLatencySamples();
            for (size_t c = 0; c < 2; ++c)
            {
                const auto loudest = std::max_element(out[c].begin(), out[c].end(),
                                                       [](float a, float b) { return std::abs(a) < std::abs(b); });
                EXPECT_EQ(static_cast<int>(loudest - out[c].begin()), latency) << "channel " << c;
                EXPECT_NEAR(*loudest, input[c][0], std::abs(input[c][0]) * 0.2f) << "channel " << c;
            }
        }
}

namespace
{
// A low tone through the transformer and the hysteresis, with the given
// settings; returns channel 0 after the chain settled.
std::vector<float> throughHysteresis(float hysteresisBypass, float amount, float dryWet, bool mute)
{
    auto processor = makePrepared(sampleRate, blockSize, 1);
    stagesOffChain(*processor);
    setPlain(*processor, ParamIds::transBypass, 0.0f);
    setPlain(*processor, ParamIds::hysteresisBypass, hysteresisBypass);
    setPlain(*processor, ParamIds::hysteresis, amount);
    setPlain(*processor, ParamIds::hysteresisBloom, 5.0f);
    setPlain(*processor, ParamIds::dryWet, dryWet);
    processor->muteHyst.store(mute);

    const int total = 24000;
    auto input = silence<float>(2, total);
    for (int i = 0; i < total; ++i)
        input[0][static_cast<size_t>(i)] = input[1][static_cast<size_t>(i)] =
            static_cast<float>(0.5 * std::sin(2.0 * pi * 50.0 * i / sampleRate));
    auto out = processInHostBlocks(*processor, input, blockSize)[0];
    out.erase(out.begin(), out.begin() + total / 2);
    return out;
}

double rmsDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    double sum = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(sum / static_cast<double>(a.size()));
}
} // namespace

TEST(ColourStages, HysteresisColoursOnlyTheWetTransformerPath)
{
    {
        auto probe = makePrepared(sampleRate, blockSize, 1);
        if (!probe->models.transLstm32.loaded)
            GTEST_SKIP() << "the transformer model is not loaded in this build";
    }
    const auto bypassed = throughHysteresis(1.0f, 10.0f, 100.0f, false);
    const auto coloured = throughHysteresis(0.0f, 10.0f, 100.0f, false);
    // A clear change of a 0.5 low tone by the full amount.
    EXPECT_GT(rmsDifference(bypassed, coloured), 0.01);

    // No amount, the mute, or any dry share (which also stops the bloom): the
    // stage does not run and the output is the bypassed one.
    EXPECT_EQ(rmsDifference(bypassed, throughHysteresis(0.0f, 0.0f, 100.0f, false)), 0.0);
    EXPECT_EQ(rmsDifference(bypassed, throughHysteresis(0.0f, 10.0f, 100.0f, true)), 0.0);
    EXPECT_EQ(rmsDifference(throughHysteresis(1.0f, 10.0f, 50.0f, false), throughHysteresis(0.0f, 10.0f, 50.0f, false)),
              0.0);
}
