#pragma once

#include "editor/controls/ControlRows.h"

#include <vector>

// The editor's control table: every knob, button, toggle, section, readout
// and other child, each named once (ControlTable.cpp).
//
// A new knob is a KnobRow (the binder makes its slider and caption from it)
// and its help text under its parameter ID in HelpTexts.cpp, plus a slot in
// editorlayout::Layout where its place is new. A new section is a SectionRow
// with the rows of its controls.
struct ControlTable
{
    static const std::vector<KnobRow>& knobs();
    static const std::vector<SectionRow>& sections();
    static const std::vector<ButtonRow>& buttons();
    static const std::vector<ToggleRow>& toggles();
    static const std::vector<ReadoutRow>& readouts();
    static const std::vector<PartRow>& parts();
};
