// Cost of one LSTM step per hidden size, for one channel and for both channels
// of a stereo model, in the baseline build (the built-in copy) and in the AVX2
// build of the same kernels, with the share of the processor's peak
// multiply-add throughput that the step reaches. The peaks come from
// register-only loops run in this same program.
//
// Counters: ns_per_step (one channel's step), share_of_cpu_peak (against the
// widest FMA loop this processor runs), share_of_build_peak (against the loop
// of the instruction set the build may use: separate 4-lane multiplies and adds
// at the baseline, 8-lane FMA for AVX2). A step counts 4H² + 9H multiply-adds:
// the recurrent and input products and the dense layer; the gate functions are
// extra work on top.

#include "LstmBenchInputs.h"
#include "LstmBenchVector.h"
#include "PeakThroughput.h"

#include "engine/LstmModel.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <immintrin.h>
#include <memory>
#include <vector>

namespace
{
using lstm_bench::stepsPerIteration;
using lstm_bench::testSignal;

double cpuPeak = 1.0;      // multiply-adds per second, the best register-only loop
double baselinePeak = 1.0; // 4-lane multiply then add
double avx2Peak = 1.0;     // 8-lane FMA

double multiplyAddsPerStep(int hidden)
{
    return 4.0 * hidden * hidden + 9.0 * hidden;
}

template <int H>
std::unique_ptr<LstmModel<H>> makeModel()
{
    LstmWeights w;
    DenseWeights d;
    lstm_bench::makeRandomWeights(H, w, d);
    auto model = std::make_unique<LstmModel<H>>();
    constructLstmModel(*model);
    setLstmModelWeights(*model, w, d);
    return model;
}

// The loop's own wall time: the counters are plain numbers, not rates.
class StepTimer
{
public:
    void setCounters(benchmark::State& state, int hidden, int channels, double buildPeak) const
    {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double steps = static_cast<double>(state.iterations()) * stepsPerIteration * channels;
        const double multiplyAddsPerSecond = steps * multiplyAddsPerStep(hidden) / seconds;
        state.counters["ns_per_step"] = seconds * 1e9 / steps;
        state.counters["share_of_cpu_peak"] = multiplyAddsPerSecond / cpuPeak;
        state.counters["share_of_build_peak"] = multiplyAddsPerSecond / buildPeak;
    }

private:
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

template <int H>
void baselineStep(benchmark::State& state)
{
    const int channels = static_cast<int>(state.range(0));
    const auto first = makeModel<H>();
    auto second = std::make_unique<LstmModel<H>>(*first);
    LstmModel<H>* models[2] = { first.get(), second.get() };
    const auto& signal = testSignal();

    const StepTimer timer;
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (int n = 0; n < stepsPerIteration; ++n)
            for (int c = 0; c < channels; ++c)
            {
                const float x[8] = { signal[n], 0.5f };
                sum += runLstmModel(*models[c], x);
            }
        benchmark::DoNotOptimize(sum);
    }
    timer.setCounters(state, H, channels, baselinePeak);
}

// Both channels in one pass over the weights.
template <int H>
void baselineStepShared(benchmark::State& state)
{
    const auto first = makeModel<H>();
    auto second = std::make_unique<LstmModel<H>>(*first);
    const auto& signal = testSignal();

    const StepTimer timer;
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (int n = 0; n < stepsPerIteration; ++n)
        {
            const float x[8] = { signal[n], 0.5f };
            float y[2];
            runLstmModelPair(*first, *second, x, x, y);
            sum += y[0] + y[1];
        }
        benchmark::DoNotOptimize(sum);
    }
    timer.setCounters(state, H, 2, baselinePeak);
}

template <int H>
void vectorStep(benchmark::State& state)
{
    if (!vectorBuildRunsHere())
    {
        state.SkipWithError("no AVX2 with FMA on this processor");
        return;
    }
    const int channels = static_cast<int>(state.range(0));
    const auto model = makeModel<H>();
    VectorModels* models = createVectorModels(H, model.get(), sizeof(*model), 2);
    const auto& signal = testSignal();

    const StepTimer timer;
    for (auto _ : state)
        benchmark::DoNotOptimize(runVectorSteps(models, channels, stepsPerIteration, signal.data()));
    destroyVectorModels(models);
    timer.setCounters(state, H, channels, avx2Peak);
}

template <int H>
void vectorStepShared(benchmark::State& state)
{
    if (!vectorBuildRunsHere())
    {
        state.SkipWithError("no AVX2 with FMA on this processor");
        return;
    }
    const auto model = makeModel<H>();
    VectorModels* models = createVectorModels(H, model.get(), sizeof(*model), 2);
    const auto& signal = testSignal();

    const StepTimer timer;
    for (auto _ : state)
        benchmark::DoNotOptimize(runVectorStepsShared(models, stepsPerIteration, signal.data()));
    destroyVectorModels(models);
    timer.setCounters(state, H, 2, avx2Peak);
}

// A multiply and a separate add, as the baseline kernels issue them.
double measurePeakMulAddBaseline(double seconds)
{
    return measurePeakMulAdds<__m128, 4>(
        seconds, [](float v) { return _mm_set1_ps(v); },
        [](__m128 a, __m128 m, __m128 b) { return _mm_add_ps(_mm_mul_ps(a, m), b); },
        [](__m128 a) { return _mm_cvtss_f32(a); });
}

void peakMultiplyAdd(benchmark::State& state)
{
    const int which = static_cast<int>(state.range(0));
    if ((which == 1 && !vectorBuildRunsHere()) || (which == 2 && !avx512RunsHere()))
    {
        state.SkipWithError("instruction set not available");
        return;
    }
    double peak = 0.0;
    for (auto _ : state)
        peak = which == 0 ? measurePeakMulAddBaseline(0.05) : which == 1 ? measurePeakFmaAvx2(0.05) : measurePeakFmaAvx512(0.05);
    state.counters["multiply_adds_per_ns"] = peak * 1e-9;
    state.counters["share_of_cpu_peak"] = peak / cpuPeak;
}

void measurePeaks()
{
    // Best of a few short runs: the peak is what the core can do, not what a
    // busy machine happens to give one run.
    for (int run = 0; run < 5; ++run)
    {
        baselinePeak = std::max(baselinePeak, measurePeakMulAddBaseline(0.05));
        if (vectorBuildRunsHere())
            avx2Peak = std::max(avx2Peak, measurePeakFmaAvx2(0.05));
        if (avx512RunsHere())
            cpuPeak = std::max(cpuPeak, measurePeakFmaAvx512(0.05));
    }
    cpuPeak = std::max({ cpuPeak, avx2Peak, baselinePeak });
    benchmark::AddCustomContext("peak_multiply_adds_per_ns_cpu", std::to_string(cpuPeak * 1e-9));
    benchmark::AddCustomContext("peak_multiply_adds_per_ns_avx2", std::to_string(avx2Peak * 1e-9));
    benchmark::AddCustomContext("peak_multiply_adds_per_ns_baseline", std::to_string(baselinePeak * 1e-9));
}
} // namespace

BENCHMARK(peakMultiplyAdd)->ArgName("isa")->Arg(0)->Arg(1)->Arg(2)->Iterations(4);
BENCHMARK_TEMPLATE(baselineStep, 32)->ArgName("channels")->Arg(1)->Arg(2);
BENCHMARK_TEMPLATE(baselineStep, 64)->ArgName("channels")->Arg(1)->Arg(2);
BENCHMARK_TEMPLATE(baselineStep, 96)->ArgName("channels")->Arg(1)->Arg(2);
BENCHMARK_TEMPLATE(vectorStep, 32)->ArgName("channels")->Arg(1)->Arg(2);
BENCHMARK_TEMPLATE(vectorStep, 64)->ArgName("channels")->Arg(1)->Arg(2);
BENCHMARK_TEMPLATE(vectorStep, 96)->ArgName("channels")->Arg(1)->Arg(2);
BENCHMARK_TEMPLATE(baselineStepShared, 32);
BENCHMARK_TEMPLATE(baselineStepShared, 64);
BENCHMARK_TEMPLATE(baselineStepShared, 96);
BENCHMARK_TEMPLATE(vectorStepShared, 32);
BENCHMARK_TEMPLATE(vectorStepShared, 64);
BENCHMARK_TEMPLATE(vectorStepShared, 96);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    measurePeaks();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
