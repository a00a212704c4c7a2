#pragma once

// The choice between the built-in model copy (compatible mode) and a ModelEngine
// build, as a pure function of what the host and the processor report.

#include "engine/CpuFeatures.h"

#include <string_view>

// Hosts that get the built-in model copy. The framework cannot tell this host
// apart on every platform, so the test looks for its name in the executable
// path, ignoring case.
bool isCompatibleModeHost(std::string_view hostExecutablePath) noexcept;

struct EngineSelection
{
    bool compatibleMode = false;
    EngineBuild build = EngineBuild::avx2; // meaningful only when compatibleMode is false
};

EngineSelection selectEngine(std::string_view hostExecutablePath, const CpuFeatureRegisters& cpu) noexcept;
