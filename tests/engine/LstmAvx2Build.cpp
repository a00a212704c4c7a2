// Compiled with -mavx2 -mfma: the same kernels as the baseline copy, in the
// build's own inline namespace. Only types of that namespace are instantiated
// here, so no code of this file can stand in for a baseline function.

#include "IsaBuilds.h"

#include "engine/LstmKernels.h"

#include <cstring>

#define INSTANTIATE_RUN(H)                                                         \
    template float runLstmModel<H, 8>(LstmModel<H, 8>&, const float*) noexcept;   \
    template void lstmStep<H, 8>(LstmLayer<H, 8>&, const float*) noexcept;        \
    template void lstmComputeOutputs<H, 8>(LstmLayer<H, 8>&) noexcept;            \
    template float denseForward<H, 8>(LstmModel<H, 8>&) noexcept;

INSTANTIATE_RUN(32)
INSTANTIATE_RUN(64)
INSTANTIATE_RUN(96)

namespace
{
template <int H>
void run(const void* baselineModel, std::size_t modelBytes, const float* inputs, int steps, float* outputs)
{
    static_assert(std::is_trivially_copyable_v<LstmModel<H>>);
    if (modelBytes != sizeof(LstmModel<H>))
        return;
    auto* model = new LstmModel<H>;
    std::memcpy(static_cast<void*>(model), baselineModel, modelBytes);
    for (int n = 0; n < steps; ++n)
    {
        const float x[8] = { inputs[2 * n], inputs[2 * n + 1] };
        outputs[n] = runLstmModel(*model, x);
    }
    delete model;
}
} // namespace

bool avx2BuildRunsHere() noexcept
{
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

void runInAvx2Build(int hidden, const void* baselineModel, std::size_t modelBytes, const float* inputs, int steps,
                    float* outputs)
{
    if (hidden == 32)
        run<32>(baselineModel, modelBytes, inputs, steps, outputs);
    else if (hidden == 64)
        run<64>(baselineModel, modelBytes, inputs, steps, outputs);
    else
        run<96>(baselineModel, modelBytes, inputs, steps, outputs);
}
