// Cost of one LSTM step through the ModelEngine table, per hidden size, for
// the built-in copy (the baseline LstmModel the processor runs in compatible
// mode), the AVX2 build and the AVX-512 build, on one channel and on both
// channels of a stereo model (stepped one after the other through the single
// run entries, or together through the pair entry, which reads the weights
// once for both).
//
// Counters: ns_per_step (one channel's step), share_of_cpu_peak (multiply-adds
// per second against the widest FMA loop of LstmBenchVector.h on this
// processor; a step counts 4H^2 + 9H of them) and cores_at_4x_48k_stereo (the
// share of one core that both channels take at 4x 48 kHz: 192000 steps per
// second and channel, 384000 for the two).

#include "LstmBenchInputs.h"
#include "LstmBenchVector.h"

#include "engine/BuiltInLstm.h"
#include "engine/LstmModel.h"
#include "engine/ModelEngine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace
{
using lstm_bench::stepsPerIteration;
using lstm_bench::testSignal;

constexpr double stepsPerSecondAt4x48k = 4.0 * 48000.0; // per channel

double cpuPeak()
{
    static const double peak = [] {
        double best = 1.0;
        if (vectorBuildRunsHere())
            best = std::max(best, measurePeakFmaAvx2(0.2));
        if (engineBuildRunsHere(EngineBuild::avx512))
            best = std::max(best, measurePeakFmaAvx512(0.2));
        return best;
    }();
    return peak;
}

void setCounters(benchmark::State& state, int H, int channels)
{
    const double steps = static_cast<double>(state.iterations()) * stepsPerIteration * channels;
    state.counters["ns_per_step"] = benchmark::Counter(steps * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    const double multiplyAdds = steps * (4.0 * H * H + 9.0 * H);
    state.counters["share_of_cpu_peak"] = benchmark::Counter(multiplyAdds / cpuPeak(), benchmark::Counter::kIsRate);
    // Seconds per step times the steps both channels need per second.
    state.counters["cores_at_4x_48k_stereo"] = benchmark::Counter(
        steps / (2.0 * stepsPerSecondAt4x48k), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Each iteration steps every channel through the test signal, the channels
// one after the other per sample as the chain calls them; step(c, x) runs one
// step of channel c.
template <typename Step>
void runSteps(benchmark::State& state, int channels, Step&& step)
{
    const auto& signal = testSignal();
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (int n = 0; n < stepsPerIteration; ++n)
            for (int c = 0; c < channels; ++c)
            {
                const float x[8] = { signal[n], 0.5f };
                sum += step(c, x);
            }
        benchmark::DoNotOptimize(sum);
    }
}

template <int H>
void builtInCopy(benchmark::State& state)
{
    const int channels = static_cast<int>(state.range(0));
    LstmWeights w;
    DenseWeights d;
    lstm_bench::makeRandomWeights(H, w, d);
    auto models = std::make_unique<LstmModel<H>[]>(2);
    for (int c = 0; c < 2; ++c)
    {
        constructLstmModel(models[c]);
        setLstmModelWeights(models[c], w, d);
    }
    runSteps(state, channels, [&](int c, const float* x) { return runLstmModel(models[c], x); });
    setCounters(state, H, channels);
}

// The built-in copy through the entries of one of its builds (baseline, or
// AVX2 on a processor that has it): both channels together, as the chain runs
// a stereo model.
template <int H, BuiltInLstmBuild build>
void builtInCopyPair(benchmark::State& state)
{
    if (!builtInLstmBuildRunsHere(build))
    {
        state.SkipWithError("this processor cannot run the build");
        return;
    }
    LstmWeights w;
    DenseWeights d;
    lstm_bench::makeRandomWeights(H, w, d);
    auto models = std::make_unique<LstmModel<H>[]>(2);
    for (int c = 0; c < 2; ++c)
    {
        constructLstmModel(models[c]);
        setLstmModelWeights(models[c], w, d);
    }
    const auto entries = builtInLstmEntries(build, H);
    const auto& signal = testSignal();
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (int n = 0; n < stepsPerIteration; ++n)
        {
            const float x0[8] = { signal[n], 0.5f };
            const float x1[8] = { -signal[n], 0.5f };
            float y[2];
            entries.runPair(&models[0], &models[1], x0, x1, y);
            sum += y[0] + y[1];
        }
        benchmark::DoNotOptimize(sum);
    }
    setCounters(state, H, 2);
}

template <int H, EngineBuild build>
void engine(benchmark::State& state)
{
    if (!engineBuildRunsHere(build))
    {
        state.SkipWithError("this processor cannot run the build");
        return;
    }
    const int channels = static_cast<int>(state.range(0));
    ModelEngineOps ops {};
    fillModelEngineOps(build, ops);
    ModelEngine* e = ops.create();
    LstmWeights w;
    DenseWeights d;
    lstm_bench::makeRandomWeights(H, w, d);
    auto set = H == 96 ? ops.setTubeLstm96 : H == 64 ? ops.setTubeLstm64 : ops.setTubeLstm32;
    auto run = H == 96 ? ops.runTubeLstm96 : H == 64 ? ops.runTubeLstm64 : ops.runTubeLstm32;
    set(e, w, d, 1.0f, false);
    runSteps(state, channels, [&](int c, const float* x) { return run(e, c, x); });
    setCounters(state, H, channels);
    ops.destroy(e);
}

// Both channels through the pair entry: one call per sample.
template <int H, EngineBuild build>
void enginePair(benchmark::State& state)
{
    if (!engineBuildRunsHere(build))
    {
        state.SkipWithError("this processor cannot run the build");
        return;
    }
    ModelEngineOps ops {};
    fillModelEngineOps(build, ops);
    ModelEngine* e = ops.create();
    LstmWeights w;
    DenseWeights d;
    lstm_bench::makeRandomWeights(H, w, d);
    auto set = H == 96 ? ops.setTubeLstm96 : H == 64 ? ops.setTubeLstm64 : ops.setTubeLstm32;
    auto run = H == 96 ? ops.runTubeLstmPair96 : H == 64 ? ops.runTubeLstmPair64 : ops.runTubeLstmPair32;
    set(e, w, d, 1.0f, false);
    const auto& signal = testSignal();
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (int n = 0; n < stepsPerIteration; ++n)
        {
            const float x0[8] = { signal[n], 0.5f };
            const float x1[8] = { -signal[n], 0.5f };
            float y[2];
            run(e, x0, x1, y);
            sum += y[0] + y[1];
        }
        benchmark::DoNotOptimize(sum);
    }
    setCounters(state, H, 2);
    ops.destroy(e);
}

// A warm-up of the cached length over all nine models (one of each size
// loaded): a copy once cached, the full run the first time.
template <EngineBuild build>
void engineWarmUp(benchmark::State& state)
{
    if (!engineBuildRunsHere(build))
    {
        state.SkipWithError("this processor cannot run the build");
        return;
    }
    ModelEngineOps ops {};
    fillModelEngineOps(build, ops);
    ModelEngine* e = ops.create();
    for (int H : { 32, 64, 96 })
    {
        LstmWeights w;
        DenseWeights d;
        lstm_bench::makeRandomWeights(H, w, d);
        (H == 96 ? ops.setTubeLstm96 : H == 64 ? ops.setTubeLstm64 : ops.setTubeLstm32)(e, w, d, 1.0f, false);
        (H == 96 ? ops.setTransLstm96 : H == 64 ? ops.setTransLstm64 : ops.setTransLstm32)(e, w, d, 1.0f, false, w, d,
                                                                                           1.0f, false);
    }
    ops.prepareFilm(e, 512);
    for (auto _ : state)
        ops.warmUp(e, modelEngineCachedWarmUpSteps);
    ops.destroy(e);
}
} // namespace

BENCHMARK_TEMPLATE(builtInCopy, 32)->Arg(1)->Arg(2);
BENCHMARK_TEMPLATE(builtInCopy, 64)->Arg(1)->Arg(2);
BENCHMARK_TEMPLATE(builtInCopy, 96)->Arg(1)->Arg(2);
BENCHMARK_TEMPLATE(engine, 32, EngineBuild::avx2)->Arg(1)->Arg(2);
BENCHMARK_TEMPLATE(engine, 64, EngineBuild::avx2)->Arg(1)->Arg(2);
BENCHMARK_TEMPLATE(engine, 96, EngineBuild::avx2)->Arg(1)->Arg(2);
BENCHMARK_TEMPLATE(engine, 32, EngineBuild::avx512)->Arg(1)->Arg(2);
BENCHMARK_TEMPLATE(engine, 64, EngineBuild::avx512)->Arg(1)->Arg(2);
BENCHMARK_TEMPLATE(engine, 96, EngineBuild::avx512)->Arg(1)->Arg(2);
BENCHMARK_TEMPLATE(builtInCopyPair, 32, BuiltInLstmBuild::baseline);
BENCHMARK_TEMPLATE(builtInCopyPair, 64, BuiltInLstmBuild::baseline);
BENCHMARK_TEMPLATE(builtInCopyPair, 96, BuiltInLstmBuild::baseline);
BENCHMARK_TEMPLATE(builtInCopyPair, 32, BuiltInLstmBuild::avx2);
BENCHMARK_TEMPLATE(builtInCopyPair, 64, BuiltInLstmBuild::avx2);
BENCHMARK_TEMPLATE(builtInCopyPair, 96, BuiltInLstmBuild::avx2);
BENCHMARK_TEMPLATE(enginePair, 32, EngineBuild::avx2);
BENCHMARK_TEMPLATE(enginePair, 64, EngineBuild::avx2);
BENCHMARK_TEMPLATE(enginePair, 96, EngineBuild::avx2);
BENCHMARK_TEMPLATE(enginePair, 32, EngineBuild::avx512);
BENCHMARK_TEMPLATE(enginePair, 64, EngineBuild::avx512);
BENCHMARK_TEMPLATE(enginePair, 96, EngineBuild::avx512);
BENCHMARK_TEMPLATE(engineWarmUp, EngineBuild::avx2)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(engineWarmUp, EngineBuild::avx512)->Unit(benchmark::kMicrosecond);
