#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The editor's vertical CPU load bar: a faint rounded track filled from the
    bottom by value (0..1) in the level ramp's colour for that proportion.
    The editor's timer writes value and repaints; the editor names it
    QuillmereEditor::CpuBar through a member alias. */
class CpuBar : public juce::Component
{
public:
    float value = 0.0f;

    void paint(juce::Graphics& g) override;
};
