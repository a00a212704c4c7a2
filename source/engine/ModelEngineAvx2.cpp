// The AVX2 build of the ModelEngine: compiled with -mavx2 -mfma, 8 lanes. Its
// LstmModel is the built-in copy's type and layout and runs the same kernels,
// so from the same state it computes the same bits as the built-in copy.

#include "engine/ModelEngineBuild.h"

// The kernels this build calls are compiled with its flags in LstmModelAvx2.cpp
// (LstmModel.h declares the 8-lane family as instantiated elsewhere; the
// library holds the baseline's copy under another namespace); the built-in
// copy runs the same code on a processor with AVX2.

static_assert(model_engine::buildLanes == 8, "the AVX2 build runs 8-lane batches");

namespace model_engine_shared
{
constexpr ModelEngineOps avx2BuildEntries = model_engine::buildEntries();
}
