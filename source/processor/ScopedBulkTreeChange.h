#pragma once

#include "processor/PluginProcessor.h"

// One bulk change of the parameter tree (host state, preset files, User Default,
// factory presets, compare slots): holds the processor's stateLock and keeps
// isLoadingState set so the link logic ignores the mass of parameter changes.
// Scopes nest on one thread; the flag drops when the outermost ends, which then
// re-applies the linked bypasses.
//
// stateLock serialises every save and every bulk change. It is recursive
// because the framework notifies the host while it is held and a host may call
// back into the state from there. Lock order: stateLock, then the parameter
// tree's own lock (taken inside copyState and replaceState); never take
// stateLock while holding the tree's lock.
class QuillmereProcessor::ScopedBulkTreeChange
{
public:
    explicit ScopedBulkTreeChange(QuillmereProcessor& owner);
    ~ScopedBulkTreeChange();

private:
    QuillmereProcessor& processor;
    const juce::ScopedLock lock;
    JUCE_DECLARE_NON_COPYABLE(ScopedBulkTreeChange)
};
