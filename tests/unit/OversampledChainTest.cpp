// The oversampled chain through the processor: latency alignment of every
// stage combination, the Standard curves at 1x, mid/side coding, the
// effective model mode and its warm-up slots, the published gain reduction,
// and no allocation on the audio thread.

#include "ChainTestSupport.h"
#include "dsp/Declick.h"
#include "../support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace chaintest;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

// Curves given in closed form, sampled with their antiderivative over
// u = (x + 1) / 2 (0 at x = -1), at drive positions 0 and 1.
template <typename Value, typename Antiderivative>
StaticCurveTable closedFormTable(Value value, Antiderivative antiderivative, int size = 2048)
{
    StaticCurveTable table;
    table.tableSize = size;
    for (float gainNorm : { 0.0f, 1.0f })
    {
        StaticCurve curve;
        curve.gainNorm = gainNorm;
        for (int i = 0; i < size; ++i)
        {
            const double x = -1.0 + 2.0 * i / (size - 1);
            curve.curve.push_back(static_cast<float>(value(x)));
            curve.curveF1.push_back(static_cast<float>(antiderivative(x)));
        }
        table.curves.push_back(std::move(curve));
    }
    table.loaded = true;
    table.hasAntiderivative = true;
    table.deriveIntegrals();
    return table;
}

// With identity curves every stage is linear, so an impulse shows the delay.
StaticCurveTable identityTable()
{
    return closedFormTable([](double x) { return x; }, [](double x) { return (x * x - 1.0) / 4.0; });
}

double tanhCurve(double x)
{
    return 0.9 * std::tanh(1.7 * x);
}

StaticCurveTable tanhTable()
{
    return closedFormTable(&tanhCurve, [](double x) {
        return 0.9 / (2.0 * 1.7) * (std::log(std::cosh(1.7 * x)) - std::log(std::cosh(1.7)));
    });
}

void useTables(QuillmereProcessor& processor, const StaticCurveTable& tube, const StaticCurveTable& trans)
{
    processor.models.tubeTable = tube;
    processor.models.transTableA = trans;
    processor.models.transTableB = trans;
    // The stages run only with their hidden-32 model; the Standard mode never
    // runs the model itself. With zero weights and the residual flag an LSTM
    // mode passes its input (y = s·0 + x), and without normalisation vectors
    // the transformer's normaliser is 1.
    processor.compatibleMode.store(true);
    processor.models.tubeLstm32.loaded = true;
    processor.models.transLstm32.loaded = true;
    processor.models.tubeLstm32.residual = true;
    processor.models.transLstm32.residual = true;
    for (int c = 0; c < 2; ++c)
    {
        constructLstmModel(processor.models.tubeLstm32.models[c]);
        constructLstmModel(processor.models.transLstm32.modelsA[c]);
        constructLstmModel(processor.models.transLstm32.modelsB[c]);
    }
    processor.computeWarmedModelStates();
    processor.models.transNormVectorA.clear();
    processor.models.transNormVectorB.clear();
}

template <typename Sample>
int loudestIndex(const std::vector<Sample>& signal)
{
    const auto it = std::max_element(signal.begin(), signal.end(),
                                      [](Sample a, Sample b) { return std::abs(a) < std::abs(b); });
    return static_cast<int>(it - signal.begin());
}

enum class Stages
{
    bothStandard,
    tubeOnly,
    transformerOnly,
    neitherBypassed,
    neuralModeWithPassingNetworks, // an LSTM mode whose networks pass their input
};

enum class Clip
{
    bypassed,
    beforeHighPass,
    afterHighPass,
    afterOutputTrim,
};

enum class Shelf
{
    off,
    beforeTransformer,
    afterTransformer,
};

void selectStages(QuillmereProcessor& processor, Stages stages, Clip clip, Shelf shelf)
{
    const bool tube = stages != Stages::transformerOnly && stages != Stages::neitherBypassed;
    const bool trans = stages != Stages::tubeOnly && stages != Stages::neitherBypassed;
    setPlain(processor, ParamIds::tubeBypass, tube ? 0.0f : 1.0f);
    setPlain(processor, ParamIds::transBypass, trans ? 0.0f : 1.0f);
    setPlain(processor, ParamIds::modelMode, stages == Stages::neuralModeWithPassingNetworks ? 2.0f : 0.0f);

    setPlain(processor, ParamIds::clipBypass, clip == Clip::bypassed ? 1.0f : 0.0f);
    setPlain(processor, ParamIds::clipperPos, clip == Clip::afterHighPass ? 1.0f : 0.0f);
    setPlain(processor, ParamIds::clipPostOutput, clip == Clip::afterOutputTrim ? 1.0f : 0.0f);

    setPlain(processor, ParamIds::lowShelfBypass, shelf == Shelf::off ? 1.0f : 0.0f);
    setPlain(processor, ParamIds::lowShelfPreTrans, shelf == Shelf::beforeTransformer ? 1.0f : 0.0f);
}
} // namespace

TEST(OversampledChain, ImpulseSitsAtTheReportedLatencyForEveryStageCombination)
{
    for (int power : { 1, 2 })
    {
        auto processor = makePrepared(sampleRate, blockSize, power);
        useTables(*processor, identityTable(), identityTable());
        quietChain(*processor);
        const int latency = processor->getLatencySamples();
        ASSERT_GT(latency, 0);

        for (auto stages : { Stages::bothStandard, Stages::tubeOnly, Stages::transformerOnly,
                             Stages::neitherBypassed, Stages::neuralModeWithPassingNetworks })
            for (auto clip : { Clip::bypassed, Clip::beforeHighPass, Clip::afterHighPass, Clip::afterOutputTrim })
                for (auto shelf : { Shelf::off, Shelf::beforeTransformer, Shelf::afterTransformer })
                {
                    SCOPED_TRACE(testing::Message() << "power " << power << ", stages " << static_cast<int>(stages)
                                                    << ", clip " << static_cast<int>(clip) << ", shelf "
                                                    << static_cast<int>(shelf));
                    selectStages(*processor, stages, clip, shelf);
                    processInHostBlocks(*processor, silence<float>(2, settleSamples), blockSize);

                    // Small enough for the clipper's linear middle part.
                    auto input = silence<float>(2, 2048);
                    input[0][0] = 0.25f;
                    input[1][0] = -0.125f;
                    const auto out = processInHostBlocks(*processor, input, blockSize);
                    for (size_t c = 0; c < 2; ++c)
                    {
                        EXPECT_EQ(loudestIndex(out[c]), latency) << "channel " << c;
                        EXPECT_NEAR(out[c][static_cast<size_t>(latency)], input[c][0], 0.2 * std::abs(input[c][0]));
                    }
                }
    }
}

// The worked example of the Standard tube at 1x: output = (1 - g) x + g r C(x / r)
// with the tube mix g = 0.01 + 0.99 drive^2 and the reference gain r.
TEST(OversampledChain, StandardTubeAtOneTimesFollowsTheCurve)
{
    for (int refLevel : { 0, 1 })
    {
        auto processor = makePrepared(sampleRate, blockSize, 0);
        processor->refLevel.store(refLevel);
        useTables(*processor, tanhTable(), identityTable());
        quietChain(*processor);
        setPlain(*processor, ParamIds::transBypass, 1.0f);
        setPlain(*processor, ParamIds::tubeDrive, 100.0f); // drive position 1, the second curve
        processInHostBlocks(*processor, silence<double>(2, settleSamples), blockSize);

        auto input = silence<double>(2, 1024);
        for (size_t i = 0; i < input[0].size(); ++i)
        {
            input[0][i] = 0.9 * std::sin(0.013 * static_cast<double>(i));
            input[1][i] = -0.4 * std::sin(0.031 * static_cast<double>(i));
        }
        const auto out = processInHostBlocks(*processor, input, blockSize);

        const double r = refLevel == 1 ? 1.2589254 : 1.0;
        const double g = 1.0;
        for (size_t c = 0; c < 2; ++c)
            for (size_t i = 0; i < input[c].size(); ++i)
            {
                const double x = input[c][i];
                const double expected = (1.0 - g) * x + g * r * tanhCurve(x / r);
                ASSERT_NEAR(out[c][i], expected, 2e-5) << "ref " << refLevel << ", channel " << c << ", sample " << i;
            }
    }
}

TEST(OversampledChain, MidSideCodingIsExactForFloatInputs)
{
    const float values[] = { 0.0f, 1.0f, -1.0f, 0.1f, -0.7f, 3.0e-5f, 0.99999994f, -12.3456f, -2.5e-4f };
    for (float left : values)
        for (float right : values)
        {
            double a = left;
            double b = right;
            encodeMidSide(a, b);
            EXPECT_EQ(a, 0.5 * (static_cast<double>(left) + right));
            decodeMidSide(a, b);
            EXPECT_EQ(a, static_cast<double>(left));
            EXPECT_EQ(b, static_cast<double>(right));
        }
}

// With mid/side on, the expansion term goes to the side: a signal equal in
// both channels has no side and comes out equal. With mid/side off the term
// goes to the first channel and the two differ.
TEST(OversampledChain, ExpansionTermGoesToTheSideInMidSide)
{
    for (int power : { 0, 1, 2 })
        for (bool midSide : { true, false })
        {
            SCOPED_TRACE(testing::Message() << "power " << power << ", mid/side " << midSide);
            auto processor = makePrepared(sampleRate, blockSize, power);
            useTables(*processor, identityTable(), identityTable());
            quietChain(*processor);
            setPlain(*processor, ParamIds::transBypass, 1.0f);
            setPlain(*processor, ParamIds::analogExpansionMS, midSide ? 1.0f : 0.0f);
            setPlain(*processor, ParamIds::analogExpansion, 80.0f);
            processInHostBlocks(*processor, silence<float>(2, settleSamples), blockSize);

            auto input = silence<float>(2, 4096);
            for (size_t i = 0; i < input[0].size(); ++i)
                input[0][i] = input[1][i] = 0.6f * static_cast<float>(std::sin(0.02 * static_cast<double>(i)));
            const auto out = processInHostBlocks(*processor, input, blockSize);

            double largestDifference = 0.0;
            for (size_t i = 0; i < out[0].size(); ++i)
                largestDifference = std::max(largestDifference, std::abs(static_cast<double>(out[0][i]) - out[1][i]));
            if (midSide)
                EXPECT_LT(largestDifference, 1e-6);
            else
                EXPECT_GT(largestDifference, 1e-3);
        }
}

// Moving the expansion amount while mid/side stays in use changes no coding
// domain: the output has no step, only the smoothed change of the term.
TEST(OversampledChain, ExpansionChangeMidStreamHasNoStep)
{
    for (int power : { 1, 2 })
    {
        auto processor = makePrepared(sampleRate, blockSize, power);
        useTables(*processor, tanhTable(), identityTable());
        quietChain(*processor);
        setPlain(*processor, ParamIds::transBypass, 1.0f);
        setPlain(*processor, ParamIds::analogExpansionMS, 1.0f);
        setPlain(*processor, ParamIds::analogExpansion, 20.0f);
        processInHostBlocks(*processor, silence<float>(2, settleSamples), blockSize);

        // One continuous signal, cut in two halves with the change between them.
        const int half = 8 * blockSize;
        auto before = silence<float>(2, half);
        auto after = silence<float>(2, half);
        for (size_t i = 0; i < static_cast<size_t>(2 * half); ++i)
        {
            auto& part = i < static_cast<size_t>(half) ? before : after;
            const size_t j = i % static_cast<size_t>(half);
            part[0][j] = 0.7f * static_cast<float>(std::sin(0.01 * static_cast<double>(i)));
            part[1][j] = 0.5f * static_cast<float>(std::cos(0.013 * static_cast<double>(i)));
        }
        before = processInHostBlocks(*processor, before, blockSize);
        setPlain(*processor, ParamIds::analogExpansion, 100.0f);
        after = processInHostBlocks(*processor, after, blockSize);

        for (size_t c = 0; c < 2; ++c)
        {
            // The largest sample-to-sample move of the steady signal bounds the
            // move across the change.
            double steady = 0.0;
            for (size_t i = 1024; i < before[c].size(); ++i)
                steady = std::max(steady, std::abs(static_cast<double>(before[c][i]) - before[c][i - 1]));
            double across = std::abs(static_cast<double>(after[c][0]) - before[c].back());
            for (size_t i = 1; i < after[c].size(); ++i)
                across = std::max(across, std::abs(static_cast<double>(after[c][i]) - after[c][i - 1]));
            EXPECT_LT(across, 1.5 * steady) << "power " << power << ", channel " << c;
            EXPECT_GT(steady, 0.0);
        }
    }
}

TEST(ModelMode, EffectiveModeTable)
{
    BounceAvailability none;
    BounceAvailability all;
    all.film16Tube = all.film24Tube = all.film8Tube = true;
    all.lstm32Tube = all.lstm64Tube = all.lstm96Tube = true;
    BounceAvailability only64;
    only64.lstm64Tube = true;

    struct Case
    {
        int realtime;
        bool offline;
        int bounce;
        BounceAvailability available;
        int expected;
    };
    const Case cases[] = {
        { 3, false, 5, all, 3 },  // real time ignores the bounce choice
        { 3, true, 0, all, 3 },   // "Match Realtime"
        { 0, true, 1, all, 1 },   { 0, true, 2, all, 5 }, { 0, true, 3, all, 2 },
        { 0, true, 4, all, 3 },   { 0, true, 5, all, 4 }, { 0, true, 6, all, 6 },
        { 2, true, 5, only64, 2 }, // its model did not load: the real-time mode
        { 2, true, 4, only64, 3 }, { 6, true, 1, none, 6 },
        { 4, true, 7, all, 4 },   { 4, true, -1, all, 4 }, // not a choice
    };
    for (const auto& c : cases)
        EXPECT_EQ(effectiveModelMode(c.realtime, c.offline, c.bounce, c.available), c.expected)
            << c.realtime << " " << c.offline << " " << c.bounce;

    EXPECT_EQ(modelModeIndex(2.4f), 2);
    EXPECT_EQ(modelModeIndex(2.5f), 3);
}

TEST(ModelMode, SlotsTrackRealTimeAndOfflineApart)
{
    ModelModeSlots slots;
    struct Step
    {
        int mode;
        bool offline;
        bool changed;
    };
    const Step steps[] = {
        { 0, false, true },  // first real-time block
        { 0, false, false }, { 2, false, true }, { 2, false, false },
        { 4, true, true },   // first offline block
        { 4, true, false },
        { 2, false, false }, // back in real time: same as the last real-time block
        { 4, true, false },  { 3, true, true },  { 0, false, true },
    };
    for (const auto& s : steps)
        EXPECT_EQ(slots.take(s.mode, s.offline), s.changed) << s.mode << " " << s.offline;
    EXPECT_EQ(slots.lastRealtime, 0);
    EXPECT_EQ(slots.lastOffline, 3);
}

TEST(ModelMode, ProcessorKeepsTheEffectiveModeOfEachRenderingKind)
{
    auto processor = makePrepared(sampleRate, blockSize, 1);
    useTables(*processor, identityTable(), identityTable());
    quietChain(*processor);
    // The preparation takes the mode it warmed the networks for (the default,
    // "Hybrid-"), so that the first block does not warm them again.
    EXPECT_EQ(processor->getModelModeSlots().lastRealtime, 6);
    EXPECT_EQ(processor->getModelModeSlots().lastOffline, -1);
    setPlain(*processor, ParamIds::modelMode, 3.0f);

    // The first sub-block after preparation is the bypass edge: nothing runs.
    processInHostBlocks(*processor, silence<float>(2, 2 * blockSize), blockSize);
    EXPECT_EQ(processor->getModelModeSlots().lastRealtime, 3);
    EXPECT_EQ(processor->getModelModeSlots().lastOffline, -1);

    // A bounce quality whose model is not loaded renders with the real-time mode.
    processor->setNonRealtime(true);
    processor->bounceModel.store(5);
    processor->models.tubeLstm96.loaded = false;
    processInHostBlocks(*processor, silence<float>(2, blockSize), blockSize);
    EXPECT_EQ(processor->getModelModeSlots().lastOffline, 3);

    processor->bounceModel.store(3);
    processInHostBlocks(*processor, silence<float>(2, blockSize), blockSize);
    EXPECT_EQ(processor->getModelModeSlots().lastOffline, 2);
    EXPECT_EQ(processor->getModelModeSlots().lastRealtime, 3);

    processor->setNonRealtime(false);
    // The mode switch fades out with the old mode for one de-click fade first.
    setPlain(*processor, ParamIds::modelMode, 0.0f);
    processInHostBlocks(*processor, silence<float>(2, Declick::fadeLengthFor(sampleRate) + blockSize), blockSize);
    EXPECT_EQ(processor->getModelModeSlots().lastRealtime, 0);
    EXPECT_EQ(processor->getModelModeSlots().lastOffline, 2);
}

// The editor lowers the peaks to 0 after reading; between reads they only rise.
TEST(OversampledChain, PublishedGainReductionOnlyRisesBetweenReads)
{
    std::array<std::atomic<float>, 2> published { 0.0f, 0.0f };
    struct Step
    {
        std::array<float, 2> block;
        int channels;
        bool editorReads;
        std::array<float, 2> expected;
    };
    const Step steps[] = {
        { { 0.3f, 0.1f }, 2, false, { 0.3f, 0.1f } },
        { { 0.2f, 0.5f }, 2, false, { 0.3f, 0.5f } },
        { { 0.0f, 0.0f }, 2, false, { 0.3f, 0.5f } },
        { { 0.9f, 0.9f }, 1, false, { 0.9f, 0.5f } }, // mono: the second channel is left alone
        { { 0.1f, 0.0f }, 2, true, { 0.1f, 0.0f } },
        { { 0.05f, 0.2f }, 2, false, { 0.1f, 0.2f } },
    };
    for (const auto& s : steps)
    {
        if (s.editorReads)
            for (auto& p : published)
                p.store(0.0f);
        raisePublishedPeaks(published, s.block, s.channels);
        EXPECT_EQ(published[0].load(), s.expected[0]);
        EXPECT_EQ(published[1].load(), s.expected[1]);
    }
}

TEST(OversampledChain, StandardModeAllocatesNothing)
{
    auto processor = makePrepared(sampleRate, 512, 1);
    useTables(*processor, tanhTable(), tanhTable());
    quietChain(*processor);
    setPlain(*processor, ParamIds::analogExpansionMS, 1.0f);
    setPlain(*processor, ParamIds::analogExpansion, 40.0f);
    setPlain(*processor, ParamIds::hpfBypass, 0.0f);

    juce::Random random(77);
    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    ScopedAllocationCount counter;
    for (int block = 0; block < 400; ++block)
    {
        counter.pause();
        if (block % 50 == 0)
        {
            setPlain(*processor, ParamIds::oversample, static_cast<float>(1 + (block / 50) % 2));
            setPlain(*processor, ParamIds::modelMode, static_cast<float>((block / 50) % 3 == 0 ? 0 : 2));
            setPlain(*processor, ParamIds::analogExpansion, static_cast<float>(random.nextInt(100)));
            setPlain(*processor, ParamIds::transPattern, random.nextBool() ? 1.0f : 0.0f);
        }
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                buffer.setSample(c, i, 2.0f * (random.nextFloat() - 0.5f));
        counter.resume();

        processor->processBlock(buffer, midi);

        counter.pause();
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                ASSERT_TRUE(std::isfinite(buffer.getSample(c, i)));
        counter.resume();
    }
    EXPECT_EQ(counter.count(), 0u);
}
