#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace editorfocus
{
// Keeps mouse clicks from moving keyboard focus onto the editor's controls.
// A button that took focus from a click would answer the Return or space a
// user types next into the host (a transport key, a track name): with the
// power button first in focus order, a click on any control could bypass the
// plug-in. Every control under root neither wants keyboard focus nor takes
// it from a click; the typed value entry and the pop-up panels, which read
// keys themselves, keep theirs.
void keepClicksFromTakingFocus(juce::Component& root);

// True when a click on c leaves keyboard focus where it was and c cannot be
// focused (what keepClicksFromTakingFocus gives a control).
bool ignoresFocus(const juce::Component& c);
} // namespace editorfocus
