// The block driver: any host block size gives the same audio, and the CPU load
// is the smoothed ratio of processing time to real time.

#include "ChainTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace chaintest;

namespace
{
constexpr double sampleRate = 48000.0;
// Block size announced to prepareToPlay; the host block sizes below are chosen around it.
constexpr int prepared = 64;

template <typename Sample>
std::vector<std::vector<Sample>> noise(int numSamples, juce::int64 seed)
{
    // Fixed seeds make each signal identical across runs; the samples lie in [-0.8, 0.8).
    juce::Random random(seed);
    auto signal = silence<Sample>(2, numSamples);
    for (auto& channel : signal)
        for (auto& s : channel)
            s = static_cast<Sample>(random.nextDouble() * 1.6 - 0.8);
    return signal;
}

// The configurations pair power 0, 1 and 2 with 1x, 2x and 4x in their names.
struct SplitConfig
{
    const char* name;
    int power;
    Path path;
};

// Settles in host blocks of `hostBlock` (the de-click counts sub-blocks, so the
// silent start differs by block size), then processes the signal in them.
template <typename Sample>
std::vector<std::vector<Sample>> runSplit(const SplitConfig& config, int hostBlock,
                                          const std::vector<std::vector<Sample>>& signal)
{
    // A new processor for each run, so no filter or de-click state carries over from another block
    // size.
    auto processor = makePrepared(sampleRate, prepared, config.power);
    selectPath(*processor, config.path);
    setPlain(*processor, ParamIds::inputTrim, 3.5f);
    setPlain(*processor, ParamIds::outputTrim, -2.0f);
    setPlain(*processor, ParamIds::invertPolarity, 1.0f);
    // The settling silence uses the same host block size as the measured part, so both runs enter
    // the signal at the same de-click stage.
    processInHostBlocks(*processor, silence<Sample>(2, settleSamples), hostBlock);
    return processInHostBlocks(*processor, signal, hostBlock);
}

template <typename Sample>
void expectSplittingIsInvisible(const SplitConfig& config)
{
    // Three times 4096 samples per channel, seed 7.
    const auto signal = noise<Sample>(3 * 4096, 7);
    const int total = static_cast<int>(signal[0].size());
    // The reference handles the whole signal as one host block.
    const auto reference = runSplit(config, total, signal);

    // 1, 63, 64, 65 and 131 go below, onto and just past the prepared size; 4096 is far above it.
    for (int hostBlock : { 1, prepared - 1, prepared, prepared + 1, 2 * prepared + 3, 4096 })
    {
        const auto out = runSplit(config, hostBlock, signal);
        // memcmp demands bit-identical samples, not closeness.
        for (size_t c = 0; c < 2; ++c)
            EXPECT_EQ(std::memcmp(out[c].data(), reference[c].data(), out[c].size() * sizeof(Sample)), 0)
                << config.name << ", host block " << hostBlock << ", channel " << c;
    }
}

const SplitConfig splitConfigs[] = {
    { "1x plain", 0, Path::plain },
    { "2x plain", 1, Path::plain },
    { "2x oversampled", 1, Path::oversampled },
    { "4x oversampled", 2, Path::oversampled },
};
} // namespace

TEST(BlockDriver, HostBlockSizeDoesNotChangeTheOutput)
{
    for (const auto& config : splitConfigs)
        expectSplittingIsInvisible<float>(config);
}

TEST(BlockDriver, HostBlockSizeDoesNotChangeTheDoubleOutput)
{
    // Only the 4x oversampled configuration is repeated in double precision.
    expectSplittingIsInvisible<double>(splitConfigs[3]);
}

TEST(BlockDriver, PreparedBlockSizeBelowOneStillTerminates)
{
    // The test only requires that processing returns and every sample is finite.
    for (int badSize : { 0, -5 })
    {
        auto processor = std::make_unique<QuillmereProcessor>();
        processor->setPlayConfigDetails(2, 2, sampleRate, badSize);
        processor->prepareToPlay(sampleRate, badSize);
        auto signal = noise<float>(300, 3);
        const auto out = processInHostBlocks(*processor, signal, 300);
        for (const auto& channel : out)
            for (float s : channel)
                ASSERT_TRUE(std::isfinite(s));
    }
}

TEST(BlockDriver, EmptyHostBlockChangesNothing)
{
    auto processor = makePrepared(sampleRate, prepared, 1);
    juce::AudioBuffer<float> empty(2, 0);
    juce::MidiBuffer midi;
    processor->processBlock(empty, midi);
    // The first real sub-block is still the first of the preparation's de-click: silent.
    auto out = processInHostBlocks(*processor, noise<float>(prepared, 5), prepared);
    for (float s : out[0])
        EXPECT_EQ(s, 0.0f);
}

namespace
{
std::int64_t fakeNow = 0;
// The counter is shared by all tests and never reset; only differences between readings matter.
constexpr std::int64_t tickNanoseconds = 1'000'000; // every reading moves 1 ms on

std::int64_t fakeClock() noexcept
{
    fakeNow += tickNanoseconds;
    return fakeNow;
}
} // namespace

TEST(BlockDriver, CpuLoadIsTheSmoothedShareOfRealTime)
{
    // 480 samples at 48 kHz last 10 ms.
    auto processor = makePrepared(sampleRate, 480, 0);
    processor->setLoadClock(&fakeClock);

    // A 480-sample block lasts 10 ms and "takes" 1 ms: a load of 0.1, smoothed
    // per host block by 0.9 / 0.1.
    for (int k = 1; k <= 40; ++k)
    {
        processInHostBlocks(*processor, silence<float>(2, 480), 480);
        // Starting from 0, the load after k blocks is 0.1·(1−0.9^k): 0.01 after one block, 0.019
        // after two.
        EXPECT_NEAR(processor->cpuLoad.load(), 0.1 * (1.0 - std::pow(0.9, k)), 1e-6) << k;
    }

    // One host block cut into sub-blocks is still one measurement.
    const float before = processor->cpuLoad.load();
    // 4800 samples last 100 ms and still take 1 ms, a ratio of 0.01, applied once with weight 0.1.
    processInHostBlocks(*processor, silence<float>(2, 4800), 4800);
    EXPECT_NEAR(processor->cpuLoad.load(), 0.9 * before + 0.1 * 0.01, 1e-6);
}

TEST(BlockDriver, OfflineRenderingFreezesTheCpuLoad)
{
    auto processor = makePrepared(sampleRate, 480, 0);
    processor->setLoadClock(&fakeClock);
    processInHostBlocks(*processor, silence<float>(2, 480), 480);
    const float frozen = processor->cpuLoad.load();
    // In offline rendering the load no longer changes, whatever the clock reports.
    processor->setNonRealtime(true);
    for (int k = 0; k < 5; ++k)
        processInHostBlocks(*processor, silence<float>(2, 480), 480);
    EXPECT_EQ(processor->cpuLoad.load(), frozen);
}

TEST(BlockDriver, EmptyBlockOrNoSampleRateDecaysTheLoad)
{
    auto processor = makePrepared(sampleRate, 480, 0);
    processor->setLoadClock(&fakeClock);
    processInHostBlocks(*processor, silence<float>(2, 480), 480);
    const float before = processor->cpuLoad.load();

    juce::AudioBuffer<float> empty(2, 0);
    juce::MidiBuffer midi;
    processor->processBlock(empty, midi);
    // An empty block contributes no measurement, so only the 0.9 decay applies.
    EXPECT_FLOAT_EQ(processor->cpuLoad.load(), 0.9f * before);

    processor->setRateAndBufferSizeDetails(0.0, 480);
    // With a sample rate of 0 the block's duration is unknown, so it also only decays: 0.9·0.9 =
    // 0.81 of the earlier value.
    processInHostBlocks(*processor, silence<float>(2, 480), 480);
    EXPECT_FLOAT_EQ(processor->cpuLoad.load(), 0.81f * before);
}
