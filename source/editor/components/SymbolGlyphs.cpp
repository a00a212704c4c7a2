/*
 * Draws a small fixed set of symbol characters as vector paths instead of font glyphs.
 * symbolBoxSize gives each symbol's box as fractions of the font height, and symbolPath builds the
 * filled outline inside a given box. drawSymbol places that box in an area by a justification and
 * fills the path. Other characters get an empty box and path, and drawSymbol draws nothing for
 * them.
 */
#include "editor/components/SymbolGlyphs.h"

namespace
{
constexpr juce::juce_wchar upTriangle = 0x25b2, downTriangle = 0x25bc, rightTriangle = 0x25b6,
                           leftTriangle = 0x25c0, blackCircle = 0x25cf, whiteCircle = 0x25cb, rightArrow = 0x2192;
} // namespace

bool isVectorSymbol(juce::juce_wchar c)
{
    switch (c)
    {
        case upTriangle: case downTriangle: case rightTriangle: case leftTriangle:
        case blackCircle: case whiteCircle: case rightArrow:
            return true;
        default:
            return false;
    }
}

// Returns a width and height with no position: at font height 10, an up triangle is 6.2 by 5 and a
// right arrow 8 by 5.
juce::Rectangle<float> symbolBoxSize(juce::juce_wchar c, float h)
{
    switch (c)
    {
        case upTriangle: case downTriangle: return { 0.62f * h, 0.5f * h };
        case rightTriangle: case leftTriangle: return { 0.5f * h, 0.62f * h };
        case blackCircle: case whiteCircle: return { 0.6f * h, 0.6f * h };
        case rightArrow: return { 0.8f * h, 0.5f * h };
        default: return {};
    }
}

juce::Path symbolPath(juce::juce_wchar c, juce::Rectangle<float> b)
{
    juce::Path p;
    const float l = b.getX(), r = b.getRight(), t = b.getY(), btm = b.getBottom();
    const float cx = b.getCentreX(), cy = b.getCentreY();
    switch (c)
    {
        // Each triangle has its tip at the centre of the side it points to and its base along the
        // opposite edge.
        case upTriangle: p.addTriangle(cx, t, r, btm, l, btm); break;
        case downTriangle: p.addTriangle(l, t, r, t, cx, btm); break;
        case rightTriangle: p.addTriangle(l, t, r, cy, l, btm); break;
        case leftTriangle: p.addTriangle(r, t, r, btm, l, cy); break;
        case blackCircle: p.addEllipse(b); break;
        case whiteCircle:
        {
            // The ring is 14 % of the width, at least 1. Shrinking the ellipse by half the ring
            // makes the stroke's outer edge meet the box.
            const float ring = juce::jmax(1.0f, b.getWidth() * 0.14f);
            juce::Path circle;
            circle.addEllipse(b.reduced(ring * 0.5f));
            juce::PathStrokeType(ring).createStrokedPath(p, circle);
            break;
        }
        case rightArrow:
        {
            // The shaft ends and head are set in by half the stroke so the rounded caps stay
            // inside the box. The head's arms reach from cy to half a stroke from the top and
            // bottom.
            const float stroke = juce::jmax(1.0f, b.getHeight() * 0.16f);
            const float head = b.getHeight() * 0.5f - stroke * 0.5f;
            juce::Path arrow;
            arrow.startNewSubPath(l + stroke * 0.5f, cy);
            arrow.lineTo(r - stroke * 0.5f, cy);
            arrow.startNewSubPath(r - stroke * 0.5f - head, cy - head);
            arrow.lineTo(r - stroke * 0.5f, cy);
            arrow.lineTo(r - stroke * 0.5f - head, cy + head);
            juce::PathStrokeType(stroke, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
                .createStrokedPath(p, arrow);
            break;
        }
        default: break;
    }
    return p;
}

void drawSymbol(juce::Graphics& g, juce::juce_wchar c, juce::Rectangle<float> area, float fontHeight,
                juce::Justification justification)
{
    const auto size = symbolBoxSize(c, fontHeight);
    if (size.isEmpty())
        return;
    const auto box = justification.appliedToRectangle(size, area);
    g.fillPath(symbolPath(c, box));
}
