#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

// The editor's geometry as plain arithmetic: a design 1078 units wide and 590
// high (850 with the second row open), scaled by s = width / 1078. Every design
// length is rounded to whole pixels on its own (halves to even, as
// juce::roundToInt does) before rectangles are added and cut, so the layout at
// any scale is exact in pixels and differs from a plain scaling of the 100 %
// layout by a pixel here and there.
namespace editorlayout
{
inline constexpr int designWidth = 1078;
inline constexpr int designHeightClosed = 590;
inline constexpr int designHeightOpen = 850;
inline constexpr float inverseDesignWidth = 1.0f / 1078.0f;

using Rect = juce::Rectangle<int>;

// One design length in pixels at scale s.
inline int px(int designLength, float s) noexcept
{
    return juce::roundToInt(static_cast<float>(designLength) * s);
}

struct SectionColumn
{
    Rect knob, label, firstControl, bypass, link;
};

struct SecondRowColumn
{
    Rect upperKnob, upperLabel, lowerKnob, lowerLabel;
};

struct Layout
{
    float scale = 1.0f;
    int editorScalePercent = 100;
    int overlayMargin = 14;

    // Top bar, left to right.
    Rect masterBypass, polarity, undo, redo, presetBox, savePreset, loadPreset, abToggle, copy;
    Rect modelSelector, subLpf, oversample, help, options;

    // Trim blocks of the upper row.
    Rect inputTrimKnob, inputTrimLabel, compensateGain, unity, bypassLinked;
    Rect outputTrimKnob, outputTrimLabel, autoLevel, clipOrder, delta;

    // Meters.
    Rect rmsMeter;
    std::array<Rect, 2> inputLevelLabels, outputLevelLabels;
    Rect rmsInCaption, rmsOutCaption, inCaption, outCaption;
    Rect peakMeterArea, inputPeakLabel, outputPeakLabel;

    // The section row, columns 0 to 6 (tube, transformer, low shelf, high
    // shelf, clipper, HPF, LPF).
    std::array<SectionColumn, 7> sections;

    Rect dryWetOverlay, ceilingOverlay;

    // Placed only while the second row is open by more than 1 %; otherwise the
    // controls keep their last bounds (they are hidden then).
    bool secondRowPlaced = false;
    SecondRowColumn expansionColumn;  // expansion over fluctuation
    SecondRowColumn hysteresisColumn; // core hysteresis over bloom
    SecondRowColumn clipColumn;       // clip character over clip symmetry
    Rect eqResponseOverlay, clipCharOverlay;

    Rect row2Button;

    // Bottom bar.
    Rect home, credit, title, cpuCaption, cpuLabel, cpuBar;

    // The section grid: rows 0 (upper), 1 (sections), 2 (second row).
    std::array<int, 3> rowTop {}, rowHeight {};
    int gridX0 = 0, columnWidth = 0, cellInset = 0;

    Rect gridCellBounds(int row, int column) const noexcept
    {
        return { column * columnWidth + gridX0 + cellInset, rowTop[static_cast<size_t>(row)],
                 juce::jmax(0, columnWidth - 2 * cellInset), juce::jmax(0, rowHeight[static_cast<size_t>(row)]) };
    }
};

// The whole layout for a window of width x height with the second row at
// position rowPosition (0 closed, 1 open; in between while it animates). The
// reveal overlays are anchored on the knobs they belong to.
Layout compute(int width, int height, float rowPosition) noexcept;

// The window size for a stored scale in percent (clamped to 75..150 first, so
// neither a zero nor a huge value from a state or preset reaches the window)
// and the second-row state.
juce::Point<int> windowSizeFor(int editorScalePercent, bool rowOpen) noexcept;
int clampEditorScale(int editorScalePercent) noexcept;

// The size limits of the window for a design height: fixed aspect ratio,
// 808..1617 wide (808.5 rounded half to even) and 0.75 to 1.5 times the height.
struct SizeLimits
{
    double aspectRatio;
    int minWidth, minHeight, maxWidth, maxHeight;
};
SizeLimits sizeLimitsFor(int designHeight) noexcept;
} // namespace editorlayout
