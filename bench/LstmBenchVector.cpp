// Built with -mavx2 -mfma. Only the vector build's own types are instantiated
// here (see LaneMath.h), so none of this code stands in for a baseline symbol.

#include "LstmBenchVector.h"
#include "PeakThroughput.h"

#include "engine/LstmKernels.h"

#include <cstring>
#include <immintrin.h>

// Instantiates the 8-lane kernels for each benchmarked hidden size inside this file, which is
// compiled with AVX2 and FMA, so the calls below run code built for that instruction set.
#define INSTANTIATE_RUN(H)                                                       \
    template float runLstmModel<H, 8>(LstmModel<H, 8>&, const float*) noexcept; \
    template void lstmStep<H, 8>(LstmLayer<H, 8>&, const float*) noexcept;      \
    template void lstmComputeOutputs<H, 8>(LstmLayer<H, 8>&) noexcept;          \
    template float denseForward<H, 8>(LstmModel<H, 8>&) noexcept;               \
    template void lstmStepPair<H, 8>(LstmLayer<H, 8>&, LstmLayer<H, 8>&, const float*, const float*) noexcept; \
    template void runLstmModelPair<H, 8>(LstmModel<H, 8>&, LstmModel<H, 8>&, const float*, const float*, float (&)[2]) noexcept;

INSTANTIATE_RUN(32)
INSTANTIATE_RUN(64)
INSTANTIATE_RUN(96)

struct VectorModels
{
    virtual ~VectorModels() = default;
    virtual float run(int channels, int steps, const float* signal) noexcept = 0;
    virtual float runShared(int steps, const float* signal) noexcept = 0;
};

namespace
{
// Holds two byte copies of one model. run steps them one after the other for each sample, while
// runShared steps them through the pair kernel.
template <int H>
struct ModelsOf final : VectorModels
{
    LstmModel<H> models[2];

    float run(int channels, int steps, const float* signal) noexcept override
    {
        float sum = 0.0f;
        for (int n = 0; n < steps; ++n)
            for (int c = 0; c < channels; ++c)
            {
                // Lane 0 carries the sample and lane 1 a fixed 0.5, with the other lanes zero.
                // This matches the baseline loops, so their counters compare.
                const float x[8] = { signal[n], 0.5f };
                sum += runLstmModel(models[c], x);
            }
        return sum;
    }

    float runShared(int steps, const float* signal) noexcept override
    {
        float sum = 0.0f;
        for (int n = 0; n < steps; ++n)
        {
            const float x[8] = { signal[n], 0.5f };
            float y[2];
            runLstmModelPair(models[0], models[1], x, x, y);
            sum += y[0] + y[1];
        }
        return sum;
    }
};

// Returns nullptr unless bytes equals sizeof(LstmModel<H>). The raw bytes go into at most two
// instances, and any instance past count keeps its default-constructed contents.
template <int H>
VectorModels* create(const void* model, std::size_t bytes, int count)
{
    if (bytes != sizeof(LstmModel<H>))
        return nullptr;
    auto* set = new ModelsOf<H>;
    for (int c = 0; c < count && c < 2; ++c)
        std::memcpy(static_cast<void*>(&set->models[c]), model, bytes);
    return set;
}
} // namespace

bool vectorBuildRunsHere() noexcept
{
    // Both features are needed, since the kernels and the peak loop issue FMA instructions as well
    // as AVX2 ones.
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

bool avx512RunsHere() noexcept
{
    return __builtin_cpu_supports("avx512f");
}

VectorModels* createVectorModels(int hidden, const void* model, std::size_t bytes, int count)
{
    // Any hidden size other than 32 or 64 is treated as 96, and create then rejects it if the byte
    // size does not match.
    if (hidden == 32)
        return create<32>(model, bytes, count);
    if (hidden == 64)
        return create<64>(model, bytes, count);
    return create<96>(model, bytes, count);
}

void destroyVectorModels(VectorModels* models) noexcept
{
    delete models;
}

float runVectorSteps(VectorModels* models, int channels, int steps, const float* signal) noexcept
{
    return models->run(channels, steps, signal);
}

float runVectorStepsShared(VectorModels* models, int steps, const float* signal) noexcept
{
    return models->runShared(steps, signal);
}

double measurePeakFmaAvx2(double seconds) noexcept
{
    // Each fused multiply-add counts as 8 multiply-adds, one per lane, so the rate is rounds ×
    // 65536 × 12 chains × 8 divided by elapsed seconds.
    return measurePeakMulAdds<__m256, 8>(
        seconds, [](float v) { return _mm256_set1_ps(v); },
        [](__m256 a, __m256 m, __m256 b) { return _mm256_fmadd_ps(a, m, b); },
        [](__m256 a) { return _mm256_cvtss_f32(a); });
}
