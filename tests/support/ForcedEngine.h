#pragma once

// The model path that tests, the golden renders and the benchmarks force on
// the processors they make, and whether this machine can run it.

#include "engine/ModelEngineBuild.h"
#include "processor/PluginProcessor.h"

namespace testsupport
{
using ForcedEngine = QuillmereProcessor::ForcedEngine;

// Forces a path for the processors made in its scope, then puts back what
// was forced before (the whole suite may run with a path forced).
class ScopedForcedEngine
{
public:
    explicit ScopedForcedEngine(ForcedEngine forced) : previous(QuillmereProcessor::forceEngineForTesting(forced)) {}
    ~ScopedForcedEngine() { QuillmereProcessor::forceEngineForTesting(previous); }
    ScopedForcedEngine(const ScopedForcedEngine&) = delete;
    ScopedForcedEngine& operator=(const ScopedForcedEngine&) = delete;

private:
    ForcedEngine previous;
};

// False for an engine build this processor (or its operating system) cannot
// run; the built-in copy's paths run anywhere.
inline bool runsHere(ForcedEngine forced) noexcept
{
    if (forced == ForcedEngine::avx2)
        return engineBuildRunsHere(EngineBuild::avx2);
    if (forced == ForcedEngine::avx512)
        return engineBuildRunsHere(EngineBuild::avx512);
    return true;
}
} // namespace testsupport
