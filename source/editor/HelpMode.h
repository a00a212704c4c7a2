#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <initializer_list>
#include <optional>
#include <vector>

// The help box: its text laid out once into positioned glyphs, and drawn from
// that same layout, so what was measured is what is drawn (a line can never
// wrap differently when painted). Japanese lines are broken by our own
// breaker (the framework breaks only at spaces); Latin words stay whole.
namespace helpmode
{
// Faces of the two paragraphs. A character of the English paragraph that the
// Latin face lacks (an arrow, say) is drawn in the Japanese face when
// useCjkFace says so; a null face falls back to the default font.
struct HelpFonts
{
    juce::Typeface::Ptr latin, cjk;
    std::function<bool(juce::juce_wchar)> useCjkFace;
};

struct HelpLine
{
    float top = 0.0f;    // relative to the text area
    float height = 0.0f; // ascent + descent of its tallest face
    float width = 0.0f;  // advance width of what is drawn
    bool japanese = false;
    juce::String text;
};

struct HelpBoxLayout
{
    juce::String text;   // what was laid out
    int editorWidth = 0; // and for which editor width
    int pad = 0, inner = 0, extra = 0, boxWidth = 0;
    int textWidth = 0;           // the width the lines were broken to
    float textHeight = 0.0f;     // sum of the line heights
    juce::Rectangle<int> label;  // size of the help label (at 0, 0)
    juce::Rectangle<int> box;    // the visible box within the label
    juce::Rectangle<int> textArea; // within the label
    std::vector<HelpLine> lines;
    juce::GlyphArrangement glyphs; // relative to the text area's top left

    bool isEmpty() const { return label.isEmpty(); }
};

// Lays the text out for an editor of the given width (u = width / 1078): the
// box is 300u wide, the label 18u larger on every side for the shadow, the
// text 12u in from the box's sides and 8u from its top and bottom. The part
// before the first newline is set in the Latin face at 13u and followed by an
// empty line; everything after that newline (which begins with the second
// newline of the pair, so an empty line in the Japanese face) at 15u.
HelpBoxLayout layoutHelpText(const juce::String& text, int editorWidth, const HelpFonts& fonts);

// Draws the box in the label's bounds: the box is the label less the
// layout's pad on every side, the text the layout's glyphs at the box's
// inner margins; the cached drop shadow, the dark rounded box at 85 %
// opacity, the text and the thin accent outline, all multiplied by alpha. The
// shadow cache is rebuilt only when the label's size changed. The editor
// sizes the label from the same layout, so the text lies inside the box.
void paintHelpBox(juce::Graphics& g, const HelpBoxLayout& layout, juce::Rectangle<int> labelBounds, float alpha,
                  juce::Image& shadowCache);

// The help target after the pointer test of one tick. Overlays take no
// clicks, so the mouse never enters them and their texts would be out of
// reach: a pointer inside a visible overlay that no click-taking sibling
// above it covers makes that overlay the target; a pointer elsewhere (or
// none) releases an overlay that was the target; any other target stays.
// The pointer is in the overlays' parent's coordinates.
juce::Component* hoveredAfterOverlayTest(juce::Component* hovered, std::optional<juce::Point<int>> pointer,
                                         std::initializer_list<juce::Component*> overlays);
} // namespace helpmode
