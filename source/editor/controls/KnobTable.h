#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

class QuillmereEditor;
class QuillmereProcessor;

// How a knob takes its colour (the "knobType" property the look-and-feel and
// the value popup read): a fixed colour, the level ramp at its own value, or
// a level the editor's timer sets.
enum class KnobLook : int
{
    fixed = 0,
    valueRamp = 1,
    level = 2
};

// One knob of the editor: the slider and caption label it keeps, the caption,
// the parameter it is bound to, its look and the processor's mute flag that a
// right click on it flips (none for a knob that cannot be muted). The
// editor's knob table is the one place that names a knob; styling, adding,
// binding and muting loop over it.
struct KnobRow
{
    juce::Slider QuillmereEditor::*knob;
    juce::Label QuillmereEditor::*label;
    const char* caption;
    const char* parameterId;
    KnobLook look;
    std::atomic<bool> QuillmereProcessor::*mute = nullptr;
};
