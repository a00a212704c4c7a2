#include "editor/EditorLayout.h"

namespace editorlayout
{
namespace
{
// A slot cut from a row, inset at left and right.
Rect cutLeft(Rect& row, int width, int inset) noexcept
{
    return row.removeFromLeft(width).reduced(inset, 0);
}

Rect cutRight(Rect& row, int width, int inset) noexcept
{
    return row.removeFromRight(width).reduced(inset, 0);
}

// Knob, gap, label, gap and up to three controls stacked from the top of a
// block; the controls are inset a little further.
struct Stack
{
    Rect knob, label;
    std::array<Rect, 3> controls;
};

Stack stackControls(Rect block, int knobHeight, int gapKnob, int labelHeight, int gapLabel, int controlHeight,
                    int gapControl, int controlInset) noexcept
{
    Stack stack;
    stack.knob = block.removeFromTop(knobHeight);
    block.removeFromTop(gapKnob);
    stack.label = block.removeFromTop(labelHeight);
    block.removeFromTop(gapLabel);
    for (size_t i = 0; i < stack.controls.size(); ++i)
    {
        if (i > 0)
            block.removeFromTop(gapControl);
        stack.controls[i] = block.removeFromTop(controlHeight).reduced(controlInset, 0);
    }
    return stack;
}

Rect revealOverlayBounds(const Rect& anchor, int width, int height, float s) noexcept
{
    const int boxW = px(130, s), boxH = px(120, s), margin = px(18, s);
    const int left = juce::jmax(0, juce::jmin(anchor.getX() + anchor.getWidth() / 2 - boxW / 2, width - boxW));
    const int top = juce::jmin(height - boxH, anchor.getBottom() + px(32, s));
    return { left - margin, top - margin, boxW + 2 * margin, boxH + 2 * margin };
}

// Design lengths in pixels at one scale.
struct Units
{
    float s;
    int operator()(int designLength) const noexcept { return px(designLength, s); }
};

// Top bar: the switches, history, presets and compare from the left; the
// settings, help, oversampling, sub-LPF choice and model selector from the right.
void placeTopBar(Layout& L, Units R, int W)
{
    Rect row(R(8), R(6), juce::jmax(0, W - 2 * R(8)), juce::jmax(0, R(40) - 2 * R(6)));
    const int inset = R(2);
    L.masterBypass = cutLeft(row, R(36), inset);
    L.polarity = cutLeft(row, R(36), inset);
    row.removeFromLeft(R(8));
    L.undo = cutLeft(row, R(36), inset);
    L.redo = cutLeft(row, R(36), inset);
    row.removeFromLeft(R(8));
    L.presetBox = cutLeft(row, R(200), inset);
    row.removeFromLeft(R(8));
    L.savePreset = cutLeft(row, R(36), inset);
    L.loadPreset = cutLeft(row, R(36), inset);
    row.removeFromLeft(R(8));
    L.abToggle = cutLeft(row, R(60), inset);
    L.copy = cutLeft(row, R(45), inset);

    L.options = cutRight(row, R(30), inset);
    L.help = cutRight(row, R(30), inset);
    L.oversample = cutRight(row, R(35), inset);
    row.removeFromRight(R(20));
    L.subLpf = cutRight(row, R(65), inset);
    row.removeFromRight(R(20));
    L.modelSelector = cutRight(row, R(280), inset);
}

// Content area and the rows of the grid: their tops and heights, the grid's
// left edge and column width. The second row's gap and height follow its
// position p.
void placeGrid(Layout& L, Units R, int W, int H, float p)
{
    const float s = R.s;
    const int topBar = juce::jmin(H, R(40));
    const int y0 = topBar + R(10);
    const int available = (H - topBar) - juce::jmin(H - topBar, R(40)) - 2 * R(10);
    const int x0 = R(8);
    const int contentWidth = juce::jmax(0, W - 2 * R(8));
    const int cw = contentWidth / 7;

    const int hU = R(8) + R(18) + R(6) + R(82) + 4 * R(26) + 2 * R(4);
    const int y1 = y0 + hU + R(38);
    const int hS = R(8) + R(18) + R(6) + R(82) + 2 * R(4) + 3 * R(26) + R(22) + R(4);
    const int gap2 = juce::roundToInt(static_cast<float>(R(4)) + p * static_cast<float>(R(10) - R(4)));
    const int y2 = y1 + hS + gap2;
    const int h2 = juce::jmax(0, available - juce::jmin(available, juce::roundToInt(p * 16.0f * s))
                                     - (hU + gap2 + R(38) + hS));
    L.rowTop = { y0, y1, y2 };
    L.rowHeight = { hU, hS, h2 };
    L.gridX0 = x0;
    L.columnWidth = cw;
    L.cellInset = R(8);
}

// Upper row: the trim blocks in columns 0 and 6.
void placeTrimBlocks(Layout& L, Units R)
{
    const int x0 = L.gridX0, cw = L.columnWidth, y0 = L.rowTop[0], hU = L.rowHeight[0];
    const auto trimBlock = [&](int column) {
        const Rect block(x0 + column * cw + 2 * R(8), y0 + R(26), juce::jmax(0, cw - 4 * R(8)), hU);
        return stackControls(block, R(82), R(8), R(18), R(6), R(26), R(4), R(2));
    };
    const auto in = trimBlock(0);
    L.inputTrimKnob = in.knob;
    L.inputTrimLabel = in.label;
    L.compensateGain = in.controls[0];
    L.unity = in.controls[1];
    L.bypassLinked = in.controls[2];
    const auto out = trimBlock(6);
    L.outputTrimKnob = out.knob;
    L.outputTrimLabel = out.label;
    L.autoLevel = out.controls[0];
    L.clipOrder = out.controls[1];
    L.delta = out.controls[2];
}

// The line the meters' captions sit on, near the foot of the upper row.
int meterCaptionY(const Layout& L, Units R)
{
    return L.rowTop[0] + L.rowHeight[0] - R(14);
}

// Needle meters with their level readouts and captions.
void placeNeedleMeters(Layout& L, Units R)
{
    const int x0 = L.gridX0, cw = L.columnWidth, y0 = L.rowTop[0];
    const int captionY = meterCaptionY(L, R);
    L.rmsMeter = { x0 + cw, y0, 5 * cw, captionY - R(8) - y0 };
    const int xL = x0 + 2 * cw, xR = x0 + 5 * cw;
    // The level readouts flank each meter's caption on the caption line
    // (left channel before it, right after it): at the top of the meter
    // they would cover the scale's numbers.
    const int readoutY = captionY - R(6);
    const auto readouts = [&](int centre) {
        const int captionLeft = centre - R(56) / 2;
        return std::array<Rect, 2> { Rect(captionLeft - R(4) - R(52), readoutY, R(52), R(26)),
                                     Rect(captionLeft + R(56) + R(4), readoutY, R(52), R(26)) };
    };
    L.inputLevelLabels = readouts(xL);
    L.outputLevelLabels = readouts(xR);
    L.rmsInCaption = { xL - R(56) / 2, captionY, R(56), R(14) };
    L.rmsOutCaption = { xR - R(56) / 2, captionY, R(56), R(14) };
}

// Peak meter between the needles, its captions under its bars and its
// figures above it.
void placePeakMeter(Layout& L, Units R)
{
    const float s = R.s;
    const int x0 = L.gridX0, cw = L.columnWidth, y0 = L.rowTop[0];
    const int captionY = meterCaptionY(L, R);
    const int top = y0 + R(26);
    L.peakMeterArea = { x0 + 3 * cw + R(8), top, cw - 2 * R(8), captionY - R(8) - top };
    const float area = static_cast<float>(L.peakMeterArea.getWidth());
    const float bar = juce::jmin(0.18f * area, 22.5f * s);
    const float centre = static_cast<float>(L.peakMeterArea.getX()) + area / 2.0f;
    const int inCentre = juce::roundToInt(centre - 3.0f * s - bar - s / 2.0f);
    const int outCentre = juce::roundToInt(centre + 3.0f * s + bar + s / 2.0f);
    L.inCaption = { inCentre - R(36) / 2, captionY, R(36), R(14) };
    L.outCaption = { outCentre - R(36) / 2, captionY, R(36), R(14) };
    // Wide enough for "-12.0 dB" in the label font at every scale (48
    // units squeezed it at 75 %).
    const int m = L.peakMeterArea.getX() + L.peakMeterArea.getWidth() / 2;
    L.inputPeakLabel = { m - R(56) - R(2), y0, R(56), R(26) };
    L.outputPeakLabel = { m + R(2), y0, R(56), R(26) };
}

// Section row: knob, label, first control, bypass and link in each column.
void placeSections(Layout& L, Units R)
{
    for (int column = 0; column < 7; ++column)
    {
        const auto stack = stackControls(L.gridCellBounds(1, column), R(82), R(8), R(18), R(6), R(26), R(4), R(2));
        auto& section = L.sections[static_cast<size_t>(column)];
        section.knob = stack.knob;
        section.label = stack.label;
        section.firstControl = stack.controls[0];
        section.bypass = stack.controls[1];
        section.link = stack.controls[2];
    }
}

// Second row (placed once it is open by more than 1 %): two knobs over each other in
// three columns, and the two wide overlays. Its lower knobs shrink to nothing
// while the row opens.
void placeSecondRow(Layout& L, Units R)
{
    L.secondRowPlaced = true;
    const auto column = [&](int index) {
        Rect cell = L.gridCellBounds(2, index);
        SecondRowColumn c;
        c.upperKnob = cell.removeFromTop(R(82));
        cell.removeFromTop(R(8));
        c.upperLabel = cell.removeFromTop(R(18));
        cell.removeFromTop(R(6));
        c.lowerKnob = cell.removeFromTop(R(82));
        cell.removeFromTop(R(8));
        c.lowerLabel = cell.removeFromTop(R(18));
        return c;
    };
    L.expansionColumn = column(0);
    L.hysteresisColumn = column(1);
    L.clipColumn = column(4);

    const int overlayHeight = 2 * (R(18) + R(8) + R(82)) + R(6);
    const auto pair = [&](int first) {
        return L.gridCellBounds(2, first)
            .getUnion(L.gridCellBounds(2, first + 1))
            .withHeight(overlayHeight)
            .expanded(R(18));
    };
    L.eqResponseOverlay = pair(2);
    L.clipCharOverlay = pair(5);
}

// Bottom bar; the right-most 120 units stay empty.
void placeBottomBar(Layout& L, Units R, int W, int H)
{
    Rect row(L.gridX0, H - R(40) + R(6), juce::jmax(0, W - 2 * R(8)), R(40) - 2 * R(6));
    L.home = cutLeft(row, R(30), R(2));
    L.credit = row.removeFromLeft(R(160));
    row.removeFromRight(R(120));
    Rect group = row.removeFromRight(juce::jmin(row.getWidth(), R(38) + R(6) + R(4) + R(30)));
    L.cpuCaption = group.removeFromLeft(R(30));
    L.cpuBar = group.removeFromRight(R(6)).reduced(0, R(2));
    group.removeFromRight(R(4));
    L.cpuLabel = group;
    L.title = row;
}
} // namespace

Layout compute(int width, int height, float rowPosition) noexcept
{
    Layout L;
    const float s = static_cast<float>(width) * inverseDesignWidth;
    const Units R { s };
    const int W = width, H = height;
    const float p = rowPosition;

    L.scale = s;
    L.editorScalePercent = R(100);
    L.overlayMargin = R(14);

    placeTopBar(L, R, W);
    placeGrid(L, R, W, H, p);
    placeTrimBlocks(L, R);
    placeNeedleMeters(L, R);
    placePeakMeter(L, R);
    placeSections(L, R);

    // Reveal overlays under the output trim and the clip drive knobs; the
    // margin around the box is where the overlay draws its shadow.
    L.dryWetOverlay = revealOverlayBounds(L.outputTrimKnob, W, H, s);
    L.ceilingOverlay = revealOverlayBounds(L.sections[4].knob, W, H, s);

    if (p > 0.01f)
        placeSecondRow(L, R);
    L.row2Button = { W / 2 - R(40) / 2, L.rowTop[1] + R(8) + R(18) + R(6) + R(82) + 4 * R(4) + 3 * R(26), R(40),
                     R(22) };
    placeBottomBar(L, R, W, H);
    return L;
}

int clampEditorScale(int editorScalePercent) noexcept
{
    return juce::jlimit(75, 150, editorScalePercent);
}

juce::Point<int> windowSizeFor(int editorScalePercent, bool rowOpen) noexcept
{
    const float k = static_cast<float>(clampEditorScale(editorScalePercent)) * 0.01f;
    const int h = rowOpen ? designHeightOpen : designHeightClosed;
    return { juce::roundToInt(static_cast<float>(designWidth) * k), juce::roundToInt(static_cast<float>(h) * k) };
}

SizeLimits sizeLimitsFor(int designHeight) noexcept
{
    SizeLimits limits {};
    limits.aspectRatio = static_cast<double>(designWidth) / static_cast<double>(designHeight);
    limits.minWidth = juce::roundToInt(808.5);
    limits.maxWidth = juce::roundToInt(1617.0);
    limits.minHeight = juce::roundToInt(0.75 * designHeight);
    limits.maxHeight = juce::jmax(limits.minHeight, juce::roundToInt(1.5 * designHeight));
    return limits;
}
} // namespace editorlayout
