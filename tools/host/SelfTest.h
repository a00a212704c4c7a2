#pragma once

#include <juce_core/juce_core.h>

namespace host
{
// Loads the bundle and checks it end to end as a host sees it: parameters and
// their IDs, layouts, processing in both precisions, state round trips. Prints
// one line per check and a closing "N passed, M failed" line; returns the
// process exit code.
int runSelfTest(const juce::String& bundlePath);
} // namespace host
