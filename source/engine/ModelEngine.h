#pragma once

// The two ModelEngine builds behind the one ModelEngineOps table. Each filler
// writes all 49 entries of its build into the caller's table and returns it;
// the processor picks the build once (chooseEngineBuild) and never mixes them.
//
// Only a processor that can run a build may call its entries: the AVX2 build
// needs AVX2 and FMA, the AVX-512 build AVX-512F and AVX-512BW with the 512-bit
// register state saved by the operating system. Filling a table is always safe.

#include "engine/CpuFeatures.h"
#include "engine/ModelEngineOps.h"

ModelEngineOps& fillModelEngineOpsAvx2(ModelEngineOps& ops) noexcept;
ModelEngineOps& fillModelEngineOpsAvx512(ModelEngineOps& ops) noexcept;
ModelEngineOps& fillModelEngineOps(EngineBuild build, ModelEngineOps& ops) noexcept;

// True when this processor (and its operating system) can run the build.
bool engineBuildRunsHere(EngineBuild build) noexcept;

// The warm-up length whose end state each build computes once per model and
// then copies in, so that a warm-up of this length on the audio thread costs a
// copy instead of thousands of steps. A FiLM preparation takes it from the
// process's record for the build and weights (the first instance to need one
// computes it); a warm-up of this length in an instance that knows no state
// yet computes it for that instance. Other lengths are always run in full.
constexpr int modelEngineCachedWarmUpSteps = 8192;
