// The AVX-512 build of the ModelEngine: compiled with -mavx512f -mavx512bw,
// 16 lanes. Its LstmModel<H, 16> is laid out for 64-byte vectors; the kernels
// are those of the 8-lane builds on wider batches, so the hidden and cell
// states follow the same arithmetic lane by lane and only the dense sum
// (reduced across 16 lanes) rounds differently.
//
// Nothing of the standard library is instantiated here (see ModelEngineBuild.h
// and ModelEngineShared.h), and the table leaves as constant data; the
// disassembly test checks that no AVX-512 instruction appears outside this
// build's own symbols.

#include "engine/ModelEngineBuild.h"

static_assert(model_engine::buildLanes == 16, "the AVX-512 build runs 16-lane batches");

namespace model_engine_shared
{
constexpr ModelEngineOps avx512BuildEntries = model_engine::buildEntries();
}
