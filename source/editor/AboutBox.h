#pragma once

#include "editor/components/FixedAlertWindow.h"

// The About box: a fixed alert window with the product's name, version and
// maker, and one "OK" button (Escape too). It is modal without a modal loop:
// the caller goes on at once, and the window deletes itself through its modal
// callback when it is dismissed, or when its owner ends its modal state.
namespace aboutbox
{
// The message text, lines separated by "\n".
juce::String message();

// Builds the window with the given look-and-feel, centres it over the
// component, enters its modal state (taking keyboard focus) and returns it.
// The window owns itself from here on: keep at most a SafePointer to it.
FixedAlertWindow* show(juce::Component& over, juce::LookAndFeel& lookAndFeel);
} // namespace aboutbox
