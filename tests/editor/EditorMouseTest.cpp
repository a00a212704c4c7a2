// The editor's mouse handling, driven with constructed mouse events handed to
// the handlers the framework calls (the editor listens to its controls, so
// an event carries the control it happened on), and the value entry driven
// with key presses through the text field's own key handling.

#include "EditorTestAccess.h"
#include "EventSupport.h"
#include "editor/EditorMouse.h"
#include "processor/UserPresets.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// Modifier sets for clicks; the tests expect ctrl with left to act like a right click.
const juce::ModifierKeys leftClick { juce::ModifierKeys::leftButtonModifier };
const juce::ModifierKeys rightClick { juce::ModifierKeys::rightButtonModifier };
const juce::ModifierKeys ctrlClick { juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier };

// An event on component c at the editor point p (converted to c's own
// coordinates, as the framework delivers it).
juce::MouseEvent at(juce::Component& c, juce::Component& editor, juce::Point<int> p,
                    juce::ModifierKeys mods = juce::ModifierKeys())
{
    // The handlers get coordinates local to the component the event happened on, so the editor
    // point is converted first.
    const auto local = c.getLocalPoint(&editor, p).toFloat();
    return editortest::mouseDownAt(c, local.x, local.y, mods);
}

juce::Point<int> centreInEditor(juce::Component& c, juce::Component& editor)
{
    return editor.getLocalPoint(&c, c.getLocalBounds().getCentre());
}

// A call-out that owns its content and itself, modal without the keyboard
// focus that only a component on screen may take; the modal manager deletes
// it once it is dismissed. Stands in for the framework's launch.
struct HeadlessCallOut : juce::ModalComponentManager::Callback
{
    static juce::CallOutBox& launch(std::unique_ptr<juce::Component> content, juce::Rectangle<int> area,
                                    juce::Component* parent)
    {
        auto* owner = new HeadlessCallOut(std::move(content), area, parent);
        // The box is modal without keyboard focus, and owner becomes its callback. The modal
        // manager therefore deletes owner, and with it the box and its content, once the box is
        // dismissed.
        owner->box.enterModalState(false, owner);
        return owner->box;
    }
    void modalStateFinished(int) override {}

private:
    // content is declared before box, so *content exists when box is built, and box is destroyed
    // before the content it shows.
    HeadlessCallOut(std::unique_ptr<juce::Component> c, juce::Rectangle<int> area, juce::Component* parent)
        : content(std::move(c)), box(*content, area, parent)
    {
        box.setVisible(true);
    }
    std::unique_ptr<juce::Component> content;
    juce::CallOutBox box;
};

struct MouseFixture : ::testing::Test
{
    // Members initialise in declaration order, so the processor exists, with OpenGL off, before
    // editor and access are built from it.
    std::unique_ptr<QuillmereProcessor> processor = [] {
        auto p = std::make_unique<QuillmereProcessor>();
        p->useOpenGL.exchange(false);
        return p;
    }();
    std::unique_ptr<QuillmereEditor> editor = openEditor();
    QuillmereEditorTestAccess access { *editor };

    // Call-outs opened by the editor, with their text field.
    std::vector<juce::Component::SafePointer<juce::TextEditor>> entries;

    // Routes every call-out the editor opens to HeadlessCallOut and records its content. The
    // recorded entry is null if the content is not a TextEditor, which openEntry checks.
    MouseFixture()
    {
        editormouse::setCallOutPresenterForTesting(
            [this](std::unique_ptr<juce::Component> content, juce::Rectangle<int> area, juce::Component* parent)
                -> juce::CallOutBox& {
                entries.emplace_back(dynamic_cast<juce::TextEditor*>(content.get()));
                return HeadlessCallOut::launch(std::move(content), area, parent);
            });
    }
    // Closes the editor and handles queued messages so any open call-out goes, then restores the
    // default presenter for later tests.
    ~MouseFixture() override
    {
        editor.reset();
        pumpMessages(20);
        editormouse::setCallOutPresenterForTesting({});
    }

    std::unique_ptr<QuillmereEditor> openEditor()
    {
        auto e = std::make_unique<QuillmereEditor>(*processor);
        e->stopTimer();
        return e;
    }
    juce::RangedAudioParameter& parameter(const char* id)
    {
        return *processor->getValueTreeState().getParameter(id);
    }
    float plain(const char* id) { return processor->getValueTreeState().getRawParameterValue(id)->load(); }
    void setPlain(const char* id, float value)
    {
        auto& p = parameter(id);
        p.setValueNotifyingHost(p.convertTo0to1(value));
    }
    // Builds a mouse-down at c's centre, as the editor receives it while listening to c.
    void clickOn(juce::Component& c, juce::ModifierKeys mods = leftClick)
    {
        editor->mouseDown(at(c, *editor, centreInEditor(c, *editor), mods));
    }
    // An event that happens on the editor itself, away from any control.
    void clickAt(juce::Point<int> p, juce::ModifierKeys mods = leftClick) { editor->mouseDown(at(*editor, *editor, p, mods)); }
    void enter(juce::Component& c) { editor->mouseEnter(at(c, *editor, centreInEditor(c, *editor))); }
    // The mouse leaves c and is now at the editor point p.
    void exit(juce::Component& c, juce::Point<int> p) { editor->mouseExit(at(c, *editor, p)); }
};

// Counts the change gestures of one parameter.
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    explicit GestureCounter(juce::AudioProcessorParameter& p) : parameter(p) { parameter.addListener(this); }
    ~GestureCounter() override { parameter.removeListener(this); }
    void parameterValueChanged(int, float) override {}
    // Begins and ends are counted separately, so one balanced gesture per click shows as equal
    // counts.
    void parameterGestureChanged(int, bool starting) override { (starting ? begins : ends)++; }
    juce::AudioProcessorParameter& parameter;
    int begins = 0, ends = 0;
};
} // namespace

//==============================================================================
TEST(EditorMouseMath, OversamplingCyclesOverTheAllowedFactors)
{
    struct Row
    {
        int maxIndex;
        bool reverse;
        // With max 2, going forward from 0 gives 1, 2, 0 and going in reverse gives 2, 1, 0. With
        // max 0, 0 is the only choice.
        std::vector<int> cycle; // from 0
    };
    const Row rows[] = {
        { 2, false, { 1, 2, 0 } }, { 2, true, { 2, 1, 0 } }, { 1, false, { 1, 0 } },
        { 1, true, { 1, 0 } },     { 0, false, { 0 } },      { 0, true, { 0 } },
    };
    for (const auto& row : rows)
    {
        float value = 0.0f;
        for (int expected : row.cycle)
        {
            const int next = editormouse::nextOversampleChoice(value, row.maxIndex, row.reverse);
            EXPECT_EQ(next, expected) << "max " << row.maxIndex << (row.reverse ? " reverse" : " forward");
            value = static_cast<float>(next);
        }
    }
    // A choice above the allowed maximum still lands inside the cycle.
    EXPECT_EQ(editormouse::nextOversampleChoice(2.0f, 1, false), 1);
    EXPECT_EQ(editormouse::nextOversampleChoice(2.0f, 1, true), 1);
    EXPECT_EQ(editormouse::nextOversampleChoice(2.0f, 0, true), 0);
}

TEST(EditorMouseMath, SubLpfIndexFromTheNormalisedValue)
{
    // Index int(2 v + 0.5): 0.24 reads as 0, 0.26 as 1, 0.76 as 2.
    EXPECT_EQ(editormouse::nextSubLpfIndex(0.24f, false), 1);
    EXPECT_EQ(editormouse::nextSubLpfIndex(0.26f, false), 2);
    EXPECT_EQ(editormouse::nextSubLpfIndex(0.76f, false), 0);
    // Reverse from 1.0 (index 2) goes to 1; reverse from 0.0 (index 0) wraps to 2.
    EXPECT_EQ(editormouse::nextSubLpfIndex(1.0f, true), 1);
    EXPECT_EQ(editormouse::nextSubLpfIndex(0.0f, true), 2);
}

TEST(EditorMouseMath, ValuePopupSitsUnderTheKnob)
{
    // 70 x 18 units, 8 below the knob, centred with integer halves.
    EXPECT_EQ(editormouse::valuePopupBounds({ 16, 314, 135, 82 }, 1078), juce::Rectangle<int>(48, 404, 70, 18));
    // At 1.5: 105 x 27 (roundToInt(26.99...)), gap 12.
    EXPECT_EQ(editormouse::valuePopupBounds({ 24, 471, 203, 123 }, 1617), juce::Rectangle<int>(73, 606, 105, 27));
    // Entry field size at the design width.
    EXPECT_EQ(editormouse::valueEntrySize(1078), juce::Point<int>(80, 24));
}

//==============================================================================
TEST_F(MouseFixture, SubLpfCyclesForwardOnLeftAndBackwardOnRightOrCtrlClicks)
{
    auto& button = access.subLpfButton();
    GestureCounter gestures(parameter("hystSubLPF"));
    struct Row
    {
        juce::ModifierKeys mods;
        std::vector<int> cycle; // from index 2
    };
    // Starting from index 2, left clicks go 0, 1, 2, wrapping forward. Right and ctrl-left clicks
    // go 1, 0, 2.
    const Row rows[] = { { leftClick, { 0, 1, 2 } }, { rightClick, { 1, 0, 2 } }, { ctrlClick, { 1, 0, 2 } } };
    int clicks = 0;
    for (const auto& row : rows)
    {
        setPlain("hystSubLPF", 2.0f);
        for (int expected : row.cycle)
        {
            clickOn(button, row.mods);
            ++clicks;
            EXPECT_FLOAT_EQ(plain("hystSubLPF"), static_cast<float>(expected));
        }
    }
    // Three rows of three clicks make nine gestures.
    EXPECT_EQ(gestures.begins, clicks) << "each click is one change gesture";
    EXPECT_EQ(gestures.ends, clicks);
}

TEST_F(MouseFixture, OversamplingCyclesThroughTheProcessorsFactors)
{
    // The cycles below assume choices 0 to 2 are allowed.
    ASSERT_EQ(processor->getMaxOversampleIndex(), 2);
    auto& button = access.oversampleButton();
    GestureCounter gestures(parameter("oversample"));
    // Starting from 1, left clicks go 2, 0, 1. Right and ctrl-left clicks go 0, 2, 1.
    const std::pair<juce::ModifierKeys, std::vector<int>> rows[] = {
        { leftClick, { 2, 0, 1 } }, { rightClick, { 0, 2, 1 } }, { ctrlClick, { 0, 2, 1 } } };
    for (const auto& [mods, cycle] : rows)
    {
        setPlain("oversample", 1.0f);
        for (int expected : cycle)
        {
            clickOn(button, mods);
            EXPECT_FLOAT_EQ(plain("oversample"), static_cast<float>(expected));
        }
    }
    // Three rows of three clicks.
    EXPECT_EQ(gestures.begins, 9);
    EXPECT_EQ(gestures.ends, 9);
    // Nothing else happens on these buttons: no mute, no overlay.
    EXPECT_FALSE(access.clipOverlayShown());
}

TEST_F(MouseFixture, HoverKeepsTheKnobWhileTheMouseIsOnItsPopup)
{
    for (const bool valueEdit : { false, true })
    {
        SCOPED_TRACE(valueEdit ? "Value Edit on" : "Value Edit off");
        // Switches Value Edit, which decides whether the last knob stays active once the mouse
        // leaves.
        processor->showValues.exchange(valueEdit);
        auto& knob = access.knob("Tube Drive");
        auto& popup = access.valuePopup();
        // A point in the bottom bar at design height, on no knob.
        const juce::Point<int> away { 540, 570 };

        enter(knob);
        ASSERT_EQ(access.activeKnob(), &knob);
        editor->timerCallback(); // the popup fades in
        ASSERT_TRUE(popup.isVisible());
        // Tube Drive is the first section knob, (16, 314, 135, 82). Its centre is 83, minus 35
        // gives 48; the top is 314 + 82 + 8 = 404.
        EXPECT_EQ(popup.getBounds(), juce::Rectangle<int>(48, 404, 70, 18));
        EXPECT_EQ(popup.getText(), knob.getTextFromValue(knob.getValue()));

        // Knob to popup and back keeps the knob.
        exit(knob, centreInEditor(popup, *editor));
        // An exit carries the point the mouse moves to, and a point on the popup keeps the knob
        // active.
        EXPECT_EQ(access.activeKnob(), &knob);
        enter(popup);
        EXPECT_EQ(access.activeKnob(), &knob);
        exit(popup, centreInEditor(knob, *editor));
        EXPECT_EQ(access.activeKnob(), &knob);
        enter(knob);
        EXPECT_EQ(access.activeKnob(), &knob);

        // Leaving both drops it, unless Value Edit keeps the last one.
        exit(knob, away);
        // With Value Edit on, the last knob stays active.
        EXPECT_EQ(access.activeKnob(), valueEdit ? &knob : nullptr);

        enter(knob);
        enter(popup);
        exit(popup, away);
        EXPECT_EQ(access.activeKnob(), valueEdit ? &knob : nullptr);

        // Another knob takes over; a component that is neither leaves it.
        enter(knob);
        auto& other = access.knob("HPF");
        exit(knob, centreInEditor(other, *editor));
        enter(other);
        EXPECT_EQ(access.activeKnob(), &other);
        exit(access.undoButton(), away); // not the active knob: nothing
        EXPECT_EQ(access.activeKnob(), &other);
        exit(other, away);
    }
}

TEST_F(MouseFixture, PopupOfAKnobInsideARevealOverlayFollowsTheOverlay)
{
    auto& knob = access.knob("Clip Ceiling");
    enter(knob);
    ASSERT_EQ(access.activeKnob(), &knob);
    // The knob's bounds in editor coordinates include the overlay's place.
    const auto inEditor = editor->getLocalArea(knob.getParentComponent(), knob.getBounds());
    EXPECT_GT(inEditor.getY(), access.ceilingOverlay().getY());
    EXPECT_EQ(access.valuePopup().getBounds(), editormouse::valuePopupBounds(inEditor, editor->getWidth()));
    // Setting -6 dBFS shows the parameter's own text.
    knob.setValue(50.0, juce::sendNotificationSync);
    editor->updateValuePopup();
    EXPECT_EQ(access.valuePopup().getText(), "-6.0 dBFS");
}

TEST_F(MouseFixture, HelpControlFollowsTheMouseInAndOut)
{
    auto& undo = access.undoButton();
    // Gives undo a help text and removes copy's, so only undo counts as a help control.
    access.setHelpText(&undo, "Undo");
    access.removeHelpText(&access.copyButton());
    enter(undo);
    EXPECT_EQ(access.hoveredHelpControl(), &undo);
    // Entering a control without a help text leaves it.
    enter(access.copyButton());
    EXPECT_EQ(access.hoveredHelpControl(), &undo);
    // An exit whose position is still inside (onto a child) keeps it.
    exit(undo, centreInEditor(undo, *editor));
    EXPECT_EQ(access.hoveredHelpControl(), &undo);
    exit(undo, { 540, 570 });
    EXPECT_EQ(access.hoveredHelpControl(), nullptr);
    // A knob becomes active without touching the help control.
    enter(undo);
    // Activating the LPF knob changes the active knob only.
    enter(access.knob("LPF"));
    EXPECT_EQ(access.hoveredHelpControl(), &undo);
}

TEST_F(MouseFixture, RightOrCtrlClickMutesASectionAndUnmutesItsDisabledKnob)
{
    // Knobs of bypassed sections are disabled, so every section with a mutable knob is switched
    // on.
    setPlain("tubeBypass", 0.0f);
    setPlain("transBypass", 0.0f);
    setPlain("hysteresisBypass", 0.0f);
    setPlain("clipBypass", 0.0f);
    setPlain("expansionBypass", 0.0f);
    editor->timerCallback();
    // Each mutable knob caption, paired with the processor flag its mute toggles.
    const std::pair<const char*, std::atomic<bool>*> rows[] = {
        { "Analog Expansion", &processor->muteExpansion }, { "Amplitude", &processor->muteLfo },
        { "Core Hysteresis", &processor->muteHyst },       { "Hysteresis Bloom", &processor->muteBloom },
        { "Clip Character", &processor->muteClipCh },      { "Clip Symmetry", &processor->muteClipSym },
    };
    for (const auto& [caption, flag] : rows)
    {
        SCOPED_TRACE(caption);
        auto& knob = access.knob(caption);
        ASSERT_TRUE(knob.isEnabled());
        clickOn(knob, leftClick);
        EXPECT_FALSE(flag->load()) << "a left click mutes nothing";

        clickOn(knob, rightClick);
        EXPECT_TRUE(flag->load());
        EXPECT_FALSE(knob.isEnabled());
        EXPECT_EQ(access.sectionMask(), -1) << "every section is refreshed on the next tick";
        editor->timerCallback();
        EXPECT_FALSE(knob.isEnabled()) << "the tick keeps a muted knob disabled";

        clickOn(knob, ctrlClick); // on the disabled knob
        EXPECT_FALSE(flag->load());
        EXPECT_TRUE(knob.isEnabled());
        editor->timerCallback();
        EXPECT_TRUE(knob.isEnabled());
    }

    // A right click on the popup acts on its knob; on other knobs it mutes nothing.
    auto& fluctuation = access.knob("Amplitude");
    enter(fluctuation);
    editor->timerCallback();
    // A right click on the popup acts on the knob it shows, here Amplitude.
    clickOn(access.valuePopup(), rightClick);
    EXPECT_TRUE(processor->muteLfo.load());
    clickOn(access.valuePopup(), rightClick);
    EXPECT_FALSE(processor->muteLfo.load());
    // Tube Drive is not in rows, so the loop checks that no flag was set.
    clickOn(access.knob("Tube Drive"), rightClick);
    for (const auto& [caption, flag] : rows)
        EXPECT_FALSE(flag->load()) << caption;
}

TEST_F(MouseFixture, ALongPresetListOpensBelowTheBoxAndScrolls)
{
    // 35 user presets: a list taller than the editor.
    const auto folder = getPresetFolder();
    ASSERT_TRUE(folder.createDirectory());
    juce::Array<juce::File> made;
    for (int i = 0; i < 35; ++i)
    {
        // Zero-padded names; each file holds a minimal XML body.
        made.add(folder.getChildFile("Long list " + juce::String(i).paddedLeft('0', 2) + ".qvps"));
        ASSERT_TRUE(made.getLast().replaceWithText("<x/>"));
    }
    // Rereads the folder so the box lists the new presets.
    editor->refreshPresetComboBox();

    auto& box = access.presetBox();
    auto& panel = access.presetPanel();
    clickAt(box.getBounds().getCentre());
    ASSERT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.getY(), box.getBottom() + 4) << "below the box, not over it and the top bar";
    // The bottom stops 6 pixels above the editor's edge, so the list must scroll.
    EXPECT_EQ(panel.getBottom(), editor->getHeight() - 6);
    EXPECT_GT(panel.getContentHeight(), panel.getHeight());
    // One wheel step downwards over the panel's centre.
    panel.mouseWheelMove(at(panel, panel, panel.getLocalBounds().getCentre()), juce::MouseWheelDetails { 0.0f, -1.0f, false, false, false });
    EXPECT_GT(panel.getScrollOffset(), 0.0f) << "the rest of the list scrolls into view";

    // Removes the files so the 35 presets do not appear in other tests.
    for (auto& file : made)
        file.deleteFile();
}

TEST_F(MouseFixture, ASecondClickOnTheSettingsButtonClosesItsPanel)
{
    auto& button = access.optionsButton();
    auto& panel = access.optionsPanel();
    // The editor's mouse-down comes first, then the button's own click. The second round expects
    // the panel closed, so together the two handlers toggle it exactly once.
    const auto click = [this, &button] {
        clickOn(button); // the editor hears the mouse-down first
        button.triggerClick();
        pumpMessages(20);
    };
    click();
    ASSERT_TRUE(panel.isVisible());
    click();
    EXPECT_FALSE(panel.isVisible());
    click();
    EXPECT_TRUE(panel.isVisible());
}

TEST_F(MouseFixture, PresetBoxOpensThePresetPanelBelowIt)
{
    auto& box = access.presetBox();
    auto& panel = access.presetPanel();
    // With the options panel open first, the test checks that opening the preset panel closes it.
    access.optionsPanel().setVisible(true);
    clickAt(box.getBounds().getCentre());
    ASSERT_TRUE(panel.isVisible());
    EXPECT_FALSE(access.optionsPanel().isVisible());
    EXPECT_EQ(panel.getWidth(), box.getWidth()) << "exactly as wide as the box";
    EXPECT_EQ(panel.getRight(), box.getRight());
    EXPECT_EQ(panel.getY(), box.getBottom() + 4);

    // Clicking the box again closes the panel, once; the next click opens it.
    int hides = 0;
    // Counts each hide, so a single box click must not hide and then reopen the panel.
    panel.setOnHide([&hides] { ++hides; });
    clickAt(box.getBounds().getCentre());
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(hides, 1);
    clickAt(box.getBounds().getCentre());
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(hides, 1);
    // A click elsewhere closes it; a click inside keeps it.
    clickAt(panel.getBounds().getCentre());
    EXPECT_TRUE(panel.isVisible());
    clickAt({ 540, 570 });
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(hides, 2);
}

TEST_F(MouseFixture, ClicksShowAndHideTheRevealOverlays)
{
    clickOn(access.knob("Clip Drive"));
    EXPECT_TRUE(access.clipOverlayShown());
    // Inside the overlay it stays; outside it goes.
    clickOn(access.knob("Clip Ceiling"));
    EXPECT_TRUE(access.clipOverlayShown());
    clickAt({ 540, 570 });
    EXPECT_FALSE(access.clipOverlayShown());

    clickOn(access.knob("Output Trim"));
    EXPECT_TRUE(access.outputOverlayShown());
    EXPECT_FALSE(access.clipOverlayShown());
    // A click shows it for the full 45 ticks after the mouse leaves.
    for (int i = 0; i < 44; ++i)
        editor->timerCallback();
    // After 44 ticks the overlay is still shown; the 45th tick hides it.
    EXPECT_TRUE(access.outputOverlayShown());
    editor->timerCallback();
    EXPECT_FALSE(access.outputOverlayShown());
}

//==============================================================================
struct ValueEntryFixture : MouseFixture
{
    // The knobs of bypassed sections are disabled, and a disabled knob opens
    // no entry: the sections used here are switched on.
    ValueEntryFixture()
    {
        setPlain("tubeBypass", 0.0f);
        setPlain("clipBypass", 0.0f);
    }

    // Hovers the knob, ticks so the popup shows, then double-clicks the popup. It expects exactly
    // one new TextEditor entry and throws otherwise, so the test fails instead of returning a
    // dangling reference.
    juce::TextEditor& openEntry(juce::Slider& knob)
    {
        enter(knob);
        editor->timerCallback();
        const auto before = entries.size();
        editor->mouseDoubleClick(at(access.valuePopup(), *editor, centreInEditor(access.valuePopup(), *editor)));
        if (entries.size() != before + 1 || entries.back() == nullptr)
            throw std::runtime_error("no value entry opened");
        return *entries.back().getComponent();
    }
    // Types through the field's own key handler, so its input filter sees each character.
    static void type(juce::TextEditor& field, const juce::String& text)
    {
        for (auto character : text)
            field.keyPressed(juce::KeyPress(static_cast<int>(character), {}, character));
    }
    static void press(juce::TextEditor& field, int key)
    {
        field.keyPressed(juce::KeyPress(key));
        pumpMessages(20); // the field and the call-out post their actions
    }
};

TEST_F(ValueEntryFixture, TypedValueGoesThroughTheKnobsOwnConversion)
{
    auto& ceiling = access.knob("Clip Ceiling");
    auto& field = openEntry(ceiling);
    EXPECT_EQ(field.getText(), "0.0 dBFS") << "the knob's text, all selected";
    EXPECT_EQ(field.getHighlightedRegion().getLength(), field.getText().length());
    juce::Component::SafePointer<juce::TextEditor> alive(&field);
    type(field, "-6");
    EXPECT_EQ(field.getText(), "-6");
    press(field, juce::KeyPress::returnKey);
    // Typing -6 gives 50 on the ceiling knob, the same value shown as -6.0 dBFS.
    EXPECT_DOUBLE_EQ(ceiling.getValue(), 50.0);
    EXPECT_FLOAT_EQ(plain("analogClipCeil"), 50.0f) << "the attachment moved the parameter";
    EXPECT_EQ(alive.getComponent(), nullptr) << "Return closes the call-out";

    auto& again = openEntry(ceiling);
    type(again, "-99");
    press(again, juce::KeyPress::returnKey);
    // -99 is below the range and clamps to the minimum.
    EXPECT_DOUBLE_EQ(ceiling.getValue(), ceiling.getMinimum());

    // A knob whose text is its plain value, clamped at its maximum.
    auto& drive = access.knob("Tube Drive");
    auto& third = openEntry(drive);
    type(third, "250");
    press(third, juce::KeyPress::returnKey);
    // 250 is above the knob's range and clamps to 100.
    EXPECT_DOUBLE_EQ(drive.getValue(), 100.0);
}

TEST_F(ValueEntryFixture, LettersAndAThirteenthCharacterAreRefusedWhileTyping)
{
    auto& knob = access.knob("Tube Drive");
    auto& field = openEntry(knob);
    // The letters, including n, I, f and e, are dropped; digits and the point remain, giving 12.5.
    type(field, "1a2nInf.5e");
    EXPECT_EQ(field.getText(), "12.5");
    field.selectAll();
    // The thirteenth digit is refused and the first twelve are kept.
    type(field, "1234567890123");
    EXPECT_EQ(field.getText(), "123456789012");
    press(field, juce::KeyPress::escapeKey);
    // The knob keeps the value it had when the entry opened.
    EXPECT_DOUBLE_EQ(knob.getValue(), 50.0) << "Escape changes nothing";
}

TEST_F(ValueEntryFixture, TextsThatBeginWithNoNumberChangeNothingAndShowTheValueAgain)
{
    auto& knob = access.knob("Input Trim");
    knob.setValue(3.0, juce::sendNotificationSync);
    const auto shown = knob.getTextFromValue(3.0);
    // Texts that reach the field without typing (pasted, or set by a host's
    // text service) are checked again on Return.
    for (const char* text : { "nan", "inf", "-inf", "abc", "   x", "-", ".", "+-", "dB 5" })
    {
        SCOPED_TRACE(text);
        auto& field = openEntry(knob);
        juce::Component::SafePointer<juce::TextEditor> alive(&field);
        // setText skips the typing filter, so these texts reach Return unfiltered.
        field.setText(text, false);
        press(field, juce::KeyPress::returnKey);
        EXPECT_DOUBLE_EQ(knob.getValue(), 3.0);
        EXPECT_FLOAT_EQ(plain("inputTrim"), 3.0f);
        ASSERT_NE(alive.getComponent(), nullptr) << "the entry stays open";
        EXPECT_EQ(field.getText(), shown) << "and shows the value again";
        EXPECT_EQ(field.getHighlightedRegion().getLength(), shown.length());
        press(field, juce::KeyPress::escapeKey);
    }
}

TEST_F(ValueEntryFixture, TheLeadingNumberCountsWithTheShownUnitAndIsClamped)
{
    struct Case
    {
        const char* knob;
        const char* text;
        double expected;
    };
    // Dry/Wet runs 0..100 % from 50, Input Trim -24..+24 dB from +3.
    const Case cases[] = {
        { "Dry/Wet", "70", 70.0 },        { "Dry/Wet", "70.0 %", 70.0 },     { "Dry/Wet", "70 %", 70.0 },
        { "Dry/Wet", " 70", 70.0 },       { "Dry/Wet", "-3 dB", 0.0 },       { "Dry/Wet", "abc", 50.0 },
        { "Dry/Wet", "", 0.0 },           { "Dry/Wet", "1e9", 100.0 },       { "Dry/Wet", "12abc", 12.0 },
        { "Dry/Wet", ".5", 0.5 },         { "Dry/Wet", "1234567890123", 100.0 },
        { "Input Trim", "-3 dB", -3.0 },  { "Input Trim", "-3.0 dB", -3.0 }, { "Input Trim", "", 0.0 },
        { "Input Trim", "   ", 0.0 },     { "Input Trim", "1e9", 24.0 },     { "Input Trim", "-1e9", -24.0 },
        { "Input Trim", "+5.5", 5.5 },
    };
    // Empty or blank text reads as 0, while text with no leading number, such as abc, changes
    // nothing. 12abc keeps its leading 12, and -3 dB on Dry/Wet clamps to 0.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.knob) + " <" + c.text + ">");
        auto& knob = access.knob(c.knob);
        knob.setValue(juce::String(c.knob) == "Dry/Wet" ? 50.0 : 3.0, juce::sendNotificationSync);
        auto& field = openEntry(knob);
        juce::Component::SafePointer<juce::TextEditor> alive(&field);
        field.setText(c.text, false);
        press(field, juce::KeyPress::returnKey);
        EXPECT_NEAR(knob.getValue(), c.expected, 1.0e-6);
        // Accepted values close the entry and refused ones leave it open, so Escape is needed only
        // then.
        if (alive != nullptr)
            press(*alive, juce::KeyPress::escapeKey);
    }
}

TEST_F(ValueEntryFixture, TheShownUnitCanBeTypedBackButOtherLettersCannot)
{
    auto& knob = access.knob("Dry/Wet");
    knob.setValue(50.0, juce::sendNotificationSync);
    auto& field = openEntry(knob);
    EXPECT_EQ(field.getText(), "50.0 %");
    // Space and % occur in the shown 50.0 % and are accepted; x is refused.
    type(field, "70 %x");
    EXPECT_EQ(field.getText(), "70 %");
    press(field, juce::KeyPress::returnKey);
    EXPECT_DOUBLE_EQ(knob.getValue(), 70.0);
    EXPECT_FLOAT_EQ(plain("dryWet"), 70.0f);
}

TEST_F(ValueEntryFixture, DisabledKnobAndOtherComponentsOpenNoEntry)
{
    setPlain("tubeBypass", 0.0f);
    auto& knob = access.knob("Amplitude");
    // The right click mutes Amplitude, which disables its knob.
    clickOn(knob, rightClick); // muted, disabled
    ASSERT_FALSE(knob.isEnabled());
    enter(knob);
    editor->timerCallback();
    // Double-clicks the popup of a disabled knob.
    editor->mouseDoubleClick(at(access.valuePopup(), *editor, centreInEditor(access.valuePopup(), *editor)));
    EXPECT_TRUE(entries.empty());
    // A double click on the knob itself is the knob's own business.
    editor->mouseDoubleClick(at(knob, *editor, centreInEditor(knob, *editor)));
    EXPECT_TRUE(entries.empty());
}

TEST_F(ValueEntryFixture, ClosingTheEditorClosesAnOpenEntry)
{
    auto& field = openEntry(access.knob("HPF"));
    juce::Component::SafePointer<juce::TextEditor> alive(&field);
    // Destroys the editor while its entry is still open.
    editor.reset();
    pumpMessages(50);
    EXPECT_EQ(alive.getComponent(), nullptr);
}
