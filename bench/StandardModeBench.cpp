// Cost of the Standard mode per second of stereo audio at 48 kHz in host
// blocks of 512: tube and transformer shaped by the curve tables at 1x, and
// anti-aliased and band-limited at 2x and 4x, beside the plain path (no
// oversampled stage) of the same processor set-up.
//
// Counter: "percentOfCore", the mean share of one core that real-time playback
// takes (1 means 1 %).

#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

namespace
{
void setPlain(QuillmereProcessor& processor, const char* id, float plainValue)
{
    auto* parameter = processor.getValueTreeState().getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(plainValue));
}

void standardModeCost(benchmark::State& state)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    const auto power = static_cast<float>(state.range(0));
    const bool stagesOn = state.range(1) != 0;

    QuillmereProcessor processor;
    processor.setPlayConfigDetails(2, 2, sampleRate, blockSize);
    setPlain(processor, ParamIds::oversample, power);
    setPlain(processor, ParamIds::modelMode, 0.0f);
    setPlain(processor, ParamIds::tubeBypass, stagesOn ? 0.0f : 1.0f);
    setPlain(processor, ParamIds::transBypass, stagesOn ? 0.0f : 1.0f);
    setPlain(processor, ParamIds::analogExpansion, stagesOn ? 30.0f : 0.0f);
    setPlain(processor, ParamIds::clipBypass, 1.0f);
    setPlain(processor, ParamIds::lowShelfBypass, 1.0f);
    setPlain(processor, ParamIds::highShelfBypass, 1.0f);
    processor.prepareToPlay(sampleRate, blockSize);

    juce::Random random(77);
    juce::AudioBuffer<float> source(2, blockSize);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            source.setSample(c, i, random.nextFloat() - 0.5f);
    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;

    const int blocksPerSecond = static_cast<int>(std::ceil(sampleRate / blockSize));
    for (int b = 0; b < blocksPerSecond; ++b)
    {
        buffer.makeCopyOf(source, true);
        processor.processBlock(buffer, midi);
    }

    double totalSeconds = 0.0;
    for (auto _ : state)
    {
        double seconds = 0.0;
        for (int b = 0; b < blocksPerSecond; ++b)
        {
            buffer.makeCopyOf(source, true);
            const auto start = std::chrono::steady_clock::now();
            processor.processBlock(buffer, midi);
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
        state.SetIterationTime(seconds);
        totalSeconds += seconds;
    }
    const double audioSeconds = blocksPerSecond * blockSize / sampleRate;
    state.counters["percentOfCore"] = 100.0 * totalSeconds / (static_cast<double>(state.iterations()) * audioSeconds);
    processor.releaseResources();
}
} // namespace

BENCHMARK(standardModeCost)
    ->ArgNames({ "power", "standardStages" })
    ->ArgsProduct({ { 0, 1, 2 }, { 0, 1 } })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
