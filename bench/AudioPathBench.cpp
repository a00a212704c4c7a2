// Cost of the audio path per second of stereo audio, at 44.1, 48 and 96 kHz,
// at 1x, 2x and 4x, in host blocks of 64 and 512 samples, in both precisions,
// on the plain path (no oversampled stage) and on the oversampled path.
//
// Counters: see PluginBenchLoop.h.

#include "PluginBenchLoop.h"

namespace
{
template <typename Sample>
void audioPathCost(benchmark::State& state)
{
    const auto sampleRate = static_cast<double>(state.range(0));
    const auto power = static_cast<float>(state.range(1));
    const auto blockSize = static_cast<int>(state.range(2));
    const bool oversampledPath = state.range(3) != 0;

    QuillmereProcessor processor;
    bench::setPlain(processor, ParamIds::oversample, power);
    bench::setPlain(processor, ParamIds::clipBypass, 1.0f);
    bench::setPlain(processor, ParamIds::lowShelfBypass, oversampledPath ? 0.0f : 1.0f);
    bench::setPlain(processor, ParamIds::highShelfBypass, 1.0f);
    bench::prepareStereo<Sample>(processor, sampleRate, blockSize);

    bench::timeHostBlocks(state, processor, bench::noiseBlock<Sample>(blockSize, 0.5f, 77), sampleRate);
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
