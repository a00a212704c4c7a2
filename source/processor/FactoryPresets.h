#pragma once

#include "processor/UserPresets.h"

#include <juce_core/juce_core.h>

#include <vector>

// A built-in preset: its menu name and the values in which it differs from the
// parameters' defaults. Applying one returns every parameter but the model
// mode and the oversampling factor to its default first, then sets the values
// in order (QuillmereProcessor::applyPresetValues).
struct FactoryPreset
{
    juce::String name;
    PresetValues values;
};

// The thirteen factory presets, in menu order; a new list at every call.
std::vector<FactoryPreset> getFactoryPresets();
