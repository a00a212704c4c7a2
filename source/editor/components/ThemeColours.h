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
} // namespace ThemeColours
