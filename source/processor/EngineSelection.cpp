#include "processor/EngineSelection.h"

bool isCompatibleModeHost(std::string_view hostExecutablePath) noexcept
{
    return hostExecutablePath.find("Studio One") != std::string_view::npos;
}

EngineSelection selectEngine(std::string_view hostExecutablePath, const CpuFeatureRegisters& cpu) noexcept
{
    EngineSelection selection;
    selection.compatibleMode = isCompatibleModeHost(hostExecutablePath);
    if (!selection.compatibleMode)
        selection.build = chooseEngineBuild(cpu);
    return selection;
}
