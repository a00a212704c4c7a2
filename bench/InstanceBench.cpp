// Cost of creating a processor, as a host scan or a session load pays it per
// instance: the first instance of the process reads the model bank, every
// later one copies from it (the goal: under 50 ms each). Measured on each
// engine path this machine runs, with and without preparation.

#include "engine/ModelEngine.h"
#include "processor/ModelBank.h"
#include "processor/PluginProcessor.h"
#include "ForcedEngine.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace
{
using Forced = QuillmereProcessor::ForcedEngine;
using testsupport::runsHere;

// range(0): the forced path (0 compatible, 1 AVX2, 2 AVX-512); range(1): 1 to
// prepare the new instance for stereo at 48 kHz, blocks of 512.
void createInstance(benchmark::State& state)
{
    const Forced forced = state.range(0) == 0 ? Forced::compatible : state.range(0) == 1 ? Forced::avx2 : Forced::avx512;
    if (!runsHere(forced))
    {
        state.SkipWithError("this engine build does not run here");
        return;
    }
    const bool prepare = state.range(1) != 0;
    ModelBank::shared(); // the process's one-time read is not part of an instance's cost
    const testsupport::ScopedForcedEngine scope(forced);
    for (auto _ : state)
    {
        auto processor = std::make_unique<QuillmereProcessor>();
        if (prepare)
        {
            processor->setPlayConfigDetails(2, 2, 48000.0, 512);
            processor->prepareToPlay(48000.0, 512);
        }
        benchmark::DoNotOptimize(processor.get());
    }
}

// The model bank's one-time read, on a fresh bank each iteration.
void readModelBank(benchmark::State& state)
{
    for (auto _ : state)
    {
        auto bank = std::make_unique<ModelBank>();
        benchmark::DoNotOptimize(bank.get());
    }
}
} // namespace

BENCHMARK(createInstance)
    ->ArgsProduct({ { 0, 1, 2 }, { 0, 1 } })
    ->ArgNames({ "path", "prepared" })
    ->Unit(benchmark::kMillisecond);
BENCHMARK(readModelBank)->Unit(benchmark::kMillisecond)->Iterations(3);
