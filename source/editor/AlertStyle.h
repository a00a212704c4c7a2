#pragma once

#include "editor/components/ThemeColours.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The one look of the editor's alert windows (the About box, the
// Professional warning and a preset that failed to load).
namespace alertstyle
{
// The window's background, text and outline; before its buttons are added.
inline void styleWindow(juce::AlertWindow& window)
{
    window.setColour(juce::AlertWindow::backgroundColourId, ThemeColours::dialog.withAlpha(static_cast<juce::uint8>(224)));
    window.setColour(juce::AlertWindow::textColourId, ThemeColours::text);
    window.setColour(juce::AlertWindow::outlineColourId, ThemeColours::outline);
}

// The colours of the buttons the window holds; after they are added.
inline void styleButtons(juce::AlertWindow& window)
{
    for (auto* child : window.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*>(child))
        {
            button->setColour(juce::TextButton::buttonColourId, ThemeColours::control);
            button->setColour(juce::TextButton::textColourOffId, ThemeColours::accent);
        }
}
} // namespace alertstyle
