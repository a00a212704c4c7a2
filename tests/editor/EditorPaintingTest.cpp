#include "EditorTestAccess.h"

#include "editor/EditorPainting.h"
#include "editor/components/LevelColours.h"
#include "editor/components/RmsMeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>

namespace
{
struct PaintFixture : ::testing::Test
{
    std::unique_ptr<QuillmereProcessor> processor = [] {
        auto p = std::make_unique<QuillmereProcessor>();
        p->useOpenGL.exchange(false);
        return p;
    }();

    std::unique_ptr<QuillmereEditor> openEditor()
    {
        auto editor = std::make_unique<QuillmereEditor>(*processor);
        editor->stopTimer();
        return editor;
    }

    static juce::Image paintAll(QuillmereEditor& editor)
    {
        juce::Image image(juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
        juce::Graphics g(image);
        editor.paintEntireComponent(g, true);
        return image;
    }
};

// Bounds and visibility of every component below the editor, by address.
std::map<const juce::Component*, std::pair<juce::Rectangle<int>, bool>> componentStates(const juce::Component& root)
{
    std::map<const juce::Component*, std::pair<juce::Rectangle<int>, bool>> states;
    std::function<void(const juce::Component&)> walk = [&](const juce::Component& c) {
        for (auto* child : c.getChildren())
        {
            states[child] = { child->getBounds(), child->isVisible() };
            walk(*child);
        }
    };
    walk(root);
    return states;
}
} // namespace

TEST(EditorPaintingMath, PeakMeterSegmentsFollowTheAreaHeight)
{
    struct Case
    {
        int height;
        float s;
        int segments;
    } cases[] = {
        { 10, 1.0f, 4 },     // 10 / 2.5
        { 0, 1.0f, 0 },      // under a pixel: nothing drawn
        { 2, 1.0f, 1 },      // at least one
        { 178, 1.0f, 71 },   // the design height of the area
        { 267, 1.5f, 71 },   // the same at 150 %
        { 12, 1.0f, 4 },     // truncated
    };
    for (const auto& c : cases)
        EXPECT_EQ(editorpaint::peakMeterGeometry({ 469, 76, 135, c.height }, c.s).segments, c.segments)
            << c.height << " px at s " << c.s;
}

TEST(EditorPaintingMath, PeakMeterColumnsSitSymmetricallyInsideTheArea)
{
    const juce::Rectangle<int> area(469, 76, 135, 178);
    const auto m = editorpaint::peakMeterGeometry(area, 1.0f);
    EXPECT_FLOAT_EQ(m.columnWidth, 22.5f); // 0.18 x 135 = 24.3 is wider
    const float centre = 469.0f + 67.5f;
    for (size_t i = 0; i < 2; ++i)
        EXPECT_NEAR(centre - m.columnX[i], m.columnX[3 - i] + m.columnWidth - centre, 1e-4) << i;
    EXPECT_GE(m.columnX[0], static_cast<float>(area.getX()));
    EXPECT_LE(m.columnX[3] + m.columnWidth, static_cast<float>(area.getRight()));
    // The bottom segment ends on the area's bottom edge less the gap between
    // segments; the top one stays inside the area.
    EXPECT_FLOAT_EQ(m.segment(0, 0).getBottom(), 254.0f - 1.0f);
    EXPECT_GE(m.segment(0, m.segments - 1).getY(), 76.0f);
    // A narrow area narrows the columns to 18 % of its width.
    EXPECT_FLOAT_EQ(editorpaint::peakMeterGeometry({ 0, 0, 50, 100 }, 1.0f).columnWidth, 9.0f);
}

TEST(EditorPaintingMath, PeakColumnsStartBelowTheNeedleMetersScales)
{
    // The design layout: the scales' ends reach into the area's upper part.
    const juce::Rectangle<int> area(469, 76, 135, 178), meter(159, 50, 755, 204);
    const auto columns = editorpaint::peakColumnsArea(area, meter, 6);
    EXPECT_EQ(columns.getBottom(), area.getBottom());
    EXPECT_EQ(columns.getX(), area.getX());
    EXPECT_EQ(columns.getWidth(), area.getWidth());
    // The arc of the "IN" meter ends at 0 dB, R sin 0.5 right of its pivot;
    // its inner corner sits (R - 1.25 u) cos 0.5 above the pivot.
    const auto l = rmsMeterLayout(755.0f, 204.0f);
    const float arcEndY = 50.0f + l.inPivot.y - (l.radius - 1.25f * l.unit) * std::cos(0.5f);
    EXPECT_GE(static_cast<float>(columns.getY()), arcEndY + 6.0f);
    EXPECT_LT(static_cast<float>(columns.getY()), arcEndY + 8.0f);
    EXPECT_GT(editorpaint::peakMeterGeometry(columns, 1.0f).segments, 40) << "most of the area stays in use";
    // Meters far to the side leave the area alone; an empty meter too.
    EXPECT_EQ(editorpaint::peakColumnsArea(area, meter.withX(2000), 6), area);
    EXPECT_EQ(editorpaint::peakColumnsArea(area, {}, 6), area);
}

TEST(EditorPaintingMath, HeldPeaksLightTheirShareOfTheSegments)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float hold;
        int lit;
    } cases[] = {
        { 0.0f, 0 }, { -1.0f, 0 }, { nan, 0 }, { inf, 0 }, { 1.0e-4f, 0 },
        { 1.0f, 40 }, { 2.0f, 40 }, { std::pow(10.0f, -18.0f / 20.0f), 20 }, { std::pow(10.0f, -9.0f / 20.0f), 30 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(editorpaint::litSegments(40, c.hold), c.lit) << c.hold;
}

TEST(EditorPaintingMath, SegmentColoursRunTheRampFromBottomToTop)
{
    EXPECT_EQ(editorpaint::segmentColour(0, 40, true), levelColourForDb(-36.0f).withAlpha(static_cast<juce::uint8>(230)));
    EXPECT_EQ(editorpaint::segmentColour(39, 40, true), levelColourForDb(0.0f).withAlpha(static_cast<juce::uint8>(230)));
    EXPECT_EQ(editorpaint::segmentColour(39, 40, false).getAlpha(), 31);
    // One segment alone takes the bottom colour.
    EXPECT_EQ(editorpaint::segmentColour(0, 1, true).getARGB(), 0xe64fc3f7u);
}

TEST(EditorPaintingMath, KnobGeometryIsTheCentredSquareInsideTheMargin)
{
    const auto k = editorpaint::knobGeometry({ 100, 200, 100, 80 }, 1.0f);
    EXPECT_FLOAT_EQ(k.radius, 30.0f);
    EXPECT_FLOAT_EQ(k.decorationRadius, 38.0f);
    EXPECT_EQ(k.centre, juce::Point<float>(150.0f, 240.0f));
    const auto scaled = editorpaint::knobGeometry({ 0, 0, 150, 120 }, 1.5f);
    EXPECT_FLOAT_EQ(scaled.radius, 45.0f);
    EXPECT_FLOAT_EQ(scaled.decorationRadius, 57.0f);
    const auto tiny = editorpaint::knobGeometry({ 10, 10, 12, 30 }, 1.0f);
    EXPECT_FLOAT_EQ(tiny.radius, 0.0f);
    EXPECT_FLOAT_EQ(tiny.decorationRadius, 8.0f);
}

TEST(EditorPaintingMath, ColoursForArcsAndRings)
{
    // Dimming: 90 % towards mid grey, then five sixths, alpha kept.
    EXPECT_EQ(editorpaint::dimmed(juce::Colour(0xff808080)).getARGB(), 0xff6a6a6au);
    EXPECT_EQ(editorpaint::dimmed(juce::Colour(0x40808080)).getAlpha(), 0x40);
    // The clipper's colour: no reduction is the ramp's start, 6 dB or more its end.
    EXPECT_EQ(editorpaint::clipReductionColour(0.0f), levelColourForDb(-36.0f));
    EXPECT_EQ(editorpaint::clipReductionColour(0.6f), levelColourForDb(0.0f));
    EXPECT_EQ(editorpaint::clipReductionColour(1.0f - std::pow(10.0f, -0.15f)), levelColourForDb(-18.0f));
    EXPECT_EQ(editorpaint::clipReductionColour(std::numeric_limits<float>::quiet_NaN()), levelColourForDb(-36.0f));
    // Shelves: the gain's size over 6 dB, either sign.
    EXPECT_EQ(editorpaint::shelfGainColour(-3.0f), levelColourForDb(-18.0f));
    EXPECT_EQ(editorpaint::shelfGainColour(3.0f), levelColourForDb(-18.0f));
    EXPECT_EQ(editorpaint::shelfGainColour(12.0f), levelColourForDb(0.0f));
    // A value's angle is linear in the value.
    EXPECT_FLOAT_EQ(editorpaint::valueAngle(5.0, 0.0, 10.0, -2.0f, 2.0f), 0.0f);
    EXPECT_FLOAT_EQ(editorpaint::valueAngle(5.0, 5.0, 5.0, -2.0f, 2.0f), -2.0f);
    EXPECT_EQ(editorpaint::alphaByte(0.5f), 128);
    EXPECT_EQ(editorpaint::alphaByte(-0.1f), 0);
    EXPECT_EQ(editorpaint::alphaByte(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(editorpaint::alphaByte(1.2f), 255);
    EXPECT_EQ(editorpaint::backgroundDeviceSize(1078, 590, 1.5f), juce::Point<int>(1617, 885));
    EXPECT_EQ(editorpaint::backgroundDeviceSize(0, 0, 2.0f), juce::Point<int>(1, 1));
}

TEST_F(PaintFixture, BackgroundIsRenderedOncePerSizeAndReusedByRepaints)
{
    processor->editorScale.exchange(75); // the smallest window keeps the renders quick
    auto editor = openEditor();
    QuillmereEditorTestAccess access { *editor };
    // The editor's own paint into a small image: the background is built
    // for the whole window whatever part of it a repaint covers.
    const auto paintOwn = [&editor] {
        juce::Image corner(juce::Image::ARGB, 16, 16, true);
        juce::Graphics g(corner);
        editor->paint(g);
    };
    EXPECT_EQ(access.backgroundBuilds(), 0);
    paintAll(*editor);
    EXPECT_EQ(access.backgroundBuilds(), 1);
    for (int i = 0; i < 3; ++i)
        paintOwn();
    editor->timerCallback();
    paintAll(*editor);
    EXPECT_EQ(access.backgroundBuilds(), 1) << "repaints reuse the image";

    const int width = editor->getWidth() + 1;
    editor->setSize(width, editor->getHeight());
    paintOwn();
    paintOwn();
    EXPECT_EQ(access.backgroundBuilds(), 2) << "one rebuild for the resize";
    EXPECT_EQ(access.backgroundSize().x % width, 0) << "device pixels of the new size";

    EXPECT_EQ(access.backgroundRenders(), 2);

    // Opening the second row changes the height on each animation tick: the
    // image is cut anew for each height painted from the same render, and
    // nothing is rebuilt once the row stands still.
    editor->setRow2Expanded(true);
    int ticks = 0;
    while (access.row2Animating() && ticks++ < 50)
    {
        editor->timerCallback();
        paintOwn();
    }
    const int afterAnimation = access.backgroundBuilds();
    EXPECT_GT(afterAnimation, 2);
    EXPECT_LE(afterAnimation, 2 + ticks);
    EXPECT_EQ(access.backgroundRenders(), 2) << "the glows are not drawn again for a new height";
    paintOwn();
    editor->timerCallback();
    paintOwn();
    EXPECT_EQ(access.backgroundBuilds(), afterAnimation);
    EXPECT_EQ(access.backgroundSize().y, access.backgroundSize().x * editor->getHeight() / editor->getWidth());
}

TEST_F(PaintFixture, PaintingLeavesEveryComponentWhereAndAsItWas)
{
    processor->row2Expanded.exchange(true);
    auto editor = openEditor();
    QuillmereEditorTestAccess access { *editor };
    editor->timerCallback();
    // Both reveal overlays half faded in, the help box up, a panel open.
    access.showRevealOverlays(0.5f);
    access.showHelpBox("Tube Drive\nWarmth of the tube stage.", 0.7f);
    for (auto* meter : { &processor->inputPeak, &processor->outputPeak })
    {
        (*meter)[0].store(0.5f);
        (*meter)[1].store(0.25f);
    }
    editor->timerCallback();
    access.showRevealOverlays(0.5f);
    access.showHelpBox("Tube Drive\nWarmth of the tube stage.", 0.7f);

    const auto before = componentStates(*editor);
    paintAll(*editor);
    juce::Image part(juce::Image::ARGB, 200, 200, true);
    {
        juce::Graphics g(part);
        g.setOrigin(-400, -40);
        editor->paintEntireComponent(g, true);
    }
    EXPECT_EQ(componentStates(*editor), before);
}

TEST_F(PaintFixture, KnobArcsShowTheValueAndTheLitRange)
{
    processor->editorScale.exchange(100);
    auto editor = openEditor();
    QuillmereEditorTestAccess access { *editor };
    editor->timerCallback();
    auto& knob = access.knob("Transformer Tolerance");
    ASSERT_FALSE(isVisuallyDisabled(knob));
    const auto rotary = knob.getRotaryParameters();
    const auto k = editorpaint::knobGeometry(knob.getBounds(), 1.0f);
    const auto pointAt = [&](float angle) {
        return k.centre.getPointOnCircumference(k.decorationRadius, angle).roundToInt();
    };
    const float quarter = rotary.startAngleRadians + 0.25f * (rotary.endAngleRadians - rotary.startAngleRadians);

    // At the minimum only the cyan tick at the start: the rest is the track.
    knob.setValue(knob.getMinimum(), juce::sendNotificationSync);
    auto image = paintAll(*editor);
    const auto tick = image.getPixelAt(pointAt(rotary.startAngleRadians).x, pointAt(rotary.startAngleRadians).y);
    EXPECT_GT(tick.getGreen(), 180) << tick.toString();
    EXPECT_GT(tick.getBlue(), 180) << tick.toString();
    EXPECT_LT(tick.getRed(), 140) << tick.toString();
    const auto dark = image.getPixelAt(pointAt(quarter).x, pointAt(quarter).y);
    EXPECT_LT(dark.getBrightness(), 0.2f) << dark.toString();

    // At half the range the first quarter is lit in the ramp's colours.
    knob.setValue(knob.getMinimum() + 0.5 * (knob.getMaximum() - knob.getMinimum()), juce::sendNotificationSync);
    image = paintAll(*editor);
    const auto lit = image.getPixelAt(pointAt(quarter).x, pointAt(quarter).y);
    EXPECT_GT(lit.getBrightness(), 0.6f) << lit.toString();
}

TEST_F(PaintFixture, IconButtonsCarryTheirGlyphs)
{
    processor->editorScale.exchange(100);
    auto editor = openEditor();
    QuillmereEditorTestAccess access { *editor };
    const auto image = paintAll(*editor);
    for (auto* button : access.iconButtons())
    {
        const auto square = button->getBounds().withSizeKeepingCentre(14, 14);
        int bright = 0;
        for (int y = square.getY(); y < square.getBottom(); ++y)
            for (int x = square.getX(); x < square.getRight(); ++x)
                bright += image.getPixelAt(x, y).getBrightness() > 0.6f ? 1 : 0;
        EXPECT_GT(bright, 10) << button->getName() << " at " << button->getBounds().toString();
    }
}

namespace
{
// Only what paintOverChildren draws, on a transparent image.
juce::Image decorations(QuillmereEditor& editor)
{
    juce::Image image(juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    juce::Graphics g(image);
    editor.paintOverChildren(g);
    return image;
}

void setParameter(QuillmereProcessor& processor, const char* id, float plain)
{
    auto* p = processor.getValueTreeState().getParameter(id);
    ASSERT_NE(p, nullptr) << id;
    p->setValueNotifyingHost(p->convertTo0to1(plain));
}
} // namespace

TEST_F(PaintFixture, ArcsOfABypassedSectionAreGreyAndWithoutGlow)
{
    processor->editorScale.exchange(100);
    auto editor = openEditor();
    QuillmereEditorTestAccess access { *editor };
    auto& knob = access.knob("Tube Drive");
    knob.setValue(knob.getMaximum(), juce::sendNotificationSync);
    const auto rotary = knob.getRotaryParameters();
    const auto k = editorpaint::knobGeometry(knob.getBounds(), 1.0f);
    const float angle = rotary.startAngleRadians + 0.8f * (rotary.endAngleRadians - rotary.startAngleRadians);
    const auto onArc = k.centre.getPointOnCircumference(k.decorationRadius, angle).roundToInt();
    const auto inGlow = k.centre.getPointOnCircumference(k.decorationRadius + 4.0f, angle).roundToInt();

    struct Case
    {
        float bypass;
        bool editWhileBypassed;
    } cases[] = { { 0.0f, false }, { 1.0f, false }, { 1.0f, true } };
    for (const auto& c : cases)
    {
        processor->editWhileBypassed.exchange(c.editWhileBypassed);
        setParameter(*processor, "tubeBypass", c.bypass);
        editor->timerCallback();
        ASSERT_EQ(isVisuallyDisabled(knob), c.bypass > 0.5f) << c.bypass << " " << c.editWhileBypassed;
        const auto image = decorations(*editor);
        const auto arc = image.getPixelAt(onArc.x, onArc.y);
        const auto glow = image.getPixelAt(inGlow.x, inGlow.y);
        if (c.bypass > 0.5f)
        {
            EXPECT_LT(arc.getSaturation(), 0.15f) << arc.toString() << " edit while bypassed " << c.editWhileBypassed;
            EXPECT_EQ(glow.getAlpha(), 0) << glow.toString();
        }
        else
        {
            EXPECT_GT(arc.getSaturation(), 0.4f) << arc.toString();
            EXPECT_GT(glow.getAlpha(), 0) << glow.toString();
        }
    }
}

TEST_F(PaintFixture, AnOpenPanelIsKeptFreeOfArcsAndRings)
{
    processor->editorScale.exchange(100);
    auto editor = openEditor();
    QuillmereEditorTestAccess access { *editor };
    auto& knob = access.knob("Transformer Tolerance");
    knob.setValue(knob.getMaximum(), juce::sendNotificationSync);
    auto& panel = access.optionsPanel();
    panel.setScale(1.0f);
    for (int i = 0; i < 8; ++i)
    {
        OptionsPanelItem item;
        item.label = "Row " + juce::String(i);
        panel.addItem(item);
    }
    panel.showAt(knob.getRight() + 20, knob.getY() - 20, editor->getHeight()); // anchored at its right edge
    ASSERT_TRUE(panel.isVisible());
    ASSERT_TRUE(panel.getBounds().contains(knob.getBounds().getCentre()));

    const auto image = decorations(*editor);
    int covered = 0;
    for (int y = panel.getY(); y < panel.getBottom(); ++y)
        for (int x = panel.getX(); x < panel.getRight(); ++x)
            covered += image.getPixelAt(x, y).getAlpha() != 0 ? 1 : 0;
    EXPECT_EQ(covered, 0) << "decorated pixels inside the panel at " << panel.getBounds().toString();

    // The same knob decorated once the panel is gone.
    panel.hide();
    const auto after = decorations(*editor);
    const auto k = editorpaint::knobGeometry(knob.getBounds(), 1.0f);
    const auto top = k.centre.getPointOnCircumference(k.decorationRadius, 0.0f).roundToInt();
    EXPECT_GT(after.getPixelAt(top.x, top.y).getAlpha(), 200);
}

TEST_F(PaintFixture, TheHelpBoxFadesAsAWhole)
{
    processor->editorScale.exchange(100);
    auto editor = openEditor();
    QuillmereEditorTestAccess access { *editor };
    // A place where nothing else is decorated: over the input meter.
    auto& label = access.helpLabel();
    const auto sample = [&](float alpha) {
        access.showHelpBox("Input Trim\nLevel into the chain.", alpha);
        label.setBounds(160, 60, 300, 150);
        const auto image = decorations(*editor);
        const juce::Rectangle<int> box = label.getBounds().reduced(18);
        return std::array<int, 4> {
            image.getPixelAt(box.getRight() - 20, box.getBottom() - 5).getAlpha(), // fill
            image.getPixelAt(box.getRight() - 40, box.getY()).getAlpha(),         // outline over the fill
            image.getPixelAt(box.getCentreX(), box.getBottom() + 6).getAlpha(),   // shadow below
            image.getPixelAt(box.getX() - 1, box.getCentreY()).getAlpha() };     // shadow beside
    };
    const auto full = sample(1.0f), half = sample(0.5f), none = sample(0.0f);
    for (size_t i = 0; i < full.size(); ++i)
    {
        EXPECT_GT(full[i], 0) << i;
        EXPECT_GT(half[i], 0) << i;
        EXPECT_LT(half[i], full[i]) << i;
        EXPECT_EQ(none[i], 0) << i;
    }
    // The shadow alone scales with the alpha.
    for (size_t i : { 2u, 3u })
        EXPECT_NEAR(half[i], full[i] / 2.0, 1.5) << i;
    // The fill, at 0.85 of the alpha, lies over the shadow, which covers the
    // box too: the shadow's own alpha there follows from the full picture.
    const double fill = 0.85, underFull = 1.0 - (1.0 - full[0] / 255.0) / (1.0 - fill);
    const double halfExpected = 255.0 * (1.0 - (1.0 - 0.5 * underFull) * (1.0 - 0.5 * fill));
    EXPECT_GT(underFull, 0.0);
    EXPECT_NEAR(half[0], halfExpected, 3.0);
}
