#pragma once

#include <juce_graphics/juce_graphics.h>

namespace quillmere
{

/** A soft shadow under a shape: the shape's mask, grown by the spread, blurred
    with a Gaussian of standard deviation radius / 2 (taps out to three
    deviations), moved by the offset and painted in the colour.

    Each render builds and blurs a fresh single-channel mask as large as the
    shape plus the blur's reach: callers that repaint often render once into
    an image and keep it (the knobs keep one per diameter, the overlays one
    per size). The mask is made at the graphics context's logical resolution,
    so a scaled context stretches it. Message thread only. */
class DropShadow
{
public:
    DropShadow(juce::Colour colour, int radius, juce::Point<int> offset, int spread);

    void render(juce::Graphics& g, const juce::Path& path) const;

    juce::Colour getColour() const { return colour; }
    int getRadius() const { return radius; }
    juce::Point<int> getOffset() const { return offset; }
    int getSpread() const { return spread; }

    /** Standard deviation of the blur in pixels for a radius. */
    static float sigmaForRadius(int radius);

    /** Blurs a single-channel image in place with the separable Gaussian of
        that deviation; pixels beyond the edges count as empty. */
    static void blurSingleChannel(juce::Image& mask, float sigma);

private:
    juce::Colour colour;
    int radius;
    juce::Point<int> offset;
    int spread;
};

} // namespace quillmere
