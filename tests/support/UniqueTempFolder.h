#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>
#include <vector>

// A new, empty folder in the temporary directory, made atomically (mkdtemp).
// Tests run as parallel processes: a name merely checked to be free could be
// taken by another process before this one creates it, and then one process
// would delete the other's files. Returns a default File when none could be made.
inline juce::File makeUniqueTempFolder(const std::string& prefix)
{
    const auto pattern = juce::File::getSpecialLocation(juce::File::tempDirectory)
                             .getChildFile(juce::String(prefix) + "-XXXXXX")
                             .getFullPathName()
                             .toStdString();
    std::vector<char> path(pattern.begin(), pattern.end());
    path.push_back('\0');
    if (mkdtemp(path.data()) == nullptr)
        return {};
    return juce::File(juce::String(path.data()));
}
