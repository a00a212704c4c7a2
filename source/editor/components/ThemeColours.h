#pragma once

#include <juce_graphics/juce_graphics.h>

// The colours every editor file shares. Components keep their other literal
// colours next to the code that draws them.
namespace ThemeColours
{
// Button colour of the editor's text buttons, the editor background's panels,
// the value-entry field and the reveal overlays' body.
inline const juce::Colour surface { 0xff12122au };
// Background of the editor's alert windows.
inline const juce::Colour dialog { 0xff0e0e16u };
// First colour of the level ramp; marks, highlights and toggled controls.
inline const juce::Colour accent { 0xff4fc3f7u };
// Text of the editor's labels, buttons and boxes.
inline const juce::Colour text { 0xffddddeeu };
// Face of the section buttons, the choice buttons and the alerts' buttons.
inline const juce::Colour control { 0xff2a2a4au };
// Outline of the boxes and the alert windows.
inline const juce::Colour outline { 0xff333355u };
// A section switched off by a bypass.
inline const juce::Colour bypassed { 0xffff6060u };
// The heaviest setting of a choice (Sub LPF, 4x oversampling, Extreme).
inline const juce::Colour heaviest { 0xffe53935u };
// A knob's value: the value popup's text and the arcs' tick.
inline const juce::Colour value { 0xff00e5ffu };
} // namespace ThemeColours
