#pragma once

#include "editor/components/ClipCharOverlay.h"
#include "editor/components/CpuBar.h"
#include "editor/components/DryWetOverlay.h"
#include "editor/components/EQResponseOverlay.h"
#include "editor/components/OptionsPanel.h"
#include "editor/components/RmsMeter.h"
#include "editor/components/SlideToggle.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <vector>

// The editor's controls, one member each. The rows of the control table
// (ControlTable.cpp) point into this aggregate; a new knob is a slider and a
// label here plus its row.
struct EditorControls
{
    // Knobs with their captions.
    juce::Slider inputTrimKnob, tubeDriveKnob, transToleranceKnob, lpfKnob, hpfKnob, hysteresisKnob, outputTrimKnob,
        bloomKnob, expansionKnob, dryWetKnob, clipCeilingKnob, clipDriveKnob, clipCharacterKnob, clipSymmetryKnob,
        amplitudeKnob, lowShelfKnob, highShelfKnob;
    juce::Label inputTrimLabel, tubeDriveLabel, transToleranceLabel, lpfLabel, hpfLabel, hysteresisLabel,
        outputTrimLabel, bloomLabel, expansionLabel, dryWetLabel, clipCeilingLabel, clipDriveLabel,
        clipCharacterLabel, clipSymmetryLabel, amplitudeLabel, lowShelfLabel, highShelfLabel;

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
