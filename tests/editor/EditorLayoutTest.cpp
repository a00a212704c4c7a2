/*
 * Checks the editor's layout function by building every rectangle a second way and comparing the
 * two, then pins exact bounds at the design size, checks both ends of the scale range, and
 * round-trips the window sizing helpers. Reference lays out the top bar, the meter row, the
 * seven-column section row, the reveal overlays, the optional second row and the bottom bar in
 * plain integer arithmetic from a scale s = width / 1078. named flattens a computed Layout into
 * the same string keys, so the two maps can be compared key by key. Rectangles are compared in
 * their text form, so a mismatch prints readable coordinates.
 */
#include "editor/EditorLayout.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <map>
#include <string>

namespace
{
using editorlayout::Rect;

// A second, plain implementation of the layout: every rectangle written out
// as coordinates, each design length rounded with the C library's
// round-to-nearest-even. It shares nothing with the editor's code but the
// single-precision scale.
struct Reference
{
    // Pixels per design unit: 1.0 at width 1078 and 1.5 at 1617. W and H are the window size.
    float s;
    int W, H;

    // Converts a design length to pixels by scaling in float and rounding half to even. At s =
    // 1.5, R(82) = 123, and R(3) = 4.5 rounds down to 4.
    int R(int length) const
    {
        const float scaled = static_cast<float>(length) * s;
        return static_cast<int>(std::nearbyint(static_cast<double>(scaled)));
    }
    // Clamps widths and heights that would shrink below zero at small sizes.
    static int nonNegative(int v) { return v < 0 ? 0 : v; }
    // Rounds a length that has already been scaled, also half to even.
    static int even(double v) { return static_cast<int>(std::nearbyint(v)); }

    // Builds every named rectangle for opening fraction p, where 0 is closed and 1 is fully open.
    // At 1078 x 590 the top-bar row is 40 - 2*6 = 28 high, and the master button sits at x = 8 + 2
    // = 10 with width 36 - 4 = 32.
    std::map<std::string, Rect> rects(float p) const
    {
        std::map<std::string, Rect> out;
        const int rowH = nonNegative(R(40) - 2 * R(6));
        int left = R(8);
        // Lays slots out left to right from the running edge. Each slot is inset by R(2) on both
        // sides, and the edge advances by the full slot width.
        const auto slotL = [&](const char* name, int width) {
            out[name] = Rect(left + R(2), R(6), nonNegative(width - 2 * R(2)), rowH);
            left += width;
        };
        slotL("master", R(36));
        slotL("polarity", R(36));
        // An R(8) gap separates each group of buttons.
        left += R(8);
        slotL("undo", R(36));
        slotL("redo", R(36));
        left += R(8);
        slotL("presets", R(200));
        left += R(8);
        slotL("save", R(36));
        slotL("load", R(36));
        left += R(8);
        slotL("ab", R(60));
        slotL("copy", R(45));
        // This is the right edge of the content area, and slots are taken from it leftwards, so
        // options ends up rightmost. At 1078 the edge starts at 1070 and options lands at x 1042.
        int right = R(8) + W - 2 * R(8);
        const auto slotR = [&](const char* name, int width) {
            right -= width;
            out[name] = Rect(right + R(2), R(6), nonNegative(width - 2 * R(2)), rowH);
        };
        slotR("options", R(30));
        slotR("help", R(30));
        slotR("oversample", R(35));
        right -= R(20);
        slotR("subLpf", R(65));
        right -= R(20);
        slotR("model", R(280));

        // The top bar is never taller than the window.
        const int top = std::min(H, R(40));
        const int y0 = top + R(10);
        // Height left for the two rows after the top bar, the bottom bar (capped the same way) and
        // an R(10) gap above and below. At design size this is 550 - 40 - 20 = 490.
        const int avail = (H - top) - std::min(H - top, R(40)) - 2 * R(10);
        const int x0 = R(8);
        // Seven equal columns, with the division truncated: (1078 - 16) / 7 = 151.
        const int cw = (W - 2 * R(8)) / 7;
        // Height of the upper band: knob, label, gaps and four button rows, which is 226 at design
        // size. So y1 = 50 + 226 + 38 = 314.
        const int hU = R(8) + R(18) + R(6) + R(82) + 4 * R(26) + 2 * R(4);
        const int y1 = y0 + hU + R(38);
        // Height of the section band, also 226 at design size, with three control rows and the
        // R(22) row button.
        const int hS = R(8) + R(18) + R(6) + R(82) + 2 * R(4) + 3 * R(26) + R(22) + R(4);
        // The gap between the rows grows from R(4) to R(10) with p. At p = 0.5 it is even(4 + 3) =
        // 7, so y2 = 314 + 226 + 7 = 547.
        const int g = even(static_cast<double>(static_cast<float>(R(4)) + p * static_cast<float>(R(10) - R(4))));
        const int y2 = y1 + hS + g;
        // The bottom padding is 16 design units scaled by p.
        const int pad = even(static_cast<double>(p * 16.0f * s));
        // Pixel budget for the second row's columns. At 1078 x 720 with p = 0.5 it is 620 - 8 -
        // 497 = 115.
        const int h2 = nonNegative(avail - std::min(avail, pad) - (hU + g + R(38) + hS));

        // Input trim goes in column 0 and output trim in column 6, each inset by 2*R(8) on both
        // sides. At design size that gives x = 24 and width 119 for the input side.
        for (int side : { 0, 6 })
        {
            const std::string k = side == 0 ? "in" : "out";
            const int x = x0 + side * cw + 2 * R(8), w = cw - 4 * R(8);
            int y = y0 + R(26);
            out[k + "Knob"] = Rect(x, y, w, R(82));
            y += R(82) + R(8);
            out[k + "Label"] = Rect(x, y, w, R(18));
            y += R(18) + R(6);
            for (int i = 0; i < 3; ++i)
            {
                out[k + "Button" + std::to_string(i)] = Rect(x + R(2), y, w - 2 * R(2), R(26));
                y += R(26) + R(4);
            }
        }

        // The meter captions' top sits R(14) above the bottom of the upper band: 50 + 226 - 14 =
        // 262.
        const int caption = y0 + hU - R(14);
        out["rmsMeter"] = Rect(x0 + cw, y0, 5 * cw, caption - R(8) - y0);
        const int xL = x0 + 2 * cw, xR = x0 + 5 * cw;
        out["inL"] = Rect(xL - R(56) / 2 - R(4) - R(52), caption - R(6), R(52), R(26));
        out["inR"] = Rect(xL - R(56) / 2 + R(56) + R(4), caption - R(6), R(52), R(26));
        out["outL"] = Rect(xR - R(56) / 2 - R(4) - R(52), caption - R(6), R(52), R(26));
        out["outR"] = Rect(xR - R(56) / 2 + R(56) + R(4), caption - R(6), R(52), R(26));
        out["rmsIn"] = Rect(xL - R(56) / 2, caption, R(56), R(14));
        out["rmsOut"] = Rect(xR - R(56) / 2, caption, R(56), R(14));
        // The peak meter takes the middle column. At design size it starts at x 469, is 135 wide,
        // and runs from y 76 down to 262 - 8.
        const Rect peak(x0 + 3 * cw + R(8), y0 + R(26), cw - 2 * R(8), caption - R(8) - (y0 + R(26)));
        out["peak"] = peak;
        const float A = static_cast<float>(peak.getWidth());
        // Half the spacing of the peak bars, capped at 22.5 units. At design size 0.18 * 135 =
        // 24.3, so the cap of 22.5 applies.
        const float b = std::min(0.18f * A, 22.5f * s);
        const float c = static_cast<float>(peak.getX()) + A / 2.0f;
        // Caption centres land on .5 and round to even. With c = 536.5, even(510.5) = 510 puts the
        // in caption at x 492, and even(562.5) = 562 puts the out caption at x 544.
        out["inCaption"] = Rect(even(c - 3.0f * s - b - s / 2.0f) - R(36) / 2, caption, R(36), R(14));
        out["outCaption"] = Rect(even(c + 3.0f * s + b + s / 2.0f) - R(36) / 2, caption, R(36), R(14));
        const int m = peak.getX() + peak.getWidth() / 2;
        out["inPeak"] = Rect(m - R(56) - R(2), y0, R(56), R(26));
        out["outPeak"] = Rect(m + R(2), y0, R(56), R(26));

        // Section cells are inset by R(8) on each side of the column, giving 135 at design size.
        const int cellW = nonNegative(cw - 2 * R(8));
        for (int col = 0; col < 7; ++col)
        {
            // The section row starts at x0 + R(8), not the 2*R(8) used by the trim columns, so
            // column 0 sits at x 16.
            const int x = col * cw + x0 + R(8);
            const std::string k = "s" + std::to_string(col);
            out[k + "Knob"] = Rect(x, y1, cellW, R(82));
            out[k + "Label"] = Rect(x, y1 + R(82) + R(8), cellW, R(18));
            int y = y1 + R(82) + R(8) + R(18) + R(6);
            for (int i = 0; i < 3; ++i)
            {
                out[k + "Control" + std::to_string(i)] = Rect(x + R(2), y, cellW - 2 * R(2), R(26));
                y += R(26) + R(4);
            }
        }

        // Builds an overlay around an anchor. A bw x bh box is centred below the anchor and kept
        // inside the window, then grown by mg on every side. For the output trim knob: x = 989 -
        // 65 = 924, top = min(470, 190) = 190, giving (906, 172, 166, 156).
        const auto reveal = [&](const Rect& anchor) {
            const int bw = R(130), bh = R(120), mg = R(18);
            const int l = std::max(0, std::min(anchor.getX() + anchor.getWidth() / 2 - bw / 2, W - bw));
            const int t = std::min(H - bh, anchor.getY() + anchor.getHeight() + R(32));
            return Rect(l - mg, t - mg, bw + 2 * mg, bh + 2 * mg);
        };
        out["dryWet"] = reveal(out["outKnob"]);
        out["ceiling"] = reveal(out["s4Knob"]);

        // The second row is placed only when p is above 0.01, so at exactly 0.01 nothing is
        // placed.
        if (p > 0.01f)
        {
            for (int col : { 0, 1, 4 })
            {
                const int x = col * cw + x0 + R(8);
                int y = y2, left2 = h2;
                const std::string k = "r" + std::to_string(col);
                // Hands out heights from the remaining budget until it runs out. In the half-open
                // case (115) the parts get 82, 8, 18 and 6; the lower knob gets the last 1 pixel
                // and its label 0.
                const auto take = [&](int want) {
                    const int got = std::min(want, left2);
                    const Rect r(x, y, cellW, got);
                    y += got;
                    left2 -= got;
                    return r;
                };
                out[k + "Upper"] = take(R(82));
                take(R(8));
                out[k + "UpperLabel"] = take(R(18));
                take(R(6));
                out[k + "Lower"] = take(R(82));
                take(R(8));
                out[k + "LowerLabel"] = take(R(18));
            }
            // Content height of an overlay: two knob-and-label stacks with R(6) between them.
            const int hO = 2 * (R(18) + R(8) + R(82)) + R(6);
            for (int col : { 2, 5 })
            {
                const int x = col * cw + x0 + R(8);
                // Each overlay spans from this cell's left edge to the next cell's right edge,
                // grown by R(18) all round. At design size the eq overlay is (300, 532, 322, 258).
                const int w = (col + 1) * cw + x0 + R(8) + cellW - x;
                out[col == 2 ? "eq" : "clipChar"] = Rect(x - R(18), y2 - R(18), w + 2 * R(18), hO + 2 * R(18));
            }
        }

        // Button centred under the section row: x = 539 - 20 = 519, y = 314 + 208 = 522.
        out["row2Button"] = Rect(W / 2 - R(40) / 2, y1 + R(8) + R(18) + R(6) + R(82) + 4 * R(4) + 3 * R(26), R(40), R(22));

        // The bottom bar is pinned to the window bottom, so only its y changes between 590 and 850
        // high.
        const int by = H - R(40) + R(6), bh = R(40) - 2 * R(6);
        out["home"] = Rect(x0 + R(2), by, R(30) - 2 * R(2), bh);
        out["credit"] = Rect(x0 + R(30), by, R(160), bh);
        // The CPU group ends R(120) short of the content's right edge. At design size groupRight
        // is 950 and groupLeft is 950 - 78 = 872, and the title fills the space from 198 to 872.
        const int groupRight = x0 + (W - 2 * R(8)) - R(120);
        const int groupLeft = groupRight - (R(38) + R(6) + R(4) + R(30));
        out["cpuCaption"] = Rect(groupLeft, by, R(30), bh);
        out["cpuBar"] = Rect(groupRight - R(6), by + R(2), R(6), bh - 2 * R(2));
        out["cpuLabel"] = Rect(groupLeft + R(30), by, groupRight - R(6) - R(4) - (groupLeft + R(30)), bh);
        out["title"] = Rect(x0 + R(30) + R(160), by, groupLeft - (x0 + R(30) + R(160)), bh);
        return out;
    }
};

// Flattens a computed Layout into Reference's keys. Trim buttons, section controls and second-row
// columns map by position. The second row is added only when the layout placed it, so the size
// check also tests that decision.
std::map<std::string, Rect> named(const editorlayout::Layout& L)
{
    std::map<std::string, Rect> out {
        { "master", L.masterBypass }, { "polarity", L.polarity }, { "undo", L.undo }, { "redo", L.redo },
        { "presets", L.presetBox }, { "save", L.savePreset }, { "load", L.loadPreset }, { "ab", L.abToggle },
        { "copy", L.copy }, { "options", L.options }, { "help", L.help }, { "oversample", L.oversample },
        { "subLpf", L.subLpf }, { "model", L.modelSelector },
        { "inKnob", L.inputTrimKnob }, { "inLabel", L.inputTrimLabel }, { "inButton0", L.compensateGain },
        { "inButton1", L.unity }, { "inButton2", L.bypassLinked }, { "outKnob", L.outputTrimKnob },
        { "outLabel", L.outputTrimLabel }, { "outButton0", L.autoLevel }, { "outButton1", L.clipOrder },
        { "outButton2", L.delta }, { "rmsMeter", L.rmsMeter }, { "inL", L.inputLevelLabels[0] },
        { "inR", L.inputLevelLabels[1] }, { "outL", L.outputLevelLabels[0] }, { "outR", L.outputLevelLabels[1] },
        { "rmsIn", L.rmsInCaption }, { "rmsOut", L.rmsOutCaption }, { "peak", L.peakMeterArea },
        { "inCaption", L.inCaption }, { "outCaption", L.outCaption }, { "inPeak", L.inputPeakLabel },
        { "outPeak", L.outputPeakLabel }, { "dryWet", L.dryWetOverlay }, { "ceiling", L.ceilingOverlay },
        { "row2Button", L.row2Button }, { "home", L.home }, { "credit", L.credit }, { "title", L.title },
        { "cpuCaption", L.cpuCaption }, { "cpuLabel", L.cpuLabel }, { "cpuBar", L.cpuBar },
    };
    for (size_t col = 0; col < 7; ++col)
    {
        const std::string k = "s" + std::to_string(col);
        out[k + "Knob"] = L.sections[col].knob;
        out[k + "Label"] = L.sections[col].label;
        out[k + "Control0"] = L.sections[col].firstControl;
        out[k + "Control1"] = L.sections[col].bypass;
        out[k + "Control2"] = L.sections[col].link;
    }
    if (L.secondRowPlaced)
    {
        for (auto [col, c] : { std::pair { 0, &L.expansionColumn }, std::pair { 1, &L.hysteresisColumn },
                               std::pair { 4, &L.clipColumn } })
        {
            const std::string k = "r" + std::to_string(col);
            out[k + "Upper"] = c->upperKnob;
            out[k + "UpperLabel"] = c->upperLabel;
            out[k + "Lower"] = c->lowerKnob;
            out[k + "LowerLabel"] = c->lowerLabel;
        }
        out["eq"] = L.eqResponseOverlay;
        out["clipChar"] = L.clipCharOverlay;
    }
    return out;
}

std::string text(const Rect& r)
{
    return r.toString().toStdString();
}

// position is the opening fraction passed to compute and to Reference::rects.
struct Size
{
    int width, height;
    float position;
};
} // namespace

TEST(EditorLayout, AgreesWithAPlainImplementationAtEveryScale)
{
    // Reference rounds with std::nearbyint, which follows the current rounding mode, and every
    // expected value assumes round-to-nearest.
    ASSERT_EQ(std::fegetround(), FE_TONEAREST);
    // Covers both ends of the scale range at closed and open heights, plus in-between widths and
    // partly open rows.
    const Size sizes[] = {
        { 1078, 590, 0.0f }, { 1078, 850, 1.0f }, { 1617, 885, 0.0f },  { 1617, 1275, 1.0f },
        { 808, 442, 0.0f },  { 808, 638, 1.0f },  { 1078, 720, 0.5f },  { 1348, 738, 0.0f },
        { 1348, 1063, 1.0f }, { 1200, 657, 0.0f }, { 1001, 548, 0.0f }, { 1617, 1080, 0.55f },
    };
    for (const auto& size : sizes)
    {
        const auto layout = editorlayout::compute(size.width, size.height, size.position);
        // The scale is computed in float as width times the float reciprocal of 1078.
        const Reference reference { static_cast<float>(size.width) * (1.0f / 1078.0f), size.width, size.height };
        const auto expected = reference.rects(size.position);
        const auto actual = named(layout);
        // With equal sizes, the at lookups below also prove the two key sets are identical.
        ASSERT_EQ(actual.size(), expected.size()) << size.width << "x" << size.height;
        for (const auto& [name, rect] : expected)
            EXPECT_EQ(text(actual.at(name)), text(rect)) << name << " at " << size.width << "x" << size.height
                                                         << " p=" << size.position;
    }
}

TEST(EditorLayout, DesignSizeGivesThePublishedBounds)
{
    struct Case
    {
        const char* name;
        Rect closed, open;
    };
    // Design width, closed (590 high, p = 0) and fully open (850 high, p = 1). Everything above
    // the bottom bar is identical, and the bottom bar moves down by 260.
    const auto closed = named(editorlayout::compute(1078, 590, 0.0f));
    const auto open = named(editorlayout::compute(1078, 850, 1.0f));
    const Case cases[] = {
        { "master", { 10, 6, 32, 28 }, { 10, 6, 32, 28 } },
        { "polarity", { 46, 6, 32, 28 }, { 46, 6, 32, 28 } },
        { "undo", { 90, 6, 32, 28 }, { 90, 6, 32, 28 } },
        { "redo", { 126, 6, 32, 28 }, { 126, 6, 32, 28 } },
        { "presets", { 170, 6, 196, 28 }, { 170, 6, 196, 28 } },
        { "save", { 378, 6, 32, 28 }, { 378, 6, 32, 28 } },
        { "load", { 414, 6, 32, 28 }, { 414, 6, 32, 28 } },
        { "ab", { 458, 6, 56, 28 }, { 458, 6, 56, 28 } },
        { "copy", { 518, 6, 41, 28 }, { 518, 6, 41, 28 } },
        { "model", { 592, 6, 276, 28 }, { 592, 6, 276, 28 } },
        { "subLpf", { 892, 6, 61, 28 }, { 892, 6, 61, 28 } },
        { "oversample", { 977, 6, 31, 28 }, { 977, 6, 31, 28 } },
        { "help", { 1012, 6, 26, 28 }, { 1012, 6, 26, 28 } },
        { "options", { 1042, 6, 26, 28 }, { 1042, 6, 26, 28 } },
        { "inKnob", { 24, 76, 119, 82 }, { 24, 76, 119, 82 } },
        { "inLabel", { 24, 166, 119, 18 }, { 24, 166, 119, 18 } },
        { "inButton0", { 26, 190, 115, 26 }, { 26, 190, 115, 26 } },
        { "inButton1", { 26, 220, 115, 26 }, { 26, 220, 115, 26 } },
        { "inButton2", { 26, 250, 115, 26 }, { 26, 250, 115, 26 } },
        { "outKnob", { 930, 76, 119, 82 }, { 930, 76, 119, 82 } },
        { "outLabel", { 930, 166, 119, 18 }, { 930, 166, 119, 18 } },
        { "outButton0", { 932, 190, 115, 26 }, { 932, 190, 115, 26 } },
        { "outButton2", { 932, 250, 115, 26 }, { 932, 250, 115, 26 } },
        { "s0Knob", { 16, 314, 135, 82 }, { 16, 314, 135, 82 } },
        { "s6Knob", { 922, 314, 135, 82 }, { 922, 314, 135, 82 } },
        { "s3Label", { 469, 404, 135, 18 }, { 469, 404, 135, 18 } },
        { "s2Control0", { 320, 428, 131, 26 }, { 320, 428, 131, 26 } },
        { "s5Control1", { 773, 458, 131, 26 }, { 773, 458, 131, 26 } },
        { "s6Control2", { 924, 488, 131, 26 }, { 924, 488, 131, 26 } },
        { "rmsMeter", { 159, 50, 755, 204 }, { 159, 50, 755, 204 } },
        { "inL", { 226, 256, 52, 26 }, { 226, 256, 52, 26 } },
        { "inR", { 342, 256, 52, 26 }, { 342, 256, 52, 26 } },
        { "outL", { 679, 256, 52, 26 }, { 679, 256, 52, 26 } },
        { "outR", { 795, 256, 52, 26 }, { 795, 256, 52, 26 } },
        { "rmsIn", { 282, 262, 56, 14 }, { 282, 262, 56, 14 } },
        { "rmsOut", { 735, 262, 56, 14 }, { 735, 262, 56, 14 } },
        { "inCaption", { 492, 262, 36, 14 }, { 492, 262, 36, 14 } },
        { "outCaption", { 544, 262, 36, 14 }, { 544, 262, 36, 14 } },
        { "inPeak", { 478, 50, 56, 26 }, { 478, 50, 56, 26 } },
        { "outPeak", { 538, 50, 56, 26 }, { 538, 50, 56, 26 } },
        { "peak", { 469, 76, 135, 178 }, { 469, 76, 135, 178 } },
        { "dryWet", { 906, 172, 166, 156 }, { 906, 172, 166, 156 } },
        { "ceiling", { 604, 410, 166, 156 }, { 604, 410, 166, 156 } },
        { "row2Button", { 519, 522, 40, 22 }, { 519, 522, 40, 22 } },
        { "home", { 10, 556, 26, 28 }, { 10, 816, 26, 28 } },
        { "credit", { 38, 556, 160, 28 }, { 38, 816, 160, 28 } },
        { "title", { 198, 556, 674, 28 }, { 198, 816, 674, 28 } },
        { "cpuCaption", { 872, 556, 30, 28 }, { 872, 816, 30, 28 } },
        { "cpuLabel", { 902, 556, 38, 28 }, { 902, 816, 38, 28 } },
        { "cpuBar", { 944, 558, 6, 24 }, { 944, 818, 6, 24 } },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(text(closed.at(c.name)), text(c.closed)) << c.name << " closed";
        EXPECT_EQ(text(open.at(c.name)), text(c.open)) << c.name << " open";
    }

    // These exist only in the open layout. r0Upper is at y2 = 550, and its lower knob is at 550 +
    // 82 + 8 + 18 + 6 = 664.
    const struct
    {
        const char* name;
        Rect bounds;
    } secondRow[] = {
        { "r0Upper", { 16, 550, 135, 82 } },    { "r1Upper", { 167, 550, 135, 82 } },
        { "r4Upper", { 620, 550, 135, 82 } },   { "r0Lower", { 16, 664, 135, 82 } },
        { "r4Lower", { 620, 664, 135, 82 } },   { "r1UpperLabel", { 167, 640, 135, 18 } },
        { "r4LowerLabel", { 620, 754, 135, 18 } }, { "eq", { 300, 532, 322, 258 } },
        { "clipChar", { 753, 532, 322, 258 } },
    };
    for (const auto& c : secondRow)
        EXPECT_EQ(text(open.at(c.name)), text(c.bounds)) << c.name;
    EXPECT_EQ(closed.count("r0Upper"), 0u) << "the closed row places nothing";
}

TEST(EditorLayout, ScaleMarginAndGridAtTheEdgesOfTheRange)
{
    const auto big = editorlayout::compute(1617, 885, 0.0f);
    // Width 1617 gives scale 1.5. The column width is (1617 - 24) / 7. The first section knob sits
    // at x 12 + 12 = 24, y 75 + 339 + 57 = 471, and is 227 - 24 = 203 wide and R(82) = 123 high.
    EXPECT_EQ(big.editorScalePercent, 150);
    EXPECT_EQ(big.overlayMargin, 21);
    EXPECT_EQ(big.columnWidth, 1593 / 7);
    EXPECT_EQ(text(big.sections[0].knob), text(Rect(24, 471, 203, 123)));

    const auto small = editorlayout::compute(808, 442, 0.0f);
    EXPECT_EQ(small.editorScalePercent, 75);
    EXPECT_EQ(small.overlayMargin, 10);

    // Halfway through the opening: the lower knobs of the second row are a
    // pixel high and their captions have nothing left.
    const auto half = editorlayout::compute(1078, 720, 0.5f);
    // These agree with Reference's y2 = 547 and h2 = 115 at this size.
    EXPECT_EQ(half.rowTop[2], 547);
    EXPECT_EQ(half.rowHeight[2], 115);
    EXPECT_EQ(half.hysteresisColumn.lowerKnob.getHeight(), 1);
    EXPECT_EQ(half.hysteresisColumn.lowerLabel.getHeight(), 0);
    // Exactly at the 0.01 threshold the row is not placed.
    EXPECT_FALSE(editorlayout::compute(1078, 593, 0.01f).secondRowPlaced);
}

TEST(EditorLayout, OpeningSizesAndScaleRoundTrips)
{
    // Window size at 100 % closed, and at 150 % with the row open.
    EXPECT_EQ(editorlayout::windowSizeFor(100, false), juce::Point<int>(1078, 590));
    EXPECT_EQ(editorlayout::windowSizeFor(150, true), juce::Point<int>(1617, 1275));
    // Stored scales out of range are clamped before they size the window.
    EXPECT_EQ(editorlayout::windowSizeFor(0, false), editorlayout::windowSizeFor(75, false));
    EXPECT_EQ(editorlayout::windowSizeFor(-5, true), editorlayout::windowSizeFor(75, true));
    EXPECT_EQ(editorlayout::windowSizeFor(100000, false), editorlayout::windowSizeFor(150, false));
    // Even the largest int is clamped to the 150 % open size.
    EXPECT_EQ(editorlayout::windowSizeFor(std::numeric_limits<int>::max(), true), juce::Point<int>(1617, 1275));

    // Each window size maps back to its own scale percent, and that percent maps back to the same
    // size.
    for (int percent : { 75, 100, 125, 150 })
        for (bool open : { false, true })
        {
            const auto size = editorlayout::windowSizeFor(percent, open);
            const auto layout = editorlayout::compute(size.x, size.y, open ? 1.0f : 0.0f);
            EXPECT_EQ(layout.editorScalePercent, percent) << size.x << "x" << size.y;
            EXPECT_EQ(editorlayout::windowSizeFor(layout.editorScalePercent, open), size);
        }

    // For the closed height, the limits are the widths and heights of the 75 % and 150 % closed
    // sizes in the size table.
    const auto closedLimits = editorlayout::sizeLimitsFor(590);
    EXPECT_EQ(closedLimits.minWidth, 808);
    EXPECT_EQ(closedLimits.maxWidth, 1617);
    EXPECT_EQ(closedLimits.minHeight, 442);
    EXPECT_EQ(closedLimits.maxHeight, 885);
    // For the open height, the limits are the open 75 % and 150 % heights.
    const auto openLimits = editorlayout::sizeLimitsFor(850);
    EXPECT_EQ(openLimits.minHeight, 638);
    EXPECT_EQ(openLimits.maxHeight, 1275);
}
