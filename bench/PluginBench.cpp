// Cost of the whole plug-in at its defaults per second of stereo noise at
// 48 kHz in host blocks of 512, in both precisions.
//
// Counters: see PluginBenchLoop.h.

#include "PluginBenchLoop.h"

#include <juce_events/juce_events.h>

namespace
{
template <typename Sample>
void processOneSecond(benchmark::State& state)
{
    constexpr double sampleRate = 48000.0;
    const int blockSize = static_cast<int>(state.range(0));

    QuillmereProcessor processor;
    bench::prepareStereo<Sample>(processor, sampleRate, blockSize);
    bench::timeHostBlocks(state, processor, bench::noiseBlock<Sample>(blockSize, 0.25f, 1234), sampleRate);
    processor.releaseResources();
}
} // namespace

BENCHMARK_TEMPLATE(processOneSecond, float)->Arg(512)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(processOneSecond, double)->Arg(512)->UseManualTime()->Unit(benchmark::kMillisecond);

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
