#pragma once

// The timing loop every benchmark of the whole processor shares: one second of
// host blocks per iteration, each block timed on its own.
//
// Counters: "percentOfCore" is the mean share of one core that real-time
// playback takes (1 means 1 %); "meanBlockUs" and "worstBlockUs" are the mean
// and the slowest host block; "worstBlockPercentOfRealTime" sets the slowest
// block against the time the block lasts (above 100 the block is late).
// "cpuPercentOfCore", "meanBlockCpuUs" and "worstBlockCpuUs" are the same from
// the thread's own processor time: on a machine shared with other work they
// leave out the time the thread waited for a core, which the clock counts.

#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <type_traits>

#include <time.h>

namespace bench
{
// Processor time of the calling thread, in seconds.
inline double threadCpuSeconds() noexcept
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

inline void setPlain(QuillmereProcessor& processor, const char* id, float plainValue)
{
    auto* parameter = processor.getValueTreeState().getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(plainValue));
}

template <typename Sample>
void prepareStereo(QuillmereProcessor& processor, double sampleRate, int blockSize)
{
    processor.setPlayConfigDetails(2, 2, sampleRate, blockSize);
    processor.setProcessingPrecision(std::is_same_v<Sample, double> ? juce::AudioProcessor::doublePrecision
                                                                    : juce::AudioProcessor::singlePrecision);
    processor.prepareToPlay(sampleRate, blockSize);
}

// One host block of uniform noise in [-amplitude, amplitude), the same on
// every run.
template <typename Sample>
juce::AudioBuffer<Sample> noiseBlock(int blockSize, float amplitude, juce::int64 seed)
{
    juce::Random random(seed);
    juce::AudioBuffer<Sample> block(2, blockSize);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            block.setSample(c, i, static_cast<Sample>(amplitude * (2.0f * random.nextFloat() - 1.0f)));
    return block;
}

// Plays the source block over and over through a prepared processor. One
// untimed second first takes it past the de-click, the ramps and the model
// warm-up of its first block. Register the benchmark with UseManualTime: only
// the processing calls are timed, not the copies of the source.
template <typename Sample>
void timeHostBlocks(benchmark::State& state, QuillmereProcessor& processor, const juce::AudioBuffer<Sample>& source,
                    double sampleRate)
{
    const int blockSize = source.getNumSamples();
    const int blocksPerSecond = static_cast<int>(std::ceil(sampleRate / blockSize));
    juce::AudioBuffer<Sample> buffer(source.getNumChannels(), blockSize);
    juce::MidiBuffer midi;

    for (int b = 0; b < blocksPerSecond; ++b)
    {
        buffer.makeCopyOf(source, true);
        processor.processBlock(buffer, midi);
    }

    double totalSeconds = 0.0;
    double worstSeconds = 0.0;
    double totalCpuSeconds = 0.0;
    double worstCpuSeconds = 0.0;
    for (auto _ : state)
    {
        double secondsThisIteration = 0.0;
        for (int b = 0; b < blocksPerSecond; ++b)
        {
            buffer.makeCopyOf(source, true);
            const double cpuStart = threadCpuSeconds();
            const auto start = std::chrono::steady_clock::now();
            processor.processBlock(buffer, midi);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const double cpuSeconds = threadCpuSeconds() - cpuStart;
            totalCpuSeconds += cpuSeconds;
            worstCpuSeconds = std::max(worstCpuSeconds, cpuSeconds);
            secondsThisIteration += seconds;
            worstSeconds = std::max(worstSeconds, seconds);
        }
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
        state.SetIterationTime(secondsThisIteration);
        totalSeconds += secondsThisIteration;
    }

    const auto iterations = static_cast<double>(state.iterations());
    const double audioSeconds = blocksPerSecond * blockSize / sampleRate;
    state.counters["percentOfCore"] = 100.0 * totalSeconds / (iterations * audioSeconds);
    state.counters["meanBlockUs"] = 1e6 * totalSeconds / (iterations * blocksPerSecond);
    state.counters["worstBlockUs"] = 1e6 * worstSeconds;
    state.counters["worstBlockPercentOfRealTime"] = 100.0 * worstSeconds / (blockSize / sampleRate);
    state.counters["cpuPercentOfCore"] = 100.0 * totalCpuSeconds / (iterations * audioSeconds);
    state.counters["meanBlockCpuUs"] = 1e6 * totalCpuSeconds / (iterations * blocksPerSecond);
    state.counters["worstBlockCpuUs"] = 1e6 * worstCpuSeconds;
}
} // namespace bench
