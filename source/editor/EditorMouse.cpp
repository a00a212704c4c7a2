// The pointer part: the active knob and its value popup, outside clicks that
// close the pop-up panels, the preset box, the cycled Sub LPF and
// oversampling buttons, the reveal overlays, section mutes and the typed
// value entry.

#include "editor/EditorMouse.h"
#include "editor/controls/ControlTable.h"
#include "editor/parts/EditorPointer.h"
#include "editor/components/LevelColours.h"
#include "editor/components/ThemeColours.h"
#include "params/ParameterIds.h"
#include "processor/PluginProcessor.h"

#include <cmath>

namespace editormouse
{
namespace
{
// A function-local static, so the presenter exists on first use whatever the order of static
// initialisation; it starts empty, and while it stays empty launchCallOut uses the framework's
// launch.
CallOutPresenter& callOutPresenterForTesting()
{
    static CallOutPresenter presenter;
    return presenter;
}
} // namespace

juce::CallOutBox& launchCallOut(std::unique_ptr<juce::Component> content, juce::Rectangle<int> area,
                                juce::Component* parent)
{
    // A std::function tests true only when it holds a target, so a presenter set for tests
    // receives the content and returns its own box; otherwise the box is launched asynchronously.
    if (auto& presenter = callOutPresenterForTesting())
        return presenter(std::move(content), area, parent);
    return juce::CallOutBox::launchAsynchronously(std::move(content), area, parent);
}

void setCallOutPresenterForTesting(CallOutPresenter presenter)
{
    // Replaces the one shared presenter; every later launchCallOut uses it until it is replaced
    // again.
    callOutPresenterForTesting() = std::move(presenter);
}
} // namespace editormouse

namespace
{
using editormouse::isOrInside;

// Clamps a negative width or height to zero and keeps the position, so a repaint area built from
// expanded bounds never has a negative size.
juce::Rectangle<int> nonNegative(juce::Rectangle<int> r)
{
    return r.withSize(juce::jmax(0, r.getWidth()), juce::jmax(0, r.getHeight()));
}
} // namespace

//==============================================================================
EditorPointer::EditorPointer(QuillmereEditor& e, QuillmereProcessor& p, EditorControls& c, CustomLookAndFeel& laf,
                             EditorTicks& t)
    : editor(e), processor(p), controls(c), lookAndFeel(laf), ticks(t)
{
}

void EditorPointer::listenToControls()
{
    // The knobs, and every control with help of its own (the help box follows
    // the pointer over it); the title and the value popup without help.
    const auto listen = [this](juce::Component& c, const char* helpKey) {
        // Only a control with a help key gets the editor as a listener, attached recursively so
        // that events on the control's children reach the editor too; a null key leaves the
        // control unlistened here.
        if (helpKey != nullptr)
            c.addMouseListener(&editor, true);
    };
    // A knob's parameter ID serves as its help key, so every knob with a non-null ID is listened
    // to.
    for (auto& knob : controls.knobs)
        listen(knob.slider, knob.row.parameterId);
    for (const auto& row : ControlTable::buttons())
        listen(controls.*row.button, row.helpKey);
    for (const auto& row : ControlTable::toggles())
        listen(controls.*row.toggle, row.helpKey);
    for (const auto& row : ControlTable::readouts())
        listen(row.label(controls), row.helpKey);
    for (const auto& row : ControlTable::parts())
        listen(row.part(controls), row.helpKey);
    // The title and the value popup are attached without their children, and without a help-key
    // check.
    controls.titleLabel.addMouseListener(&editor, false);
    controls.valuePopup.addMouseListener(&editor, false);
}

//==============================================================================
void EditorPointer::setActiveKnob(juce::Slider* knob)
{
    // A null knob leaves the current active knob and its popup unchanged.
    if (knob == nullptr)
        return;
    state.activeKnob = knob;
    updateValuePopup();
    // The overlay is raised before the popup, so the popup ends up above any overlay that shares
    // its area.
    if (knob == controls.named.clipDrive || knob == controls.named.clipCeiling)
        controls.ceilingOverlay.toFront(false);
    if (knob == controls.named.outputTrim)
        controls.dryWetOverlay.toFront(false);
    controls.valuePopup.toFront(false);
}

void EditorPointer::clearActiveKnobUnlessValueEdit()
{
    // While the processor's showValues flag is set, the active knob is kept and its popup stays
    // up; otherwise it is dropped.
    if (!processor.showValues.load())
        state.activeKnob = nullptr;
}

juce::Colour EditorPointer::valuePopupColour(const juce::Slider& knob) const
{
    const auto ramp = [](float q) { return levelColourForProportion(q); };
    const auto look = static_cast<KnobLook>(static_cast<int>(knob.getProperties().getWithDefault("knobType", 0)));
    // Shelf knobs are coloured by the size of their gain over 6, so both +3 dB and -3 dB give 0.5
    // on the ramp.
    if (&knob == controls.named.lowShelf || &knob == controls.named.highShelf)
        return ramp(static_cast<float>(std::abs(knob.getValue())) / 6.0f);
    if (look == KnobLook::level)
    {
        // Level knobs take the louder of the two RMS channels, of the input for the input trim and
        // of the output for any other level knob; silence maps to the -100 dB floor.
        const auto& rms = &knob == controls.named.inputTrim ? processor.inputRms : processor.outputRms;
        return levelColourForDb(juce::Decibels::gainToDecibels(juce::jmax(rms[0].load(), rms[1].load()), -100.0f));
    }
    if (&knob == controls.named.clipDrive || &knob == controls.named.clipCeiling)
        return ramp(editortimer::clipReductionProportion(ticks.overlays.clipGainReduction));
    // A value-ramp knob's proportion is its value over its maximum, for example 25 of a maximum of
    // 100 gives 0.25.
    if (look == KnobLook::valueRamp)
        return ramp(static_cast<float>(knob.getValue() / knob.getMaximum()));
    return ThemeColours::accent;
}

void EditorPointer::updateValuePopup()
{
    // The text comes from the knob's own value-to-text conversion, and the bounds are recomputed
    // from the editor's current width, so the popup follows a resize.
    if (state.activeKnob == nullptr)
        return;
    controls.valuePopup.setFont(state.valuePopupFont);
    controls.valuePopup.setText(state.activeKnob->getTextFromValue(state.activeKnob->getValue()),
                                juce::dontSendNotification);
    controls.valuePopup.setColour(juce::Label::textColourId, valuePopupColour(*state.activeKnob));
    controls.valuePopup.setBounds(
        editormouse::valuePopupBounds(editor.boundsInEditor(*state.activeKnob), editor.getWidth()));
}

void EditorPointer::toggleSectionMute(juce::Slider& knob, std::atomic<bool>& muted)
{
    // Flips the section's flag, then disables the knob while the section is muted.
    const bool nowMuted = !muted.load();
    muted.exchange(nowMuted);
    knob.setEnabled(!nowMuted);
    ticks.greying.mask = -1; // the next tick refreshes every section's greying
    // The knob's bounds are widened by the overlay margin because its arcs are drawn outside them
    // at the decoration radius.
    editor.repaint(nonNegative(editor.boundsInEditor(knob).expanded(ticks.overlayMargin)));
}

//==============================================================================
bool EditorPointer::mouseEnter(const juce::MouseEvent& e)
{
    auto* c = e.eventComponent;
    // Returning true tells the caller the event was taken; entering a knob or any child of one
    // makes that knob active.
    if (c == &controls.valuePopup && state.activeKnob != nullptr)
        return true; // the knob stays active while the mouse is on its popup
    for (auto& knob : controls.knobs)
        if (isOrInside(c, knob.slider))
        {
            setActiveKnob(&knob.slider);
            return true;
        }
    return false;
}

void EditorPointer::mouseExit(const juce::MouseEvent& e)
{
    auto* c = e.eventComponent;
    // With no active knob there is nothing to keep or drop.
    if (state.activeKnob == nullptr)
        return;
    const auto inEditor = e.getEventRelativeTo(&editor).getPosition();
    if (c == &controls.valuePopup)
    {
        // Leaving the popup back onto its knob keeps the knob active.
        if (editor.boundsInEditor(*state.activeKnob).contains(inEditor))
            return;
    }
    else
    {
        if (!isOrInside(c, *state.activeKnob))
            return;
        // An exit from one of the knob's children can still leave the pointer inside the knob, so
        // the position is tested in the knob's own coordinates.
        if (state.activeKnob->getLocalBounds().contains(e.getEventRelativeTo(state.activeKnob).getPosition()))
            return;
        // Moving from the knob onto its visible popup also keeps it active.
        if (controls.valuePopup.isVisible() && editor.boundsInEditor(controls.valuePopup).contains(inEditor))
            return;
    }
    clearActiveKnobUnlessValueEdit();
}

void EditorPointer::closePanelsOutside(juce::Point<int> p)
{
    // Outside clicks close the pop-up panels; a click on the control that
    // opened a panel is left to that control, which closes it.
    for (auto [panel, opener] :
         { std::pair<OptionsPanel*, juce::Component*> { &controls.optionsPanel, &controls.optionsButton },
           std::pair<OptionsPanel*, juce::Component*> { &controls.presetPanel, &controls.presetBox } })
    {
        // A panel stays open for a click inside it or on its opener; the opener handles its own
        // click.
        if (!panel->isVisible() || editor.boundsInEditor(*panel).contains(p)
            || editor.boundsInEditor(*opener).contains(p))
            continue;
        auto* sub = panel->getSubPanel();
        // A click inside a showing sub-panel also keeps the parent panel open.
        if (sub != nullptr && sub->isShowing() && editor.boundsInEditor(*sub).contains(p))
            continue;
        panel->hide();
    }
}

void EditorPointer::mouseDown(const juce::MouseEvent& e)
{
    auto* c = e.eventComponent;
    const auto p = e.getEventRelativeTo(&editor).getPosition();
    const bool reverse = editormouse::isReverseClick(e.mods);

    // Panels close before anything else, so a click on any other control also dismisses an open
    // panel.
    closePanelsOutside(p);

    // The preset box ignores clicks itself: its area belongs to the editor.
    if (editor.boundsInEditor(controls.presetBox).contains(p))
    {
        editor.togglePresetMenu();
        return;
    }

    if (isOrInside(c, controls.subLpfButton))
    {
        // For example, a normalised 0.5 reads as index 1 (2P): a click gives 2, a reverse click
        // gives 0.
        if (auto* parameter = processor.getValueTreeState().getParameter(ParamIds::hystSubLPF))
            writeChoiceInGesture(*parameter, editormouse::nextSubLpfIndex(parameter->getValue(), reverse));
        return;
    }
    if (isOrInside(c, controls.oversampleButton))
    {
        // For example, plain choice 2 with a maximum index of 2: a click wraps to 0, a reverse
        // click gives 1.
        if (auto* parameter = processor.getValueTreeState().getParameter(ParamIds::oversample))
            writeChoiceInGesture(*parameter,
                                 editormouse::nextOversampleChoice(parameter->convertFrom0to1(parameter->getValue()),
                                                                   processor.getMaxOversampleIndex(), reverse));
        return;
    }

    // A click on the peak meter or its readouts resets the peak holds.
    if (c == &controls.meterHitZone || c == &controls.inputPeakLabel || c == &controls.outputPeakLabel)
    {
        // All four peak holds are cleared, not only those of the clicked side.
        ticks.meters.peakHold.fill(0.0f);
        editor.repaint(ticks.peakMeterArea);
        return;
    }

    ticks.overlays.revealOnClick(editor, controls, p);

    // Only a right click or a ctrl click goes on to the section mutes.
    if (!reverse)
        return;
    // A reverse click on the popup counts as one on its active knob, so a section can be muted
    // through its popup.
    const juce::Component* target =
        (c == &controls.valuePopup && state.activeKnob != nullptr) ? state.activeKnob : c;
    for (auto& knob : controls.knobs)
        if (knob.row.mute != nullptr && isOrInside(target, knob.slider))
        {
            toggleSectionMute(knob.slider, processor.*knob.row.mute);
            return;
        }
}

void EditorPointer::writeChoiceInGesture(juce::RangedAudioParameter& parameter, int choice)
{
    // The begin and end calls around the write let a host see the cycled change as one gesture,
    // and the editor records it as one undo step.
    parameter.beginChangeGesture();
    editor.writeParameterAsUndoStep(parameter.getParameterID().toRawUTF8(), static_cast<float>(choice));
    parameter.endChangeGesture();
}

//==============================================================================
void EditorPointer::mouseDoubleClick(const juce::MouseEvent& e)
{
    // Typed entry opens only from a double click on the popup of an active, enabled knob.
    if (e.eventComponent != &controls.valuePopup || state.activeKnob == nullptr || !state.activeKnob->isEnabled())
        return;
    auto* knob = state.activeKnob;

    auto entry = std::make_unique<juce::TextEditor>();
    const auto size = editormouse::valueEntrySize(editor.getWidth());
    entry->setSize(size.x, size.y);
    entry->setFont(state.valuePopupFont);
    entry->setColour(juce::TextEditor::backgroundColourId, ThemeColours::surface);
    entry->setColour(juce::TextEditor::textColourId, ThemeColours::accent);
    entry->setColour(juce::TextEditor::outlineColourId, ThemeColours::accent.withAlpha(static_cast<juce::uint8>(128)));
    entry->setColour(juce::TextEditor::highlightColourId, ThemeColours::accent.withAlpha(static_cast<juce::uint8>(76)));
    entry->setColour(juce::TextEditor::focusedOutlineColourId, ThemeColours::accent);
    entry->setColour(juce::CaretComponent::caretColourId, ThemeColours::accent);
    entry->setJustification(juce::Justification::centred);
    const auto shown = knob->getTextFromValue(knob->getValue());
    // Only the digits, sign and point, plus the space, percent sign and letters the shown text
    // contains, can be typed, at most 12 characters.
    entry->setInputRestrictions(editormouse::valueEntryMaxLength, editormouse::valueEntryCharactersFor(shown));
    entry->setText(shown, false);
    // Selecting all the text lets the first keystroke replace the shown value.
    entry->selectAll();
    // The raw pointer is taken before ownership of the entry moves into the call-out box.
    auto* field = entry.get();
    entry->onReturnKey = [this, field, knob] { valueEntryReturnPressed(*field, *knob); };
    entry->onEscapeKey = [field] { valueEntryDismissed(*field); };

    // The call-out box owns the entry from here on and points at the knob's bounds.
    auto& box = editormouse::launchCallOut(std::move(entry), editor.boundsInEditor(*knob), &editor);
    box.setLookAndFeel(&lookAndFeel);
    editor.trackPopup(&box);
}

void EditorPointer::valueEntryReturnPressed(juce::TextEditor& field, juce::Slider& knob)
{
    // The knob's own text-to-value is the parameter's conversion (the
    // attachment installs it), so "-6" on Clip Ceiling means -6 dBFS.
    const auto value = editormouse::acceptedEntryValue(
        field.getText().trim(), [&knob](const juce::String& text) { return knob.getValueFromText(text); },
        knob.getMinimum(), knob.getMaximum());
    if (!value.has_value())
    {
        // Nothing to take: the field stays open and shows the knob's value
        // again, selected, so the refused text does not vanish unnoticed.
        field.setText(knob.getTextFromValue(knob.getValue()), false);
        field.selectAll();
        return;
    }
    // The synchronous notification lets the knob's listeners take the new value before the box is
    // dismissed.
    knob.setValue(*value, juce::sendNotificationSync);
    valueEntryDismissed(field);
}

void EditorPointer::valueEntryDismissed(juce::TextEditor& field)
{
    // The box is found among the field's parents; a field that is not inside a CallOutBox is left
    // as it is.
    if (auto* box = field.findParentComponentOfClass<juce::CallOutBox>())
        box->dismiss();
}
