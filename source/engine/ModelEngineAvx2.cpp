// The AVX2 build of the ModelEngine: compiled with -mavx2 -mfma, 8 lanes. Its
// LstmModel is the built-in copy's type and layout and runs the same kernels,
// so from the same state it computes the same bits as the built-in copy.

#include "engine/ModelEngineBuild.h"

// The kernels this build calls, compiled here with its flags (LstmModel.h
// declares the 8-lane family as instantiated elsewhere; the library holds the
// baseline's copy under another namespace).
#define QUILLMERE_ENGINE_RUN_INSTANTIATE(H)                                           \
    template void lstmStep<H, 8>(LstmLayer<H, 8>&, const float*) noexcept;           \
    template float denseForward<H, 8>(LstmModel<H, 8>&) noexcept;                    \
    template float runLstmModel<H, 8>(LstmModel<H, 8>&, const float*) noexcept;      \
    template void warmUpLstm<H, 8>(int, const float*, LstmModel<H, 8>&) noexcept;   \
    template void lstmStepPair<H, 8>(LstmLayer<H, 8>&, LstmLayer<H, 8>&, const float*, const float*) noexcept; \
    template void runLstmModelPair<H, 8>(LstmModel<H, 8>&, LstmModel<H, 8>&, const float*, const float*, float (&)[2]) noexcept;

QUILLMERE_ENGINE_RUN_INSTANTIATE(32)
QUILLMERE_ENGINE_RUN_INSTANTIATE(64)
QUILLMERE_ENGINE_RUN_INSTANTIATE(96)

static_assert(model_engine::buildLanes == 8, "the AVX2 build runs 8-lane batches");

namespace model_engine_shared
{
constexpr ModelEngineOps avx2BuildEntries = model_engine::buildEntries();
}
