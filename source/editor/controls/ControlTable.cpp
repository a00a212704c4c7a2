/*
 * Holds every row of the editor's control table, one function per kind of control, each returning
 * a function-local static vector built on its first call and shared by every later call. Rows
 * reach their controls through pointers to members of EditorControls, or through small functions
 * that return the control, so the binder can loop over them for any editor instance. Click actions
 * are plain function pointers taking a ControlContext, so each is a named function or a lambda
 * with no captures. The action reaches the editor, the processor, the controls, the flash counters
 * and the help state only through that context.
 */
#include "editor/controls/ControlTable.h"

#include "editor/QuillmereEditor.h"
#include "editor/WebLauncher.h"
#include "editor/controls/EditorControls.h"
#include "editor/components/Icons.h"
#include "editor/parts/EditorHelp.h"
#include "editor/ticks/EditorTicks.h"
#include "params/ParameterIds.h"
#include "processor/PluginProcessor.h"

namespace
{
using C = ControlContext;
using EC = EditorControls;
using L = editorlayout::Layout;
using P = QuillmereProcessor;
namespace bits = editortimer::bits;

using IconDrawer = void (*)(juce::Graphics&, const juce::Component&, const juce::Button&, juce::Rectangle<int>, float,
                            bool);

// Picks the icon drawer that draws on the editor's own graphics.
constexpr IconDrawer icon(IconDrawer drawer)
{
    // Returns the drawer as given, so a row holding icon(drawSaveIcon) holds the same pointer as
    // drawSaveIcon itself.
    return drawer;
}

// A row's way to the label or part it names.
template <auto member>
juce::Label& labelOf(EditorControls& c)
{
    // One instantiation per member gives a plain function with the signature ReadoutRow::label
    // expects, so a row can name a label without storing a pointer to member of a fixed type.
    return c.*member;
}
template <auto member>
juce::Component& partOf(EditorControls& c)
{
    // As labelOf, but for any member whose type converts to juce::Component&; PartRow and
    // SectionRow::control take these.
    return c.*member;
}

// The click actions of the buttons whose rows need more than a call.
void clipOrderClicked(const C& c)
{
    auto& b = c.controls.clipOrderButton;
    // Reads the toggle state the click has just set: on shows "OUT > CLIP", off shows "CLIP >
    // OUT", the caption the row also starts the button with.
    b.setButtonText(b.getToggleState() ? "OUT > CLIP" : "CLIP > OUT");
}

void undoClicked(const C& c)
{
    c.processor.undoManager.undo();
    // The undo runs first; then the undo flash counter is set to editortimer::flashTicks for the
    // editor's ticks to count down.
    c.ticks.flashes.undoTicks = editortimer::flashTicks;
}

void redoClicked(const C& c)
{
    c.processor.undoManager.redo();
    c.ticks.flashes.redoTicks = editortimer::flashTicks;
}

// The active slot is copied into the other; the button flashes.
void copyClicked(const C& c)
{
    // The direction follows the processor's A/B flag: with slot B active, B is copied over A,
    // otherwise A over B. The A/B controls are refreshed after the copy.
    if (c.processor.abSlotBActive.load())
        c.processor.copySlotBToA();
    else
        c.processor.copySlotAToB();
    c.ticks.flashes.copyTicks = editortimer::flashTicks;
    c.ticks.flashes.showAbControls(c.processor, c.controls);
}

void helpClicked(const C& c)
{
    // Help mode is taken from the button's state after the click, kept in the help state and
    // published to the processor. Turning it off hides the help label at once; turning it on shows
    // nothing by itself.
    c.help.state.helpMode = c.controls.helpButton.getToggleState();
    c.processor.helpMode.exchange(c.help.state.helpMode);
    if (!c.help.state.helpMode)
        c.controls.helpLabel.setVisible(false);
}
} // namespace

const std::vector<KnobRow>& ControlTable::knobs()
{
    using K = KnobLook;
    using A = KnobArc;
    using Place = KnobRow::Place;
    // Fields are positional in KnobRow's order, and a row that stops early takes the defaults for
    // the rest. For example, the Tube Drive row gives five fields, so it has no mute flag, is not
    // greyed while mixing, and is a section knob with no slots of its own. The Amplitude row is
    // active under the tube bit and shows "Fluctuation" under the knob instead of its caption.
    static const std::vector<KnobRow> table {
        { ParamIds::inputTrim, "Input Trim", K::level, A::inputRing, bits::main, nullptr, false, Place::upperRow,
          &L::inputTrimKnob, &L::inputTrimLabel },
        { ParamIds::tubeDrive, "Tube Drive", K::valueRamp, A::level, bits::tube },
        { ParamIds::transTolerance, "Transformer Tolerance", K::valueRamp, A::level, bits::trans },
        { ParamIds::lpfResonance, "LPF", K::valueRamp, A::level, bits::lpf },
        { ParamIds::hpfResonance, "HPF", K::valueRamp, A::level, bits::hpf },
        { ParamIds::hysteresis, "Core Hysteresis", K::valueRamp, A::level, bits::hysteresis, &P::muteHyst, true,
          Place::secondRowUpper, nullptr, nullptr, &L::hysteresisColumn },
        { ParamIds::outputTrim, "Output Trim", K::level, A::outputRing, bits::main, nullptr, false, Place::upperRow,
          &L::outputTrimKnob, &L::outputTrimLabel },
        { ParamIds::lowShelfGain, "Low Shelf", K::level, A::shelfRing, bits::lowShelf },
        { ParamIds::highShelfGain, "High Shelf", K::level, A::shelfRing, bits::highShelf },
        { ParamIds::analogExpansion, "Analog Expansion", K::valueRamp, A::level, bits::expansion, &P::muteExpansion,
          false, Place::secondRowUpper, nullptr, nullptr, &L::expansionColumn },
        { ParamIds::analogClipCeil, "Clip Ceiling", K::fixed, A::none, bits::clipper, nullptr, false, Place::overlay },
        { ParamIds::analogClipTone, "Clip Drive", K::valueRamp, A::clipReduction, bits::clipper },
        { ParamIds::analogClipChar, "Clip Character", K::valueRamp, A::level, bits::clipper, &P::muteClipCh, false,
          Place::secondRowUpper, nullptr, nullptr, &L::clipColumn },
        { ParamIds::clipSymmetry, "Clip Symmetry", K::valueRamp, A::level, bits::clipper, &P::muteClipSym, false,
          Place::secondRowLower, nullptr, nullptr, &L::clipColumn },
        { ParamIds::dryWet, "Dry/Wet", K::fixed, A::none, bits::main, nullptr, false, Place::overlay },
        { ParamIds::hysteresisBloom, "Hysteresis Bloom", K::valueRamp, A::level, bits::bloom, &P::muteBloom, true,
          Place::secondRowLower, nullptr, nullptr, &L::hysteresisColumn },
        { ParamIds::amplitudeLfo, "Amplitude", K::valueRamp, A::level, bits::tube, &P::muteLfo, true,
          Place::secondRowLower, nullptr, nullptr, &L::expansionColumn, "Fluctuation" },
    };
    return table;
}

const std::vector<SectionRow>& ControlTable::sections()
{
    using B = SectionRow::BypassLook;
    // Fields run bit, knob ID, column control, bypass, bypass ID, link, link ID, layout column,
    // link stacking position, buttons shown, bypass active-under bit, bypass look. The column and
    // the link's stacking position differ: the low shelf sits in column 2 but its link stacks
    // fifth. The expansion section has no column or control and hides its buttons. The hysteresis
    // section also has no link, and its bypass is active under the transformer's bit. Only the two
    // filters use the filter look.
    static const std::vector<SectionRow> table {
        { bits::tube, ParamIds::tubeDrive, &partOf<&EC::expansionModeToggle>, &EC::tubeBypassButton,
          ParamIds::tubeBypass, &EC::tubeLinkButton, ParamIds::tubeLink, 0, 0 },
        { bits::trans, ParamIds::transTolerance, &partOf<&EC::transPatternToggle>, &EC::transBypassButton,
          ParamIds::transBypass, &EC::transLinkButton, ParamIds::transLink, 1, 1 },
        { bits::expansion, ParamIds::analogExpansion, nullptr, &EC::expansionBypassButton, ParamIds::expansionBypass,
          &EC::expansionLinkButton, ParamIds::expansionLink, -1, 7, false },
        { bits::clipper, ParamIds::analogClipTone, &partOf<&EC::clipperPosToggle>, &EC::clipBypassButton,
          ParamIds::clipBypass, &EC::clipLinkButton, ParamIds::clipLink, 4, 4 },
        { bits::hysteresis, ParamIds::hysteresis, nullptr, &EC::hysteresisBypassButton, ParamIds::hysteresisBypass,
          nullptr, nullptr, -1, -1, false, bits::trans },
        { bits::lowShelf, ParamIds::lowShelfGain, &partOf<&EC::lowShelfPositionToggle>, &EC::lowShelfBypassButton,
          ParamIds::lowShelfBypass, &EC::lowShelfLinkButton, ParamIds::lowShelfLink, 2, 5 },
        { bits::highShelf, ParamIds::highShelfGain, &partOf<&EC::highShelfPositionToggle>, &EC::highShelfBypassButton,
          ParamIds::highShelfBypass, &EC::highShelfLinkButton, ParamIds::highShelfLink, 3, 6 },
        { bits::lpf, ParamIds::lpfResonance, &partOf<&EC::lpfScaleBox>, &EC::lpfBypassButton, ParamIds::lpfBypass,
          &EC::lpfLinkButton, ParamIds::lpfLink, 6, 3, true, 0, B::filter },
        { bits::hpf, ParamIds::hpfResonance, &partOf<&EC::hpfTightToggle>, &EC::hpfBypassButton, ParamIds::hpfBypass,
          &EC::filterLinkButton, ParamIds::filterLink, 5, 2, true, 0, B::filter },
    };
    return table;
}

const std::vector<ButtonRow>& ControlTable::buttons()
{
    using B = ButtonLook;
    using S = Stack;
    // ButtonRow keeps the help key before the caption, so in the first row "clipPostOutput" is the
    // help key and "CLIP > OUT" the first caption. The sub-LPF and oversample choices have neither
    // a parameter nor a click action here. The row opener has no help key and flips the second row
    // from the expanded flag the ticks keep.
    static const std::vector<ButtonRow> table {
        { &EC::clipOrderButton, B::accentSwitch, ParamIds::clipPostOutput, S::trimSwitches, bits::clipper,
          &L::clipOrder, "clipPostOutput", "CLIP > OUT", &clipOrderClicked },
        { &EC::unityButton, B::accentSwitch, ParamIds::unityMode, S::trimSwitches, bits::main, &L::unity,
          "unityMode" },
        { &EC::compensateGainButton, B::accentSwitch, ParamIds::compensateGain, S::trimSwitches, bits::main,
          &L::compensateGain, "compensateGain" },
        { &EC::polarityButton, B::accentSwitch, ParamIds::invertPolarity, S::trimSwitches, bits::main, &L::polarity,
          "invertPolarity", nullptr, nullptr, icon(drawPolarityIcon) },
        // Active while the clip stage runs before the output: the section
        // greying sets it itself.
        { &EC::autoLevelButton, B::accentSwitch, ParamIds::loudnessMatch, S::trimSwitches, 0, &L::autoLevel,
          "loudnessMatch" },
        { &EC::deltaButton, B::accentSwitch, ParamIds::deltaMonitor, S::trimSwitches, 0, &L::delta, "deltaMonitor" },
        { &EC::masterBypassButton, B::masterBypass, ParamIds::bypass, S::masterSwitches, 0, &L::masterBypass,
          "masterBypass", nullptr, nullptr, icon(drawPowerIcon) },
        { &EC::bypassLinkedButton, B::bypassLinked, ParamIds::bypassLinked, S::masterSwitches, 0, &L::bypassLinked,
          "bypassLinked" },
        { &EC::savePresetButton, B::surface, nullptr, S::presetFiles, 0, &L::savePreset, "presetSave", nullptr,
          [](const C& c) { c.processor.showSavePresetDialog(); }, icon(drawSaveIcon) },
        { &EC::loadPresetButton, B::surface, nullptr, S::presetFiles, 0, &L::loadPreset, "presetLoad", nullptr,
          [](const C& c) { c.processor.showLoadPresetDialog(); }, icon(drawLoadIcon) },
        { &EC::subLpfButton, B::choice, nullptr, S::headerChoices, 0, &L::subLpf, "hystSubLPF" },
        { &EC::homeButton, B::home, nullptr, S::headerChoices, 0, &L::home, "home", nullptr,
          [](const C&) { weblauncher::open(weblauncher::makerAddress(weblauncher::productPagePath)); },
          icon(drawHomeIcon) },
        { &EC::optionsButton, B::menuOpener, nullptr, S::toolbar, 0, &L::options, "settings", nullptr,
          [](const C& c) { c.editor.optionsButtonClicked(); }, icon(drawSettingsIcon) },
        { &EC::undoButton, B::surface, nullptr, S::toolbar, 0, &L::undo, "undo", nullptr, &undoClicked,
          icon(drawUndoIcon) },
        { &EC::redoButton, B::surface, nullptr, S::toolbar, 0, &L::redo, "redo", nullptr, &redoClicked,
          icon(drawRedoIcon) },
        { &EC::copyButton, B::surface, nullptr, S::toolbar, 0, &L::copy, "presetCopy", nullptr, &copyClicked },
        { &EC::helpButton, B::helpSwitch, nullptr, S::toolbar, 0, &L::help, "helpToggle", nullptr,
          &helpClicked },
        { &EC::oversampleButton, B::choice, nullptr, S::oversample, 0, &L::oversample, "oversample" },
        { &EC::row2Button, B::rowOpener, nullptr, S::row2Button, 0, &L::row2Button, nullptr, nullptr,
          [](const C& c) { c.editor.setRow2Expanded(!c.ticks.row2Expanded); } },
    };
    return table;
}

const std::vector<ToggleRow>& ControlTable::toggles()
{
    using S = Stack;
    // Fields run toggle, parameter ID, off caption, on caption, layer, active-under bit, slot,
    // help key, click action. Toggles with no slot are placed by their section. The model selector
    // has no parameter, captions or click action in this table. The two shelf toggles read "Post"
    // when off and "Pre Trans" when on, and are active only under their own shelf's bit.
    static const std::vector<ToggleRow> table {
        { &EC::expansionModeToggle, ParamIds::analogExpansionMS, "L/R", "M/S", S::expansionMode, 0, nullptr,
          "analogExpansionMS" },
        { &EC::hpfTightToggle, ParamIds::hpfTight, "5.0Hz", "5.47Hz", S::sectionToggles, 0, nullptr, "hpfTight" },
        { &EC::clipperPosToggle, ParamIds::clipperPos, "Pre HPF", "Post HPF", S::sectionToggles, 0, nullptr,
          "clipperPos" },
        { &EC::transPatternToggle, ParamIds::transPattern, "A", "B", S::sectionToggles, 0, nullptr, "transPattern" },
        // A click anywhere on the switch selects the slot that is not active:
        // the active slot keeps the live state, the other one's comes back.
        { &EC::abToggle, nullptr, "A", "B", S::compare, 0, &L::abToggle, "presetAB",
          [](const C& c) {
              // Selects the slot opposite the current flag: with A active the flag is false, so
              // true (B) is selected, and the reverse. The A/B controls are then refreshed.
              c.processor.selectAbSlot(!c.processor.abSlotBActive.load());
              c.ticks.flashes.showAbControls(c.processor, c.controls);
          } },
        { &EC::modelSelector, nullptr, nullptr, nullptr, S::modelSelector, 0, &L::modelSelector, "modelMode" },
        { &EC::lowShelfPositionToggle, ParamIds::lowShelfPreTrans, "Post", "Pre Trans", S::shelfToggles,
          bits::lowShelf, nullptr, "lowShelfPreTrans" },
        { &EC::highShelfPositionToggle, ParamIds::highShelfPreTrans, "Post", "Pre Trans", S::shelfToggles,
          bits::highShelf, nullptr, "highShelfPreTrans" },
    };
    return table;
}

const std::vector<ReadoutRow>& ControlTable::readouts()
{
    using R = ReadoutLook;
    using S = Stack;
    // Each slot is a lambda without captures that returns the named rectangle from the layout, so
    // it converts to the row's function pointer. The CPU figure starts with empty text, and the
    // level figures start at "-inf dB". The two peak figures use the help key "peakMeter", as the
    // meter hit zone does in parts().
    static const std::vector<ReadoutRow> table {
        { &labelOf<&EC::inCaption>, "IN", R::caption, S::meterCaptions, [](const L& l) { return l.inCaption; } },
        { &labelOf<&EC::outCaption>, "OUT", R::caption, S::meterCaptions, [](const L& l) { return l.outCaption; } },
        { &labelOf<&EC::rmsInCaption>, "RMS IN", R::caption, S::meterCaptions,
          [](const L& l) { return l.rmsInCaption; } },
        { &labelOf<&EC::rmsOutCaption>, "RMS OUT", R::caption, S::meterCaptions,
          [](const L& l) { return l.rmsOutCaption; } },
        { &labelOf<&EC::creditLabel>, "Made by Quorvane", R::credit, S::credits, [](const L& l) { return l.credit; } },
        { &labelOf<&EC::titleLabel>, "VRM-770 Quillmere - Quorvane", R::title, S::credits,
          [](const L& l) { return l.title; } },
        { &labelOf<&EC::cpuCaption>, "CPU", R::cpu, S::cpu, [](const L& l) { return l.cpuCaption; } },
        { &labelOf<&EC::cpuLabel>, "", R::cpu, S::cpu, [](const L& l) { return l.cpuLabel; } },
        { &labelOf<&EC::inputPeakLabel>, "-inf dB", R::level, S::peakMeter,
          [](const L& l) { return l.inputPeakLabel; }, "peakMeter" },
        { &labelOf<&EC::outputPeakLabel>, "-inf dB", R::level, S::peakMeter,
          [](const L& l) { return l.outputPeakLabel; }, "peakMeter" },
        { [](EC& c) -> juce::Label& { return c.inputLevelLabels[0]; }, "-inf dB", R::level, S::levelReadouts,
          [](const L& l) { return l.inputLevelLabels[0]; } },
        { [](EC& c) -> juce::Label& { return c.inputLevelLabels[1]; }, "-inf dB", R::level, S::levelReadouts,
          [](const L& l) { return l.inputLevelLabels[1]; } },
        { [](EC& c) -> juce::Label& { return c.outputLevelLabels[0]; }, "-inf dB", R::level, S::levelReadouts,
          [](const L& l) { return l.outputLevelLabels[0]; } },
        { [](EC& c) -> juce::Label& { return c.outputLevelLabels[1]; }, "-inf dB", R::level, S::levelReadouts,
          [](const L& l) { return l.outputLevelLabels[1]; } },
    };
    return table;
}

const std::vector<PartRow>& ControlTable::parts()
{
    using S = Stack;
    // Fields run part, layer, shown at start, active-under bit, slot, help key. The value popup,
    // help label and both panels start hidden, with no slot and no help key. The LPF scale box has
    // no slot because it is the LPF section's column control. The clip character overlay is the
    // one overlay shown from the start.
    static const std::vector<PartRow> table {
        { &partOf<&EC::rmsMeter>, S::rmsMeter, true, 0, &L::rmsMeter, "rmsMeter" },
        { &partOf<&EC::cpuBar>, S::cpu, true, 0, &L::cpuBar },
        { &partOf<&EC::meterHitZone>, S::peakMeter, true, 0, &L::peakMeterArea, "peakMeter" },
        { &partOf<&EC::presetBox>, S::presetBox, true, 0, &L::presetBox, "factoryPreset" },
        { &partOf<&EC::lpfScaleBox>, S::lpfScale, true, bits::main, nullptr, "lpfScale" },
        { &partOf<&EC::valuePopup>, S::overlays, false },
        { &partOf<&EC::helpLabel>, S::overlays, false },
        { &partOf<&EC::clipCharOverlay>, S::overlays, true, 0, nullptr, "clipCharOverlay" },
        { &partOf<&EC::eqResponseOverlay>, S::overlays, false, 0, nullptr, "eqResponse" },
        { &partOf<&EC::dryWetOverlay>, S::overlays, false, 0, &L::dryWetOverlay },
        { &partOf<&EC::ceilingOverlay>, S::overlays, false, 0, &L::ceilingOverlay },
        { &partOf<&EC::optionsPanel>, S::panels, false },
        { &partOf<&EC::presetPanel>, S::panels, false },
    };
    return table;
}
