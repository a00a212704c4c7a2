// Cost of one FiLM block pass per width and block length (one channel of the
// tube model through the group: input pairs, the convolution stack and the
// head), as the built-in copy runs it at the x86-64 baseline, with the share
// of the processor's peak multiply-add throughput that it reaches.
//
// Counters: ns_per_sample (one channel), multiply_adds_per_ns and
// share_of_cpu_peak (against the widest FMA loop this processor runs; the
// register-only loops of LstmBenchVector.h). A sample counts
// 6C + 3C²(L-1) + 3C multiply-adds: the first layer's two inputs, every later
// layer's C inputs over three taps, the input projection and the head. The
// baseline build issues 4-lane multiplies and adds separately, so its own
// ceiling is a quarter of an 8-lane FMA peak or less.

#include "LstmBenchVector.h"

#include "engine/FilmDocuments.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{
double filmCpuPeak()
{
    static const double peak = [] {
        double best = 1.0;
        for (int run = 0; run < 3; ++run)
        {
            if (vectorBuildRunsHere())
                best = std::max(best, measurePeakFmaAvx2(0.05));
            if (avx512RunsHere())
                best = std::max(best, measurePeakFmaAvx512(0.05));
        }
        return best;
    }();
    return peak;
}

constexpr double multiplyAddsPerSample(int C, int L)
{
    return 6.0 * C + 3.0 * C * C * (L - 1) + 3.0 * C;
}

// A document of trained-like scale, built in memory: the shipped documents
// are not read by benchmarks.
template <int C, int L>
std::unique_ptr<FilmModelGroup<C, L>> makeGroup(int blockLength)
{
    std::mt19937 random(C * 100 + L);
    std::uniform_real_distribution<float> uniform(-0.3f, 0.3f);
    auto kernels = [&](int rows, int inner, int taps) {
        nlohmann::json m = nlohmann::json::array();
        for (int c = 0; c < rows; ++c)
        {
            nlohmann::json row = nlohmann::json::array();
            for (int k = 0; k < inner; ++k)
            {
                nlohmann::json t = nlohmann::json::array();
                for (int j = 0; j < taps; ++j)
                    t.push_back(uniform(random) / std::sqrt(static_cast<float>(inner)));
                row.push_back(t);
            }
            m.push_back(row);
        }
        return m;
    };
    auto values = [&](int count) {
        nlohmann::json v = nlohmann::json::array();
        for (int k = 0; k < count; ++k)
            v.push_back(uniform(random));
        return v;
    };
    nlohmann::json d;
    for (int l = 0; l < L; ++l)
    {
        d["conv" + std::to_string(l) + ".weight"] = kernels(C, l == 0 ? 2 : C, 3);
        d["conv" + std::to_string(l) + ".bias"] = values(C);
    }
    d["res_proj.weight"] = kernels(C, 2, 1);
    d["res_proj.bias"] = values(C);
    nlohmann::json fw = nlohmann::json::array();
    nlohmann::json fb = nlohmann::json::array();
    for (int k = 0; k < 2 * C * L; ++k)
    {
        fw.push_back(nlohmann::json::array({ uniform(random) }));
        fb.push_back((k / C) % 2 == 0 ? 1.0f : 0.0f);
    }
    d["film.weight"] = fw;
    d["film.bias"] = fb;
    d["linear.weight"] = nlohmann::json::array({ values(C) });
    d["linear.bias"] = values(1);
    d["__metadata__"] = { { "num_layers", L }, { "norm_factor", 1.0 } };

    auto group = std::make_unique<FilmModelGroup<C, L>>();
    loadTubeFilm(*group, d);
    prepareFilmGroup(*group, blockLength);
    return group;
}

template <int C, int L>
void filmPass(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    auto group = makeGroup<C, L>(n);
    std::vector<float> signal(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k)
        signal[static_cast<std::size_t>(k)] = 0.5f * std::sin(0.03f * static_cast<float>(k));
    const float* channels[1] = { signal.data() };

    for (auto _ : state)
    {
        runTubeFilm(*group, channels, n, 1, 1.0f, 0.5f);
        benchmark::DoNotOptimize(group->tubeOut[0].data());
    }

    const double samples = static_cast<double>(state.iterations()) * n;
    state.counters["ns_per_sample"] = benchmark::Counter(samples * 1e-9, benchmark::Counter::kIsRate
                                                                            | benchmark::Counter::kInvert);
    const double rate = multiplyAddsPerSample(C, L) * samples;
    state.counters["multiply_adds_per_ns"] = benchmark::Counter(rate * 1e-9, benchmark::Counter::kIsRate);
    state.counters["share_of_cpu_peak"] = benchmark::Counter(rate / filmCpuPeak(), benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK_TEMPLATE(filmPass, 8, 10)->ArgName("block")->RangeMultiplier(4)->Range(32, 2048)->Arg(1)->Arg(7);
BENCHMARK_TEMPLATE(filmPass, 16, 10)->ArgName("block")->RangeMultiplier(4)->Range(32, 2048)->Arg(1)->Arg(7);
BENCHMARK_TEMPLATE(filmPass, 24, 20)->ArgName("block")->RangeMultiplier(4)->Range(32, 2048)->Arg(1)->Arg(7);
