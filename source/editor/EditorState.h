#pragma once

#include "editor/EditorTimerMath.h"
#include "editor/HelpMode.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <unordered_map>

// Help mode: whether it is on, the box's fade, its wait and its one layout,
// the control under the pointer, the texts of the knobs and the other
// controls (built once, when the editor opens) and the box's shadow.
struct EditorHelpState
{
    bool helpMode = false;
    float helpAlpha = 0.0f;
    editortimer::HelpWait helpWait;
    helpmode::HelpBoxLayout helpLayout;
    // Set by tests in place of the real mouse position.
    std::optional<std::optional<juce::Point<int>>> helpPointerOverride;
    juce::Component* hoveredHelpControl = nullptr;
    std::unordered_map<juce::Component*, juce::String> knobHelpTexts, controlHelpTexts;
    juce::Image helpShadowCache;
};

// The preset list's files, and its reopening after a preset loaded from it.
struct EditorPresetListState
{
    juce::Array<juce::File> userPresetFiles;
    bool presetListReopenPending = false;
};

// The knob the pointer is on, whose value the popup shows, and the popup's
// font.
struct EditorPointerState
{
    juce::Font valuePopupFont;
    juce::Slider* activeKnob = nullptr;
};
