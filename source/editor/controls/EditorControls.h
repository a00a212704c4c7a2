#pragma once

#include "editor/components/ClipCharOverlay.h"
#include "editor/components/CpuBar.h"
#include "editor/components/DryWetOverlay.h"
#include "editor/components/EQResponseOverlay.h"
#include "editor/components/OptionsPanel.h"
#include "editor/components/RmsMeter.h"
#include "editor/components/SlideToggle.h"
#include "editor/controls/ControlRows.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

// A knob with its caption, made from its row of the control table.
struct Knob
{
    explicit Knob(const KnobRow& knobRow) : row(knobRow) {}

    const KnobRow& row;
    juce::Slider slider;
    juce::Label label;
};

// The knobs the ticks, the painting and the mouse single out, found once by
// their parameter IDs when the knobs are made.
struct NamedKnobs
{
    juce::Slider *inputTrim = nullptr, *outputTrim = nullptr, *dryWet = nullptr;
    juce::Slider *clipDrive = nullptr, *clipCeiling = nullptr, *clipCharacter = nullptr, *clipSymmetry = nullptr;
    juce::Slider *lowShelf = nullptr, *highShelf = nullptr, *lpf = nullptr, *hpf = nullptr;
};

// The editor's controls. The knobs are made from the knob rows of the control
// table (ControlTable.cpp), the other controls are one member each that the
// rows point into.
struct EditorControls
{
    // Knobs with their captions, in the knob rows' order (the binder makes
    // them; a deque keeps every knob where it was made).
    std::deque<Knob> knobs;
    NamedKnobs named;

    // The knob bound to a parameter (a search: for a click, a layout or a
    // test; a tick or a paint uses the named knobs).
    Knob& knob(const char* parameterId)
    {
        for (auto& k : knobs)
            if (k.row.parameterId == parameterId)
                return k;
        for (auto& k : knobs)
            if (std::strcmp(k.row.parameterId, parameterId) == 0)
                return k;
        jassertfalse;
        return knobs.front();
    }

    // Buttons and switches.
    juce::TextButton unityButton { "Unity" }, compensateGainButton { "Compensate Gain" }, polarityButton,
        autoLevelButton { "AUTO LEVEL" };
    juce::TextButton lpfBypassButton { "Bypass" }, hpfBypassButton { "Bypass" }, tubeBypassButton { "Bypass" },
        transBypassButton { "Bypass" }, clipBypassButton { "Bypass" }, expansionBypassButton { "Bypass" },
        hysteresisBypassButton { "Bypass" }, lowShelfBypassButton { "Bypass" }, highShelfBypassButton { "Bypass" };
    juce::TextButton tubeLinkButton { "Link" }, transLinkButton { "Link" }, filterLinkButton { "Link" },
        lpfLinkButton { "Link" }, clipLinkButton { "Link" }, lowShelfLinkButton { "Link" },
        highShelfLinkButton { "Link" }, expansionLinkButton { "Link" };
    juce::TextButton masterBypassButton, bypassLinkedButton { "Bypass Linked" };
    SlideToggle hpfTightToggle;
    juce::TextButton clipOrderButton { "OUT > CLIP" };
    SlideToggle clipperPosToggle, expansionModeToggle, transPatternToggle;
    juce::TextButton deltaButton { juce::CharPointer_UTF8("\xce\x94 Delta") };
    SlideToggle abToggle;
    juce::TextButton savePresetButton, loadPresetButton, copyButton { "A > B" };
    juce::ComboBox presetBox;
    juce::Label titleLabel, creditLabel;
    juce::TextButton undoButton, redoButton, helpButton { "?" }, oversampleButton;
    juce::ComboBox lpfScaleBox;
    SlideToggle modelSelector;
    juce::TextButton subLpfButton { "Sub LPF" }, homeButton, optionsButton;
    SlideToggle lowShelfPositionToggle, highShelfPositionToggle;

    // Readouts, meters and overlays.
    juce::Label inCaption, outCaption, rmsInCaption, rmsOutCaption;
    std::array<juce::Label, 2> inputLevelLabels, outputLevelLabels;
    RmsMeter rmsMeter;
    juce::Component meterHitZone;
    juce::Label inputPeakLabel, outputPeakLabel;
    juce::Label helpLabel, valuePopup;
    ClipCharOverlay clipCharOverlay;
    EQResponseOverlay eqResponseOverlay;
    DryWetOverlay dryWetOverlay, ceilingOverlay;
    juce::Label cpuCaption, cpuLabel;
    CpuBar cpuBar;

    // The panels the settings button and the preset box open, and the second
    // row's opener.
    OptionsPanel optionsPanel, presetPanel;
    juce::TextButton row2Button;

    // The parameter attachments, released before the controls they bind.
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>> sliderAttachments;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>> buttonAttachments;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> lpfScaleAttachment;
};
