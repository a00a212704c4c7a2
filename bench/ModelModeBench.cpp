// Cost of each model mode per second of stereo audio at 48 kHz in host blocks
// of 512, at 1x, 2x and 4x: the tube and the transformer both in, with the
// expansion term. "copy" picks what runs the networks: 0 the engine the
// processor picks for this machine, 1 the processor's own model copy (the
// compatible mode, in the build of its forward passes this machine runs), 2
// the AVX2 engine, 3 the built-in copy's baseline build (as on a processor
// without AVX2). The plain path without any oversampled stage is in
// AudioPathBench.
//
// Counters: see PluginBenchLoop.h. The label names the copy that ran.

#include "PluginBenchLoop.h"

namespace
{
const char* copyInUse(const QuillmereProcessor& processor)
{
    if (!processor.isModelEngineInUse())
        return processor.getBuiltInLstmBuild() == BuiltInLstmBuild::avx2 ? "built-in copy (AVX2)"
                                                                         : "built-in copy (baseline)";
    return processor.getSelectedEngineBuild() == EngineBuild::avx512 ? "AVX-512 engine" : "AVX2 engine";
}

void modelModeCost(benchmark::State& state)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    const auto mode = static_cast<float>(state.range(0));
    const auto power = static_cast<float>(state.range(1));
    using Forced = QuillmereProcessor::ForcedEngine;
    const Forced forced[] = { Forced::none, Forced::compatible, Forced::avx2, Forced::compatibleBaseline };
    const auto previous = QuillmereProcessor::forceEngineForTesting(forced[state.range(2)]);
    QuillmereProcessor processor;
    QuillmereProcessor::forceEngineForTesting(previous);
    bench::setPlain(processor, ParamIds::modelMode, mode);
    bench::setPlain(processor, ParamIds::oversample, power);
    bench::setPlain(processor, ParamIds::tubeBypass, 0.0f);
    bench::setPlain(processor, ParamIds::transBypass, 0.0f);
    bench::setPlain(processor, ParamIds::analogExpansion, 30.0f);
    bench::setPlain(processor, ParamIds::clipBypass, 1.0f);
    bench::setPlain(processor, ParamIds::lowShelfBypass, 1.0f);
    bench::setPlain(processor, ParamIds::highShelfBypass, 1.0f);
    bench::prepareStereo<float>(processor, sampleRate, blockSize);

    bench::timeHostBlocks(state, processor, bench::noiseBlock<float>(blockSize, 0.5f, 77), sampleRate);
    state.SetLabel(copyInUse(processor));
    processor.releaseResources();
}
} // namespace

BENCHMARK(modelModeCost)
    ->ArgNames({ "mode", "power", "copy" })
    ->ArgsProduct({ { 0, 1, 2, 3, 4, 5, 6 }, { 0, 1, 2 }, { 0, 1, 2, 3 } })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
