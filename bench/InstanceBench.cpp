// Cost of creating a processor, as a host scan or a session load pays it per
// instance: the first instance of the process reads the model bank (and the
// first prepared one of an engine build computes that build's warm states),
// every later one copies from them (the goal: under 50 ms each, prepared or
// not). Measured on each engine path this machine runs: created only, created
// and prepared (stereo, 48 kHz, blocks of 512), and created, prepared and run
// through its first block in each model mode; then many instances in a row.

#include "engine/ModelDocuments.h"
#include "engine/ModelEngine.h"
#include "engine/ModelEngineShared.h"
#include "processor/ModelBank.h"
#include "chain/ModelModes.h"
#include "processor/PluginProcessor.h"
#include "ForcedEngine.h"
#include "PluginBenchLoop.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace
{
using Forced = QuillmereProcessor::ForcedEngine;
using testsupport::runsHere;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

Forced forcedPath(std::int64_t index)
{
    return index == 0 ? Forced::compatible : index == 1 ? Forced::avx2 : Forced::avx512;
}

// The process's one-time work, left out of every instance's cost: the bank,
// and the warm states of the path's engine build (its first prepared instance).
bool setUpPath(benchmark::State& state, Forced forced)
{
    if (!runsHere(forced))
    {
        state.SkipWithError("this engine build does not run here");
        return false;
    }
    ModelBank::shared();
    auto first = std::make_unique<QuillmereProcessor>();
    bench::prepareStereo<float>(*first, sampleRate, blockSize);
    return true;
}

// The model documents parsed and warm states computed while the benchmark ran,
// per instance: both stay 0 once the process's first instance exists.
class WorkCounters
{
public:
    void report(benchmark::State& state, double instances) const
    {
        const auto perInstance = [instances](std::uint64_t count) {
            return instances > 0 ? static_cast<double>(count) / instances : 0.0;
        };
        state.counters["documentsParsed"] = perInstance(modelDocumentsParsed() - parsed);
        state.counters["warmStatesComputed"] = perInstance(model_engine_shared::warmStatesComputed() - computed);
    }

private:
    std::uint64_t parsed = modelDocumentsParsed();
    std::uint64_t computed = model_engine_shared::warmStatesComputed();
};

// range(0): the forced path (0 compatible, 1 AVX2, 2 AVX-512); range(1): 1 to
// prepare the new instance.
void createInstance(benchmark::State& state)
{
    const Forced forced = forcedPath(state.range(0));
    const bool prepare = state.range(1) != 0;
    const testsupport::ScopedForcedEngine scope(forced);
    if (!setUpPath(state, forced))
        return;
    const WorkCounters counters;
    for (auto _ : state)
    {
        auto processor = std::make_unique<QuillmereProcessor>();
        if (prepare)
            bench::prepareStereo<float>(*processor, sampleRate, blockSize);
        benchmark::DoNotOptimize(processor.get());
    }
    counters.report(state, static_cast<double>(state.iterations()));
}

// Created, prepared and the first host block run, in the model mode range(1)
// at the default factor: the first block of a mode warms its networks (a copy
// of the warmed state) and runs its stage. Path as above.
void createPrepareAndFirstBlock(benchmark::State& state)
{
    const Forced forced = forcedPath(state.range(0));
    const auto mode = static_cast<float>(state.range(1));
    const testsupport::ScopedForcedEngine scope(forced);
    if (!setUpPath(state, forced))
        return;
    const auto source = bench::noiseBlock<float>(blockSize, 0.25f, 31);
    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    const WorkCounters counters;
    for (auto _ : state)
    {
        buffer.makeCopyOf(source, true);
        auto processor = std::make_unique<QuillmereProcessor>();
        bench::setPlain(*processor, ParamIds::modelMode, mode);
        bench::prepareStereo<float>(*processor, sampleRate, blockSize);
        processor->processBlock(buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    counters.report(state, static_cast<double>(state.iterations()));
}

// A host scan: range(0) instances in a row on the path the machine chooses,
// each created, asked for its latency and tail, prepared when range(1) is 1,
// and destroyed before the next. Counters: the mean and the slowest instance
// of the scan in milliseconds ("meanMs", "worstMs") and the work counters;
// the time is the whole scan's.
void hostScan(benchmark::State& state)
{
    const int instances = static_cast<int>(state.range(0));
    const bool prepare = state.range(1) != 0;
    if (!setUpPath(state, Forced::none))
        return;
    const WorkCounters counters;
    double worst = 0.0;
    double total = 0.0;
    for (auto _ : state)
    {
        for (int i = 0; i < instances; ++i)
        {
            const auto start = std::chrono::steady_clock::now();
            {
                auto processor = std::make_unique<QuillmereProcessor>();
                benchmark::DoNotOptimize(processor->getLatencySamples());
                benchmark::DoNotOptimize(processor->getTailLengthSeconds());
                if (prepare)
                    bench::prepareStereo<float>(*processor, sampleRate, blockSize);
            }
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            worst = std::max(worst, ms);
            total += ms;
        }
    }
    const double made = static_cast<double>(state.iterations()) * instances;
    state.counters["meanMs"] = made > 0 ? total / made : 0.0;
    state.counters["worstMs"] = worst;
    counters.report(state, made);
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
BENCHMARK(createPrepareAndFirstBlock)
    ->ArgsProduct({ { 0, 1, 2 }, benchmark::CreateDenseRange(0, modelModeCount - 1, 1) })
    ->ArgNames({ "path", "mode" })
    ->Unit(benchmark::kMillisecond);
BENCHMARK(hostScan)
    ->ArgsProduct({ { 32 }, { 0, 1 } })
    ->ArgNames({ "instances", "prepared" })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(readModelBank)->Unit(benchmark::kMillisecond)->Iterations(3);
