// Every path through the plug-in carries the reported latency: 0 at 1x, one
// common value at 2x and 4x.

#include "ChainTestSupport.h"
#include "dsp/Declick.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace chaintest;

namespace
{
constexpr double sampleRate = 48000.0;
// With the de-click fade two of these blocks long (512 samples), blocksToSwitch works out to 512 /
// 256 + 1 = 3 blocks.
constexpr int blockSize = 256;
// A switch first fades out over one de-click fade (two of these blocks), then
// takes effect in the next block.
const int blocksToSwitch = Declick::fadeLengthFor(sampleRate) / blockSize + 1;

// A unit impulse on channel 0 and a half-height, inverted one on channel 1, both at sample 0, so a
// swapped or flipped channel fails the height check.
template <typename Sample>
std::vector<std::vector<Sample>> impulse(int numSamples)
{
    auto signal = silence<Sample>(2, numSamples);
    signal[0][0] = Sample(1);
    signal[1][0] = Sample(-0.5);
    return signal;
}

// Compares magnitudes so the negative channel-1 peak is found; std::max_element keeps the first of
// equal maxima, and an empty signal gives index 0.
template <typename Sample>
int loudestIndex(const std::vector<Sample>& signal)
{
    const auto it = std::max_element(signal.begin(), signal.end(),
                                      [](Sample a, Sample b) { return std::abs(a) < std::abs(b); });
    return static_cast<int>(it - signal.begin());
}

// Runs a settled processor on an impulse and checks where it comes out.
template <typename Sample>
void expectImpulseAtReportedLatency(int power, Path path)
{
    SCOPED_TRACE(testing::Message() << "power " << power << ", path " << static_cast<int>(path)
                                    << (std::is_same_v<Sample, double> ? ", double" : ", float"));
    auto processor = makePrepared(sampleRate, blockSize, power);
    selectPath(*processor, path);
    // Silence first, so whatever fades or settling follow preparation are over before the impulse
    // arrives.
    processInHostBlocks(*processor, silence<Sample>(2, settleSamples), blockSize);

    // The impulse sits at sample 0 of this run, so the index where it comes out is the delay
    // itself.
    const auto out = processInHostBlocks(*processor, impulse<Sample>(4096), blockSize);
    const int latency = processor->getLatencySamples();

    for (size_t c = 0; c < 2; ++c)
    {
        EXPECT_EQ(loudestIndex(out[c]), latency) << "channel " << c;
        const Sample height = c == 0 ? Sample(1) : Sample(-0.5);
        // Only the oversampled path is allowed a spread, checked to 20% of the expected height;
        // every other path must pass the impulse bit for bit.
        if (path == Path::oversampled)
        {
            // The half-band filters spread the impulse, but its peak sits
            // exactly on a base-rate sample.
            EXPECT_NEAR(out[c][static_cast<size_t>(latency)], height, std::abs(height) * 0.2);
        }
        else
        {
            // ASSERT stops at the first wrong sample instead of reporting every one of the 4096.
            for (size_t i = 0; i < out[c].size(); ++i)
                ASSERT_EQ(out[c][i], i == static_cast<size_t>(latency) ? height : Sample(0)) << i;
        }
    }
}
} // namespace

TEST(Latency, ReportedLatencyIsZeroAtOneTimesAndCommonAtTwoAndFourTimes)
{
    // Powers 0, 1 and 2 select 1x, 2x and 4x.
    const int at1 = makePrepared(sampleRate, blockSize, 0)->getLatencySamples();
    const int at2 = makePrepared(sampleRate, blockSize, 1)->getLatencySamples();
    const int at4 = makePrepared(sampleRate, blockSize, 2)->getLatencySamples();
    EXPECT_EQ(at1, 0);
    EXPECT_GT(at2, 0);
    EXPECT_EQ(at2, at4);
}

TEST(Latency, ImpulseComesOutAtTheReportedLatencyOnEveryPath)
{
    for (int power : { 0, 1, 2 })
        for (Path path : { Path::plain, Path::oversampled, Path::bypassed })
            expectImpulseAtReportedLatency<float>(power, path);
}

TEST(Latency, DoublePrecisionHasTheSameLatency)
{
    for (int power : { 0, 1, 2 })
        for (Path path : { Path::plain, Path::oversampled, Path::bypassed })
            expectImpulseAtReportedLatency<double>(power, path);
}

TEST(Latency, DryCopyIsAlignedWithTheProcessedPath)
{
    for (int power : { 0, 1, 2 })
    {
        SCOPED_TRACE(testing::Message() << "power " << power);
        auto processor = makePrepared(sampleRate, blockSize, power);
        selectPath(*processor, Path::oversampled);
        // A half mix, so the dry copy takes part in the output.
        setPlain(*processor, ParamIds::dryWet, 50.0f);
        processInHostBlocks(*processor, silence<float>(2, settleSamples), blockSize);

        const auto input = impulse<float>(4 * blockSize);
        std::vector<float> dry;
        juce::MidiBuffer midi;
        // Blocks go straight to processBlock so the dry copy can be read after each block, before
        // the next block replaces it; only channel 0 is collected.
        for (int start = 0; start < 4 * blockSize; start += blockSize)
        {
            juce::AudioBuffer<float> buffer(2, blockSize);
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom(c, 0, input[static_cast<size_t>(c)].data() + start, blockSize);
            processor->processBlock(buffer, midi);
            const auto& copy = processor->getDryCopy<float>();
            ASSERT_EQ(copy.getNumSamples(), blockSize);
            dry.insert(dry.end(), copy.getReadPointer(0), copy.getReadPointer(0) + blockSize);
        }
        const auto latency = static_cast<size_t>(processor->getLatencySamples());
        for (size_t i = 0; i < dry.size(); ++i)
            ASSERT_EQ(dry[i], i == latency ? 1.0f : 0.0f) << i;
    }
}

namespace
{
struct LatencyListener : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    // Only latency changes are recorded, each as the value the processor reports at that moment.
    void audioProcessorChanged(juce::AudioProcessor* processor, const ChangeDetails& details) override
    {
        if (details.latencyChanged)
            reported.push_back(processor->getLatencySamples());
    }
    std::vector<int> reported;
};

void runBlocks(QuillmereProcessor& processor, int count)
{
    processInHostBlocks(processor, silence<float>(2, count * blockSize), blockSize);
}
} // namespace

TEST(Latency, HostIsToldWhenAFactorChangeMovesTheLatency)
{
    auto processor = makePrepared(sampleRate, blockSize, 1);
    const int common = processor->getLatencySamples();
    LatencyListener listener;
    processor->addListener(&listener);

    // The plain value is the power, so 2 means 4x; 2x to 4x keeps the common latency and must not
    // notify the host.
    setPlain(*processor, ParamIds::oversample, 2.0f);
    // The factor changes only after the fade-out, and the new latency waits until
    // deliverPendingLatency.
    runBlocks(*processor, blocksToSwitch);
    processor->deliverPendingLatency();
    EXPECT_EQ(processor->getLatencySamples(), common);
    EXPECT_TRUE(listener.reported.empty());

    setPlain(*processor, ParamIds::oversample, 0.0f);
    runBlocks(*processor, blocksToSwitch);
    processor->deliverPendingLatency();
    EXPECT_EQ(processor->getLatencySamples(), 0);
    EXPECT_EQ(listener.reported, std::vector<int>({ 0 }));

    setPlain(*processor, ParamIds::oversample, 1.0f);
    runBlocks(*processor, blocksToSwitch);
    processor->deliverPendingLatency();
    EXPECT_EQ(processor->getLatencySamples(), common);
    // The record accumulates: 0 from the switch to 1x, then the common value from the return to
    // 2x.
    EXPECT_EQ(listener.reported, std::vector<int>({ 0, common }));

    processor->removeListener(&listener);
}

TEST(Latency, PathsStayAlignedAfterAFactorChangeWhilePlaying)
{
    for (int target : { 2, 0 })
    {
        SCOPED_TRACE(testing::Message() << "to power " << target);
        auto processor = makePrepared(sampleRate, blockSize, 1);
        selectPath(*processor, Path::oversampled);
        runBlocks(*processor, 8);
        setPlain(*processor, ParamIds::oversample, static_cast<float>(target));
        // 32 blocks lie well past the three needed for the switch, so the impulse below meets the
        // new factor only.
        runBlocks(*processor, 32);
        processor->deliverPendingLatency();

        const auto out = processInHostBlocks(*processor, impulse<float>(4096), blockSize);
        EXPECT_EQ(loudestIndex(out[0]), processor->getLatencySamples());
    }
}

// The latency of the framework's oversampler as the preparation builds it,
// made here on its own: the reference for the tail.
double oversamplerLatencySeconds(int power, double rate)
{
    // 1x runs no oversampler, so it adds no latency.
    if (power == 0)
        return 0.0;
    // Two channels, power cascaded half-band equiripple FIR stages, maximum quality, and no
    // rounding to an integer latency, so the value may be fractional.
    juce::dsp::Oversampling<float> oversampler(2, static_cast<size_t>(power),
                                               juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true,
                                               false);
    // The latency is in base-rate samples; dividing by the base rate gives seconds.
    return static_cast<double>(oversampler.getLatencyInSamples()) / rate;
}

TEST(Latency, TailIsTheOversamplersLatencyPlusFiveMillisecondsAtEachFactorAndRate)
{
    // One processor is reused and prepared again for each rate and power, so the tail must follow
    // each new preparation.
    QuillmereProcessor processor;
    for (double rate : { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
        for (int power : { 0, 1, 2 })
        {
            SCOPED_TRACE(testing::Message() << rate << " Hz, power " << power);
            // The bus layout and rate are set before prepareToPlay, as a host would do.
            processor.setPlayConfigDetails(2, 2, rate, blockSize);
            setPlain(processor, ParamIds::oversample, static_cast<float>(power));
            processor.prepareToPlay(rate, blockSize);
            // Five milliseconds is 240 samples at 48 kHz; the tolerance of 1e-12 allows only
            // rounding.
            EXPECT_NEAR(processor.getTailLengthSeconds(), oversamplerLatencySeconds(power, rate) + 0.005, 1e-12);
        }
}

TEST(Latency, TailFollowsTheCurrentOversampler)
{
    auto processor = makePrepared(sampleRate, blockSize, 1);
    EXPECT_NEAR(processor->getTailLengthSeconds(), oversamplerLatencySeconds(1, sampleRate) + 0.005, 1e-12);

    // The change of factor happens after the fade-out.
    setPlain(*processor, ParamIds::oversample, 2.0f);
    runBlocks(*processor, blocksToSwitch);
    EXPECT_NEAR(processor->getTailLengthSeconds(), oversamplerLatencySeconds(2, sampleRate) + 0.005, 1e-12);

    // A switching sub-block first fades out with the factor it had.
    setPlain(*processor, ParamIds::oversample, 0.0f);
    // Going to 1x leaves the tail at the 5 ms alone once the switch has taken effect.
    runBlocks(*processor, blocksToSwitch);
    EXPECT_DOUBLE_EQ(processor->getTailLengthSeconds(), 0.005);

    processor->releaseResources();
    // Releasing resources keeps the 1x tail rather than clearing it.
    EXPECT_DOUBLE_EQ(processor->getTailLengthSeconds(), 0.005);
}
