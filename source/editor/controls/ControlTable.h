#pragma once

#include "editor/controls/ControlRows.h"

#include <vector>

// The editor's control table: every knob, button, toggle, section, readout
// and other child, each named once (ControlTable.cpp).
struct ControlTable
{
    static const std::vector<KnobRow>& knobs();
    static const std::vector<SectionRow>& sections();
    static const std::vector<ButtonRow>& buttons();
    static const std::vector<ToggleRow>& toggles();
    static const std::vector<ReadoutRow>& readouts();
    static const std::vector<PartRow>& parts();
};
