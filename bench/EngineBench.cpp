// Cost of one LSTM step through the ModelEngine table, per hidden size, for
// the built-in copy (the baseline LstmModel the processor runs in compatible
// mode), the AVX2 build and the AVX-512 build, on one channel and on both
// channels of a stereo model (stepped one after the other, as the chain calls
// the run entries).
//
// Counters: ns_per_step (one channel's step), share_of_cpu_peak (multiply-adds
// per second against the widest FMA loop of LstmBenchVector.h on this
// processor; a step counts 4H^2 + 9H of them) and cores_at_4x_48k_stereo (the
// share of one core that both channels take at 4x 48 kHz, 384000 steps per
// second and channel).

#include "LstmBenchVector.h"

#include "engine/LstmModel.h"
#include "engine/ModelEngine.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr int stepsPerIteration = 256;
constexpr double stepsPerSecondAt4x48k = 384000.0;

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

const std::vector<float>& testSignal()
{
    static const std::vector<float> signal = [] {
        std::vector<float> s(stepsPerIteration);
        for (int n = 0; n < stepsPerIteration; ++n)
            s[n] = 0.8f * std::sin(0.07f * static_cast<float>(n)) + 0.1f * std::sin(1.3f * static_cast<float>(n));
        return s;
    }();
    return signal;
}

void makeWeights(int H, LstmWeights& w, DenseWeights& d)
{
    std::mt19937 random(static_cast<unsigned>(H));
    const float scale = 1.0f / std::sqrt(static_cast<float>(H));
    std::uniform_real_distribution<float> uniform(-scale, scale);
    w.W.assign(2, std::vector<float>(4 * H));
    w.U.assign(H, std::vector<float>(4 * H));
    w.b.assign(4 * H, 0.0f);
    d.W.assign(1, std::vector<float>(H));
    d.b = { 0.01f };
    for (auto& row : w.W)
        for (auto& v : row)
            v = 3.0f * uniform(random);
    for (auto& row : w.U)
        for (auto& v : row)
            v = uniform(random);
    for (auto& v : w.b)
        v = uniform(random);
    for (auto& v : d.W[0])
        v = uniform(random);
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

template <int H>
void builtInCopy(benchmark::State& state)
{
    const int channels = static_cast<int>(state.range(0));
    LstmWeights w;
    DenseWeights d;
    makeWeights(H, w, d);
    auto models = std::make_unique<LstmModel<H>[]>(2);
    for (int c = 0; c < 2; ++c)
    {
        constructLstmModel(models[c]);
        setLstmModelWeights(models[c], w, d);
    }
    const auto& signal = testSignal();
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (int n = 0; n < stepsPerIteration; ++n)
            for (int c = 0; c < channels; ++c)
            {
                const float x[8] = { signal[n], 0.5f };
                sum += runLstmModel(models[c], x);
            }
        benchmark::DoNotOptimize(sum);
    }
    setCounters(state, H, channels);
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
    makeWeights(H, w, d);
    auto set = H == 96 ? ops.setTubeLstm96 : H == 64 ? ops.setTubeLstm64 : ops.setTubeLstm32;
    auto run = H == 96 ? ops.runTubeLstm96 : H == 64 ? ops.runTubeLstm64 : ops.runTubeLstm32;
    set(e, w, d, 1.0f, false);

    const auto& signal = testSignal();
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (int n = 0; n < stepsPerIteration; ++n)
            for (int c = 0; c < channels; ++c)
            {
                const float x[8] = { signal[n], 0.5f };
                sum += run(e, c, x);
            }
        benchmark::DoNotOptimize(sum);
    }
    setCounters(state, H, channels);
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
        makeWeights(H, w, d);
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
BENCHMARK_TEMPLATE(engineWarmUp, EngineBuild::avx2)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(engineWarmUp, EngineBuild::avx512)->Unit(benchmark::kMicrosecond);
