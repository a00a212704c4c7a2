#pragma once

#include "editor/components/DropShadow.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The dark panel under the clipper and filter overlays: the component's
    bounds inset by 18 px, its drop shadow (rendered into cache when the cache
    is missing or of another size), a 0xeb101020 body with corner 6 and a
    half-pixel-inset 0x40ffffff outline. Returns the panel. */
juce::Rectangle<float> paintOverlayPanel(juce::Graphics& g, const juce::Component& component,
                                         const quillmere::DropShadow& shadow, juce::Image& cache);

/** The overlays' shadow: black at alpha 76, radius 12, offset (0, 6). */
quillmere::DropShadow overlayPanelShadow();

/** The editor's scale factor s for a component placed directly in the editor
    (the editor's width / 1078); 1 without a parent. */
float editorScaleOf(const juce::Component& component);

/** The smallest height, in pixels, of the overlays' and meters' Latin text:
    below it the text stops being legible at the smaller editor sizes. */
constexpr float minimumLatinTextHeight = 9.0f;

/** A text height of `designHeight` units at scale s, never below the floor. */
float scaledTextHeight(float designHeight, float s);

/** The same floor for Japanese text, whose denser glyphs need a pixel more. */
constexpr float minimumJapaneseTextHeight = 10.0f;
float scaledJapaneseTextHeight(float designHeight, float s);

/** Text in the default face at the height, centred in the rectangle with
    its corners truncated to whole pixels. */
void drawOverlayText(juce::Graphics& g, const juce::String& text, float height, juce::Colour colour, float x, float y,
                     float w, float h);
