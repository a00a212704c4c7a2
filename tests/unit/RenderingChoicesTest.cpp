// Choices the processor makes from the host's situation: the oversampling
// factor of an offline render with the automatic bounce factor, and the
// usable low-pass scales at each sample rate.

#include "ChainTestSupport.h"

#include <gtest/gtest.h>

using namespace chaintest;

namespace
{
constexpr int blockSize = 256;

void runBlocks(QuillmereProcessor& processor, int blocks)
{
    processInHostBlocks(processor, silence<float>(2, blocks * blockSize), blockSize);
}
} // namespace

TEST(RenderingChoices, AutomaticBounceFactorIsFourTimesOfflineAndTheParameterInRealTime)
{
    constexpr double rate = 48000.0;
    auto processor = std::make_unique<QuillmereProcessor>();
    processor->setPlayConfigDetails(2, 2, rate, blockSize);
    setPlain(*processor, ParamIds::oversample, 1.0f); // 2x chosen
    processor->bounceAutoOS.exchange(true);

    // Offline the preparation builds 4x and it stays.
    processor->setNonRealtime(true);
    processor->prepareToPlay(rate, blockSize);
    EXPECT_EQ(processor->getOversampledRate(), 4.0 * rate);
    runBlocks(*processor, 4);
    EXPECT_EQ(processor->getOversampledRate(), 4.0 * rate);

    // Back in real time the chain rebuilds to the chosen 2x, after one
    // de-click fade (two of these blocks) with the factor it had.
    processor->setNonRealtime(false);
    runBlocks(*processor, 3);
    EXPECT_EQ(processor->getOversampledRate(), 2.0 * rate);

    // Offline again: 4x after the fade, likewise.
    processor->setNonRealtime(true);
    runBlocks(*processor, 3);
    EXPECT_EQ(processor->getOversampledRate(), 4.0 * rate);

    // Without the setting an offline render keeps the chosen factor.
    processor->bounceAutoOS.exchange(false);
    runBlocks(*processor, 3);
    EXPECT_EQ(processor->getOversampledRate(), 2.0 * rate);
}

TEST(RenderingChoices, LowPassScalesUsableAtEachSampleRate)
{
    // A scale whose corner lies beyond the rate's reach is not offered: the
    // 37.95 kHz scale from 88.2 kHz, the 75.90 kHz one from 176.4 kHz.
    struct Case
    {
        double rate;
        int highestScale;
        double cornerOfTopScale;
    };
    const Case cases[] = {
        { 44100.0, 0, 18975.78 },  { 48000.0, 0, 18975.78 },  { 88200.0, 1, 37951.57 },
        { 96000.0, 1, 37951.57 },  { 176400.0, 2, 75903.14 }, { 192000.0, 2, 75903.14 },
    };
    QuillmereProcessor processor;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.rate);
        processor.setPlayConfigDetails(2, 2, c.rate, blockSize);
        processor.prepareToPlay(c.rate, blockSize);
        EXPECT_EQ(processor.getMaxLpfScaleIndex(), c.highestScale);
        // The highest choice falls back to the highest usable scale.
        EXPECT_DOUBLE_EQ(ResonantFilters::effectiveLpfCutoff(c.rate, 2.0f, processor.getMaxLpfScaleIndex()),
                         c.cornerOfTopScale);
    }
}
