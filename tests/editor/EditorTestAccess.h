/*
 * Helpers that let editor tests drive the message loop and reach into a live QuillmereEditor.
 * pumpMessages drains the system queue in one-millisecond passes until its time is up, and
 * pumpMessagesUntil calls it in 10 ms slices until a condition holds or the deadline passes.
 * QuillmereEditorTestAccess holds only a reference to the editor and reads or writes its controls,
 * its tick state, its pointer, help and menu parts, and its background counters. Its setters write
 * that state directly, bypassing the editor's own animation, so the next timerCallback may move
 * the values again. An access object must not outlive the editor it refers to.
 */
#pragma once

#include "editor/QuillmereEditor.h"
#include "editor/controls/ControlTable.h"
#include "editor/parts/EditorHelp.h"
#include "editor/parts/EditorMenus.h"
#include "editor/parts/EditorPointer.h"
#include "editor/ticks/EditorTicks.h"
#include "processor/PluginProcessor.h"

#include <memory>

namespace juce
{
// The framework's own message dispatch (the Linux event loop), for tests
// that need queued messages delivered without a modal loop.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

// Delivers queued messages for about the given time.
inline void pumpMessages(int milliseconds)
{
    // The deadline is taken from the high-resolution millisecond counter, and the loop is
    // do-while, so even a budget of 0 ms makes one full pass.
    const auto until = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    do
    {
        // Drains every message pending right now, dispatching for as long as the call reports that
        // it delivered one; the argument asks it to return rather than block when the queue is
        // empty.
        while (juce::dispatchNextMessageOnSystemQueue(true))
        {
        }
        // The short sleep keeps the outer loop from spinning and gives messages posted from
        // elsewhere time to arrive before the next drain.
        juce::Thread::sleep(1);
    } while (juce::Time::getMillisecondCounterHiRes() < until);
}

// Dispatches messages until the condition holds or the time is up; true when
// it held. For what the window system delivers late on a loaded machine.
template <typename Condition>
bool pumpMessagesUntil(Condition&& condition, int milliseconds)
{
    const auto until = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    // The condition is checked before any dispatch, so one that already holds returns true without
    // pumping at all.
    while (!condition())
    {
        // The deadline is checked only between slices, and each slice lasts at least 10 ms. With a
        // 25 ms budget the checks fall near 0, 10, 20 and 30 ms, so the function can report false
        // about one slice after the budget.
        if (juce::Time::getMillisecondCounterHiRes() >= until)
            return false;
        // Pumps in short slices so the condition is rechecked often instead of once at the end.
        pumpMessages(10);
    }
    return true;
}

// Reaches into the editor for tests: its controls, the timer's state and the
// state of its pointer, help and menu parts.
struct QuillmereEditorTestAccess
{
    // A plain reference, not ownership; tests build the object as QuillmereEditorTestAccess {
    // *editor }.
    QuillmereEditor& e;

    juce::Slider& knob(const char* caption) { return knobWithCaption(caption).slider; }
    juce::Label& knobLabel(const char* caption) { return knobWithCaption(caption).label; }
    std::deque<Knob>& knobs() { return e.controls.knobs; }
    Knob& knobBoundTo(const char* parameterId) { return e.controls.knob(parameterId); }
    const NamedKnobs& namedKnobs() const { return e.controls.named; }
    // Each caption-based accessor goes through this search, so knob and knobLabel fail the same
    // way for an unknown caption.
    Knob& knobWithCaption(const char* caption)
    {
        // The caption is wrapped in juce::String so it is compared as text, not as a pointer; the
        // first knob in the deque with that caption wins.
        for (auto& k : e.controls.knobs)
            if (juce::String(k.row.caption) == caption)
                return k;
        // Throws with the caption as the message, so a test naming an absent knob fails with a
        // readable reason.
        throw std::runtime_error(caption);
    }

    // The control table's button with the help text's key ("presetSave"...).
    juce::TextButton& buttonWithHelpKey(const char* key)
    {
        // Rows without a help key are skipped, and the match is applied as a pointer-to-member to
        // the editor's controls.
        for (const auto& row : ControlTable::buttons())
            if (row.helpKey != nullptr && juce::String(row.helpKey) == key)
                return e.controls.*row.button;
        // Same failure as knobWithCaption: the unmatched key becomes the exception message.
        throw std::runtime_error(key);
    }

    // Every bound button with its parameter ID.
    std::vector<std::pair<const char*, juce::Button*>> boundButtons()
    {
        // A fixed list built fresh on each call; the pointers refer into the editor's controls.
        return {
            { "tubeBypass", &e.controls.tubeBypassButton },
            { "transBypass", &e.controls.transBypassButton },
            { "expansionBypass", &e.controls.expansionBypassButton },
            { "clipBypass", &e.controls.clipBypassButton },
            { "hysteresisBypass", &e.controls.hysteresisBypassButton },
            { "lowShelfBypass", &e.controls.lowShelfBypassButton },
            { "highShelfBypass", &e.controls.highShelfBypassButton },
            { "deltaMonitor", &e.controls.deltaButton },
            { "unityMode", &e.controls.unityButton },
            { "compensateGain", &e.controls.compensateGainButton },
            { "invertPolarity", &e.controls.polarityButton },
            { "lpfBypass", &e.controls.lpfBypassButton },
            { "hpfBypass", &e.controls.hpfBypassButton },
            { "bypass", &e.controls.masterBypassButton },
            { "loudnessMatch", &e.controls.autoLevelButton },
            { "clipPostOutput", &e.controls.clipOrderButton },
            { "tubeLink", &e.controls.tubeLinkButton },
            { "transLink", &e.controls.transLinkButton },
            { "expansionLink", &e.controls.expansionLinkButton },
            { "filterLink", &e.controls.filterLinkButton },
            { "lpfLink", &e.controls.lpfLinkButton },
            { "clipLink", &e.controls.clipLinkButton },
            { "lowShelfLink", &e.controls.lowShelfLinkButton },
            { "highShelfLink", &e.controls.highShelfLinkButton },
            { "bypassLinked", &e.controls.bypassLinkedButton },
        };
    }

    // Every bound knob with its parameter ID, found among the editor's
    // children (and the reveal overlays' children) by the caption it shows
    // as its name; nullptr for a knob that is not there.
    std::vector<std::pair<const char*, juce::Slider*>> boundKnobs()
    {
        // Parameter ID paired with the caption the slider carries as its component name; the
        // search goes by that name, not by the binding.
        const std::pair<const char*, const char*> expected[] = {
            { "inputTrim", "Input Trim" },
            { "tubeDrive", "Tube Drive" },
            { "transTolerance", "Transformer Tolerance" },
            { "lpfResonance", "LPF" },
            { "hpfResonance", "HPF" },
            { "analogExpansion", "Analog Expansion" },
            { "hysteresis", "Core Hysteresis" },
            { "outputTrim", "Output Trim" },
            { "analogClipCeil", "Clip Ceiling" },
            { "analogClipTone", "Clip Drive" },
            { "analogClipChar", "Clip Character" },
            { "clipSymmetry", "Clip Symmetry" },
            { "dryWet", "Dry/Wet" },
            { "hysteresisBloom", "Hysteresis Bloom" },
            { "amplitudeLfo", "Amplitude" },
            { "lowShelfGain", "Low Shelf" },
            { "highShelfGain", "High Shelf" },
        };
        std::vector<std::pair<const char*, juce::Slider*>> knobs;
        // A knob that cannot be found still yields an entry with nullptr, so the result always has
        // one entry per expected pair, 17 in all, in this order.
        for (const auto& [id, caption] : expected)
            knobs.emplace_back(id, childSliderNamed(e, caption));
        return knobs;
    }
    static juce::Slider* childSliderNamed(juce::Component& parent, const char* name)
    {
        for (auto* child : parent.getChildren())
        {
            // Depth-first and pre-order: a matching child is returned before its own children are
            // searched, and earlier children are searched before later ones.
            if (auto* slider = dynamic_cast<juce::Slider*>(child); slider != nullptr && slider->getName() == name)
                return slider;
            if (auto* inner = childSliderNamed(*child, name))
                return inner;
        }
        // Reached for a leaf, or when no descendant matches.
        return nullptr;
    }

    std::vector<std::pair<const char*, SlideToggle*>> flippedToggles()
    {
        return {
            { "hpfTight", &e.controls.hpfTightToggle },
            { "clipperPos", &e.controls.clipperPosToggle },
            { "analogExpansionMS", &e.controls.expansionModeToggle },
            { "transPattern", &e.controls.transPatternToggle },
            { "lowShelfPreTrans", &e.controls.lowShelfPositionToggle },
            { "highShelfPreTrans", &e.controls.highShelfPositionToggle },
        };
    }

    // Every control the control table names, with the parameter it binds
    // (nullptr for none), row by row.
    std::vector<std::pair<juce::Component*, const char*>> tableControls()
    {
        using C = ControlTable;
        // Rows follow a fixed order: each knob's slider then its label, then the sections,
        // buttons, toggles, readouts and parts. Labels, readouts and parts carry nullptr because
        // they bind no parameter.
        std::vector<std::pair<juce::Component*, const char*>> rows;
        for (auto& knob : e.controls.knobs)
        {
            rows.emplace_back(&knob.slider, knob.row.parameterId);
            rows.emplace_back(&knob.label, nullptr);
        }
        for (const auto& row : C::sections())
        {
            // A section always adds its bypass row; its link row is added only when the table
            // names one.
            rows.emplace_back(&(e.controls.*row.bypass), row.bypassId);
            if (row.link != nullptr)
                rows.emplace_back(&(e.controls.*row.link), row.linkId);
        }
        for (const auto& row : C::buttons())
            rows.emplace_back(&(e.controls.*row.button), row.parameterId);
        for (const auto& row : C::toggles())
            rows.emplace_back(&(e.controls.*row.toggle), row.parameterId);
        for (const auto& row : C::readouts())
            rows.emplace_back(&row.label(e.controls), nullptr);
        for (const auto& row : C::parts())
            rows.emplace_back(&row.part(e.controls), nullptr);
        return rows;
    }

    // Every control the table adds to the editor, with its layer.
    std::vector<std::pair<juce::Component*, Stack>> stackedControls()
    {
        using C = ControlTable;
        // Walks the table in the same order, with the same skips, as tableControls, so the entries
        // at each index in the two lists refer to the same component.
        std::vector<std::pair<juce::Component*, Stack>> rows;
        for (auto& knob : e.controls.knobs)
        {
            // A knob's slider and label share the knobs layer; section bypasses and links get
            // fixed layers, and every other row takes its layer from the table.
            rows.emplace_back(&knob.slider, Stack::knobs);
            rows.emplace_back(&knob.label, Stack::knobs);
        }
        for (const auto& row : C::sections())
        {
            rows.emplace_back(&(e.controls.*row.bypass), Stack::sectionBypass);
            if (row.link != nullptr)
                rows.emplace_back(&(e.controls.*row.link), Stack::sectionLinks);
        }
        for (const auto& row : C::buttons())
            rows.emplace_back(&(e.controls.*row.button), row.stack);
        for (const auto& row : C::toggles())
            rows.emplace_back(&(e.controls.*row.toggle), row.stack);
        for (const auto& row : C::readouts())
            rows.emplace_back(&row.label(e.controls), row.stack);
        for (const auto& row : C::parts())
            rows.emplace_back(&row.part(e.controls), row.stack);
        return rows;
    }
    // The children the layout moves to the back or the front after adding.
    std::vector<juce::Component*> restackedChildren()
    {
        return { &e.controls.titleLabel,   &e.controls.subLpfButton,  &e.controls.modelSelector,
                 &e.controls.meterHitZone, &e.controls.dryWetOverlay, &e.controls.ceilingOverlay };
    }

    juce::ComboBox& lpfScaleBox() { return e.controls.lpfScaleBox; }
    // Mouse interaction and the model selector.
    juce::Slider* activeKnob() const { return e.pointer->state.activeKnob; }
    juce::Component* hoveredHelpControl() const { return e.help->state.hoveredHelpControl; }
    juce::Label& valuePopup() { return e.controls.valuePopup; }
    juce::TextButton& subLpfButton() { return e.controls.subLpfButton; }
    juce::ComboBox& presetBox() { return e.controls.presetBox; }
    DryWetOverlay& dryWetOverlay() { return e.controls.dryWetOverlay; }
    bool outputOverlayShown() const { return e.ticks->overlays.output.shown; }
    int lastHybridVariant() const { return e.ticks->model.lastHybrid; }
    int lastProfessionalVariant() const { return e.ticks->model.lastProfessional; }
    juce::TextButton& row2Button() { return e.controls.row2Button; }
    juce::TextButton& undoButton() { return e.controls.undoButton; }
    juce::TextButton& copyButton() { return e.controls.copyButton; }
    SlideToggle& abToggle() { return e.controls.abToggle; }
    RmsMeter& rmsMeter() { return e.controls.rmsMeter; }
    // The small texts of the bars and the value popup.
    std::vector<juce::Label*> barLabels()
    {
        return { &e.controls.creditLabel, &e.controls.cpuCaption, &e.controls.titleLabel };
    }
    const juce::Font& valuePopupFont() const { return e.pointer->state.valuePopupFont; }
    std::vector<SlideToggle*> slideToggles()
    {
        return { &e.controls.hpfTightToggle,
                 &e.controls.clipperPosToggle,
                 &e.controls.expansionModeToggle,
                 &e.controls.transPatternToggle,
                 &e.controls.abToggle,
                 &e.controls.modelSelector,
                 &e.controls.lowShelfPositionToggle,
                 &e.controls.highShelfPositionToggle };
    }
    CustomLookAndFeel& lookAndFeel() { return e.customLookAndFeel; }
    juce::TextButton& savePresetButton() { return e.controls.savePresetButton; }
    juce::TextButton& loadPresetButton() { return e.controls.loadPresetButton; }
    juce::Label& cpuLabel() { return e.controls.cpuLabel; }
    juce::Label& inputLevelLabel(size_t i) { return e.controls.inputLevelLabels[i]; }
    juce::Label& inputPeakLabel() { return e.controls.inputPeakLabel; }
    juce::Label& helpLabel() { return e.controls.helpLabel; }
    // Help mode.
    const auto& knobHelpTexts() const { return e.help->state.knobHelpTexts; }
    const auto& controlHelpTexts() const { return e.help->state.controlHelpTexts; }
    float helpAlpha() const { return e.help->state.helpAlpha; }
    void setHelpAlpha(float alpha) { e.help->state.helpAlpha = alpha; }
    const helpmode::HelpBoxLayout& helpLayout() const { return e.help->state.helpLayout; }
    juce::Component* helpTarget() const { return e.help->state.hoveredHelpControl; }
    // Writing std::nullopt empties the override; the rest-state repaint tests do this before their
    // ticks.
    void setHelpPointer(std::optional<juce::Point<int>> pointer) { e.help->state.helpPointerOverride = pointer; }
    juce::TextButton& helpButton() { return e.controls.helpButton; }
    juce::Component& clipCharOverlay() { return e.controls.clipCharOverlay; }
    juce::Component& eqResponseOverlay() { return e.controls.eqResponseOverlay; }
    std::vector<juce::Component*> peakControls()
    {
        return { &e.controls.inputPeakLabel, &e.controls.outputPeakLabel, &e.controls.meterHitZone };
    }
    // Controls that have no help text.
    std::vector<juce::Component*> undescribedControls()
    {
        return { &e.controls.tubeBypassButton, &e.controls.tubeLinkButton, &e.controls.inputLevelLabels[0],
                 &e.controls.cpuLabel, &e.controls.titleLabel };
    }
    juce::TextButton& autoLevelButton() { return e.controls.autoLevelButton; }
    juce::TextButton& oversampleButton() { return e.controls.oversampleButton; }
    SlideToggle& modelSelector() { return e.controls.modelSelector; }
    OptionsPanel& optionsPanel() { return e.controls.optionsPanel; }
    juce::TextButton& optionsButton() { return e.controls.optionsButton; }
    OptionsPanel& presetPanel() { return e.controls.presetPanel; }
    // The menus.
    juce::ComboBox& presetComboBox() { return e.controls.presetBox; }
    const juce::Array<juce::File>& userPresetFiles() const { return e.menus->presets.state.userPresetFiles; }
    bool presetListReopenPending() const { return e.menus->presets.state.presetListReopenPending; }
    int rememberedHybridVariant() const { return e.ticks->model.lastHybrid; }
    int rememberedProfessionalVariant() const { return e.ticks->model.lastProfessional; }
    DryWetOverlay& ceilingOverlay() { return e.controls.ceilingOverlay; }
    bool row2Animating() const { return e.ticks->row2.animating; }
    float row2Position() const { return e.ticks->row2.position; }
    // Four held peak values, stored in the tick state.
    const std::array<float, 4>& peakHold() const { return e.ticks->meters.peakHold; }
    int sectionMask() const { return e.ticks->greying.mask; }
    void setActiveKnob(juce::Slider* knob) { e.pointer->state.activeKnob = knob; }
    void setHoveredHelpControl(juce::Component* c) { e.help->state.hoveredHelpControl = c; }
    void setHelpText(juce::Component* c, const juce::String& text) { e.help->state.controlHelpTexts[c] = text; }
    void removeHelpText(juce::Component* c) { e.help->state.controlHelpTexts.erase(c); }
    bool clipOverlayShown() const { return e.ticks->overlays.clip.shown; }
    float clipOverlayAlpha() const { return e.ticks->overlays.clip.alpha; }
    const juce::Image& noiseTexture() const { return e.background.grain(); }
    juce::OpenGLContext& openGLContext() { return e.openGLContext; }
    juce::Rectangle<int> peakMeterArea() const { return e.ticks->peakMeterArea; }

    // Painting.
    int backgroundBuilds() const { return e.background.builds(); }
    // The painting tests expect builds to rise once per new window size, and once per new height
    // during the second-row animation, while renders stay unchanged through height changes.
    int backgroundRenders() const { return e.background.renders(); }
    // A size in device pixels; for a width change the painting test expects x to be a multiple of
    // the new logical width.
    juce::Point<int> backgroundSize() const { return e.background.size(); }
    std::vector<juce::Button*> iconButtons()
    {
        return { &e.controls.masterBypassButton, &e.controls.polarityButton,   &e.controls.undoButton,
                 &e.controls.redoButton,         &e.controls.savePresetButton, &e.controls.loadPresetButton,
                 &e.controls.homeButton,         &e.controls.optionsButton };
    }
    // Makes both reveal overlays visible and gives both overlay alphas the same value at once,
    // with no fade.
    void showRevealOverlays(float alpha)
    {
        e.controls.dryWetOverlay.setVisible(true);
        e.controls.ceilingOverlay.setVisible(true);
        // The chained assignment sets the clip alpha first, then copies it into the output alpha.
        // The painting test calls this again after timerCallback because a tick may change these
        // values.
        e.ticks->overlays.output.alpha = e.ticks->overlays.clip.alpha = alpha;
    }
    void showHelpBox(const juce::String& text, float alpha)
    {
        // dontSendNotification keeps the label's listeners from running when the text changes.
        e.controls.helpLabel.setText(text, juce::dontSendNotification);
        // Places a 400 by 160 box centred across the width, 40 px from the top; for a width of
        // 1078 its left edge is at 339.
        e.controls.helpLabel.setBounds(e.getWidth() / 2 - 200, 40, 400, 160);
        e.controls.helpLabel.setVisible(true);
        // Sets the help fade directly, so painting sees the given alpha without waiting for ticks
        // to fade it in.
        e.help->state.helpAlpha = alpha;
    }
};
