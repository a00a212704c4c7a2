#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

// The arithmetic of the editor's own drawing (background, knob arcs and rings,
// the segmented peak meter, the help box), apart from the drawing itself so
// that it can be checked without a window. Lengths are in pixels of the
// editor at scale s = editor width / 1078.
namespace editorpaint
{
/** Where a knob's decorations go: the knob's bounds (in editor coordinates)
    reduced by 10 s on every side, the largest centred square inside; the
    radius is half its side and the decorations sit at radius + 8 s. */
struct KnobGeometry
{
    juce::Point<float> centre;
    float radius = 0.0f;
    float decorationRadius = 0.0f;
};
KnobGeometry knobGeometry(juce::Rectangle<int> boundsInEditor, float s);

/** The angle of a value on a knob's rotary range, linear in the value
    whatever the knob's skew; the start angle when the range is empty. */
float valueAngle(double value, double minimum, double maximum, float startAngle, float endAngle);

/** A colour as drawn for a control that counts as visually disabled: mixed
    90 % towards mid grey, then red, green and blue scaled by 5/6 (truncated);
    alpha unchanged. */
juce::Colour dimmed(juce::Colour colour);

/** The colour of the clipper's knobs for its gain reduction (a linear
    fraction of the level taken off): the ramp colour of 36 d - 36 with d the
    reduction in units of 6 dB, clamped to 0..1; 0 dB reduction below 1e-6. */
juce::Colour clipReductionColour(float gainReduction);

/** The level ring colour of a shelf knob: the ramp colour of its gain over
    6 dB (36 |gain| / 6 - 36, clamped). */
juce::Colour shelfGainColour(float gainDb);

/** The segmented peak meter in its area: four columns (input L, input R,
    output L, output R) of segments 1.5 s high at a pitch of 2.5 s, stacked
    from the area's bottom. */
struct PeakMeterGeometry
{
    int segments = 0;             // per column; 0 when the area is under a pixel high
    float segmentHeight = 0.0f;
    float pitch = 0.0f;
    float columnWidth = 0.0f;
    std::array<float, 4> columnX {};
    float bottom = 0.0f;

    juce::Rectangle<float> segment(size_t column, int index) const
    {
        return { columnX[column], bottom - static_cast<float>(index + 1) * pitch, columnWidth, segmentHeight };
    }
};
PeakMeterGeometry peakMeterGeometry(juce::Rectangle<int> area, float s);

/** The part of the peak meter area that the segments fill: the area with its
    top lowered below the ends of the needle meters' scales (the arcs, ticks
    and numbers at -36 and 0 dB) wherever those reach over the area, so the
    columns never cover the scales. meterBounds are the needle meters'
    bounds in the same coordinates; gap is the space kept under the scales. */
juce::Rectangle<int> peakColumnsArea(juce::Rectangle<int> area, juce::Rectangle<int> meterBounds, int gap);

/** How many of a column's segments a held peak (linear) lights: the share of
    the -36..0 dB span above -36 dB, truncated; none for silence or a value
    that is not a number. */
int litSegments(int segments, float hold);

/** Segment i's colour: the ramp from -36 dB at the bottom to 0 dB at the
    top, at alpha 230 when lit and 31 when dark. */
juce::Colour segmentColour(int index, int segments, bool lit);

/** The size of the background image in device pixels for an editor of this
    size on a display of this scale (at least 1 x 1). */
juce::Point<int> backgroundDeviceSize(int width, int height, float displayScale);

/** An alpha fraction as an 8-bit alpha (0 at or below 0, 255 at 1 or more). */
juce::uint8 alphaByte(float fraction);
} // namespace editorpaint
