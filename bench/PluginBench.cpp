// Cost of the whole plug-in per second of stereo audio, reported as the share
// of real time it takes ("percentOfRealTime": 1 means 1 % of one core).

#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <juce_events/juce_events.h>

namespace
{
template <typename Sample>
void processOneSecond(benchmark::State& state)
{
    constexpr double sampleRate = 48000.0;
    const int blockSize = static_cast<int>(state.range(0));

    QuillmereProcessor processor;
    processor.setPlayConfigDetails(2, 2, sampleRate, blockSize);
    processor.setProcessingPrecision(std::is_same_v<Sample, double> ? juce::AudioProcessor::doublePrecision
                                                                    : juce::AudioProcessor::singlePrecision);
    processor.prepareToPlay(sampleRate, blockSize);

    juce::AudioBuffer<Sample> buffer(2, blockSize);
    juce::MidiBuffer midi;
    juce::Random random(1234);
    const int blocksPerSecond = static_cast<int>(sampleRate) / blockSize;

    double secondsSpent = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        for (int b = 0; b < blocksPerSecond; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample(ch, i, static_cast<Sample>(random.nextFloat() * 0.5f - 0.25f));
            processor.processBlock(buffer, midi);
        }
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
        secondsSpent += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    const double secondsOfAudio = static_cast<double>(blocksPerSecond * blockSize) / sampleRate;
    state.counters["percentOfRealTime"] =
        100.0 * secondsSpent / (static_cast<double>(state.iterations()) * secondsOfAudio);
    processor.releaseResources();
}
} // namespace

BENCHMARK_TEMPLATE(processOneSecond, float)->Arg(512)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(processOneSecond, double)->Arg(512)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
