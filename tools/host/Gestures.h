#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

// What a hand does to the editor window, sent through the X server's test
// extension so that the plug-in gets the same events as from a real mouse and
// keyboard, and a picture of the screen area that the editor and the windows
// it opens (alerts, menus, dialogs) cover.
namespace host
{
struct Gesture
{
    enum class Kind
    {
        click,       // left click at `at`
        hover,       // pointer moved to `at`
        doubleClick, // two left clicks at `at`
        rightClick,  // right click at `at`
        drag,        // left button held from `at` to `to`
        wheel,       // `amount` wheel steps at `at`, positive away from the user (up)
        text,        // `text` typed key by key
        key,         // the key `text` (an X key name: Return, Escape, Tab, space, a...)
        resize,      // the host sets the editor's size to `to` (width, height)
        pause        // `amount` milliseconds more with the editor running
    };

    Kind kind = Kind::click;
    juce::Point<int> at, to; // in the window's pixels
    int amount = 0;
    juce::String text;
    // Held down during the gesture.
    bool shift = false, ctrl = false, alt = false;
};

// The gesture of a snapshot option and its value, or nothing when the option
// is not a gesture's. Throws std::invalid_argument for a malformed value.
std::optional<Gesture> parseGesture(const juce::String& option, const juce::String& value);

// The lines of the snapshot usage text that describe the gesture options.
extern const char* const gestureUsage;

// Performs the gesture on the editor's top-level window (pumping the message
// loop while the gesture lasts). Throws std::runtime_error without a display,
// without the test extension, or for a character no key of the keyboard
// map gives.
void performGesture(juce::Component& window, juce::Component& editor, const Gesture& gesture);

// The smallest screen rectangle holding every viewable top-level window of
// this process (the editor's and every window it opened), clipped to the
// screen; every viewable window counts when none is marked as this
// process's. Empty when none is viewable.
juce::Rectangle<int> screenAreaOfWindows();

// The pixels of that screen rectangle as the screen shows them.
juce::Image grabScreenArea(juce::Rectangle<int> area);
} // namespace host
