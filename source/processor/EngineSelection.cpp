/*
 * Makes the engine choice from two inputs only: a case-insensitive search for the host name in the
 * executable path, and, when that search fails, the CPU feature registers passed to
 * chooseEngineBuild.
 */
#include "processor/EngineSelection.h"

#include <algorithm>

namespace
{
char lowerAscii(char c) noexcept
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
} // namespace

bool isCompatibleModeHost(std::string_view hostExecutablePath) noexcept
{
    // Ignoring case, as the framework's own host detection does.
    constexpr std::string_view name = "studio one";
    // Only the path's characters are lowered, because the pattern is already lower case, so
    // "STUDIO ONE" matches anywhere in the path.
    const auto found = std::search(hostExecutablePath.begin(), hostExecutablePath.end(), name.begin(), name.end(),
                                   [](char a, char b) { return lowerAscii(a) == b; });
    return found != hostExecutablePath.end();
}

EngineSelection selectEngine(std::string_view hostExecutablePath, const CpuFeatureRegisters& cpu) noexcept
{
    EngineSelection selection;
    selection.compatibleMode = isCompatibleModeHost(hostExecutablePath);
    if (!selection.compatibleMode)
        selection.build = chooseEngineBuild(cpu);
    return selection;
}
