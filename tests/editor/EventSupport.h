#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace editortest
{
/** A mouse-down event at (x, y) on the component, with the given modifiers. */
inline juce::MouseEvent mouseDownAt(juce::Component& c, float x, float y,
                                    juce::ModifierKeys mods = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier))
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), { x, y }, mods, 1.0f, 0.0f, 0.0f, 0.0f,
                            0.0f, &c, &c, now, { x, y }, now, 1, false);
}
} // namespace editortest
