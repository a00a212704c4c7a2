// Cost of the audio path per second of stereo audio, at 44.1, 48 and 96 kHz,
// at 1x, 2x and 4x, in host blocks of 64 and 512 samples, in both precisions,
// on the plain path (no oversampled stage) and on the oversampled path.
//
// Counters: "percentOfCore" is the mean share of one core that real-time
// playback takes (1 means 1 %); "meanBlockUs" and "worstBlockUs" are the mean
// and the slowest host block; "worstBlockPercentOfRealTime" sets the slowest
// block against the time the block lasts.

#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace
{
void setPlain(QuillmereProcessor& processor, const char* id, float plainValue)
{
    auto* parameter = processor.getValueTreeState().getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(plainValue));
}

template <typename Sample>
void audioPathCost(benchmark::State& state)
{
    const auto sampleRate = static_cast<double>(state.range(0));
    const auto power = static_cast<float>(state.range(1));
    const auto blockSize = static_cast<int>(state.range(2));
    const bool oversampledPath = state.range(3) != 0;

    QuillmereProcessor processor;
    processor.setPlayConfigDetails(2, 2, sampleRate, blockSize);
    processor.setProcessingPrecision(std::is_same_v<Sample, double> ? juce::AudioProcessor::doublePrecision
                                                                    : juce::AudioProcessor::singlePrecision);
    setPlain(processor, ParamIds::oversample, power);
    setPlain(processor, ParamIds::clipBypass, 1.0f);
    setPlain(processor, ParamIds::lowShelfBypass, oversampledPath ? 0.0f : 1.0f);
    setPlain(processor, ParamIds::highShelfBypass, 1.0f);
    processor.prepareToPlay(sampleRate, blockSize);

    juce::Random random(77);
    juce::AudioBuffer<Sample> source(2, blockSize);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            source.setSample(c, i, static_cast<Sample>(random.nextFloat() - 0.5f));
    juce::AudioBuffer<Sample> buffer(2, blockSize);
    juce::MidiBuffer midi;

    const int blocksPerSecond = static_cast<int>(std::ceil(sampleRate / blockSize));
    // Past the de-click and every ramp before measuring.
    for (int b = 0; b < blocksPerSecond; ++b)
    {
        buffer.makeCopyOf(source, true);
        processor.processBlock(buffer, midi);
    }

    double totalSeconds = 0.0;
    double worstSeconds = 0.0;
    for (auto _ : state)
    {
        double secondsThisIteration = 0.0;
        for (int b = 0; b < blocksPerSecond; ++b)
        {
            buffer.makeCopyOf(source, true);
            const auto start = std::chrono::steady_clock::now();
            processor.processBlock(buffer, midi);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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
    processor.releaseResources();
}

void audioPathArguments(benchmark::internal::Benchmark* benchmark)
{
    benchmark->ArgNames({ "rate", "power", "block", "oversampledPath" })
        ->ArgsProduct({ { 44100, 48000, 96000 }, { 0, 1, 2 }, { 64, 512 }, { 0, 1 } })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}
} // namespace

BENCHMARK_TEMPLATE(audioPathCost, float)->Apply(audioPathArguments);
BENCHMARK_TEMPLATE(audioPathCost, double)->Apply(audioPathArguments);
