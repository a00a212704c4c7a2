// SlideToggle: the knob's glide, click mapping and callback precedence, labels,
// and a rendered image.

#include "EventSupport.h"
#include "SnapshotSupport.h"
#include "editor/components/CustomLookAndFeel.h"
#include "editor/components/SlideToggle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
// Drives the glide by hand, one timer tick per step, until the toggle stops animating. The cap of
// 1000 makes a glide that never lands show up as a wrong count instead of a hung test.
int stepsUntilStopped(SlideToggle& t)
{
    int steps = 0;
    while (t.isAnimating() && steps < 1000)
    {
        t.timerCallback();
        ++steps;
    }
    return steps;
}
} // namespace

TEST(SlideToggle, GlideEndsAfterTheClosedFormNumberOfSteps)
{
    // Distance d shrinks to d x 0.72^n; the first n with d x 0.72^n <= 0.005
    // is followed by one landing step.
    for (const int target : { 1, 2 })
    {
        SlideToggle t;
        t.setLabels("Std", "Hyb", "Pro");
        t.setSelectedIndex(target, true);
        ASSERT_TRUE(t.isAnimating());
        EXPECT_EQ(t.getKnobPosition(), 0.0f);
        // The first target gives ceil(ln 0.005 / ln 0.72) = ceil(16.13) = 17, plus the landing
        // step, so 18 steps. The second starts with a distance of 2 and gives ceil(18.24) + 1 =
        // 20.
        const int expected = (int) std::ceil(std::log(0.005 / target) / std::log(0.72)) + 1;
        EXPECT_EQ(stepsUntilStopped(t), expected) << target;
        EXPECT_EQ(t.getKnobPosition(), (float) target);
    }
    // One step from 0 towards 1 leaves 0.72 of the distance, so the knob is at 0.28. From 0.996
    // the remaining 0.004 is within 0.005, so the step lands exactly on 1 and reports arrival.
    EXPECT_EQ(slideToggleStep(0.0f, 1.0f).position, 0.28f);
    EXPECT_FALSE(slideToggleStep(0.0f, 1.0f).arrived);
    EXPECT_TRUE(slideToggleStep(0.996f, 1.0f).arrived);
    EXPECT_EQ(slideToggleStep(0.996f, 1.0f).position, 1.0f);
}

TEST(SlideToggle, SelectionWithoutAnimationJumpsAndTheSameIndexDoesNothing)
{
    SlideToggle t;
    t.setSelectedIndex(1, false);
    EXPECT_FALSE(t.isAnimating());
    EXPECT_EQ(t.getKnobPosition(), 1.0f);
    t.setSelectedIndex(0, true);
    t.timerCallback();
    const float midway = t.getKnobPosition();
    t.setSelectedIndex(0, true); // same index: the glide goes on from where it is
    EXPECT_EQ(t.getKnobPosition(), midway);
    EXPECT_TRUE(t.isAnimating());
    // Out-of-range indexes clamp to the ends of the default two positions: -3 becomes 0 and 7
    // becomes 1.
    t.setSelectedIndex(-3, false);
    EXPECT_EQ(t.getSelectedIndex(), 0);
    t.setSelectedIndex(7, false);
    EXPECT_EQ(t.getSelectedIndex(), 1);
}

TEST(SlideToggle, Labels)
{
    SlideToggle t;
    // There are two positions by default. An empty third label falls back to two, and the
    // two-label overload clears an earlier third label.
    EXPECT_EQ(t.getNumPositions(), 2);
    t.setLabels("Std", "Hyb", "Pro");
    EXPECT_EQ(t.getNumPositions(), 3);
    t.setLabels("A", "B", "");
    EXPECT_EQ(t.getNumPositions(), 2);
    t.setLabels("Std", "Hyb", "Pro");
    t.setLabels("Pre", "Post");
    EXPECT_EQ(t.getNumPositions(), 2);
    EXPECT_TRUE(t.getLabel(2).isEmpty());
}

TEST(SlideToggle, ClickMapping)
{
    // Each position owns an equal share of the width. At width 90 with two positions the split is
    // at 45, so 44.9 maps to 0 and 45 to 1. With three positions the splits are at 30 and 60. An x
    // past the width clamps to the last position, a negative x clamps to 0, and a zero width
    // yields 0.
    struct Case
    {
        float x, width;
        int positions, expected;
    } cases[] = { { 0.0f, 90.0f, 2, 0 },  { 44.9f, 90.0f, 2, 0 }, { 45.0f, 90.0f, 2, 1 }, { 89.9f, 90.0f, 2, 1 },
                  { 29.99f, 90.0f, 3, 0 }, { 30.0f, 90.0f, 3, 1 }, { 60.5f, 90.0f, 3, 2 }, { 95.0f, 90.0f, 3, 2 },
                  { -4.0f, 90.0f, 3, 0 },  { 10.0f, 0.0f, 2, 0 } };
    for (const auto& c : cases)
        EXPECT_EQ(slideTogglePositionAt(c.x, c.width, c.positions), c.expected) << c.x << " of " << c.width;
}

TEST(SlideToggle, CallbackPrecedence)
{
    std::string calls;
    // Each toggle is 90 px wide with the default two positions, so x = 60 falls in segment 1. Each
    // callback appends its own tag to calls, which records which one fired and with what
    // arguments.
    auto make = [&](bool withModifiers, bool withSegment, bool withClick) {
        auto t = std::make_unique<SlideToggle>();
        t->setBounds(0, 0, 90, 20);
        if (withModifiers)
            t->onSegmentClickWithModifiers = [&](int p, bool f) { calls += "m" + std::to_string(p) + (f ? "t" : "f"); };
        if (withSegment)
            t->onSegmentClick = [&](int p) { calls += "s" + std::to_string(p); };
        if (withClick)
            t->onClick = [&] { calls += "c"; };
        return t;
    };
    struct Case
    {
        bool m, s, c;
        const char* expected;
    } cases[] = { { true, true, true, "m1f" }, { false, true, true, "s1" }, { false, false, true, "c" }, { false, false, false, "" } };
    for (const auto& c : cases)
    {
        calls.clear();
        auto t = make(c.m, c.s, c.c);
        t->mouseDown(editortest::mouseDownAt(*t, 60.0f, 5.0f));
        EXPECT_EQ(calls, c.expected);
    }

    auto t = make(true, false, false);
    calls.clear();
    // A right click reports the flag as true. Ctrl with the left button at x = 10 reports segment
    // 0, also with true.
    t->mouseDown(editortest::mouseDownAt(*t, 60.0f, 5.0f, juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier)));
    EXPECT_EQ(calls, "m1t");
    calls.clear();
    t->mouseDown(editortest::mouseDownAt(*t, 10.0f, 5.0f,
                                         juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier)));
    EXPECT_EQ(calls, "m0t");

    calls.clear();
    // A click on a disabled position, or on a disabled component, reaches no callback at all.
    t->positionEnabled[1] = false;
    t->mouseDown(editortest::mouseDownAt(*t, 60.0f, 5.0f));
    EXPECT_EQ(calls, "");
    t->positionEnabled[1] = true;
    t->setEnabled(false);
    t->mouseDown(editortest::mouseDownAt(*t, 60.0f, 5.0f));
    EXPECT_EQ(calls, "");
}

TEST(SlideToggle, Snapshot)
{
    CustomLookAndFeel lnf;
    // Three toggles are placed side by side. The setSize call further down triggers resized, which
    // places them.
    struct Row : juce::Component
    {
        SlideToggle ab, model, placement;
        void resized() override
        {
            ab.setBounds(6, 6, 70, 22);
            model.setBounds(86, 6, 150, 22);
            placement.setBounds(246, 6, 90, 22);
        }
    } row;
    for (auto* t : { &row.ab, &row.model, &row.placement })
    {
        t->typeface = lnf.getLatinTypeface();
        row.addAndMakeVisible(*t);
    }
    row.ab.setSelectedIndex(1, false);
    row.model.setLabels("Std", "Hyb", "Pro");
    row.model.setSelectedIndex(2, false);
    // The image covers a selected two-way toggle, a three-way toggle with one disabled position,
    // and a fully disabled toggle.
    row.model.positionEnabled[1] = false;
    row.placement.setLabels("Pre", "Post");
    row.placement.setEnabled(false);
    row.setSize(342, 34);
    editortest::expectSnapshotsMatch(row, "SlideToggle");
}
