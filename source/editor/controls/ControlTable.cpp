#include "editor/controls/ControlTable.h"

#include "editor/WebLauncher.h"
#include "editor/components/Icons.h"
#include "editor/ticks/EditorTicks.h"
#include "params/ParameterIds.h"
#include "processor/PluginProcessor.h"

namespace
{
using E = QuillmereEditor;
using L = editorlayout::Layout;
using P = QuillmereProcessor;
namespace bits = editortimer::bits;

using IconDrawer = void (*)(juce::Graphics&, const juce::Component&, const juce::Button&, juce::Rectangle<int>, float,
                            bool);

// Picks the icon drawer that draws on the editor's own graphics.
constexpr IconDrawer icon(IconDrawer drawer)
{
    return drawer;
}

template <auto member>
juce::Label& labelOf(E& e)
{
    return e.*member;
}

template <auto member>
juce::Component& partOf(E& e)
{
    return e.*member;
}
} // namespace

const std::vector<KnobRow>& QuillmereEditor::Controls::knobs()
{
    using K = KnobLook;
    using A = KnobArc;
    using Place = KnobRow::Place;
    static const std::vector<KnobRow> table {
        { &E::inputTrimKnob, &E::inputTrimLabel, "Input Trim", ParamIds::inputTrim, K::level, A::inputRing,
          bits::main, nullptr, false, Place::upperRow, &L::inputTrimKnob, &L::inputTrimLabel },
        { &E::tubeDriveKnob, &E::tubeDriveLabel, "Tube Drive", ParamIds::tubeDrive, K::valueRamp, A::level,
          bits::tube },
        { &E::transToleranceKnob, &E::transToleranceLabel, "Transformer Tolerance", ParamIds::transTolerance,
          K::valueRamp, A::level, bits::trans },
        { &E::lpfKnob, &E::lpfLabel, "LPF", ParamIds::lpfResonance, K::valueRamp, A::level, bits::lpf },
        { &E::hpfKnob, &E::hpfLabel, "HPF", ParamIds::hpfResonance, K::valueRamp, A::level, bits::hpf },
        { &E::hysteresisKnob, &E::hysteresisLabel, "Core Hysteresis", ParamIds::hysteresis, K::valueRamp, A::level,
          bits::hysteresis, &P::muteHyst, true, Place::secondRowUpper, nullptr, nullptr, &L::hysteresisColumn },
        { &E::outputTrimKnob, &E::outputTrimLabel, "Output Trim", ParamIds::outputTrim, K::level, A::outputRing,
          bits::main, nullptr, false, Place::upperRow, &L::outputTrimKnob, &L::outputTrimLabel },
        { &E::lowShelfKnob, &E::lowShelfLabel, "Low Shelf", ParamIds::lowShelfGain, K::level, A::shelfRing,
          bits::lowShelf },
        { &E::highShelfKnob, &E::highShelfLabel, "High Shelf", ParamIds::highShelfGain, K::level, A::shelfRing,
          bits::highShelf },
        { &E::expansionKnob, &E::expansionLabel, "Analog Expansion", ParamIds::analogExpansion, K::valueRamp,
          A::level, bits::expansion, &P::muteExpansion, false, Place::secondRowUpper, nullptr, nullptr,
          &L::expansionColumn },
        { &E::clipCeilingKnob, &E::clipCeilingLabel, "Clip Ceiling", ParamIds::analogClipCeil, K::fixed, A::none,
          bits::clipper, nullptr, false, Place::overlay },
        { &E::clipDriveKnob, &E::clipDriveLabel, "Clip Drive", ParamIds::analogClipTone, K::valueRamp,
          A::clipReduction, bits::clipper },
        { &E::clipCharacterKnob, &E::clipCharacterLabel, "Clip Character", ParamIds::analogClipChar, K::valueRamp,
          A::level, bits::clipper, &P::muteClipCh, false, Place::secondRowUpper, nullptr, nullptr, &L::clipColumn },
        { &E::clipSymmetryKnob, &E::clipSymmetryLabel, "Clip Symmetry", ParamIds::clipSymmetry, K::valueRamp,
          A::level, bits::clipper, &P::muteClipSym, false, Place::secondRowLower, nullptr, nullptr, &L::clipColumn },
        { &E::dryWetKnob, &E::dryWetLabel, "Dry/Wet", ParamIds::dryWet, K::fixed, A::none, bits::main, nullptr, false,
          Place::overlay },
        { &E::bloomKnob, &E::bloomLabel, "Hysteresis Bloom", ParamIds::hysteresisBloom, K::valueRamp, A::level,
          bits::bloom, &P::muteBloom, true, Place::secondRowLower, nullptr, nullptr, &L::hysteresisColumn },
        { &E::amplitudeKnob, &E::amplitudeLabel, "Amplitude", ParamIds::amplitudeLfo, K::valueRamp, A::level,
          bits::tube, &P::muteLfo, true, Place::secondRowLower, nullptr, nullptr, &L::expansionColumn,
          "Fluctuation" },
    };
    return table;
}

const std::vector<SectionRow>& QuillmereEditor::Controls::sections()
{
    using B = SectionRow::BypassLook;
    static const std::vector<SectionRow> table {
        { bits::tube, &E::tubeDriveKnob, &E::tubeDriveLabel, &partOf<&E::expansionModeToggle>, &E::tubeBypassButton,
          ParamIds::tubeBypass, &E::tubeLinkButton, ParamIds::tubeLink, 0, 0 },
        { bits::trans, &E::transToleranceKnob, &E::transToleranceLabel, &partOf<&E::transPatternToggle>,
          &E::transBypassButton, ParamIds::transBypass, &E::transLinkButton, ParamIds::transLink, 1, 1 },
        { bits::expansion, &E::expansionKnob, &E::expansionLabel, nullptr, &E::expansionBypassButton,
          ParamIds::expansionBypass, &E::expansionLinkButton, ParamIds::expansionLink, -1, 7, false },
        { bits::clipper, &E::clipDriveKnob, &E::clipDriveLabel, &partOf<&E::clipperPosToggle>, &E::clipBypassButton,
          ParamIds::clipBypass, &E::clipLinkButton, ParamIds::clipLink, 4, 4 },
        { bits::hysteresis, &E::hysteresisKnob, &E::hysteresisLabel, nullptr, &E::hysteresisBypassButton,
          ParamIds::hysteresisBypass, nullptr, nullptr, -1, -1, false, bits::trans },
        { bits::lowShelf, &E::lowShelfKnob, &E::lowShelfLabel, &partOf<&E::lowShelfPositionToggle>,
          &E::lowShelfBypassButton, ParamIds::lowShelfBypass, &E::lowShelfLinkButton, ParamIds::lowShelfLink, 2, 5 },
        { bits::highShelf, &E::highShelfKnob, &E::highShelfLabel, &partOf<&E::highShelfPositionToggle>,
          &E::highShelfBypassButton, ParamIds::highShelfBypass, &E::highShelfLinkButton, ParamIds::highShelfLink, 3,
          6 },
        { bits::lpf, &E::lpfKnob, &E::lpfLabel, &partOf<&E::lpfScaleBox>, &E::lpfBypassButton, ParamIds::lpfBypass,
          &E::lpfLinkButton, ParamIds::lpfLink, 6, 3, true, 0, B::filter },
        { bits::hpf, &E::hpfKnob, &E::hpfLabel, &partOf<&E::hpfTightToggle>, &E::hpfBypassButton, ParamIds::hpfBypass,
          &E::filterLinkButton, ParamIds::filterLink, 5, 2, true, 0, B::filter },
    };
    return table;
}

const std::vector<ButtonRow>& QuillmereEditor::Controls::buttons()
{
    using B = ButtonLook;
    using S = Stack;
    static const std::vector<ButtonRow> table {
        { &E::clipOrderButton, B::accentSwitch, ParamIds::clipPostOutput, S::trimSwitches, bits::clipper,
          &L::clipOrder, "clipPostOutput", "CLIP > OUT", [](E& e) {
              auto& b = e.clipOrderButton;
              b.setButtonText(b.getToggleState() ? "OUT > CLIP" : "CLIP > OUT");
          } },
        { &E::unityButton, B::accentSwitch, ParamIds::unityMode, S::trimSwitches, bits::main, &L::unity,
          "unityMode" },
        { &E::compensateGainButton, B::accentSwitch, ParamIds::compensateGain, S::trimSwitches, bits::main,
          &L::compensateGain, "compensateGain" },
        { &E::polarityButton, B::accentSwitch, ParamIds::invertPolarity, S::trimSwitches, bits::main, &L::polarity,
          "invertPolarity", nullptr, nullptr, icon(drawPolarityIcon) },
        // Active while the clip stage runs before the output: the section
        // greying sets it itself.
        { &E::autoLevelButton, B::accentSwitch, ParamIds::loudnessMatch, S::trimSwitches, 0, &L::autoLevel,
          "loudnessMatch" },
        { &E::deltaButton, B::accentSwitch, ParamIds::deltaMonitor, S::trimSwitches, 0, &L::delta, "deltaMonitor" },
        { &E::masterBypassButton, B::masterBypass, ParamIds::bypass, S::masterSwitches, 0, &L::masterBypass,
          "masterBypass", nullptr, nullptr, icon(drawPowerIcon) },
        { &E::bypassLinkedButton, B::bypassLinked, ParamIds::bypassLinked, S::masterSwitches, 0, &L::bypassLinked,
          "bypassLinked" },
        { &E::savePresetButton, B::surface, nullptr, S::presetFiles, 0, &L::savePreset, "presetSave", nullptr,
          [](E& e) { e.processorRef.showSavePresetDialog(); }, icon(drawSaveIcon) },
        { &E::loadPresetButton, B::surface, nullptr, S::presetFiles, 0, &L::loadPreset, "presetLoad", nullptr,
          [](E& e) { e.processorRef.showLoadPresetDialog(); }, icon(drawLoadIcon) },
        { &E::subLpfButton, B::choice, nullptr, S::headerChoices, 0, &L::subLpf, "hystSubLPF" },
        { &E::homeButton, B::home, nullptr, S::headerChoices, 0, &L::home, "home", nullptr,
          [](E&) { weblauncher::open(weblauncher::makerAddress(weblauncher::productPagePath)); }, icon(drawHomeIcon) },
        { &E::optionsButton, B::menuOpener, nullptr, S::toolbar, 0, &L::options, "settings", nullptr,
          [](E& e) { e.optionsButtonClicked(); }, icon(drawSettingsIcon) },
        { &E::undoButton, B::surface, nullptr, S::toolbar, 0, &L::undo, "undo", nullptr, [](E& e) {
              e.processorRef.undoManager.undo();
              e.ticks->flashes.undoTicks = editortimer::flashTicks;
          },
          icon(drawUndoIcon) },
        { &E::redoButton, B::surface, nullptr, S::toolbar, 0, &L::redo, "redo", nullptr, [](E& e) {
              e.processorRef.undoManager.redo();
              e.ticks->flashes.redoTicks = editortimer::flashTicks;
          },
          icon(drawRedoIcon) },
        // The active slot is copied into the other; the button flashes.
        { &E::copyButton, B::surface, nullptr, S::toolbar, 0, &L::copy, "presetCopy", nullptr,
          [](E& e) {
              if (e.processorRef.abSlotBActive.load())
                  e.processorRef.copySlotBToA();
              else
                  e.processorRef.copySlotAToB();
              e.ticks->flashes.copyTicks = editortimer::flashTicks;
              e.updateAbControls();
          } },
        { &E::helpButton, B::helpSwitch, nullptr, S::toolbar, 0, &L::help, "helpToggle", nullptr,
          [](E& e) {
              e.helpMode = e.helpButton.getToggleState();
              e.processorRef.helpMode.exchange(e.helpMode);
              if (!e.helpMode)
                  e.helpLabel.setVisible(false);
          } },
        { &E::oversampleButton, B::choice, nullptr, S::oversample, 0, &L::oversample, "oversample" },
        { &E::row2Button, B::rowOpener, nullptr, S::row2Button, 0, &L::row2Button, nullptr, nullptr,
          [](E& e) { e.setRow2Expanded(!e.row2Expanded); } },
    };
    return table;
}

const std::vector<ToggleRow>& QuillmereEditor::Controls::toggles()
{
    using S = Stack;
    static const std::vector<ToggleRow> table {
        { &E::expansionModeToggle, ParamIds::analogExpansionMS, "L/R", "M/S", S::expansionMode, 0, nullptr,
          "analogExpansionMS" },
        { &E::hpfTightToggle, ParamIds::hpfTight, "5.0Hz", "5.47Hz", S::sectionToggles, 0, nullptr, "hpfTight" },
        { &E::clipperPosToggle, ParamIds::clipperPos, "Pre HPF", "Post HPF", S::sectionToggles, 0, nullptr,
          "clipperPos" },
        { &E::transPatternToggle, ParamIds::transPattern, "A", "B", S::sectionToggles, 0, nullptr, "transPattern" },
        // A click anywhere on the switch selects the slot that is not active:
        // the active slot keeps the live state, the other one's comes back.
        { &E::abToggle, nullptr, "A", "B", S::compare, 0, &L::abToggle, "presetAB",
          [](E& e) {
              e.processorRef.selectAbSlot(!e.processorRef.abSlotBActive.load());
              e.updateAbControls();
          } },
        { &E::modelSelector, nullptr, nullptr, nullptr, S::modelSelector, 0, &L::modelSelector, "modelMode" },
        { &E::lowShelfPositionToggle, ParamIds::lowShelfPreTrans, "Post", "Pre Trans", S::shelfToggles,
          bits::lowShelf, nullptr, "lowShelfPreTrans" },
        { &E::highShelfPositionToggle, ParamIds::highShelfPreTrans, "Post", "Pre Trans", S::shelfToggles,
          bits::highShelf, nullptr, "highShelfPreTrans" },
    };
    return table;
}

const std::vector<ReadoutRow>& QuillmereEditor::Controls::readouts()
{
    using R = ReadoutLook;
    using S = Stack;
    static const std::vector<ReadoutRow> table {
        { &labelOf<&E::inCaption>, "IN", R::caption, S::meterCaptions, [](const L& l) { return l.inCaption; } },
        { &labelOf<&E::outCaption>, "OUT", R::caption, S::meterCaptions, [](const L& l) { return l.outCaption; } },
        { &labelOf<&E::rmsInCaption>, "RMS IN", R::caption, S::meterCaptions,
          [](const L& l) { return l.rmsInCaption; } },
        { &labelOf<&E::rmsOutCaption>, "RMS OUT", R::caption, S::meterCaptions,
          [](const L& l) { return l.rmsOutCaption; } },
        { &labelOf<&E::creditLabel>, "Made by Quorvane", R::credit, S::credits, [](const L& l) { return l.credit; } },
        { &labelOf<&E::titleLabel>, "VRM-770 Quillmere - Quorvane", R::title, S::credits,
          [](const L& l) { return l.title; } },
        { &labelOf<&E::cpuCaption>, "CPU", R::cpu, S::cpu, [](const L& l) { return l.cpuCaption; } },
        { &labelOf<&E::cpuLabel>, "", R::cpu, S::cpu, [](const L& l) { return l.cpuLabel; } },
        { &labelOf<&E::inputPeakLabel>, "-inf dB", R::level, S::peakMeter,
          [](const L& l) { return l.inputPeakLabel; }, "peakMeter" },
        { &labelOf<&E::outputPeakLabel>, "-inf dB", R::level, S::peakMeter,
          [](const L& l) { return l.outputPeakLabel; }, "peakMeter" },
        { [](E& e) -> juce::Label& { return e.inputLevelLabels[0]; }, "-inf dB", R::level, S::levelReadouts,
          [](const L& l) { return l.inputLevelLabels[0]; } },
        { [](E& e) -> juce::Label& { return e.inputLevelLabels[1]; }, "-inf dB", R::level, S::levelReadouts,
          [](const L& l) { return l.inputLevelLabels[1]; } },
        { [](E& e) -> juce::Label& { return e.outputLevelLabels[0]; }, "-inf dB", R::level, S::levelReadouts,
          [](const L& l) { return l.outputLevelLabels[0]; } },
        { [](E& e) -> juce::Label& { return e.outputLevelLabels[1]; }, "-inf dB", R::level, S::levelReadouts,
          [](const L& l) { return l.outputLevelLabels[1]; } },
    };
    return table;
}

const std::vector<PartRow>& QuillmereEditor::Controls::parts()
{
    using S = Stack;
    static const std::vector<PartRow> table {
        { &partOf<&E::rmsMeter>, S::rmsMeter, true, 0, &L::rmsMeter, "rmsMeter" },
        { &partOf<&E::cpuBar>, S::cpu, true, 0, &L::cpuBar },
        { &partOf<&E::meterHitZone>, S::peakMeter, true, 0, &L::peakMeterArea, "peakMeter" },
        { &partOf<&E::presetBox>, S::presetBox, true, 0, &L::presetBox, "factoryPreset" },
        { &partOf<&E::lpfScaleBox>, S::lpfScale, true, bits::main, nullptr, "lpfScale" },
        { &partOf<&E::valuePopup>, S::overlays, false },
        { &partOf<&E::helpLabel>, S::overlays, false },
        { &partOf<&E::clipCharOverlay>, S::overlays, true, 0, nullptr, "clipCharOverlay" },
        { &partOf<&E::eqResponseOverlay>, S::overlays, false, 0, nullptr, "eqResponse" },
        { &partOf<&E::dryWetOverlay>, S::overlays, false, 0, &L::dryWetOverlay },
        { &partOf<&E::ceilingOverlay>, S::overlays, false, 0, &L::ceilingOverlay },
        { &partOf<&E::optionsPanel>, S::panels, false },
        { &partOf<&E::presetPanel>, S::panels, false },
    };
    return table;
}
