/*
 * Exercises QuillmereEditor through the fixture's processor and a test-access view of the editor's
 * internals. Each test opens its own editor on the shared processor, changes parameters or the
 * processor's atomic fields, and then steps the editor by calling timerCallback directly, so
 * timing is counted in ticks rather than wall time. The checks cover parameter bindings and the
 * control table, child stacking, opening sizes and layout, and meter and label refresh. They also
 * cover section greying, overlay and help timing, teardown with pop-ups open, and the noise
 * texture.
 */
#include "EditorFixtureSupport.h"
#include "EditorTestAccess.h"
#include "EventSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <typeinfo>
#include <memory>
#include <string>

namespace
{
struct EditorFixture : EditorTestFixture
{
    // Calls the timer callback directly, so each test controls exactly how many refresh steps run.
    static void ticks(QuillmereEditor& editor, int count)
    {
        for (int i = 0; i < count; ++i)
            editor.timerCallback();
    }
};
} // namespace

TEST_F(EditorFixture, EveryAttachmentWorksBothWays)
{
    auto editor = openEditor();
    QuillmereEditorTestAccess access { *editor };

    // For each bound button, a host-side change must reach the button and a synchronous toggle
    // must reach the parameter, for both states.
    for (auto [id, button] : access.boundButtons())
    {
        auto& p = parameter(id);
        p.setValueNotifyingHost(1.0f);
        EXPECT_TRUE(button->getToggleState()) << id << ": parameter to control";
        button->setToggleState(false, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ(p.getValue(), 0.0f) << id << ": control to parameter";
        button->setToggleState(true, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ(p.getValue(), 1.0f) << id;
        p.setValueNotifyingHost(0.0f);
        EXPECT_FALSE(button->getToggleState()) << id;
    }

    for (auto [id, knob] : access.boundKnobs())
    {
        ASSERT_NE(knob, nullptr) << id;
        auto& p = parameter(id);
        const auto range = p.getNormalisableRange();
        // The knob should show a normalised 0.25 converted to the plain range. The tolerance is
        // 0.1% of the range's span.
        const float quarter = range.convertFrom0to1(0.25f);
        p.setValueNotifyingHost(0.25f);
        EXPECT_NEAR(knob->getValue(), quarter, 1.0e-3 * (range.end - range.start)) << id;
        const double threeQuarters = range.convertFrom0to1(0.75f);
        knob->setValue(threeQuarters, juce::sendNotificationSync);
        // The knob writes plain values, so the parameter's normalised value is compared with 0.75
        // converted to plain and back.
        EXPECT_NEAR(p.getValue(), p.convertTo0to1(static_cast<float>(threeQuarters)), 1.0e-3f) << id;
    }

    auto& scale = access.lpfScaleBox();
    setPlain("lpfScale", 1.0f);
    // The box id is one more than the plain value: plain 1 selects id 2, and id 1 writes 0.
    EXPECT_EQ(scale.getSelectedId(), 2);
    scale.setSelectedId(1, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(plain("lpfScale"), 0.0f);
}

TEST_F(EditorFixture, TheControlTableNamesEveryChildOnceAndBindsWhatTheListsExpect)
{
    auto editor = openEditor();
    QuillmereEditorTestAccess access { *editor };
    // Each table row pairs a control with a parameter id or null. Every control must appear once,
    // every editor child except the resize corner must be named, and the bound ids must match the
    // three lists with none extra.
    const auto rows = access.tableControls();

    std::map<juce::Component*, int> named;
    for (const auto& [control, id] : rows)
        ++named[control];
    for (const auto& [control, count] : named)
        EXPECT_EQ(count, 1) << control->getName() << " is named by more than one row";
    for (auto* child : editor->getChildren())
    {
        if (dynamic_cast<juce::ResizableCornerComponent*>(child) == nullptr) // the framework's own
        {
            EXPECT_EQ(named.count(child), 1u) << "a child the table does not name: " << typeid(*child).name();
        }
    }
    // The knobs the reveal overlays hold are the editor's other children.
    for (auto* overlay : { &access.dryWetOverlay(), &access.ceilingOverlay() })
        for (auto* child : overlay->getChildren())
            EXPECT_EQ(named.count(child), 1u);

    // Looks up a control's id. It returns "(none)" for a row without a parameter and "(not in the
    // table)" for a control no row names, so a failure shows which case occurred.
    const auto boundTo = [&rows](const juce::Component* control) -> juce::String {
        for (const auto& [c, id] : rows)
            if (c == control)
                return id != nullptr ? juce::String(id) : juce::String("(none)");
        return "(not in the table)";
    };
    size_t bound = 0;
    for (const auto& [control, id] : rows)
        bound += id != nullptr ? 1 : 0;
    for (auto [id, button] : access.boundButtons())
        EXPECT_EQ(boundTo(button), juce::String(id));
    for (auto [id, knob] : access.boundKnobs())
        EXPECT_EQ(boundTo(knob), juce::String(id));
    for (auto [id, toggle] : access.flippedToggles())
        EXPECT_EQ(boundTo(toggle), juce::String(id));
    // Counting the non-null rows catches a binding that is in the table but in none of the lists,
    // which the per-list checks above cannot see.
    EXPECT_EQ(bound, access.boundButtons().size() + access.boundKnobs().size() + access.flippedToggles().size())
        << "the table binds a control the lists do not expect";
}

TEST_F(EditorFixture, ChildrenStackInTheOrderOfTheirLayers)
{
    auto editor = openEditor();
    QuillmereEditorTestAccess access { *editor };
    const auto restacked = access.restackedChildren();
    // Each control's child index is paired with its layer, and layers must never decrease going up
    // the z order.
    std::vector<std::pair<int, Stack>> stacking; // child index, layer
    for (const auto& [control, layer] : access.stackedControls())
    {
        const int index = editor->getIndexOfChildComponent(control);
        const bool moved = std::find(restacked.begin(), restacked.end(), control) != restacked.end();
        // A negative index means the control's parent is not the editor.
        if (index >= 0 && !moved) // the reveal overlays hold two knobs
            stacking.emplace_back(index, layer);
    }
    // Sorting by child index lists the children from bottom to top.
    std::sort(stacking.begin(), stacking.end());
    for (size_t i = 1; i < stacking.size(); ++i)
        EXPECT_LE(static_cast<int>(stacking[i - 1].second), static_cast<int>(stacking[i].second))
            << "child " << stacking[i].first << " sits above a child of a later layer";

    // The moved ones: the title under everything, the choices, the meter's
    // click zone and the reveal overlays over their neighbours.
    EXPECT_EQ(editor->getIndexOfChildComponent(restacked[0]), 0);
    // Every restacked control after the first must sit above the row 2 button.
    const int row2Button = editor->getIndexOfChildComponent(&access.row2Button());
    for (size_t i = 1; i < restacked.size(); ++i)
        EXPECT_GT(editor->getIndexOfChildComponent(restacked[i]), row2Button);
}

TEST_F(EditorFixture, KnobsAreMadeFromTheirRowsInTableOrderAndFoundByTheirParameters)
{
    auto editor = openEditor();
    QuillmereEditorTestAccess access { *editor };
    const auto& rows = ControlTable::knobs();
    // The editor's knobs run parallel to ControlTable::knobs(), and each knob refers to its own
    // row rather than to a copy of it.
    auto& knobs = access.knobs();
    ASSERT_EQ(knobs.size(), rows.size());
    int previousLabel = -1;
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const std::string id = rows[i].parameterId; // another copy of the text: found by its characters
        SCOPED_TRACE(id);
        EXPECT_EQ(&knobs[i].row, &rows[i]);
        EXPECT_EQ(&access.knobBoundTo(id.c_str()), &knobs[i]);
        // Slider, then label, in the rows' order (the reveal overlays hold two).
        const int slider = editor->getIndexOfChildComponent(&knobs[i].slider);
        if (rows[i].place == KnobRow::Place::overlay)
            continue;
        // Each slider sits above the previous knob's label, and its own label comes right after
        // it.
        EXPECT_GT(slider, previousLabel);
        EXPECT_EQ(editor->getIndexOfChildComponent(&knobs[i].label), slider + 1);
        previousLabel = slider + 1;
    }

    // The named pointers must be the very sliders that the caption lookup returns.
    const auto& named = access.namedKnobs();
    const std::pair<juce::Slider*, const char*> expected[] = {
        { named.inputTrim, "Input Trim" },        { named.outputTrim, "Output Trim" },
        { named.dryWet, "Dry/Wet" },              { named.clipDrive, "Clip Drive" },
        { named.clipCeiling, "Clip Ceiling" },    { named.clipCharacter, "Clip Character" },
        { named.clipSymmetry, "Clip Symmetry" },  { named.lowShelf, "Low Shelf" },
        { named.highShelf, "High Shelf" },        { named.lpf, "LPF" },
        { named.hpf, "HPF" },
    };
    for (const auto& [slider, caption] : expected)
        EXPECT_EQ(slider, &access.knob(caption)) << caption;
}

TEST_F(EditorFixture, FlippedSwitchesTreatOnlyValuesAboveHalfAsOn)
{
    auto editor = openEditor();
    QuillmereEditorTestAccess access { *editor };
    for (auto [id, toggle] : access.flippedToggles())
    {
        // A raw value of exactly 0.5 counts as off, so the flip writes 1.
        processor->getValueTreeState().getRawParameterValue(id)->store(0.5f);
        // Each onClick reads the current raw value and writes its opposite. The selector then
        // shows 1 for on and 0 for off.
        toggle->onClick();
        EXPECT_FLOAT_EQ(plain(id), 1.0f) << id;
        EXPECT_EQ(toggle->getSelectedIndex(), 1) << id;
        toggle->onClick();
        EXPECT_FLOAT_EQ(plain(id), 0.0f) << id;
        EXPECT_EQ(toggle->getSelectedIndex(), 0) << id;
    }
}

TEST_F(EditorFixture, EachFlipIsItsOwnUndoStep)
{
    auto editor = openEditor();
    QuillmereEditorTestAccess access { *editor };
    auto toggles = access.flippedToggles();
    // The history is cleared first, so the single undo below can only reach the two flips.
    processor->undoManager.clearUndoHistory();
    // The parameter tree records a change when it next flushes parameters
    // into its state (on its own timer), so the messages run in between.
    toggles[0].second->onClick(); // hpfTight on
    pumpMessages(100);
    toggles[1].second->onClick(); // clipperPos on
    pumpMessages(100);
    ASSERT_FLOAT_EQ(plain("hpfTight"), 1.0f);
    ASSERT_FLOAT_EQ(plain("clipperPos"), 1.0f);
    // The undo handler is called directly, and messages are pumped before the values are read
    // back.
    access.undoButton().onClick();
    pumpMessages(100);
    EXPECT_FLOAT_EQ(plain("clipperPos"), 0.0f);
    EXPECT_FLOAT_EQ(plain("hpfTight"), 1.0f) << "one Undo reverts only the last change";
}

TEST_F(EditorFixture, OpeningSizesFollowTheStoredScale)
{
    struct Case
    {
        int scale;
        bool open;
        int width, height;
    };
    // Opening sizes scale 1078 x 590, or 1078 x 850 with row 2 open, so 150 gives 1617 x 1275.
    // Stored scales outside 75 to 150 are clamped: 0 opens like 75, 100000 like 150, and the
    // clamped value is written back.
    const Case cases[] = {
        { 100, false, 1078, 590 }, { 150, true, 1617, 1275 }, { 75, false, 808, 442 },
        { 125, true, 1348, 1062 }, { 0, false, 808, 442 },    { 100000, true, 1617, 1275 },
    };
    for (const auto& c : cases)
    {
        processor->editorScale.exchange(c.scale);
        processor->row2Expanded.exchange(c.open);
        auto editor = openEditor();
        EXPECT_EQ(editor->getWidth(), c.width) << c.scale;
        EXPECT_EQ(editor->getHeight(), c.height) << c.scale;
        EXPECT_EQ(processor->editorScale.load(), juce::jlimit(75, 150, c.scale)) << "the resize stores the scale";
    }
}

TEST_F(EditorFixture, LayoutReachesTheControls)
{
    auto editor = openEditor();
    QuillmereEditorTestAccess access { *editor };
    // These bounds are at the 1078 x 590 opening size with row 2 closed.
    EXPECT_EQ(access.knob("Tube Drive").getBounds(), juce::Rectangle<int>(16, 314, 135, 82));
    EXPECT_EQ(access.knob("Output Trim").getBounds(), juce::Rectangle<int>(930, 76, 119, 82));
    EXPECT_EQ(access.row2Button().getBounds(), juce::Rectangle<int>(519, 522, 40, 22));
    EXPECT_EQ(access.peakMeterArea(), juce::Rectangle<int>(469, 76, 135, 178));
    EXPECT_EQ(access.ceilingOverlay().getBounds(), juce::Rectangle<int>(604, 410, 166, 156));
}

// Clicking the row 2 button stores the flag and shows the row's controls at once. The height grows
// from 590 to 850 over nine ticks while the width stays 1078. Closing takes nine ticks back and
// hides the controls.
TEST_F(EditorFixture, SecondRowOpensInNineTicksAndKeepsTheWidth)
{
    auto editor = openEditor();
    QuillmereEditorTestAccess access { *editor };
    EXPECT_FALSE(access.knob("Core Hysteresis").isVisible());
    access.row2Button().triggerClick();
    pumpMessages(10);
    EXPECT_TRUE(processor->row2Expanded.load()) << "stored at once";
    EXPECT_TRUE(access.knob("Core Hysteresis").isVisible()) << "controls appear at once";
    ticks(*editor, 8);
    EXPECT_TRUE(access.row2Animating());
    EXPECT_LT(editor->getHeight(), 850);
    ticks(*editor, 1);
    EXPECT_FALSE(access.row2Animating());
    EXPECT_EQ(editor->getWidth(), 1078);
    EXPECT_EQ(editor->getHeight(), 850);
    EXPECT_EQ(access.knob("Core Hysteresis").getBounds(), juce::Rectangle<int>(167, 550, 135, 82));
    EXPECT_EQ(access.knob("Hysteresis Bloom").getBounds(), juce::Rectangle<int>(167, 664, 135, 82));

    access.row2Button().triggerClick();
    pumpMessages(10);
    ticks(*editor, 9);
    EXPECT_EQ(editor->getHeight(), 590);
    EXPECT_FALSE(access.knob("Core Hysteresis").isVisible());
}

TEST_F(EditorFixture, LevelTextsChangeOnEveryTenthTickAndPeaksAreTakenOnce)
{
    auto editor = openEditor();
    QuillmereEditorTestAccess access { *editor };
    // An RMS of 0.001 is 20 log10(0.001) = -60 dB. The text only changes on the tenth tick, so
    // ticks 1 to 9 still show -inf dB.
    processor->inputRms[0].store(0.001f);
    for (int tick = 1; tick <= 9; ++tick)
    {
        editor->timerCallback();
        EXPECT_EQ(access.inputLevelLabel(0).getText(), "-inf dB") << tick;
    }
    editor->timerCallback();
    EXPECT_EQ(access.inputLevelLabel(0).getText(), "-60.0 dB");

    processor->inputPeak[1].store(0.5f);
    processor->clipGainReduction[0].store(0.3f);
    // Tick 11 reads the peak and gain-reduction atomics, leaves them at 0, and moves the peak into
    // its hold.
    editor->timerCallback();
    EXPECT_FLOAT_EQ(processor->inputPeak[1].load(), 0.0f) << "read and cleared";
    EXPECT_FLOAT_EQ(processor->clipGainReduction[0].load(), 0.0f);
    EXPECT_FLOAT_EQ(access.peakHold()[1], 0.5f);
    ticks(*editor, 8);
    // The hold falls 0.015 per tick, so after ticks 12 to 19 it is 0.5 - 8 x 0.015 = 0.38.
    EXPECT_NEAR(access.peakHold()[1], 0.5f - 8 * 0.015f, 1.0e-5f);
    ticks(*editor, 1); // tick 20: the peak label shows this tick's peak, which is 0 now
    EXPECT_EQ(access.inputPeakLabel().getText(), "-inf dB");
}

TEST_F(EditorFixture, AClickOnThePeakMeterResetsThePeakHolds)
{
    auto editor = openEditor();
    QuillmereEditorTestAccess access { *editor };
    // For each control whose click resets the holds, one tick loads the four holds in the order
    // input 0, input 1, output 0, output 1.
    for (auto* c : access.peakControls())
    {
        SCOPED_TRACE(c->getName());
        const float peaks[4] = { 0.9f, 0.7f, 0.5f, 0.3f };
        for (size_t i = 0; i < 2; ++i)
        {
            processor->inputPeak[i].store(peaks[i]);
            processor->outputPeak[i].store(peaks[i + 2]);
        }
        editor->timerCallback();
        for (size_t i = 0; i < 4; ++i)
            ASSERT_FLOAT_EQ(access.peakHold()[i], peaks[i]);
        const auto centre = c->getLocalBounds().getCentre().toFloat();
        // The event is built on the control and handed to the editor's mouseDown, which must
        // recognise the control from it.
        editor->mouseDown(editortest::mouseDownAt(*c, centre.x, centre.y));
        for (size_t i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(access.peakHold()[i], 0.0f) << i;
        // The earlier tick cleared the atomics, so nothing refills the holds.
        editor->timerCallback();
        for (size_t i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(access.peakHold()[i], 0.0f) << "stays down without new peaks";
    }
    // A click elsewhere leaves the holds.
    processor->inputPeak[0].store(0.6f);
    editor->timerCallback();
    auto& knob = access.knob("Input Trim");
    editor->mouseDown(editortest::mouseDownAt(knob, 5.0f, 5.0f));
    EXPECT_FLOAT_EQ(access.peakHold()[0], 0.6f);
}

TEST_F(EditorFixture, CpuReadoutAndCaptions)
{
    auto editor = openEditor();
    QuillmereEditorTestAccess access { *editor };
    const struct
    {
        float load;
        const char* text;
    } cases[] = { { 0.125f, "12%" }, { 25.0f, "999%" }, { -0.5f, "0%" }, { 1.0e30f, "999%" },
                  { std::numeric_limits<float>::quiet_NaN(), "0%" } };
    // CPU load is shown as a percentage held between 0 and 999. A load of 0.125 shows 12%, 25 and
    // 1e30 cap at 999%, and negative or NaN loads show 0%.
    for (const auto& c : cases)
    {
        processor->cpuLoad.store(c.load);
        editor->timerCallback();
        EXPECT_EQ(access.cpuLabel().getText(), juce::String(c.text)) << c.load;
    }
    EXPECT_EQ(access.autoLevelButton().getButtonText(), "AUTO LEVEL");
    setPlain("oversample", 2.0f);
    editor->timerCallback();
    ASSERT_EQ(processor->getMaxOversampleIndex(), 2) << "an unprepared processor allows every factor";
    // With nothing clamping it, oversampling index 2 shows as 4x.
    EXPECT_EQ(access.oversampleButton().getButtonText(), "4x");
}

TEST_F(EditorFixture, SectionGreyingFollowsBypassesAndRefreshRequests)
{
    // With edit-while-bypassed off, the knobs of a bypassed section are disabled outright.
    processor->editWhileBypassed.exchange(false);
    setPlain("tubeBypass", 0.0f); // on by default
    auto editor = openEditor();
    QuillmereEditorTestAccess access { *editor };
    editor->timerCallback();
    EXPECT_TRUE(access.knob("Tube Drive").isEnabled());

    setPlain("tubeBypass", 1.0f);
    editor->timerCallback();
    EXPECT_FALSE(access.knob("Tube Drive").isEnabled());
    EXPECT_NEAR(access.knobLabel("Tube Drive").getAlpha(), 191.0f / 255.0f, 1.0e-6f);

    // Edit while bypassed: the knob stays usable and is only drawn dimmed.
    processor->editWhileBypassed.exchange(true);
    editor->timerCallback();
    EXPECT_TRUE(access.knob("Tube Drive").isEnabled());
    // The dimmed look is carried by a component property that the drawing code reads, while the
    // knob stays enabled.
    EXPECT_TRUE(static_cast<bool>(access.knob("Tube Drive").getProperties()["visuallyDisabled"]));

    // A greying changed behind the editor's back (a state load) is applied
    // again after a refresh request even though the mask did not change.
    processor->editWhileBypassed.exchange(false);
    editor->timerCallback();
    // The editor keeps a section mask and applies greying only when the mask changes or the
    // processor's refresh flag is set. It clears the flag once it has applied the greying.
    const int maskBefore = access.sectionMask();
    // Enabling the knob by hand leaves the mask unchanged, so the next tick does not touch the
    // knob.
    access.knob("Tube Drive").setEnabled(true);
    editor->timerCallback();
    EXPECT_EQ(access.sectionMask(), maskBefore);
    EXPECT_TRUE(access.knob("Tube Drive").isEnabled()) << "no change, no refresh";
    processor->editorRefreshPending.exchange(true);
    editor->timerCallback();
    EXPECT_FALSE(access.knob("Tube Drive").isEnabled());
    EXPECT_FALSE(processor->editorRefreshPending.load());

    // Dry/Wet at 99 % greys the colour stages that a partial mix hides.
    setPlain("dryWet", 99.0f);
    editor->timerCallback();
    EXPECT_FALSE(access.knob("Core Hysteresis").isEnabled());
    setPlain("dryWet", 100.0f);
    editor->timerCallback();
    EXPECT_TRUE(access.knob("Core Hysteresis").isEnabled());
}

TEST_F(EditorFixture, ModelSelectorFollowsTheModeWithItsVariants)
{
    setPlain("modelMode", 5.0f);
    auto editor = openEditor();
    QuillmereEditorTestAccess access { *editor };
    auto& selector = access.modelSelector();
    // modelMode 5 selects position 1, and the next tick sets that position's variant label and
    // colour. Mode 3 selects position 2, while position 1 keeps the variant label it last showed.
    EXPECT_EQ(selector.getSelectedIndex(), 1);
    editor->timerCallback();
    EXPECT_EQ(selector.getLabel(1), "Hybrid+");
    EXPECT_EQ(selector.positionColours[1], juce::Colour(0xffffc107));
    setPlain("modelMode", 3.0f);
    editor->timerCallback();
    EXPECT_EQ(selector.getSelectedIndex(), 2);
    EXPECT_EQ(selector.getLabel(2), "Professional+");
    EXPECT_EQ(selector.getLabel(1), "Hybrid+") << "the remembered hybrid variant stays";
}

TEST_F(EditorFixture, RevealOverlayAndHelpTimings)
{
    auto editor = openEditor();
    QuillmereEditorTestAccess access { *editor };
    // Setting the active knob directly starts the reveal count. The ceiling overlay is still
    // hidden after 44 ticks and shows on the 45th, with alpha 1/6 on that tick.
    access.setActiveKnob(&access.knob("Clip Drive"));
    ticks(*editor, 44);
    EXPECT_FALSE(access.clipOverlayShown());
    editor->timerCallback();
    EXPECT_TRUE(access.clipOverlayShown());
    EXPECT_NEAR(access.clipOverlayAlpha(), 1.0f / 6.0f, 1.0e-6f);
    EXPECT_TRUE(access.ceilingOverlay().isVisible());

    processor->helpMode.exchange(true);
    auto second = openEditor(); // help mode is read at construction
    QuillmereEditorTestAccess help { *second };
    help.setHelpText(&help.undoButton(), "Undo the last change");
    // Hovering a control that has help text shows the help label only on the 16th tick.
    help.setHoveredHelpControl(&help.undoButton());
    ticks(*second, 15);
    EXPECT_FALSE(help.helpLabel().isVisible());
    second->timerCallback();
    EXPECT_TRUE(help.helpLabel().isVisible());
    EXPECT_EQ(help.helpLabel().getText(), "Undo the last change");
}

// A call-out that owns its content and itself, as CallOutBox::launchAsynchronously
// makes it, but modal without taking the keyboard focus: the headless editor is
// not on screen, and only a showing component may take the focus. The modal
// manager deletes this callback, and with it the box, once the box is dismissed.
struct OwnedCallOut : juce::ModalComponentManager::Callback
{
    // Passing false to enterModalState leaves the keyboard focus alone. The caller gets only a
    // reference, because ownership stays with the callback.
    static juce::CallOutBox& launch(std::unique_ptr<juce::Component> content, juce::Rectangle<int> area,
                                    juce::Component* parent)
    {
        auto* owner = new OwnedCallOut(std::move(content), area, parent);
        owner->box.enterModalState(false, owner);
        return owner->box;
    }

    // There is nothing to do on dismissal: deleting this object is what frees the box and its
    // content.
    void modalStateFinished(int) override {}

private:
    // The constructor is private, so every instance comes from launch on the heap, where the modal
    // manager's delete expects it.
    OwnedCallOut(std::unique_ptr<juce::Component> c, juce::Rectangle<int> area, juce::Component* parent)
        : content(std::move(c)), box(*content, area, parent)
    {
        box.setVisible(true);
    }

    // content is declared before box, so it is built first for the box to wrap and destroyed after
    // it.
    std::unique_ptr<juce::Component> content;
    juce::CallOutBox box;
};

TEST_F(EditorFixture, DestroyedWithPanelsAndPopupsOpen)
{
    auto editor = openEditor();
    QuillmereEditorTestAccess access { *editor };
    int hides = 0;
    // Both panels and two pop-ups stay up while the editor is destroyed.
    access.optionsPanel().setOnHide([&hides] { ++hides; });
    access.optionsPanel().setVisible(true);
    access.presetPanel().setVisible(true);

    // Pop-ups that use the editor's look-and-feel: a plain one the test
    // owns, and a modal call-out inside the editor that owns itself (as a
    // value entry box does).
    auto popup = std::make_unique<juce::Label>("popup", "value");
    popup->setLookAndFeel(&editor->getLookAndFeel());
    // trackPopup registers a pop-up with the editor. On destruction the editor hides it and resets
    // its look-and-feel to the default, as checked below.
    editor->trackPopup(popup.get());
    auto entry = std::make_unique<juce::TextEditor>();
    entry->setSize(80, 24);
    auto& callOut = OwnedCallOut::launch(std::move(entry), { 100, 100, 40, 40 }, editor.get());
    callOut.setLookAndFeel(&editor->getLookAndFeel());
    // A SafePointer turns null when its component is deleted, so it can show that the call-out
    // went away.
    juce::Component::SafePointer<juce::Component> callOutAlive(&callOut);
    editor->trackPopup(&callOut);
    ASSERT_TRUE(callOut.isCurrentlyModal());

    editor.reset();
    EXPECT_EQ(hides, 1) << "hidden once, its callback then cleared";
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(&popup->getLookAndFeel(), &juce::LookAndFeel::getDefaultLookAndFeel());
    // Messages are pumped before the pointer is checked, giving the dismissed call-out the chance
    // to be deleted.
    pumpMessages(50);
    EXPECT_EQ(callOutAlive.getComponent(), nullptr) << "the dismissed call-out has deleted itself";
}

TEST_F(EditorFixture, TwoEditorsOnOneProcessorInTurn)
{
    // Two editors share one processor and tick together. They are destroyed first, then second,
    // twice over, and a later editor must still open at the normal 1078 width.
    for (int round = 0; round < 2; ++round)
    {
        auto first = openEditor();
        auto second = openEditor();
        ticks(*first, 3);
        ticks(*second, 3);
        first.reset();
        ticks(*second, 3);
        second.reset();
    }
    auto last = openEditor();
    EXPECT_EQ(last->getWidth(), 1078);
}

TEST_F(EditorFixture, GrainMatchesTheSeededGenerator)
{
    // The 48-bit linear congruential generator written out: seed 42, one
    // value below 256 per pixel, column by column.
    std::uint64_t seed = 42;
    // Advances the 48-bit state, keeps its upper 32 bits, and scales them into 0 to 255 by
    // multiplying by 256 and keeping the part of the product above bit 32.
    const auto nextInt256 = [&seed] {
        seed = (seed * 0x5DEECE66DULL + 11) & 0xFFFFFFFFFFFFULL;
        const auto bits = static_cast<std::uint32_t>(static_cast<std::int32_t>(seed >> 16));
        return static_cast<int>((static_cast<std::uint64_t>(bits) * 256u) >> 32);
    };
    const auto texture = QuillmereEditor::createNoiseTexture();
    ASSERT_EQ(texture.getWidth(), 256);
    ASSERT_EQ(texture.getHeight(), 256);
    ASSERT_EQ(texture.getFormat(), juce::Image::ARGB);
    const juce::Image::BitmapData pixels(texture, juce::Image::BitmapData::readOnly);
    int mismatches = 0;
    // x is the outer loop, so the generator fills the pixels one column at a time, top to bottom.
    for (int x = 0; x < 256; ++x)
        for (int y = 0; y < 256; ++y)
        {
            const int v = nextInt256();
            // Each draw becomes a grey level of v x 6 / 256 rounded to nearest, from 0 to 6; for v
            // = 255, (1530 + 127) / 256 = 6.
            const auto expected = static_cast<juce::uint8>((v * 6 + 127) / 256);
            const auto* p = pixels.getPixelPointer(x, y);
            const auto argb = *reinterpret_cast<const juce::uint32*>(p);
            // The expected pixel, read as one 32-bit word, has alpha 6 and that grey in each
            // colour byte.
            const juce::uint32 want = (6u << 24) | (juce::uint32(expected) << 16) | (juce::uint32(expected) << 8) | expected;
            mismatches += argb != want ? 1 : 0;
        }
    EXPECT_EQ(mismatches, 0);

    // Every editor shows the same grain.
    auto editor = openEditor();
    QuillmereEditorTestAccess access { *editor };
    const juce::Image::BitmapData theirs(access.noiseTexture(), juce::Image::BitmapData::readOnly);
    // Only the first row of the editor's texture is compared with the generated one.
    EXPECT_EQ(std::memcmp(theirs.getLinePointer(0), pixels.getLinePointer(0), 256 * 4), 0);
}

TEST_F(EditorFixture, ConstructionDetails)
{
    setPlain("modelMode", 0.0f);
    auto editor = openEditor();
    QuillmereEditorTestAccess access { *editor };
    // modelMode 0 selects the first position.
    EXPECT_EQ(access.modelSelector().getSelectedIndex(), 0);

    int textButtons = 0, unclipped = 0;
    // Only direct children of the editor are counted.
    for (auto* child : editor->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*>(child))
        {
            ++textButtons;
            unclipped += button->isPaintingUnclipped() ? 1 : 0;
        }
    EXPECT_EQ(textButtons, 36);
    EXPECT_EQ(unclipped, 32) << "all but the oversampling, Sub LPF, home and options buttons";

    EXPECT_EQ(access.copyButton().getButtonText(), "A > B");
    EXPECT_EQ(access.row2Button().getButtonText(), juce::String(juce::CharPointer_UTF8("\xe2\x96\xbc")));
}

TEST_F(EditorFixture, UndoAndRedoFlashForTenTicks)
{
    auto editor = openEditor();
    QuillmereEditorTestAccess access { *editor };
    auto& undo = access.undoButton();
    // Undo lights the button for ten ticks. Ticks 1 to 9 show the flash colour, and tick 10
    // restores the normal colour, which then stays.
    undo.onClick();
    for (int tick = 1; tick <= 9; ++tick)
    {
        editor->timerCallback();
        EXPECT_EQ(undo.findColour(juce::TextButton::buttonColourId), juce::Colour(0xff4fc3f7)) << tick;
    }
    editor->timerCallback();
    EXPECT_EQ(undo.findColour(juce::TextButton::buttonColourId), juce::Colour(0xff12122a));
    editor->timerCallback();
    EXPECT_EQ(undo.findColour(juce::TextButton::buttonColourId), juce::Colour(0xff12122a));
}

TEST_F(EditorFixture, ParameterDrivenTogglesFollowOnTheNextTick)
{
    auto editor = openEditor();
    QuillmereEditorTestAccess access { *editor };
    for (auto [id, toggle] : access.flippedToggles())
    {
        const int before = toggle->getSelectedIndex();
        // Changing a parameter from outside moves the switch on the next tick; 1 - before flips
        // between 0 and 1.
        setPlain(id, before == 0 ? 1.0f : 0.0f); // as host automation or a preset would
        editor->timerCallback();
        EXPECT_EQ(toggle->getSelectedIndex(), 1 - before) << id;
    }
}
