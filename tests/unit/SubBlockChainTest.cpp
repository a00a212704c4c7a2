// The sub-block chain: channel handling, main bypass, factor changes, the
// structural de-click and the meters, seen from the host's side.

#include "ChainTestSupport.h"
#include "dsp/Declick.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace chaintest;

namespace
{
constexpr double sampleRate = 48000.0;
// One host block is one de-click fade at this rate, so that each block of a
// switch is silent, faded or whole (the durations at other block sizes are
// the de-click's own tests and the switch-click table's).
constexpr int blockSize = 512;
constexpr float level = 0.5f;

enum class Seen
{
    silent,
    faded,
    fadedOut,
    passed,
    other
};

const char* nameOf(Seen s)
{
    switch (s)
    {
        case Seen::silent: return "silent";
        case Seen::faded: return "faded";
        case Seen::fadedOut: return "faded out";
        case Seen::passed: return "passed";
        case Seen::other: return "other";
    }
    return "?";
}

// One host block (= one sub-block) of a constant level through the plain 1x
// path, classified: all zero, the linear fade in or out (to rounding), or the
// input itself.
Seen processConstantBlock(QuillmereProcessor& processor)
{
    juce::AudioBuffer<float> buffer(2, blockSize);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill(buffer.getWritePointer(c), level, blockSize);
    juce::MidiBuffer midi;
    processor.processBlock(buffer, midi);

    bool silent = true;
    bool faded = true;
    bool fadedOut = true;
    bool passed = true;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
        {
            const float s = buffer.getSample(c, i);
            silent = silent && s == 0.0f;
            faded = faded && std::abs(s - level * (static_cast<float>(i + 1) / static_cast<float>(blockSize))) < 1.0e-7f;
            fadedOut = fadedOut
                       && std::abs(s - level * (static_cast<float>(blockSize - 1 - i) / static_cast<float>(blockSize)))
                              < 1.0e-7f;
            passed = passed && s == level;
        }
    return silent ? Seen::silent : faded ? Seen::faded : fadedOut ? Seen::fadedOut : passed ? Seen::passed : Seen::other;
}

using Action = std::function<void(QuillmereProcessor&)>;

Action set(const char* id, float value)
{
    return [id, value](QuillmereProcessor& p) { setPlain(p, id, value); };
}

struct EventCase
{
    const char* name;
    std::vector<Action> actions; // one per block, before it
    std::vector<Seen> expected;
};
} // namespace

TEST(SubBlockChain, DeclickEventsSilenceAndFadeWholeSubBlocks)
{
    ASSERT_EQ(Declick::fadeLengthFor(sampleRate), blockSize);
    const Action nothing = [](QuillmereProcessor&) {};
    const auto S = Seen::silent;
    const auto F = Seen::faded;
    const auto O = Seen::fadedOut;
    const auto P = Seen::passed;

    // A switching sub-block plays once more as before and fades out to zero;
    // the new structure then starts with its own de-click.
    const std::vector<EventCase> cases = {
        { "structural switch", { set(ParamIds::transPattern, 1.0f), nothing, nothing, nothing }, { O, S, F, P } },
        { "two switches in consecutive sub-blocks",
          { set(ParamIds::transPattern, 1.0f), set(ParamIds::clipperPos, 1.0f), nothing, nothing },
          { O, S, F, P } },
        { "model mode 2 to 3", { set(ParamIds::modelMode, 3.0f), nothing, nothing, nothing }, { O, S, F, P } },
        { "values that do not reshape the chain",
          { set(ParamIds::tubeDrive, 80.0f), set(ParamIds::transTolerance, 10.0f), set(ParamIds::hysteresis, 7.0f) },
          { P, P, P } },
        // The main bypass's edges cross over between the chain and the input at
        // the same latency; on this plain path both are the input itself, so
        // nothing fades or falls silent.
        { "bypass on and off",
          { set(ParamIds::bypass, 1.0f), nothing, nothing, set(ParamIds::bypass, 0.0f), nothing, nothing, nothing },
          { P, P, P, P, P, P, P } },
        // With a factor change due as the bypass is left, the bypassed input
        // moves over to the new latency while the factor switches, and the
        // next sub-block leaves the bypass as any exit at that factor does:
        // the bypassed input for one fade while the chain fills its latency
        // line, then the crossover to the chain. Nothing falls silent.
        { "bypass off with a factor change",
          { set(ParamIds::bypass, 1.0f), nothing, set(ParamIds::oversample, 1.0f), set(ParamIds::bypass, 0.0f),
            nothing, nothing, nothing, nothing, nothing, nothing, nothing },
          { P, P, P, P, P, P, P, P, P, P, P } },
        { "oversampling factor change",
          { set(ParamIds::oversample, 1.0f), nothing, nothing, nothing, nothing, nothing, nothing },
          { O, S, S, S, S, F, P } },
        { "new preparation",
          { [](QuillmereProcessor& p) { p.prepareToPlay(sampleRate, blockSize); }, nothing, nothing, nothing },
          { S, S, F, P } },
    };

    for (const auto& event : cases)
    {
        auto processor = makePrepared(sampleRate, blockSize, 0);
        selectPath(*processor, Path::plain);
        setPlain(*processor, ParamIds::modelMode, 2.0f);
        for (int k = 0; k < 16; ++k)
            processConstantBlock(*processor);
        ASSERT_EQ(processConstantBlock(*processor), Seen::passed) << event.name;

        std::vector<const char*> seen;
        std::vector<const char*> expected;
        for (size_t k = 0; k < event.actions.size(); ++k)
        {
            event.actions[k](*processor);
            seen.push_back(nameOf(processConstantBlock(*processor)));
            expected.push_back(nameOf(event.expected[k]));
        }
        EXPECT_EQ(seen, expected) << event.name;
    }
}

TEST(SubBlockChain, EveryPreparationSilencesTwoSubBlocksThenFadesIn)
{
    // A fresh instance and one prepared again after playing start alike: the
    // preparation's de-click, and no bypass edge that would keep the first
    // sub-block from the stages.
    auto processor = makePrepared(sampleRate, blockSize, 0);
    selectPath(*processor, Path::plain);
    processor->prepareToPlay(sampleRate, blockSize);
    for (int round = 0; round < 2; ++round)
    {
        EXPECT_EQ(processConstantBlock(*processor), Seen::silent) << round;
        EXPECT_EQ(processConstantBlock(*processor), Seen::silent) << round;
        EXPECT_EQ(processConstantBlock(*processor), Seen::faded) << round;
        EXPECT_EQ(processConstantBlock(*processor), Seen::passed) << round;
        processor->prepareToPlay(sampleRate, blockSize);
    }
}

TEST(SubBlockChain, MonoInputFeedsBothOutputChannels)
{
    auto processor = makePrepared(sampleRate, blockSize, 1, 1, 2);
    selectPath(*processor, Path::oversampled);
    juce::Random random(11);
    auto input = silence<float>(2, 4096);
    for (auto& s : input[0])
        s = random.nextFloat() - 0.5f;
    for (auto& s : input[1])
        s = 0.9f; // whatever the host leaves in the unused channel
    const auto out = processInHostBlocks(*processor, input, blockSize);
    EXPECT_EQ(out[0], out[1]);
    float loudest = 0.0f;
    for (float s : out[0])
        loudest = std::max(loudest, std::abs(s));
    EXPECT_GT(loudest, 0.1f);
}

TEST(SubBlockChain, MonoLayoutProcessesOneChannelOnly)
{
    for (int power : { 1, 2 })
    {
        auto processor = makePrepared(sampleRate, blockSize, power, 1, 1);
        selectPath(*processor, Path::oversampled);
        processInHostBlocks(*processor, silence<float>(1, settleSamples), blockSize);

        auto input = silence<float>(1, 2048);
        input[0][0] = 1.0f;
        const auto out = processInHostBlocks(*processor, input, blockSize);
        const auto it = std::max_element(out[0].begin(), out[0].end());
        EXPECT_EQ(static_cast<int>(it - out[0].begin()), processor->getLatencySamples());

        // Nothing ever reaches a second channel, so its meters never move.
        EXPECT_EQ(processor->inputPeak[1].load(), 0.0f);
        EXPECT_EQ(processor->outputPeak[1].load(), 0.0f);
        EXPECT_EQ(processor->outputRms[1].load(), 0.0f);
    }
}

TEST(SubBlockChain, BufferWithFewerChannelsThanTheLayoutIsNeverOverrun)
{
    for (int power : { 0, 1, 2 })
        for (Path path : { Path::plain, Path::oversampled, Path::bypassed })
        {
            auto processor = makePrepared(sampleRate, blockSize, power, 2, 2);
            selectPath(*processor, path);
            const auto out = processInHostBlocks(*processor, silence<float>(1, 1024), 100);
            for (float s : out[0])
                ASSERT_EQ(s, 0.0f);
        }
}

TEST(SubBlockChain, NoUsableSampleRateGivesSilence)
{
    auto processor = std::make_unique<QuillmereProcessor>();
    processor->setPlayConfigDetails(2, 2, 0.0, blockSize);
    processor->prepareToPlay(0.0, blockSize);
    auto input = silence<float>(2, 1024);
    for (auto& channel : input)
        std::fill(channel.begin(), channel.end(), 0.25f);
    const auto out = processInHostBlocks(*processor, input, blockSize);
    for (const auto& channel : out)
        for (float s : channel)
            ASSERT_EQ(s, 0.0f);
    EXPECT_TRUE(std::isfinite(processor->cpuLoad.load()));
}

TEST(SubBlockChain, ProcessingBeforeAnyPreparationGivesSilence)
{
    QuillmereProcessor processor;
    auto input = silence<float>(2, 600);
    std::fill(input[0].begin(), input[0].end(), 0.25f);
    const auto out = processInHostBlocks(processor, input, 600);
    for (float s : out[0])
        ASSERT_EQ(s, 0.0f);
}

TEST(SubBlockChain, NonFiniteInputDoesNotPoisonTheChain)
{
    for (int power : { 0, 1, 2 })
    {
        auto processor = makePrepared(sampleRate, blockSize, power);
        selectPath(*processor, Path::oversampled);
        setPlain(*processor, ParamIds::dryWet, 50.0f);
        processInHostBlocks(*processor, silence<float>(2, 1024), blockSize);

        auto bad = silence<float>(2, blockSize);
        bad[0][3] = std::numeric_limits<float>::quiet_NaN();
        bad[1][9] = std::numeric_limits<float>::infinity();
        bad[0][20] = -std::numeric_limits<float>::infinity();
        processInHostBlocks(*processor, bad, blockSize);

        auto good = silence<float>(2, 4096);
        for (auto& channel : good)
            std::fill(channel.begin(), channel.end(), 0.1f);
        const auto out = processInHostBlocks(*processor, good, blockSize);
        for (const auto& channel : out)
            for (float s : channel)
                ASSERT_TRUE(std::isfinite(s)) << power;
        EXPECT_TRUE(std::isfinite(processor->inputRms[0].load()));
        EXPECT_TRUE(std::isfinite(processor->outputRms[1].load()));
    }
}

namespace
{
// A full-scale sine at a quarter of the sample rate: samples 0, 1, 0, -1, so
// its peak is exactly 1.
std::vector<std::vector<float>> quarterRateSine(int numSamples)
{
    auto signal = silence<float>(2, numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        const float s = (i % 4 == 1) ? 1.0f : (i % 4 == 3 ? -1.0f : 0.0f);
        signal[0][static_cast<size_t>(i)] = s;
        signal[1][static_cast<size_t>(i)] = s;
    }
    return signal;
}
} // namespace

TEST(SubBlockChain, MetersReadAFullScaleSineAsOne)
{
    for (bool inverted : { false, true })
    {
        auto processor = makePrepared(sampleRate, blockSize, 0);
        selectPath(*processor, Path::plain);
        setPlain(*processor, ParamIds::invertPolarity, inverted ? 1.0f : 0.0f);
        processInHostBlocks(*processor, quarterRateSine(3 * 48000), blockSize);

        for (size_t c = 0; c < 2; ++c)
        {
            EXPECT_NEAR(processor->inputRms[c].load(), 1.0f, 1e-3f) << inverted;
            EXPECT_NEAR(processor->outputRms[c].load(), 1.0f, 1e-3f) << inverted;
            EXPECT_EQ(processor->inputPeak[c].load(), 1.0f) << inverted;
            EXPECT_EQ(processor->outputPeak[c].load(), 1.0f) << inverted;
        }
    }
}

TEST(SubBlockChain, BypassZeroesTheRmsAndKeepsThePeaks)
{
    auto processor = makePrepared(sampleRate, blockSize, 1);
    selectPath(*processor, Path::plain);
    processInHostBlocks(*processor, quarterRateSine(48000), blockSize);
    const float rmsBefore = processor->inputRms[0].load();
    ASSERT_GT(rmsBefore, 0.5f);
    // The switching sub-block still runs the chain while it fades out.
    setPlain(*processor, ParamIds::bypass, 1.0f);
    processInHostBlocks(*processor, quarterRateSine(blockSize), blockSize);
    processor->inputPeak[0].store(0.0f);
    processInHostBlocks(*processor, quarterRateSine(4 * blockSize), blockSize);
    for (size_t c = 0; c < 2; ++c)
    {
        EXPECT_EQ(processor->inputRms[c].load(), 0.0f);
        EXPECT_EQ(processor->outputRms[c].load(), 0.0f);
    }
    EXPECT_EQ(processor->inputPeak[0].load(), 0.0f);
    EXPECT_EQ(processor->outputPeak[0].load(), 1.0f);

    // Leaving the bypass continues from the mean squares kept meanwhile.
    setPlain(*processor, ParamIds::bypass, 0.0f);
    processInHostBlocks(*processor, quarterRateSine(3 * blockSize), blockSize);
    EXPECT_NEAR(processor->inputRms[0].load(), rmsBefore, 0.01f);
}

TEST(SubBlockChain, PlainPathAppliesTrimsAndPolarity)
{
    auto processor = makePrepared(sampleRate, blockSize, 0);
    selectPath(*processor, Path::plain);
    setPlain(*processor, ParamIds::inputTrim, 6.0f);
    setPlain(*processor, ParamIds::outputTrim, -12.0f);
    setPlain(*processor, ParamIds::invertPolarity, 1.0f);
    auto input = silence<float>(2, 8192);
    for (auto& channel : input)
        std::fill(channel.begin(), channel.end(), 0.1f);
    const auto out = processInHostBlocks(*processor, input, blockSize);
    const double expected = -0.1 * std::pow(10.0, 6.0 / 20.0) * std::pow(10.0, -12.0 / 20.0);
    EXPECT_NEAR(out[0].back(), expected, 1e-6);
    EXPECT_NEAR(out[1].back(), expected, 1e-6);

    // Unity mode takes the input trim back out at the output.
    setPlain(*processor, ParamIds::unityMode, 1.0f);
    const auto unity = processInHostBlocks(*processor, input, blockSize);
    EXPECT_NEAR(unity[0].back(), -0.1 * std::pow(10.0, -12.0 / 20.0), 1e-6);
}
