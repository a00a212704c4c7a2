#pragma once

#include "editor/QuillmereEditor.h"
#include "editor/controls/ControlRows.h"

#include <vector>

// The editor's control table: every knob, button, toggle, section, readout
// and other child, each named once (ControlTable.cpp).
struct QuillmereEditor::Controls
{
    static const std::vector<KnobRow>& knobs();
    static const std::vector<SectionRow>& sections();
    static const std::vector<ButtonRow>& buttons();
    static const std::vector<ToggleRow>& toggles();
    static const std::vector<ReadoutRow>& readouts();
    static const std::vector<PartRow>& parts();

private:
    // The click actions of the buttons whose rows need more than a call.
    static void clipOrderClicked(QuillmereEditor& e);
    static void undoClicked(QuillmereEditor& e);
    static void redoClicked(QuillmereEditor& e);
    static void copyClicked(QuillmereEditor& e);
    static void helpClicked(QuillmereEditor& e);

    // A row's way to the label or part it names.
    template <auto member>
    static juce::Label& labelOf(QuillmereEditor& e)
    {
        return e.controls.*member;
    }
    template <auto member>
    static juce::Component& partOf(QuillmereEditor& e)
    {
        return e.controls.*member;
    }
};
