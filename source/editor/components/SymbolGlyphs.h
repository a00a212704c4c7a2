#pragma once

#include <juce_graphics/juce_graphics.h>

// The few symbols the editor draws as marks (triangles, dots, rings, an arrow)
// are vector shapes of our own rather than font glyphs: the Latin face has
// none of them, and a fallback face may be missing on a bare system. Each
// shape fills a box sized from the font height it stands in for.

/** True for the symbols drawn here: U+25B2 ▲, U+25BC ▼, U+25B6 ▶, U+25C0 ◀,
    U+25CF ●, U+25CB ○, U+2192 →. */
bool isVectorSymbol(juce::juce_wchar c);

/** Size of the symbol's box at a font height (empty for other characters). */
juce::Rectangle<float> symbolBoxSize(juce::juce_wchar c, float fontHeight);

/** The symbol's filled outline inside box (empty for other characters). */
juce::Path symbolPath(juce::juce_wchar c, juce::Rectangle<float> box);

/** Fills the symbol in the current colour, its box placed in area by the
    justification as one line of text of that font height would be. */
void drawSymbol(juce::Graphics& g, juce::juce_wchar c, juce::Rectangle<float> area, float fontHeight,
                juce::Justification justification);
