// Cost of one FiLM block pass per width and block length (one channel of the
// tube model through the group: input pairs, the convolution stack and the
// head), on each copy of the per-chunk arithmetic this processor can run: the
// x86-64 baseline copy and the AVX2 and FMA build.
//
// Counters: ns_per_sample (one channel), multiply_adds_per_ns,
// share_of_cpu_peak (against the widest FMA loop this processor runs; the
// register-only loops of LstmBenchVector.h) and share_of_avx2_peak (against
// the 8-lane FMA loop alone, the ceiling of the AVX2 build). A sample counts
// 6C + 3C²(L-1) + 3C multiply-adds: the first layer's two inputs, every later
// layer's C inputs over three taps, the input projection and the head. The
// baseline build issues 4-lane multiplies and adds separately, so its own
// ceiling is a quarter of an 8-lane FMA peak or less.

#include "LstmBenchVector.h"
#include "RandomFilmDocument.h"

#include "engine/FilmDocuments.h"
#include "engine/FilmNet.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
struct FilmPeaks
{
    double cpu = 1.0;  // multiply-adds per second, the best register-only loop
    double avx2 = 1.0; // the 8-lane FMA loop
};

const FilmPeaks& filmPeaks()
{
    static const FilmPeaks peaks = [] {
        FilmPeaks p;
        for (int run = 0; run < 3; ++run)
        {
            if (vectorBuildRunsHere())
                p.avx2 = std::max(p.avx2, measurePeakFmaAvx2(0.05));
            if (avx512RunsHere())
                p.cpu = std::max(p.cpu, measurePeakFmaAvx512(0.05));
        }
        p.cpu = std::max(p.cpu, p.avx2);
        return p;
    }();
    return peaks;
}

constexpr double multiplyAddsPerSample(int C, int L)
{
    return 6.0 * C + 3.0 * C * C * (L - 1) + 3.0 * C;
}

// A random document in memory (the shipped documents are not read by
// benchmarks), its weights within ±0.3/√C, about a trained net's scale. The
// pass's cost does not depend on the values.
template <int C, int L>
std::unique_ptr<FilmModelGroup<C, L>> makeGroup(int blockLength)
{
    const nlohmann::json d = film_test::makeFilmDocument(C, L, C * 100 + L, 0.3 / std::sqrt(static_cast<double>(C)), 1.0);
    auto group = std::make_unique<FilmModelGroup<C, L>>();
    if (!loadTubeFilm(*group, d))
        return nullptr;
    prepareFilmGroup(*group, blockLength);
    return group;
}

template <int C, int L>
void filmPass(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const auto kernel = static_cast<FilmKernel>(state.range(1));
    const FilmKernel previous = activeFilmKernel();
    if (!selectFilmKernel(kernel))
    {
        state.SkipWithError("this processor cannot run that build");
        return;
    }
    auto group = makeGroup<C, L>(n);
    if (!group)
    {
        selectFilmKernel(previous);
        state.SkipWithError("the generated document did not load");
        return;
    }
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
    state.counters["share_of_cpu_peak"] = benchmark::Counter(rate / filmPeaks().cpu, benchmark::Counter::kIsRate);
    state.counters["share_of_avx2_peak"] = benchmark::Counter(rate / filmPeaks().avx2, benchmark::Counter::kIsRate);
    selectFilmKernel(previous);
}

// block: 1, 7, then 32 to 2048 in steps of 2; kernel: 0 baseline, 1 AVX2,
// 2 AVX-512 (the 8-channel net runs the AVX2 build there).
void filmArgs(benchmark::internal::Benchmark* b)
{
    b->ArgNames({ "block", "kernel" });
    for (const int kernel :
         { static_cast<int>(FilmKernel::baseline), static_cast<int>(FilmKernel::avx2), static_cast<int>(FilmKernel::avx512) })
    {
        for (const int block : { 1, 7 })
            b->Args({ block, kernel });
        for (int block = 32; block <= 2048; block *= 2)
            b->Args({ block, kernel });
    }
}
} // namespace

BENCHMARK_TEMPLATE(filmPass, 8, 10)->Apply(filmArgs);
BENCHMARK_TEMPLATE(filmPass, 16, 10)->Apply(filmArgs);
BENCHMARK_TEMPLATE(filmPass, 24, 20)->Apply(filmArgs);
