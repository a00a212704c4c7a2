// The compare switch, the copy button and the preset icons driven through
// the editor's own controls: a click on the switch, a click on the button.

#include "EditorFixtureSupport.h"
#include "EditorTestAccess.h"
#include "EventSupport.h"
#include "editor/components/ThemeColours.h"

#include <gtest/gtest.h>

namespace
{
struct CompareFixture : EditorTestFixture
{
    // A left click in the middle of the switch (any click selects the other slot).
    static void clickSwitch(SlideToggle& toggle)
    {
        const auto centre = toggle.getLocalBounds().getCentre().toFloat();
        toggle.mouseDown(editortest::mouseDownAt(toggle, centre.x, centre.y));
    }
    // The button's own click path (as the end of a mouse click reaches it).
    static void clickButton(juce::Button& button)
    {
        button.triggerClick();
        pumpMessages(20);
    }
};
} // namespace

TEST_F(CompareFixture, SwitchingSlotsRestoresEachSlotsValues)
{
    auto editor = openEditor();
    QuillmereEditorTestAccess access { *editor };
    auto& trim = access.knob("Input Trim");
    auto& toggle = access.abToggle();

    setPlain("inputTrim", -3.0f);
    setPlain("dryWet", 40.0f);
    ASSERT_EQ(toggle.getSelectedIndex(), 0);
    clickSwitch(toggle);
    EXPECT_TRUE(processor->abSlotBActive.load());
    EXPECT_EQ(toggle.getSelectedIndex(), 1);
    EXPECT_EQ(access.copyButton().getButtonText(), "B > A");
    EXPECT_FLOAT_EQ(plain("inputTrim"), -3.0f) << "a slot never used starts from the live state";

    setPlain("inputTrim", 5.0f);
    setPlain("dryWet", 80.0f);
    struct Step
    {
        bool slotB;
        float trim, mix;
    };
    for (const auto& step : { Step { false, -3.0f, 40.0f }, Step { true, 5.0f, 80.0f }, Step { false, -3.0f, 40.0f } })
    {
        clickSwitch(toggle);
        EXPECT_EQ(processor->abSlotBActive.load(), step.slotB);
        EXPECT_EQ(toggle.getSelectedIndex(), step.slotB ? 1 : 0);
        EXPECT_EQ(access.copyButton().getButtonText(), step.slotB ? "B > A" : "A > B");
        EXPECT_NEAR(plain("inputTrim"), step.trim, 1.0e-3f);
        EXPECT_NEAR(trim.getValue(), step.trim, 1.0e-3) << "the knob follows the slot";
        EXPECT_NEAR(plain("dryWet"), step.mix, 1.0e-3f);
    }
}

TEST_F(CompareFixture, CopyMakesTheSlotsEqualAndFlashesForTenTicks)
{
    auto editor = openEditor();
    QuillmereEditorTestAccess access { *editor };
    auto& toggle = access.abToggle();
    auto& copy = access.copyButton();

    setPlain("inputTrim", -6.0f);
    clickSwitch(toggle); // B
    setPlain("inputTrim", 4.0f);
    clickSwitch(toggle); // A again: -6
    ASSERT_NEAR(plain("inputTrim"), -6.0f, 1.0e-3f);

    clickButton(copy); // A > B
    EXPECT_EQ(copy.findColour(juce::TextButton::buttonColourId), ThemeColours::accent);
    for (int tick = 1; tick <= 10; ++tick)
    {
        editor->timerCallback();
        const bool flashing = tick < 10;
        EXPECT_EQ(copy.findColour(juce::TextButton::buttonColourId) == ThemeColours::accent, flashing) << tick;
    }
    EXPECT_EQ(copy.findColour(juce::TextButton::buttonColourId), ThemeColours::surface);

    clickSwitch(toggle);
    EXPECT_TRUE(processor->abSlotBActive.load());
    EXPECT_NEAR(plain("inputTrim"), -6.0f, 1.0e-3f) << "B now holds A's values";

    // From B the button copies B into A.
    setPlain("inputTrim", 2.0f);
    clickButton(copy); // B > A
    clickSwitch(toggle);
    EXPECT_FALSE(processor->abSlotBActive.load());
    EXPECT_NEAR(plain("inputTrim"), 2.0f, 1.0e-3f) << "A now holds B's values";
}
