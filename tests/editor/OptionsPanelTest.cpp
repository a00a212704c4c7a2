// OptionsPanel: geometry, clicks on every kind of row, submenus with their
// rows written back, keys, and a rendered image.

#include "EventSupport.h"
#include "SnapshotSupport.h"
#include "editor/components/CustomLookAndFeel.h"
#include "editor/components/OptionsPanel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
// Builds one row. As the tests below use them, kind 0 is an action, 1 a toggle, 2 a radio, 3 a
// separator and 4 a submenu header. A submenu row's key names the submenu it opens. Any other row
// that carries a key is listed inside that submenu, not in the panel itself.
OptionsPanelItem row(const juce::String& label, int kind, const juce::String& key = {}, int group = 0, bool ticked = false)
{
    OptionsPanelItem item;
    item.label = label;
    item.kind = kind;
    item.key = key;
    item.radioGroup = group;
    item.ticked = ticked;
    return item;
}

// A panel shown inside an editor-sized parent.
struct Fixture
{
    // The panel is added hidden; showAt makes it visible and places it inside this 1078 x 590
    // parent.
    juce::Component editor;
    OptionsPanel panel;

    Fixture()
    {
        editor.setSize(1078, 590);
        editor.addChildComponent(panel);
    }

    // Clicks at x 40, 13 units below the row's top, which is the middle of a 26-unit row. It uses
    // the panel's own scale and scroll offset, so it still hits the intended row after scrolling.
    // Separator rows are only 10 units tall, so they need their own y.
    void click(OptionsPanel& p, int index)
    {
        const float y = optionsPanelRowTop(p.getItems(), p.scale, p.getScrollOffset(), index) + 13.0f * p.scale;
        p.mouseDown(editortest::mouseDownAt(p, 40.0f, y));
    }

    // Returns the first row with that label as an index into the panel's full item list, hidden
    // submenu rows included, or -1 if no row has it.
    int indexOf(const OptionsPanel& p, const juce::String& label) const
    {
        for (size_t i = 0; i < p.getItems().size(); ++i)
            if (p.getItems()[i].label == label)
                return (int) i;
        return -1;
    }

    // Precondition: the label exists in the panel.
    bool isTicked(const OptionsPanel& p, const juce::String& label) const { return p.getItems()[(size_t) indexOf(p, label)].ticked; }
};
} // namespace

TEST(OptionsPanel, ContentHeightCountsShownRows)
{
    std::vector<OptionsPanelItem> items { row("Undo", 0), row("", 3), row("Size", 4, "size"), row("100%", 2, "size", 300),
                                          row("125%", 2, "size", 300), row("Help", 1) };
    // Shown: action, separator, submenu, toggle = 12 + 26 + 10 + 26 + 26 units.
    struct Case
    {
        float scale;
        int height;
    } cases[] = { { 1.0f, 100 }, { 1.5f, 150 }, { 1.25f, 125 }, { 0.75f, 75 }, { 1.13f, 113 } };
    // Only four of the six rows are shown, because the two radio rows keyed "size" live in the
    // submenu. Height is therefore 100 units times scale, so 1.13 gives 113.
    for (const auto& c : cases)
        EXPECT_EQ(optionsPanelContentHeight(items, c.scale), c.height) << c.scale;

    // Rows by y at scale 1: margin 6, then 26 / 10 / 26 / 26.
    struct Hit
    {
        float y;
        int index;
    } hits[] = { { 0.0f, -1 }, { 5.9f, -1 }, { 6.0f, 0 }, { 31.9f, 0 }, { 32.0f, -1 }, { 41.9f, -1 },
                 { 42.0f, 2 }, { 68.0f, 5 }, { 93.9f, 5 }, { 94.0f, -1 } };
    // Margins and separators give -1. A hit returns the row's index in the full list: y 68 lands
    // on Help at index 5 because rows 3 and 4 are hidden, and 6 + 26 + 10 + 26 + 26 = 94 is where
    // the bottom margin starts.
    for (const auto& h : hits)
        EXPECT_EQ(optionsPanelItemIndexAt(items, 1.0f, 0.0f, h.y), h.index) << h.y;
    // The offset is added to y: 22 + 20 = 42 is the top of the submenu row.
    EXPECT_EQ(optionsPanelItemIndexAt(items, 1.0f, 20.0f, 22.0f), 2); // scrolled by 20
}

// The arguments read as anchor x, top, lower limit, width override (0 keeps the default), scale
// and content height. 200 x 1.5 = 300 wide puts x at 500 - 300 = 200. 900 units of content at
// scale 1 is cut to 590 - 6 = 584 high and starts at y 6. A top of 40 + 100 overshooting 590 moves
// up to 490, and x = 100 - 200 is clamped to 0.
TEST(OptionsPanel, BoundsClampScrollAndHints)
{
    // Width: 200 units unless overridden; right edge at the anchor.
    EXPECT_EQ(optionsPanelBounds(500, 40, 590, 0.0f, 1.5f, 100), juce::Rectangle<int>(200, 40, 300, 100));
    EXPECT_EQ(optionsPanelBounds(500, 40, 590, 150.0f, 1.0f, 100), juce::Rectangle<int>(350, 40, 150, 100));
    // Too tall: cut to the space above the limit less 6 x scale, moved up to end there.
    EXPECT_EQ(optionsPanelBounds(500, 40, 590, 0.0f, 1.0f, 900), juce::Rectangle<int>(300, 6, 200, 584));
    // At scale 1.5 the margin is 9, giving y 9 and height 590 - 9 = 581.
    EXPECT_EQ(optionsPanelBounds(500, 40, 590, 0.0f, 1.5f, 900), juce::Rectangle<int>(200, 9, 300, 581));
    // Near the bottom: moved up; near the left edge: kept at 0.
    EXPECT_EQ(optionsPanelBounds(100, 550, 590, 0.0f, 1.0f, 100), juce::Rectangle<int>(0, 490, 200, 100));

    // 78 x scale per wheel unit, within 0..content - panel.
    struct Scroll
    {
        float from, delta, scale;
        int content, panel;
        float to;
    } scrolls[] = { { 0, -1, 1, 900, 584, 78 }, { 0, -1, 1.5f, 900, 584, 117 }, { 78, 1, 1, 900, 584, 0 },
                    { 300, -1, 1, 900, 584, 316 }, { 0, 1, 1, 900, 584, 0 }, { 0, -1, 1, 500, 584, 0 } };
    // A delta of -1 scrolls down: 0 + 78 = 78, or 117 at scale 1.5. The upper bound is 900 - 584 =
    // 316, so 300 + 78 stops at 316. Scrolling up from 0, or scrolling content shorter than the
    // panel, stays at 0.
    for (const auto& s : scrolls)
        EXPECT_FLOAT_EQ(optionsPanelScrolled(s.from, s.delta, s.scale, s.content, s.panel), s.to);

    struct HintCase
    {
        int content, panel;
        float offset;
        bool up, down;
    } hints[] = { { 500, 584, 0, false, false }, { 900, 584, 0, false, true }, { 900, 584, 0.5f, false, true },
                  { 900, 584, 0.6f, true, true }, { 900, 584, 315.5f, true, false }, { 900, 584, 315.4f, true, true },
                  { 900, 584, 316, true, false } };
    // Each hint keeps a half-unit dead zone. The up hint shows only past offset 0.5, the down hint
    // only below 316 - 0.5 = 315.5, and neither shows when the content fits.
    for (const auto& h : hints)
    {
        const auto got = optionsPanelHints(h.content, h.panel, h.offset);
        EXPECT_EQ(got.up, h.up) << h.offset;
        EXPECT_EQ(got.down, h.down) << h.offset;
    }
}

TEST(OptionsPanel, ShownPanelScrollsWithTheWheel)
{
    Fixture f;
    f.panel.scale = 1.0f;
    // Thirty action rows at scale 1 make 12 + 30 x 26 = 792 units, taller than 590. The panel is
    // cut to 584 high, starting at y 6, with x = 700 - 200.
    for (int i = 0; i < 30; ++i)
        f.panel.addItem(row("Preset " + juce::String(i), 0));
    f.panel.showAt(700, 30, 590);
    EXPECT_EQ(f.panel.getBounds(), juce::Rectangle<int>(500, 6, 200, 584));
    const juce::MouseWheelDetails down { 0.0f, -1.0f, false, false, false };
    f.panel.mouseWheelMove(editortest::mouseDownAt(f.panel, 10, 10), down);
    EXPECT_FLOAT_EQ(f.panel.getScrollOffset(), 78.0f);
    for (int i = 0; i < 10; ++i)
        f.panel.mouseWheelMove(editortest::mouseDownAt(f.panel, 10, 10), down);
    // Eleven notches would reach 858, past the maximum 792 - 584 = 208, so the offset stops there.
    EXPECT_FLOAT_EQ(f.panel.getScrollOffset(), (float) (f.panel.getContentHeight() - 584));
}

TEST(OptionsPanel, ClicksOnEachKindOfRow)
{
    Fixture f;
    std::string log;
    // Each callback logs its tag, then + or - for whether the panel was visible when it ran. This
    // shows whether hiding came before or after the callback.
    auto logged = [&](OptionsPanelItem item, const char* tag) {
        item.callback = [&log, &f, tag] { log += std::string(tag) + (f.panel.isVisible() ? "+" : "-"); };
        return item;
    };
    f.panel.setOnHide([&] { log += "hide"; });
    f.panel.addItem(logged(row("Toggle", 1), "t"));
    f.panel.addItem(logged(row("Radio A", 2, {}, 100, true), "a"));
    f.panel.addItem(logged(row("Radio B", 2, {}, 100), "b"));
    f.panel.addSeparator({});
    f.panel.addSubmenu("Window size", "size");
    auto disabled = logged(row("Disabled", 0), "d");
    disabled.enabled = false;
    f.panel.addItem(disabled);
    f.panel.addItem(logged(row("About", 0), "x"));
    f.panel.showAt(600, 40, 590);

    // A toggle flips and runs its callback while the panel stays open.
    f.click(f.panel, 0);
    EXPECT_EQ(log, "t+");
    EXPECT_TRUE(f.panel.getItems()[0].ticked);
    // A radio row clears the others of its group.
    log.clear();
    f.click(f.panel, 2);
    EXPECT_EQ(log, "b+");
    EXPECT_FALSE(f.isTicked(f.panel, "Radio A"));
    EXPECT_TRUE(f.isTicked(f.panel, "Radio B"));
    // Separator, submenu and disabled rows do nothing.
    log.clear();
    // The separator is only 10 units tall, so it is hit 5 units below its top, taking scale 1 and
    // no scroll.
    f.panel.mouseDown(editortest::mouseDownAt(f.panel, 40.0f, optionsPanelRowTop(f.panel.getItems(), 1.0f, 0.0f, 3) + 5.0f));
    f.click(f.panel, 4);
    f.click(f.panel, 5);
    EXPECT_EQ(log, "");
    EXPECT_TRUE(f.panel.isVisible());
    // An action row hides the panel before its callback runs.
    f.click(f.panel, 6);
    // The order in the log proves the sequence: the hide callback logs first, and the action then
    // finds the panel already hidden.
    EXPECT_EQ(log, "hidex-");
    EXPECT_FALSE(f.panel.isVisible());
}

// A false return leaves the key to other handlers. Only an unmodified Escape is consumed, and it
// hides the panel.
TEST(OptionsPanel, EscapeHidesUnlessAModifierIsHeld)
{
    Fixture f;
    f.panel.addItem(row("About", 0));
    f.panel.showAt(600, 40, 590);
    EXPECT_FALSE(f.panel.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey, juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_FALSE(f.panel.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE(f.panel.keyPressed(juce::KeyPress('a')));
    EXPECT_TRUE(f.panel.isVisible());
    EXPECT_TRUE(f.panel.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_FALSE(f.panel.isVisible());
}

TEST(OptionsPanel, SubmenusShareRadioGroupsAndKeepTheirState)
{
    Fixture f;
    int calls = 0;
    auto counted = [&](OptionsPanelItem item) {
        item.callback = [&calls] { ++calls; };
        return item;
    };
    f.panel.addSubmenu("Factory", "factory");
    f.panel.addSubmenu("User", "user");
    // Both submenus put their radio rows in group 500, so ticking one clears every other row of
    // that group, even in the other submenu.
    f.panel.addItem(counted(row("Warm", 2, "factory", 500, true)));
    f.panel.addItem(counted(row("Bright", 2, "factory", 500)));
    f.panel.addItem(counted(row("Mine", 2, "user", 500)));
    f.panel.addItem(counted(row("Auto level", 1, "user")));
    f.panel.showAt(600, 40, 590);

    f.panel.openSubmenu(f.indexOf(f.panel, "User"));
    auto* sub = f.panel.getSubPanel();
    ASSERT_NE(sub, nullptr);
    EXPECT_TRUE(sub->isVisible());
    EXPECT_EQ(sub->getItems().size(), 2u);
    // The copies in the sub-panel lose their key, so there they count as ordinary shown rows.
    EXPECT_TRUE(sub->getItems()[0].key.isEmpty());

    // Clicks land on the sub-panel's copies and are written back to the main panel's rows.
    f.click(*sub, f.indexOf(*sub, "Mine"));
    f.click(*sub, f.indexOf(*sub, "Auto level"));
    EXPECT_EQ(calls, 2);
    // Radio and toggle rows keep the sub-panel open.
    EXPECT_TRUE(sub->isVisible());
    // Written back: the radio group is exclusive across both submenus.
    EXPECT_TRUE(f.isTicked(f.panel, "Mine"));
    EXPECT_FALSE(f.isTicked(f.panel, "Warm"));
    EXPECT_TRUE(f.isTicked(f.panel, "Auto level"));

    f.panel.openSubmenu(f.indexOf(f.panel, "Factory"));
    EXPECT_EQ(f.panel.getOpenSubmenuKey(), "factory");
    // Switching submenus refills the same sub-panel object, so sub now holds the Factory rows.
    // Both are unticked because Mine took group 500.
    EXPECT_FALSE(f.isTicked(*sub, "Warm"));
    EXPECT_FALSE(f.isTicked(*sub, "Bright"));

    // Hovering back refills the sub-panel from the current rows.
    f.panel.openSubmenu(f.indexOf(f.panel, "User"));
    EXPECT_TRUE(f.isTicked(*sub, "Mine"));
    EXPECT_TRUE(f.isTicked(*sub, "Auto level"));
    // Auto level is turned off here, then the submenu is left and reopened. It stays off, which
    // shows the change was written back rather than kept only in the sub-panel.
    f.click(*sub, f.indexOf(*sub, "Auto level"));
    f.panel.openSubmenu(f.indexOf(f.panel, "Factory"));
    f.panel.openSubmenu(f.indexOf(f.panel, "User"));
    EXPECT_FALSE(f.isTicked(*sub, "Auto level"));
}

TEST(OptionsPanel, SubmenuPlacementAndReuse)
{
    Fixture f;
    f.panel.scale = 1.0f;
    f.panel.addItem(row("About", 0));
    f.panel.addSubmenu("Size", "size");
    f.panel.addSubmenu("Level", "level");
    f.panel.addItem(row("100%", 2, "size", 300));
    f.panel.addItem(row("-18 dBFS", 2, "level", 100));
    f.panel.addItem(row("-14 dBFS", 2, "level", 100));
    f.panel.showAt(600, 40, 590);
    // Three shown rows at scale 1 give 12 + 3 x 26 = 90 units, and the 200-wide panel ends at x
    // 600.
    ASSERT_EQ(f.panel.getBounds(), juce::Rectangle<int>(400, 40, 200, 90));

    f.panel.openSubmenu(1);
    auto* sub = f.panel.getSubPanel();
    // Beside the panel, its first row level with the submenu row (row top 32).
    EXPECT_EQ(sub->getBounds(), juce::Rectangle<int>(600, 66, 200, 38));

    // The same row again: no refill, no move, even though the panel moved.
    f.panel.setTopLeftPosition(300, 40);
    f.panel.openSubmenu(1);
    EXPECT_EQ(sub->getBounds(), juce::Rectangle<int>(600, 66, 200, 38));
    // Another row: refilled and moved.
    f.panel.openSubmenu(2);
    // Row 2's top is 6 + 52 = 58, which is 98 in the parent, so the sub-panel moves to 92. It sits
    // beside the moved panel at 300 + 200 = 500, and two rows make it 64 tall.
    EXPECT_EQ(sub->getBounds(), juce::Rectangle<int>(500, 92, 200, 64));
    EXPECT_EQ(sub->getItems().size(), 2u);

    // Opening to the left; rows that are not submenus are ignored.
    f.panel.setSubmenuOnLeft();
    f.panel.hide();
    f.panel.showAt(600, 40, 590);
    f.panel.openSubmenu(0);
    EXPECT_FALSE(sub->isVisible());
    f.panel.openSubmenu(1);
    // On the left, x is the panel's left edge 400 minus the sub-panel's width of 200.
    EXPECT_EQ(sub->getBounds(), juce::Rectangle<int>(200, 66, 200, 38));
}

TEST(OptionsPanel, FocusElsewhereCloses)
{
    Fixture f;
    juce::Component inside, elsewhere;
    f.panel.addAndMakeVisible(inside);
    f.editor.addAndMakeVisible(elsewhere);
    // Focus keeps the panel open when it is on the panel itself, its descendants or its sub-panel.
    // It does not keep the panel open on nothing, on the parent, or on the parent's other
    // children.
    EXPECT_FALSE(f.panel.keepsOpenWithFocusOn(nullptr));
    EXPECT_FALSE(f.panel.keepsOpenWithFocusOn(&elsewhere));
    EXPECT_FALSE(f.panel.keepsOpenWithFocusOn(&f.editor));
    EXPECT_TRUE(f.panel.keepsOpenWithFocusOn(&f.panel));
    EXPECT_TRUE(f.panel.keepsOpenWithFocusOn(&inside));

    f.panel.addSubmenu("Size", "size");
    f.panel.addItem(row("100%", 2, "size", 300));
    f.panel.showAt(600, 40, 590);
    f.panel.openSubmenu(0);
    EXPECT_TRUE(f.panel.keepsOpenWithFocusOn(f.panel.getSubPanel()));
    f.panel.removeChildComponent(&inside);
}

TEST(OptionsPanel, Snapshot)
{
    CustomLookAndFeel lnf;
    juce::Component editor;
    editor.setSize(240, 200);
    OptionsPanel panel;
    editor.addChildComponent(panel);
    panel.setTypeface(lnf.getLatinTypeface());
    panel.addItem(row("Undo", 0));
    panel.addSubmenu("Window size", "size");
    panel.addItem(row("100%", 2, "size", 300, true));
    panel.addSeparator({});
    panel.addItem(row("Reference -18 dBFS", 2, {}, 100, true));
    panel.addItem(row("Reference -14 dBFS", 2, {}, 100));
    panel.addItem(row("Show values", 1, {}, 0, true));
    auto disabled = row("Edit while bypassed", 1);
    disabled.enabled = false;
    panel.addItem(disabled);
    for (int i = 0; i < 4; ++i)
        panel.addItem(row("Preset " + juce::String(i + 1), 0));
    // At scale 1 the content is 12 + 10 x 26 + 10 = 282 units, taller than the 190 limit, so the
    // panel is cut and can scroll.
    panel.showAt(230, 10, 190);
    // At scale 1 this point is 13 units into the row after five full rows and the separator, which
    // is the disabled Edit while bypassed row.
    panel.mouseMove(editortest::mouseDownAt(panel, 40.0f, 6.0f + 26.0f * 5 + 10.0f + 13.0f));
    // Half a notch down leaves the offset between its bounds, so the image can show both scroll
    // hints.
    panel.mouseWheelMove(editortest::mouseDownAt(panel, 10, 10), { 0.0f, -0.5f, false, false, false });
    editortest::expectSnapshotsMatch(panel, "OptionsPanel");
}
