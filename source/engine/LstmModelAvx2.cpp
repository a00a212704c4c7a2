// The LSTM forward passes compiled for AVX2 with FMA (-mavx2 -mfma), in the
// build's own inline namespace of LaneMath.h: the AVX2 ModelEngine runs them,
// and so does the processor's built-in copy on a processor that has AVX2.
// Nothing of the standard library is instantiated here, so no code of this
// file can stand in for a baseline caller.
//
// The built-in copy's models are baseline records (lanes_baseline::LstmModel);
// this build's LstmModel is the same template, compiled by the same compiler
// for the same target, so the two records have one layout and the entries
// take the caller's record as this build's.

#include "engine/LstmKernels.h"
#include "engine/LstmModelAvx2.h"

#define QUILLMERE_LSTM_RUN_INSTANTIATE(H)                                                                     \
    template void lstmStep<H, 8>(LstmLayer<H, 8>&, const float*) noexcept;                                   \
    template float denseForward<H, 8>(LstmModel<H, 8>&) noexcept;                                            \
    template float runLstmModel<H, 8>(LstmModel<H, 8>&, const float*) noexcept;                              \
    template void warmUpLstm<H, 8>(int, const float*, LstmModel<H, 8>&) noexcept;                            \
    template void lstmStepPair<H, 8>(LstmLayer<H, 8>&, LstmLayer<H, 8>&, const float*, const float*) noexcept; \
    template void runLstmModelPair<H, 8>(LstmModel<H, 8>&, LstmModel<H, 8>&, const float*, const float*,     \
                                         float (&)[2]) noexcept;

QUILLMERE_LSTM_RUN_INSTANTIATE(32)
QUILLMERE_LSTM_RUN_INSTANTIATE(64)
QUILLMERE_LSTM_RUN_INSTANTIATE(96)

static_assert(lanes::registerLanes == 8, "compiled for AVX2");

inline namespace QUILLMERE_LANE_ISA
{
namespace
{
template <int H>
float run(void* model, const float* input8) noexcept
{
    return runLstmModel(*static_cast<LstmModel<H>*>(model), input8);
}

template <int H>
void runPair(void* first, void* second, const float* input0, const float* input1, float (&outputs)[2]) noexcept
{
    runLstmModelPair(*static_cast<LstmModel<H>*>(first), *static_cast<LstmModel<H>*>(second), input0, input1, outputs);
}

template <int H>
void warmUp(int steps, const float* input8, void* model) noexcept
{
    warmUpLstm(steps, input8, *static_cast<LstmModel<H>*>(model));
}

template <int H>
constexpr BuiltInLstmEntries entries() noexcept
{
    BuiltInLstmEntries e;
    e.run = &run<H>;
    e.runPair = &runPair<H>;
    e.warmUp = &warmUp<H>;
    return e;
}
} // namespace
} // inline namespace QUILLMERE_LANE_ISA

// Constant initialisation: no code of this file runs before a caller has
// checked the processor.
constexpr BuiltInLstmEntries builtInLstmAvx2Entries32 = entries<32>();
constexpr BuiltInLstmEntries builtInLstmAvx2Entries64 = entries<64>();
constexpr BuiltInLstmEntries builtInLstmAvx2Entries96 = entries<96>();
