#pragma once

#include "editor/QuillmereEditor.h"
#include "editor/controls/ControlTable.h"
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
    const auto until = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    do
    {
        while (juce::dispatchNextMessageOnSystemQueue(true))
        {
        }
        juce::Thread::sleep(1);
    } while (juce::Time::getMillisecondCounterHiRes() < until);
}

// Dispatches messages until the condition holds or the time is up; true when
// it held. For what the window system delivers late on a loaded machine.
template <typename Condition>
bool pumpMessagesUntil(Condition&& condition, int milliseconds)
{
    const auto until = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    while (!condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() >= until)
            return false;
        pumpMessages(10);
    }
    return true;
}

// Reaches into the editor for tests: its controls and the timer's state.
struct QuillmereEditorTestAccess
{
    QuillmereEditor& e;

    juce::Slider& knob(const char* caption)
    {
        for (const auto& row : QuillmereEditor::Controls::knobs())
            if (juce::String(row.caption) == caption)
                return e.*row.knob;
        throw std::runtime_error(caption);
    }
    juce::Label& knobLabel(const char* caption)
    {
        for (const auto& row : QuillmereEditor::Controls::knobs())
            if (juce::String(row.caption) == caption)
                return e.*row.label;
        throw std::runtime_error(caption);
    }

    // Every bound button with its parameter ID.
    std::vector<std::pair<const char*, juce::Button*>> boundButtons()
    {
        return {
            { "tubeBypass", &e.tubeBypassButton },       { "transBypass", &e.transBypassButton },
            { "expansionBypass", &e.expansionBypassButton }, { "clipBypass", &e.clipBypassButton },
            { "hysteresisBypass", &e.hysteresisBypassButton }, { "lowShelfBypass", &e.lowShelfBypassButton },
            { "highShelfBypass", &e.highShelfBypassButton }, { "deltaMonitor", &e.deltaButton },
            { "unityMode", &e.unityButton },             { "compensateGain", &e.compensateGainButton },
            { "invertPolarity", &e.polarityButton },     { "lpfBypass", &e.lpfBypassButton },
            { "hpfBypass", &e.hpfBypassButton },         { "bypass", &e.masterBypassButton },
            { "loudnessMatch", &e.autoLevelButton },     { "clipPostOutput", &e.clipOrderButton },
            { "tubeLink", &e.tubeLinkButton },           { "transLink", &e.transLinkButton },
            { "expansionLink", &e.expansionLinkButton }, { "filterLink", &e.filterLinkButton },
            { "lpfLink", &e.lpfLinkButton },             { "clipLink", &e.clipLinkButton },
            { "lowShelfLink", &e.lowShelfLinkButton },   { "highShelfLink", &e.highShelfLinkButton },
            { "bypassLinked", &e.bypassLinkedButton },
        };
    }

    std::vector<std::pair<const char*, juce::Slider*>> boundKnobs()
    {
        return {
            { "inputTrim", &e.inputTrimKnob },         { "tubeDrive", &e.tubeDriveKnob },
            { "transTolerance", &e.transToleranceKnob }, { "lpfResonance", &e.lpfKnob },
            { "hpfResonance", &e.hpfKnob },             { "analogExpansion", &e.expansionKnob },
            { "hysteresis", &e.hysteresisKnob },       { "outputTrim", &e.outputTrimKnob },
            { "analogClipCeil", &e.clipCeilingKnob },  { "analogClipTone", &e.clipDriveKnob },
            { "analogClipChar", &e.clipCharacterKnob }, { "clipSymmetry", &e.clipSymmetryKnob },
            { "dryWet", &e.dryWetKnob },               { "hysteresisBloom", &e.bloomKnob },
            { "amplitudeLfo", &e.amplitudeKnob },      { "lowShelfGain", &e.lowShelfKnob },
            { "highShelfGain", &e.highShelfKnob },
        };
    }

    std::vector<std::pair<const char*, SlideToggle*>> flippedToggles()
    {
        return {
            { "hpfTight", &e.hpfTightToggle },           { "clipperPos", &e.clipperPosToggle },
            { "analogExpansionMS", &e.expansionModeToggle }, { "transPattern", &e.transPatternToggle },
            { "lowShelfPreTrans", &e.lowShelfPositionToggle }, { "highShelfPreTrans", &e.highShelfPositionToggle },
        };
    }

    // Every control the control table names, with the parameter it binds
    // (nullptr for none), row by row.
    std::vector<std::pair<juce::Component*, const char*>> tableControls()
    {
        using C = QuillmereEditor::Controls;
        std::vector<std::pair<juce::Component*, const char*>> rows;
        for (const auto& row : C::knobs())
        {
            rows.emplace_back(&(e.*row.knob), row.parameterId);
            rows.emplace_back(&(e.*row.label), nullptr);
        }
        for (const auto& row : C::sections())
        {
            rows.emplace_back(&(e.*row.bypass), row.bypassId);
            if (row.link != nullptr)
                rows.emplace_back(&(e.*row.link), row.linkId);
        }
        for (const auto& row : C::buttons())
            rows.emplace_back(&(e.*row.button), row.parameterId);
        for (const auto& row : C::toggles())
            rows.emplace_back(&(e.*row.toggle), row.parameterId);
        for (const auto& row : C::readouts())
            rows.emplace_back(&row.label(e), nullptr);
        for (const auto& row : C::parts())
            rows.emplace_back(&row.part(e), nullptr);
        return rows;
    }

    // Every control the table adds to the editor, with its layer.
    std::vector<std::pair<juce::Component*, Stack>> stackedControls()
    {
        using C = QuillmereEditor::Controls;
        std::vector<std::pair<juce::Component*, Stack>> rows;
        for (const auto& row : C::knobs())
        {
            rows.emplace_back(&(e.*row.knob), Stack::knobs);
            rows.emplace_back(&(e.*row.label), Stack::knobs);
        }
        for (const auto& row : C::sections())
        {
            rows.emplace_back(&(e.*row.bypass), Stack::sectionBypass);
            if (row.link != nullptr)
                rows.emplace_back(&(e.*row.link), Stack::sectionLinks);
        }
        for (const auto& row : C::buttons())
            rows.emplace_back(&(e.*row.button), row.stack);
        for (const auto& row : C::toggles())
            rows.emplace_back(&(e.*row.toggle), row.stack);
        for (const auto& row : C::readouts())
            rows.emplace_back(&row.label(e), row.stack);
        for (const auto& row : C::parts())
            rows.emplace_back(&row.part(e), row.stack);
        return rows;
    }
    // The children the layout moves to the back or the front after adding.
    std::vector<juce::Component*> restackedChildren()
    {
        return { &e.titleLabel, &e.subLpfButton, &e.modelSelector, &e.meterHitZone, &e.dryWetOverlay,
                 &e.ceilingOverlay };
    }

    juce::ComboBox& lpfScaleBox() { return e.lpfScaleBox; }
    // Mouse interaction and the model selector.
    juce::Slider* activeKnob() const { return e.activeKnob; }
    juce::Component* hoveredHelpControl() const { return e.hoveredHelpControl; }
    juce::Label& valuePopup() { return e.valuePopup; }
    juce::TextButton& subLpfButton() { return e.subLpfButton; }
    juce::ComboBox& presetBox() { return e.presetBox; }
    DryWetOverlay& dryWetOverlay() { return e.dryWetOverlay; }
    bool outputOverlayShown() const { return e.ticks->overlays.output.shown; }
    int lastHybridVariant() const { return e.ticks->model.lastHybrid; }
    int lastProfessionalVariant() const { return e.ticks->model.lastProfessional; }
    juce::TextButton& row2Button() { return e.row2Button; }
    juce::TextButton& undoButton() { return e.undoButton; }
    juce::TextButton& copyButton() { return e.copyButton; }
    SlideToggle& abToggle() { return e.abToggle; }
    RmsMeter& rmsMeter() { return e.rmsMeter; }
    // The small texts of the bars and the value popup.
    std::vector<juce::Label*> barLabels() { return { &e.creditLabel, &e.cpuCaption, &e.titleLabel }; }
    const juce::Font& valuePopupFont() const { return e.valuePopupFont; }
    std::vector<SlideToggle*> slideToggles()
    {
        return { &e.hpfTightToggle, &e.clipperPosToggle, &e.expansionModeToggle, &e.transPatternToggle, &e.abToggle,
                 &e.modelSelector, &e.lowShelfPositionToggle, &e.highShelfPositionToggle };
    }
    CustomLookAndFeel& lookAndFeel() { return e.customLookAndFeel; }
    juce::TextButton& savePresetButton() { return e.savePresetButton; }
    juce::TextButton& loadPresetButton() { return e.loadPresetButton; }
    juce::Label& cpuLabel() { return e.cpuLabel; }
    juce::Label& inputLevelLabel(size_t i) { return e.inputLevelLabels[i]; }
    juce::Label& inputPeakLabel() { return e.inputPeakLabel; }
    juce::Label& helpLabel() { return e.helpLabel; }
    // Help mode.
    const auto& knobHelpTexts() const { return e.knobHelpTexts; }
    const auto& controlHelpTexts() const { return e.controlHelpTexts; }
    float helpAlpha() const { return e.helpAlpha; }
    void setHelpAlpha(float alpha) { e.helpAlpha = alpha; }
    const helpmode::HelpBoxLayout& helpLayout() const { return e.helpLayout; }
    juce::Component* helpTarget() const { return e.hoveredHelpControl; }
    void setHelpPointer(std::optional<juce::Point<int>> pointer) { e.helpPointerOverride = pointer; }
    juce::TextButton& helpButton() { return e.helpButton; }
    juce::Component& clipCharOverlay() { return e.clipCharOverlay; }
    juce::Component& eqResponseOverlay() { return e.eqResponseOverlay; }
    std::vector<juce::Component*> peakControls() { return { &e.inputPeakLabel, &e.outputPeakLabel, &e.meterHitZone }; }
    // Controls that have no help text.
    std::vector<juce::Component*> undescribedControls()
    {
        return { &e.tubeBypassButton, &e.tubeLinkButton, &e.inputLevelLabels[0], &e.cpuLabel, &e.titleLabel };
    }
    juce::TextButton& autoLevelButton() { return e.autoLevelButton; }
    juce::TextButton& oversampleButton() { return e.oversampleButton; }
    SlideToggle& modelSelector() { return e.modelSelector; }
    OptionsPanel& optionsPanel() { return e.optionsPanel; }
    juce::TextButton& optionsButton() { return e.optionsButton; }
    OptionsPanel& presetPanel() { return e.presetPanel; }
    // The menus.
    juce::ComboBox& presetComboBox() { return e.presetBox; }
    const juce::Array<juce::File>& userPresetFiles() const { return e.userPresetFiles; }
    bool presetListReopenPending() const { return e.presetListReopenPending; }
    int rememberedHybridVariant() const { return e.ticks->model.lastHybrid; }
    int rememberedProfessionalVariant() const { return e.ticks->model.lastProfessional; }
    DryWetOverlay& ceilingOverlay() { return e.ceilingOverlay; }
    bool row2Animating() const { return e.row2.animating; }
    float row2Position() const { return e.row2.position; }
    const std::array<float, 4>& peakHold() const { return e.ticks->meters.peakHold; }
    int sectionMask() const { return e.ticks->greying.mask; }
    void setActiveKnob(juce::Slider* knob) { e.activeKnob = knob; }
    void setHoveredHelpControl(juce::Component* c) { e.hoveredHelpControl = c; }
    void setHelpText(juce::Component* c, const juce::String& text) { e.controlHelpTexts[c] = text; }
    void removeHelpText(juce::Component* c) { e.controlHelpTexts.erase(c); }
    bool clipOverlayShown() const { return e.ticks->overlays.clip.shown; }
    float clipOverlayAlpha() const { return e.ticks->overlays.clip.alpha; }
    const juce::Image& noiseTexture() const { return e.background.grain(); }
    juce::OpenGLContext& openGLContext() { return e.openGLContext; }
    juce::Rectangle<int> peakMeterArea() const { return e.peakMeterArea; }

    // Painting.
    int backgroundBuilds() const { return e.background.builds(); }
    int backgroundRenders() const { return e.background.renders(); }
    juce::Point<int> backgroundSize() const { return e.background.size(); }
    std::vector<juce::Button*> iconButtons()
    {
        return { &e.masterBypassButton, &e.polarityButton, &e.undoButton, &e.redoButton,
                 &e.savePresetButton,   &e.loadPresetButton, &e.homeButton, &e.optionsButton };
    }
    void showRevealOverlays(float alpha)
    {
        e.dryWetOverlay.setVisible(true);
        e.ceilingOverlay.setVisible(true);
        e.ticks->overlays.output.alpha = e.ticks->overlays.clip.alpha = alpha;
    }
    void showHelpBox(const juce::String& text, float alpha)
    {
        e.helpLabel.setText(text, juce::dontSendNotification);
        e.helpLabel.setBounds(e.getWidth() / 2 - 200, 40, 400, 160);
        e.helpLabel.setVisible(true);
        e.helpAlpha = alpha;
    }
};
