#pragma once

#include <juce_core/juce_core.h>

#include <unordered_map>

// The help mode's texts: 49 entries keyed by the parameter ID of the control
// they describe, or by the control's function for controls without a
// parameter ("masterBypass", "rmsMeter", "peakMeter", "eqResponse",
// "clipCharOverlay", "undo", "redo", "factoryPreset", "presetAB",
// "presetCopy", "presetSave", "presetLoad", "settings", "helpToggle",
// "home"). Each text is one English paragraph, "\n\n", then one Japanese
// paragraph, with no other newline. Built afresh on every call: the editor
// resolves it once into its maps from control to text and drops it.
using HelpTextTable = std::unordered_map<juce::String, juce::String>;

HelpTextTable getHelpTexts();
