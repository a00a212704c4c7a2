#include "editor/QuillmereEditor.h"

#include "editor/ClickFocus.h"
#include "editor/ModelSelector.h"
#include "editor/WebLauncher.h"
#include "editor/components/LevelColours.h"
#include "editor/components/OverlayPanel.h"
#include "editor/components/ThemeColours.h"
#include "dsp/ResonantFilters.h"
#include "params/ParameterIds.h"
#include "processor/PluginProcessor.h"

#include <cmath>

namespace
{
const juce::String rowOpenText = juce::CharPointer_UTF8("\xe2\x96\xb2");   // ▲
const juce::String rowClosedText = juce::CharPointer_UTF8("\xe2\x96\xbc"); // ▼

// The raw parameter values the tick reads, in the order they are cached.
enum Raw : size_t
{
    rawBypass, rawTubeBypass, rawTransBypass, rawExpansionBypass, rawClipBypass, rawHysteresisBypass,
    rawLowShelfBypass, rawHighShelfBypass, rawLpfBypass, rawHpfBypass, rawTransPattern, rawHpfTight,
    rawClipperPos, rawOversample, rawLpfScale, rawAnalogExpansionMS, rawHystSubLPF, rawLowShelfPreTrans,
    rawHighShelfPreTrans, rawCount
};

constexpr const char* rawParamIds[rawCount] = {
    ParamIds::bypass, ParamIds::tubeBypass, ParamIds::transBypass, ParamIds::expansionBypass,
    ParamIds::clipBypass, ParamIds::hysteresisBypass, ParamIds::lowShelfBypass, ParamIds::highShelfBypass,
    ParamIds::lpfBypass, ParamIds::hpfBypass, ParamIds::transPattern, ParamIds::hpfTight, ParamIds::clipperPos,
    ParamIds::oversample, ParamIds::lpfScale, ParamIds::analogExpansionMS, ParamIds::hystSubLPF,
    ParamIds::lowShelfPreTrans, ParamIds::highShelfPreTrans,
};

int roundedChoice(float value, int highest)
{
    return juce::jlimit(0, highest, static_cast<int>(value + 0.5f));
}
} // namespace

//==============================================================================
QuillmereEditor::QuillmereEditor(QuillmereProcessor& owner)
    : juce::AudioProcessorEditor(owner), processorRef(owner)
{
    auto& tree = processorRef.getValueTreeState();

    setLookAndFeel(&customLookAndFeel);
    customLookAndFeel.setMenuParent(this);
    if (processorRef.useOpenGL.load())
    {
        customLookAndFeel.setUseDefaultMenuParent(true);
        openGLContext.attachTo(*this);
    }

    for (auto& record : knobRecords())
    {
        setupKnob(*record.knob, *record.label, record.caption);
        if (record.knobType != 0)
            record.knob->getProperties().set("knobType", record.knobType);
    }
    amplitudeLabel.setText("Fluctuation", juce::dontSendNotification);

    for (auto* button : { &tubeBypassButton, &transBypassButton, &expansionBypassButton, &clipBypassButton,
                          &hysteresisBypassButton, &lowShelfBypassButton, &highShelfBypassButton, &lpfBypassButton,
                          &hpfBypassButton })
        setupToggleButton(*button, true);
    expansionBypassButton.setVisible(false);
    hysteresisBypassButton.setVisible(false);

    setupAccentToggleButton(clipOrderButton);
    clipOrderButton.setButtonText("CLIP > OUT");
    clipOrderButton.onClick = [this] {
        clipOrderButton.setButtonText(clipOrderButton.getToggleState() ? "OUT > CLIP" : "CLIP > OUT");
    };
    for (auto* button : { &unityButton, &compensateGainButton, &polarityButton, &autoLevelButton, &deltaButton })
        setupAccentToggleButton(*button);

    const auto captionColour = ThemeColours::text.withAlpha(0.6f);
    for (auto [label, text] : { std::pair { &inCaption, "IN" }, std::pair { &outCaption, "OUT" },
                                std::pair { &rmsInCaption, "RMS IN" }, std::pair { &rmsOutCaption, "RMS OUT" } })
    {
        label->setColour(juce::Label::textColourId, captionColour);
        label->setFont(customLookAndFeel.getLabelFont(*label).withHeight(13.0f));
        label->setJustificationType(juce::Justification::centred);
        label->setText(text, juce::dontSendNotification);
        addAndMakeVisible(*label);
    }

    setupSlideToggle(expansionModeToggle, "L/R", "M/S", ParamIds::analogExpansionMS);
    expansionModeToggle.onClick = [this] {
        flipParameter(ParamIds::analogExpansionMS);
        syncExpansionModeToggle();
    };

    addAndMakeVisible(rmsMeter);
    rmsMeter.setInterceptsMouseClicks(true, false);

    setupAccentToggleButton(masterBypassButton);
    masterBypassButton.setColour(juce::TextButton::buttonOnColourId, ThemeColours::bypassed);
    masterBypassButton.setColour(juce::TextButton::textColourOnId, juce::Colours::white);
    setupAccentToggleButton(bypassLinkedButton);
    bypassLinkedButton.setColour(juce::TextButton::buttonOnColourId, ThemeColours::bypassed);
    bypassLinkedButton.setColour(juce::TextButton::textColourOnId, ThemeColours::bypassed);
    bypassLinkedButton.setColour(juce::TextButton::textColourOffId, ThemeColours::text);

    for (auto* button : { &tubeLinkButton, &transLinkButton, &filterLinkButton, &lpfLinkButton, &clipLinkButton,
                          &lowShelfLinkButton, &highShelfLinkButton, &expansionLinkButton })
        setupLinkButton(*button);
    expansionLinkButton.setVisible(false);

    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    size_t buttonIndex = 0;
    const auto attachButton = [&](const char* id, juce::Button& button) {
        buttonAttachments[buttonIndex++] = std::make_unique<ButtonAttachment>(tree, id, button);
    };
    attachButton(ParamIds::tubeBypass, tubeBypassButton);
    attachButton(ParamIds::transBypass, transBypassButton);
    attachButton(ParamIds::expansionBypass, expansionBypassButton);
    attachButton(ParamIds::clipBypass, clipBypassButton);
    attachButton(ParamIds::hysteresisBypass, hysteresisBypassButton);
    attachButton(ParamIds::lowShelfBypass, lowShelfBypassButton);
    attachButton(ParamIds::highShelfBypass, highShelfBypassButton);

    setupSlideToggle(hpfTightToggle, "5.0Hz", "5.47Hz", ParamIds::hpfTight);
    hpfTightToggle.onClick = [this] {
        flipParameter(ParamIds::hpfTight);
        syncHpfTightToggle();
    };
    setupSlideToggle(clipperPosToggle, "Pre HPF", "Post HPF", ParamIds::clipperPos);
    clipperPosToggle.onClick = [this] {
        flipParameter(ParamIds::clipperPos);
        syncClipperPosToggle();
    };
    setupSlideToggle(transPatternToggle, "A", "B", ParamIds::transPattern);
    transPatternToggle.onClick = [this] {
        flipParameter(ParamIds::transPattern);
        syncTransPatternToggle();
    };

    // A/B compare, copy and the preset files.
    abToggle.setLabels("A", "B");
    abToggle.setSelectedIndex(processorRef.abSlotBActive.load() ? 1 : 0, false);
    addAndMakeVisible(abToggle);
    updateAbControls();
    setSurfaceColours(savePresetButton);
    setSurfaceColours(loadPresetButton);
    installCompareHandlers();

    creditLabel.setText("Made by Quorvane", juce::dontSendNotification);
    creditLabel.setColour(juce::Label::textColourId, ThemeColours::text.withAlpha(0.5f));
    creditLabel.setJustificationType(juce::Justification::centredLeft);
    addAndMakeVisible(creditLabel);
    titleLabel.setText("VRM-770 Quillmere - Quorvane", juce::dontSendNotification);
    titleLabel.setColour(juce::Label::textColourId, ThemeColours::text);
    titleLabel.setJustificationType(juce::Justification::centredLeft);
    titleLabel.setInterceptsMouseClicks(true, false);
    addAndMakeVisible(titleLabel);

    // The model selector: its click action (the variants and the
    // Professional warning) arrives with the model selector's own handler.
    {
        using namespace modelselector;
        modelSelector.setLabels(modelModeRow(standard).name, modelModeRow(hybrid).name, modelModeRow(professional).name);
        for (int i : { standard, hybrid, professional })
            modelSelector.positionColours[i] = modeColours[i];
        modelSelector.textColour = ThemeColours::text;
        modelSelector.repaint();
        const int m = modelModeIndex(parameterValue(ParamIds::modelMode));
        if (isProfessionalFamily(m))
            lastProfessionalVariant = m;
        if (m == hybridPlus || m == hybridMinus)
            lastHybridVariant = m;
        modelSelector.setSelectedIndex(positionOf(m), false);
    }
    addAndMakeVisible(modelSelector);
    modelSelector.setEnabled(true);

    subLpfButton.setClickingTogglesState(false);
    subLpfButton.setColour(juce::TextButton::buttonColourId, ThemeColours::control);
    subLpfButton.setColour(juce::TextButton::textColourOffId, ThemeColours::text);
    addAndMakeVisible(subLpfButton);
    homeButton.setColour(juce::TextButton::buttonColourId, ThemeColours::surface);
    homeButton.setColour(juce::TextButton::textColourOffId, ThemeColours::accent);
    homeButton.onClick = [] { weblauncher::open(weblauncher::makerAddress(weblauncher::productPagePath)); };
    addAndMakeVisible(homeButton);
    for (auto [label, text] : { std::pair { &cpuCaption, "CPU" }, std::pair { &cpuLabel, "" } })
    {
        label->setText(text, juce::dontSendNotification);
        label->setColour(juce::Label::textColourId, ThemeColours::accent);
        label->setJustificationType(juce::Justification::centredRight);
        label->setBorderSize({});
        addAndMakeVisible(*label);
    }
    addAndMakeVisible(cpuBar);
    setSurfaceColours(optionsButton);
    optionsPanel.setTypeface(customLookAndFeel.getLatinTypeface());
    optionsPanel.setVisible(false);
    optionsPanel.setSubmenuOnLeft();
    optionsPanel.setOnHide([this] { repaint(); });
    optionsButton.onClick = [this] { optionsButtonClicked(); };

    setSurfaceColours(undoButton);
    undoButton.onClick = [this] {
        processorRef.undoManager.undo();
        undoFlashTicks = editortimer::flashTicks;
    };
    setSurfaceColours(redoButton);
    redoButton.onClick = [this] {
        processorRef.undoManager.redo();
        redoFlashTicks = editortimer::flashTicks;
    };
    setSurfaceColours(copyButton);
    setSurfaceColours(helpButton);
    helpButton.setColour(juce::TextButton::buttonOnColourId, ThemeColours::accent);
    helpButton.setColour(juce::TextButton::textColourOnId, juce::Colours::white);
    helpButton.setClickingTogglesState(true);
    helpMode = processorRef.helpMode.load();
    helpButton.setToggleState(helpMode, juce::dontSendNotification);
    helpButton.onClick = [this] {
        helpMode = helpButton.getToggleState();
        processorRef.helpMode.exchange(helpMode);
        if (!helpMode)
            helpLabel.setVisible(false);
    };

    for (auto* label : { &inputPeakLabel, &outputPeakLabel })
    {
        label->setText("-inf dB", juce::dontSendNotification);
        label->setColour(juce::Label::textColourId, ThemeColours::accent);
        label->setFont(customLookAndFeel.getLabelFont(*label).withHeight(13.0f));
        label->setJustificationType(juce::Justification::centred);
        addAndMakeVisible(*label);
    }
    meterHitZone.setInterceptsMouseClicks(true, false);
    addAndMakeVisible(meterHitZone);

    presetBox.setTextWhenNothingSelected("Presets");
    presetBox.setColour(juce::ComboBox::backgroundColourId, ThemeColours::surface);
    presetBox.setColour(juce::ComboBox::textColourId, ThemeColours::text);
    presetBox.setColour(juce::ComboBox::outlineColourId, ThemeColours::outline);
    presetBox.setJustificationType(juce::Justification::centred);
    presetBox.setInterceptsMouseClicks(false, false);
    refreshPresetComboBox();
    presetBox.onChange = [this] { presetComboBoxChanged(); };
    addAndMakeVisible(presetBox);

    oversampleButton.setClickingTogglesState(false);
    oversampleButton.setColour(juce::TextButton::buttonColourId, ThemeColours::control);
    oversampleButton.setColour(juce::TextButton::textColourOffId, ThemeColours::text);
    addAndMakeVisible(oversampleButton);
    lpfScaleBox.addItem("18.98kHz", 1);
    lpfScaleBox.addItem("37.95kHz", 2);
    lpfScaleBox.addItem("75.90kHz", 3);
    lpfScaleBox.setColour(juce::ComboBox::backgroundColourId, ThemeColours::surface);
    lpfScaleBox.setColour(juce::ComboBox::textColourId, ThemeColours::text);
    lpfScaleBox.setColour(juce::ComboBox::outlineColourId, ThemeColours::outline);
    addAndMakeVisible(lpfScaleBox);
    for (auto* label : { &inputLevelLabels[0], &inputLevelLabels[1], &outputLevelLabels[0], &outputLevelLabels[1] })
        setupLevelLabel(*label);

    size_t sliderIndex = 0;
    for (const auto& row : knobTable())
        sliderAttachments[sliderIndex++] = std::make_unique<SliderAttachment>(tree, row.parameterId, this->*row.knob);

    setupSlideToggle(lowShelfPositionToggle, "Post", "Pre Trans", ParamIds::lowShelfPreTrans);
    lowShelfPositionToggle.onClick = [this] {
        flipParameter(ParamIds::lowShelfPreTrans);
        moveToggle(lowShelfPositionToggle, ParamIds::lowShelfPreTrans);
    };
    setupSlideToggle(highShelfPositionToggle, "Post", "Pre Trans", ParamIds::highShelfPreTrans);
    highShelfPositionToggle.onClick = [this] {
        flipParameter(ParamIds::highShelfPreTrans);
        moveToggle(highShelfPositionToggle, ParamIds::highShelfPreTrans);
    };

    attachButton(ParamIds::deltaMonitor, deltaButton);
    attachButton(ParamIds::unityMode, unityButton);
    attachButton(ParamIds::compensateGain, compensateGainButton);
    attachButton(ParamIds::invertPolarity, polarityButton);
    attachButton(ParamIds::lpfBypass, lpfBypassButton);
    attachButton(ParamIds::hpfBypass, hpfBypassButton);
    attachButton(ParamIds::bypass, masterBypassButton);
    attachButton(ParamIds::loudnessMatch, autoLevelButton);
    attachButton(ParamIds::clipPostOutput, clipOrderButton);
    lpfScaleAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment>(
        tree, ParamIds::lpfScale, lpfScaleBox);
    attachButton(ParamIds::tubeLink, tubeLinkButton);
    attachButton(ParamIds::transLink, transLinkButton);
    attachButton(ParamIds::expansionLink, expansionLinkButton);
    attachButton(ParamIds::filterLink, filterLinkButton);
    attachButton(ParamIds::lpfLink, lpfLinkButton);
    attachButton(ParamIds::clipLink, clipLinkButton);
    attachButton(ParamIds::lowShelfLink, lowShelfLinkButton);
    attachButton(ParamIds::highShelfLink, highShelfLinkButton);
    attachButton(ParamIds::bypassLinked, bypassLinkedButton);
    jassert(buttonIndex == buttonAttachments.size() && sliderIndex == sliderAttachments.size());
    // The attachment has set the button's state; its caption follows it.
    clipOrderButton.setButtonText(clipOrderButton.getToggleState() ? "OUT > CLIP" : "CLIP > OUT");

    for (size_t i = 0; i < rawCount; ++i)
        rawParams[i] = tree.getRawParameterValue(rawParamIds[i]);
    const auto rawOn = [this](size_t i) { return rawParams[i] != nullptr && rawParams[i]->load() > 0.5f; };
    lastTransPattern = rawOn(rawTransPattern);
    lastHpfTightShown = rawOn(rawHpfTight);
    lastClipperPos = rawOn(rawClipperPos);
    lastExpansionMs = rawOn(rawAnalogExpansionMS);
    lastOversample = rawParams[rawOversample] != nullptr ? juce::roundToInt(rawParams[rawOversample]->load()) : 0;
    lastLpfScaleShown = rawParams[rawLpfScale] != nullptr ? juce::roundToInt(rawParams[rawLpfScale]->load()) : 0;

    syncTransPatternToggle();
    syncHpfTightToggle();
    syncClipperPosToggle();
    syncExpansionModeToggle();
    clampOversamplingChoice();
    updateLpfScaleChoices();
    noiseTexture = createNoiseTexture();

    valuePopup.setFont(customLookAndFeel.getLabelFont(valuePopup).withHeight(12.0f));
    valuePopup.setColour(juce::Label::textColourId, ThemeColours::value);
    valuePopup.setColour(juce::Label::backgroundColourId, juce::Colour(0xe8101020));
    valuePopup.setJustificationType(juce::Justification::centred);
    valuePopup.setVisible(false);
    addChildComponent(valuePopup);
    helpLabel.setColour(juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    helpLabel.setColour(juce::Label::textColourId, juce::Colours::transparentBlack);
    helpLabel.setJustificationType(juce::Justification::centred);
    helpLabel.setInterceptsMouseClicks(false, false);
    addChildComponent(helpLabel);
    addAndMakeVisible(clipCharOverlay);
    addChildComponent(eqResponseOverlay);
    dryWetOverlay.setContent(&dryWetKnob, &dryWetLabel);
    ceilingOverlay.setContent(&clipCeilingKnob, &clipCeilingLabel);
    addChildComponent(dryWetOverlay);
    addChildComponent(ceilingOverlay);

    row2Button.setColour(juce::TextButton::buttonColourId, ThemeColours::surface);
    row2Button.setColour(juce::TextButton::textColourOffId, ThemeColours::text.withAlpha(0.6f));
    row2Button.onClick = [this] { setRow2Expanded(!row2Expanded); };
    addAndMakeVisible(row2Button);
    for (auto* child : getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*>(child))
            if (button != &oversampleButton && button != &subLpfButton && button != &homeButton
                && button != &optionsButton)
                button->setPaintingIsUnclipped(true);
    row2Expanded = processorRef.row2Expanded.load();
    row2.position = row2.target = row2Expanded ? 1.0f : 0.0f;
    row2Button.setButtonText(row2Expanded ? rowOpenText : rowClosedText);
    updateRow2Visibility();

    for (auto& record : knobRecords())
    {
        auto* knob = record.knob;
        // The editor draws the knob's arcs, whose glow reaches past the
        // knob's bounds: the margin the painting tests against is repainted too.
        knob->onValueChange = [this, knob] {
            const float s = static_cast<float>(getWidth()) / static_cast<float>(editorlayout::designWidth);
            repaint(getLocalArea(knob, knob->getLocalBounds()).expanded(juce::roundToInt(14.0f * s)));
        };
    }
    installMouseHandling();

    presetPanel.setTypeface(customLookAndFeel.getLatinTypeface());
    addChildComponent(optionsPanel);
    addChildComponent(presetPanel);

    buildHelpTopicTables();
    startTimer(editortimer::timerPeriodMs);

    // The stored scale comes from a state or a preset: clamped before it sizes
    // anything (0 would divide by zero, a huge value would allocate a huge
    // background).
    const int designHeight = row2Expanded ? editorlayout::designHeightOpen : editorlayout::designHeightClosed;
    const auto limits = editorlayout::sizeLimitsFor(designHeight);
    sizeConstrainer.setFixedAspectRatio(limits.aspectRatio);
    sizeConstrainer.setSizeLimits(limits.minWidth, limits.minHeight, limits.maxWidth, limits.maxHeight);
    setConstrainer(&sizeConstrainer);
    setResizable(true, true);
    const auto size = editorlayout::windowSizeFor(processorRef.editorScale.load(), row2Expanded);
    setSize(size.x, size.y);
    editorfocus::keepClicksFromTakingFocus(*this);
}

QuillmereEditor::~QuillmereEditor()
{
    openGLContext.detach();
    setVisible(false);
    stopTimer();

    for (auto* panel : { &optionsPanel, &presetPanel })
    {
        panel->hide();
        panel->setOnHide(nullptr);
    }

    // Pop-ups this editor opened use its look-and-feel: close them first.
    for (auto& popup : trackedPopups)
        if (auto* component = popup.getComponent())
        {
            if (component->isCurrentlyModal())
                component->exitModalState(0);
            component->setVisible(false);
            component->setLookAndFeel(nullptr);
        }
    if (auto* alert = trackedAlert.getComponent())
    {
        if (alert->isCurrentlyModal())
            alert->exitModalState(0);
        alert->setVisible(false);
        alert->setLookAndFeel(nullptr);
    }

    for (auto* button : { &clipOrderButton, &undoButton, &redoButton, &helpButton, &homeButton, &row2Button,
                          &optionsButton, &savePresetButton, &loadPresetButton, &copyButton })
        button->onClick = nullptr;
    for (auto* toggle : { &expansionModeToggle, &hpfTightToggle, &clipperPosToggle, &transPatternToggle,
                          &lowShelfPositionToggle, &highShelfPositionToggle, &abToggle, &modelSelector })
    {
        toggle->onClick = nullptr;
        toggle->onSegmentClick = nullptr;
        toggle->onSegmentClickWithModifiers = nullptr;
    }
    presetBox.onChange = nullptr;
    for (auto& record : knobRecords())
        record.knob->onValueChange = nullptr;

    for (auto& attachment : sliderAttachments)
        attachment.reset();
    for (auto& attachment : buttonAttachments)
        attachment.reset();
    lpfScaleAttachment.reset();

    for (auto* child : getChildren())
        child->setLookAndFeel(nullptr);
    setLookAndFeel(nullptr);
}

//==============================================================================
const std::array<KnobRow, 17>& QuillmereEditor::knobTable()
{
    using E = QuillmereEditor;
    using L = KnobLook;
    using P = QuillmereProcessor;
    static const std::array<KnobRow, 17> table { {
        { &E::inputTrimKnob, &E::inputTrimLabel, "Input Trim", ParamIds::inputTrim, L::level },
        { &E::tubeDriveKnob, &E::tubeDriveLabel, "Tube Drive", ParamIds::tubeDrive, L::valueRamp },
        { &E::transToleranceKnob, &E::transToleranceLabel, "Transformer Tolerance", ParamIds::transTolerance, L::valueRamp },
        { &E::lpfKnob, &E::lpfLabel, "LPF", ParamIds::lpfResonance, L::valueRamp },
        { &E::hpfKnob, &E::hpfLabel, "HPF", ParamIds::hpfResonance, L::valueRamp },
        { &E::hysteresisKnob, &E::hysteresisLabel, "Core Hysteresis", ParamIds::hysteresis, L::valueRamp, &P::muteHyst },
        { &E::outputTrimKnob, &E::outputTrimLabel, "Output Trim", ParamIds::outputTrim, L::level },
        { &E::lowShelfKnob, &E::lowShelfLabel, "Low Shelf", ParamIds::lowShelfGain, L::level },
        { &E::highShelfKnob, &E::highShelfLabel, "High Shelf", ParamIds::highShelfGain, L::level },
        { &E::expansionKnob, &E::expansionLabel, "Analog Expansion", ParamIds::analogExpansion, L::valueRamp, &P::muteExpansion },
        { &E::clipCeilingKnob, &E::clipCeilingLabel, "Clip Ceiling", ParamIds::analogClipCeil, L::fixed },
        { &E::clipDriveKnob, &E::clipDriveLabel, "Clip Drive", ParamIds::analogClipTone, L::valueRamp },
        { &E::clipCharacterKnob, &E::clipCharacterLabel, "Clip Character", ParamIds::analogClipChar, L::valueRamp, &P::muteClipCh },
        { &E::clipSymmetryKnob, &E::clipSymmetryLabel, "Clip Symmetry", ParamIds::clipSymmetry, L::valueRamp, &P::muteClipSym },
        { &E::dryWetKnob, &E::dryWetLabel, "Dry/Wet", ParamIds::dryWet, L::fixed },
        { &E::bloomKnob, &E::bloomLabel, "Hysteresis Bloom", ParamIds::hysteresisBloom, L::valueRamp, &P::muteBloom },
        { &E::amplitudeKnob, &E::amplitudeLabel, "Amplitude", ParamIds::amplitudeLfo, L::valueRamp, &P::muteLfo },
    } };
    return table;
}

std::array<QuillmereEditor::KnobRecord, 17> QuillmereEditor::knobRecords()
{
    std::array<KnobRecord, 17> records {};
    const auto& table = knobTable();
    for (size_t i = 0; i < table.size(); ++i)
        records[i] = { &(this->*table[i].knob), &(this->*table[i].label), table[i].caption,
                       static_cast<int>(table[i].look) };
    return records;
}

void QuillmereEditor::setupKnob(juce::Slider& knob, juce::Label& label, const juce::String& caption)
{
    knob.setName(caption);
    knob.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    knob.setPaintingIsUnclipped(true);
    addAndMakeVisible(knob);
    label.setText(caption, juce::dontSendNotification);
    label.setColour(juce::Label::textColourId, ThemeColours::text);
    label.setJustificationType(juce::Justification::centred);
    addAndMakeVisible(label);
}

void QuillmereEditor::setupToggleButton(juce::TextButton& button, bool red)
{
    button.setClickingTogglesState(true);
    button.setColour(juce::TextButton::buttonColourId, ThemeColours::control);
    button.setColour(juce::TextButton::textColourOffId, ThemeColours::text);
    button.setColour(juce::TextButton::buttonOnColourId, red ? ThemeColours::bypassed : ThemeColours::accent);
    button.setColour(juce::TextButton::textColourOnId, juce::Colours::white);
    addAndMakeVisible(button);
}

void QuillmereEditor::setupAccentToggleButton(juce::TextButton& button)
{
    setupToggleButton(button, false);
}

void QuillmereEditor::setupLinkButton(juce::TextButton& button)
{
    button.setButtonText("Link");
    setupAccentToggleButton(button);
    button.setTooltip("Link to Master Bypass");
}

void QuillmereEditor::setupLevelLabel(juce::Label& label)
{
    label.setText("-inf dB", juce::dontSendNotification);
    label.setColour(juce::Label::textColourId, ThemeColours::accent);
    label.setFont(customLookAndFeel.getLabelFont(label).withHeight(13.0f));
    label.setJustificationType(juce::Justification::centred);
    addAndMakeVisible(label);
}

void QuillmereEditor::setupSlideToggle(SlideToggle& toggle, const juce::String& off, const juce::String& on,
                                       const char* parameterId)
{
    toggle.setLabels(off, on);
    toggle.setSelectedIndex(parameterValue(parameterId) > 0.5f ? 1 : 0, false);
    addAndMakeVisible(toggle);
}

void QuillmereEditor::setSurfaceColours(juce::TextButton& button)
{
    button.setColour(juce::TextButton::buttonColourId, ThemeColours::surface);
    button.setColour(juce::TextButton::textColourOffId, ThemeColours::text);
    addAndMakeVisible(button);
}

float QuillmereEditor::parameterValue(const char* parameterId) const
{
    const auto* raw = processorRef.getValueTreeState().getRawParameterValue(parameterId);
    return raw != nullptr ? raw->load() : 0.0f;
}

void QuillmereEditor::writeParameterAsUndoStep(const char* parameterId, float plainValue)
{
    auto& tree = processorRef.getValueTreeState();
    auto* parameter = tree.getParameter(parameterId);
    if (parameter == nullptr)
        return;
    // The editor's own writes are undo steps of their own. The parameter tree
    // records a parameter change only when its timer next copies parameters
    // into its state, so two quick writes would share one step: the state is
    // written here too, inside a transaction of its own, which records it at
    // once. The parameter is set first so the write never depends on the
    // state being up to date.
    processorRef.undoManager.beginNewTransaction();
    parameter->setValueNotifyingHost(parameter->convertTo0to1(plainValue));
    auto node = tree.state.getChildWithProperty("id", juce::String(parameterId));
    if (node.isValid())
        node.setProperty("value", parameter->convertFrom0to1(parameter->getValue()), &processorRef.undoManager);
    processorRef.undoManager.beginNewTransaction();
}

void QuillmereEditor::flipParameter(const char* parameterId)
{
    const auto* raw = processorRef.getValueTreeState().getRawParameterValue(parameterId);
    if (raw == nullptr)
        return;
    auto* parameter = processorRef.getValueTreeState().getParameter(parameterId);
    writeParameterAsUndoStep(parameterId, parameter->convertFrom0to1(raw->load() > 0.5f ? 0.0f : 1.0f));
}

void QuillmereEditor::moveToggle(SlideToggle& toggle, const char* parameterId)
{
    const int flag = parameterValue(parameterId) > 0.5f ? 1 : 0;
    const int index = juce::jmin(flag, toggle.getNumPositions() - 1);
    if (index != toggle.getSelectedIndex())
        toggle.setSelectedIndex(index, true);
}

void QuillmereEditor::syncTransPatternToggle() { moveToggle(transPatternToggle, ParamIds::transPattern); }
void QuillmereEditor::syncHpfTightToggle() { moveToggle(hpfTightToggle, ParamIds::hpfTight); }
void QuillmereEditor::syncExpansionModeToggle() { moveToggle(expansionModeToggle, ParamIds::analogExpansionMS); }
void QuillmereEditor::syncClipperPosToggle() { moveToggle(clipperPosToggle, ParamIds::clipperPos); }

void QuillmereEditor::updateAbControls()
{
    const bool slotB = processorRef.abSlotBActive.load();
    abToggle.setSelectedIndex(slotB ? 1 : 0, true);
    copyButton.setButtonText(slotB ? "B > A" : "A > B");
    const bool flashing = copyFlashTicks > 0;
    copyButton.setColour(juce::TextButton::buttonColourId, flashing ? ThemeColours::accent : ThemeColours::surface);
    copyButton.setColour(juce::TextButton::textColourOffId, flashing ? juce::Colours::white : ThemeColours::text);
}

void QuillmereEditor::updateLpfScaleChoices()
{
    const int m = processorRef.getMaxLpfScaleIndex();
    lpfScaleBox.setItemEnabled(1, m >= 0);
    lpfScaleBox.setItemEnabled(2, m > 0);
    lpfScaleBox.setItemEnabled(3, m > 1);
    if (lpfScaleBox.getSelectedItemIndex() > m)
        lpfScaleBox.setSelectedItemIndex(m, juce::sendNotificationSync);
}

void QuillmereEditor::clampOversamplingChoice()
{
    auto* parameter = processorRef.getValueTreeState().getParameter(ParamIds::oversample);
    if (parameter == nullptr)
        return;
    const int m = processorRef.getMaxOversampleIndex();
    const int c = roundedChoice(parameterValue(ParamIds::oversample), 2);
    if (c > m)
        parameter->setValueNotifyingHost(parameter->convertTo0to1(static_cast<float>(m)));
}

void QuillmereEditor::setOpenGLEnabled(bool enabled)
{
    processorRef.useOpenGL.exchange(enabled);
    customLookAndFeel.setUseDefaultMenuParent(enabled);
    if (enabled)
        openGLContext.attachTo(*this);
    else
        openGLContext.detach();
}

void QuillmereEditor::trackPopup(juce::Component* popup)
{
    trackedPopups.removeIf([](auto& p) { return p.getComponent() == nullptr; });
    trackedPopups.add(popup);
}

void QuillmereEditor::trackAlertWindow(juce::TopLevelWindow* alert)
{
    trackedAlert = alert;
}

juce::Image QuillmereEditor::createNoiseTexture()
{
    juce::Image texture(juce::Image::ARGB, 256, 256, true, juce::NativeImageType());
    juce::Random random(42);
    juce::Image::BitmapData pixels(texture, juce::Image::BitmapData::writeOnly);
    for (int x = 0; x < 256; ++x)
        for (int y = 0; y < 256; ++y)
        {
            const auto v = static_cast<juce::uint8>(random.nextInt(256));
            pixels.setPixelColour(x, y, juce::Colour(v, v, v, static_cast<juce::uint8>(6)));
        }
    return texture;
}

//==============================================================================
void QuillmereEditor::resized()
{
    const float position = row2.animating ? row2.position : (row2Expanded ? 1.0f : 0.0f);
    const auto layout = editorlayout::compute(getWidth(), getHeight(), position);
    processorRef.editorScale.exchange(layout.editorScalePercent);
    overlayMargin = layout.overlayMargin;
    customLookAndFeel.setScale(layout.scale);
    backgroundDirty = true;

    for (auto& record : knobRecords())
        record.knob->setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);

    applyLayout(layout);
    applyFonts(layout.scale);
}

void QuillmereEditor::applyLayout(const editorlayout::Layout& L)
{
    masterBypassButton.setBounds(L.masterBypass);
    polarityButton.setBounds(L.polarity);
    undoButton.setBounds(L.undo);
    redoButton.setBounds(L.redo);
    presetBox.setBounds(L.presetBox);
    savePresetButton.setBounds(L.savePreset);
    loadPresetButton.setBounds(L.loadPreset);
    abToggle.setBounds(L.abToggle);
    copyButton.setBounds(L.copy);
    optionsButton.setBounds(L.options);
    helpButton.setBounds(L.help);
    oversampleButton.setBounds(L.oversample);
    subLpfButton.setBounds(L.subLpf);
    subLpfButton.getProperties().set("fontHeight", static_cast<double>(scaledTextHeight(12.0f, L.scale)));
    modelSelector.setBounds(L.modelSelector);

    inputTrimKnob.setBounds(L.inputTrimKnob);
    inputTrimLabel.setBounds(L.inputTrimLabel);
    compensateGainButton.setBounds(L.compensateGain);
    unityButton.setBounds(L.unity);
    bypassLinkedButton.setBounds(L.bypassLinked);
    outputTrimKnob.setBounds(L.outputTrimKnob);
    outputTrimLabel.setBounds(L.outputTrimLabel);
    autoLevelButton.setBounds(L.autoLevel);
    clipOrderButton.setBounds(L.clipOrder);
    deltaButton.setBounds(L.delta);

    rmsMeter.setBounds(L.rmsMeter);
    for (size_t i = 0; i < 2; ++i)
    {
        inputLevelLabels[i].setBounds(L.inputLevelLabels[i]);
        outputLevelLabels[i].setBounds(L.outputLevelLabels[i]);
    }
    inputLevelLabels[0].setJustificationType(juce::Justification::centredRight);
    inputLevelLabels[1].setJustificationType(juce::Justification::centredLeft);
    outputLevelLabels[0].setJustificationType(juce::Justification::centredRight);
    outputLevelLabels[1].setJustificationType(juce::Justification::centredLeft);
    rmsInCaption.setBounds(L.rmsInCaption);
    rmsOutCaption.setBounds(L.rmsOutCaption);

    peakMeterArea = L.peakMeterArea;
    meterHitZone.setBounds(L.peakMeterArea);
    meterHitZone.toFront(false);
    inCaption.setBounds(L.inCaption);
    outCaption.setBounds(L.outCaption);
    inputPeakLabel.setBounds(L.inputPeakLabel);
    outputPeakLabel.setBounds(L.outputPeakLabel);

    struct SectionControls
    {
        juce::Slider& knob;
        juce::Label& label;
        juce::Component& first;
        juce::Component& bypass;
        juce::Component& link;
    };
    const SectionControls sections[7] = {
        { tubeDriveKnob, tubeDriveLabel, expansionModeToggle, tubeBypassButton, tubeLinkButton },
        { transToleranceKnob, transToleranceLabel, transPatternToggle, transBypassButton, transLinkButton },
        { lowShelfKnob, lowShelfLabel, lowShelfPositionToggle, lowShelfBypassButton, lowShelfLinkButton },
        { highShelfKnob, highShelfLabel, highShelfPositionToggle, highShelfBypassButton, highShelfLinkButton },
        { clipDriveKnob, clipDriveLabel, clipperPosToggle, clipBypassButton, clipLinkButton },
        { hpfKnob, hpfLabel, hpfTightToggle, hpfBypassButton, filterLinkButton },
        { lpfKnob, lpfLabel, lpfScaleBox, lpfBypassButton, lpfLinkButton },
    };
    for (size_t i = 0; i < 7; ++i)
    {
        const auto& bounds = L.sections[i];
        sections[i].knob.setBounds(bounds.knob);
        sections[i].label.setBounds(bounds.label);
        sections[i].first.setBounds(bounds.firstControl);
        sections[i].bypass.setBounds(bounds.bypass);
        sections[i].link.setBounds(bounds.link);
    }

    dryWetOverlay.setBounds(L.dryWetOverlay);
    ceilingOverlay.setBounds(L.ceilingOverlay);
    dryWetOverlay.toFront(false);
    ceilingOverlay.toFront(false);

    if (L.secondRowPlaced)
    {
        const auto place = [](const editorlayout::SecondRowColumn& c, juce::Slider& upper, juce::Label& upperLabel,
                              juce::Slider& lower, juce::Label& lowerLabel) {
            upper.setBounds(c.upperKnob);
            upperLabel.setBounds(c.upperLabel);
            lower.setBounds(c.lowerKnob);
            lowerLabel.setBounds(c.lowerLabel);
        };
        place(L.expansionColumn, expansionKnob, expansionLabel, amplitudeKnob, amplitudeLabel);
        place(L.hysteresisColumn, hysteresisKnob, hysteresisLabel, bloomKnob, bloomLabel);
        place(L.clipColumn, clipCharacterKnob, clipCharacterLabel, clipSymmetryKnob, clipSymmetryLabel);
        eqResponseOverlay.setBounds(L.eqResponseOverlay);
        clipCharOverlay.setBounds(L.clipCharOverlay);
    }

    row2Button.setBounds(L.row2Button);

    homeButton.setBounds(L.home);
    creditLabel.setBounds(L.credit);
    titleLabel.setBounds(L.title);
    cpuCaption.setBounds(L.cpuCaption);
    cpuLabel.setBounds(L.cpuLabel);
    cpuBar.setBounds(L.cpuBar);
}

void QuillmereEditor::applyFonts(float s)
{
    for (auto* label : { &creditLabel, &cpuCaption, &cpuLabel })
        label->setFont(juce::Font(scaledTextHeight(10.0f, s)));
    titleLabel.setFont(juce::Font(scaledTextHeight(11.0f, s)));
    titleLabel.setJustificationType(juce::Justification::centred);
    titleLabel.toBack();
    subLpfButton.toFront(false);
    modelSelector.toFront(false);

    for (auto* label : { &inCaption, &outCaption, &rmsInCaption, &rmsOutCaption, &inputPeakLabel, &outputPeakLabel,
                         &inputLevelLabels[0], &inputLevelLabels[1], &outputLevelLabels[0], &outputLevelLabels[1] })
        label->setFont(customLookAndFeel.getLabelFont(*label).withHeight(13.0f * s));

    for (auto* toggle : { &hpfTightToggle, &clipperPosToggle, &expansionModeToggle, &transPatternToggle, &abToggle,
                          &modelSelector, &lowShelfPositionToggle, &highShelfPositionToggle })
    {
        toggle->typeface = customLookAndFeel.getLatinTypeface();
        toggle->labelFontHeight = scaledTextHeight(12.0f, s);
        toggle->repaint();
    }

    valuePopupFont = juce::Font(static_cast<float>(juce::roundToInt(scaledTextHeight(11.0f, s))));

    const auto cjk = customLookAndFeel.getCjkTypeface();
    const auto helpFont = (cjk != nullptr ? juce::Font(cjk) : juce::Font()).withHeight(scaledJapaneseTextHeight(13.0f, s));
    if (helpFont != helpLabel.getFont())
    {
        helpLabel.setFont(helpFont);
        helpLabel.repaint();
    }
}

//==============================================================================
void QuillmereEditor::setRow2Expanded(bool open)
{
    if (open == row2Expanded && !row2.animating)
        return;
    row2Expanded = open;
    processorRef.row2Expanded.exchange(open);
    row2Button.setButtonText(open ? rowOpenText : rowClosedText);
    row2.target = open ? 1.0f : 0.0f;
    row2.animating = true;
    updateRow2Visibility();
}

void QuillmereEditor::updateRow2Visibility()
{
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &expansionKnob, &expansionLabel, &amplitudeKnob, &amplitudeLabel, &hysteresisKnob, &hysteresisLabel,
             &bloomKnob, &bloomLabel, &clipCharacterKnob, &clipCharacterLabel, &clipSymmetryKnob,
             &clipSymmetryLabel, &eqResponseOverlay, &clipCharOverlay })
        c->setVisible(row2Expanded);
}

//==============================================================================
void QuillmereEditor::timerCallback()
{
    if (presetListReopenPending)
    {
        presetListReopenPending = false;
        presetBox.showPopup();
        return;
    }
    updateCpuReadout();
    animateRow2();
    centreTrackedAlert();
    if (processorRef.presetListChanged.exchange(false))
        refreshPresetComboBox();
    if (processorRef.editorRefreshPending.exchange(false))
        sectionMask = -1;
    updateSectionGreying();
    updateBypassColours();
    updateSubLpfButton();
    updateModelSelector();
    updateOversampleButton();
    updateMeters();
    updateFlashes();
    if (processorRef.abSlotBActive.load() != lastAbSlotB || copyFlashTicks != lastCopyFlashTicks)
    {
        lastAbSlotB = processorRef.abSlotBActive.load();
        lastCopyFlashTicks = copyFlashTicks;
        updateAbControls();
    }
    updateFollowingToggles();
    updateChoiceClamps();
    autoLevelButton.setButtonText(editortimer::autoLevelCaption(
        static_cast<int>(processorRef.getLoudnessMatchState()), processorRef.getLoudnessMatchResultDb()));
    updateClipReduction();
    updateClipCharOverlay();
    updateEqResponseOverlay();
    updateRevealOverlays();
    updateHelpBox();
    updateKnobEnablement();
    updateTrimRings();
    updatePeakMeter();
}

void QuillmereEditor::updateCpuReadout()
{
    const float load = processorRef.cpuLoad.load();
    if (!(std::abs(load - lastCpuShown) > 0.005f) && !(std::isnan(load) && lastCpuShown != 0.0f))
        return;
    lastCpuShown = std::isnan(load) ? 0.0f : load;
    const float x = editortimer::cpuProportion(load);
    cpuLabel.setText(juce::String(editortimer::cpuPercent(load)) + "%", juce::dontSendNotification);
    cpuLabel.setColour(juce::Label::textColourId, levelColourForProportion(x));
    if (std::abs(x - cpuBar.value) >= 0.005f)
    {
        cpuBar.value = x;
        cpuBar.repaint();
    }
}

void QuillmereEditor::animateRow2()
{
    if (!row2.animating)
        return;
    if (row2.step())
        backgroundDirty = true;
    const float designHeight = row2.designHeight();
    const auto limits = editorlayout::sizeLimitsFor(juce::roundToInt(designHeight));
    sizeConstrainer.setFixedAspectRatio(limits.aspectRatio);
    sizeConstrainer.setSizeLimits(limits.minWidth, limits.minHeight, limits.maxWidth, limits.maxHeight);
    const int width = getWidth();
    setBounds(getX(), getY(), width,
              juce::roundToInt(static_cast<float>(width) * designHeight / static_cast<float>(editorlayout::designWidth)));
}

void QuillmereEditor::centreTrackedAlert()
{
    // Only the dialog this editor opened: with two editors on screen each
    // keeps its own alert over itself.
    if (auto* alert = trackedAlert.getComponent(); alert != nullptr && alert->isCurrentlyModal()
                                                   && juce::Component::getCurrentlyModalComponent() == alert)
        alert->centreAroundComponent(this, alert->getWidth(), alert->getHeight());
}

void QuillmereEditor::setVisuallyDisabled(juce::Component& control, bool active)
{
    const bool editWhileBypassed = processorRef.editWhileBypassed.load();
    if (active)
    {
        control.setEnabled(true);
        control.getProperties().set("visuallyDisabled", false);
    }
    else if (editWhileBypassed)
    {
        control.setEnabled(true);
        control.getProperties().set("visuallyDisabled", true);
    }
    else
    {
        control.setEnabled(false);
        control.getProperties().set("visuallyDisabled", false);
    }
}

void QuillmereEditor::greyKnob(juce::Slider& knob, juce::Label& label, bool active)
{
    setVisuallyDisabled(knob, active);
    label.setAlpha(active ? 1.0f : 191.0f / 255.0f);
}

void QuillmereEditor::updateSectionGreying()
{
    using namespace editortimer::bits;
    const auto raw = [this](Raw which) { return rawParams[which] != nullptr ? rawParams[which]->load() : 0.0f; };
    editortimer::SectionInputs in {};
    in.bypass = raw(rawBypass);
    in.tubeBypass = raw(rawTubeBypass);
    in.transBypass = raw(rawTransBypass);
    in.expansionBypass = raw(rawExpansionBypass);
    in.clipBypass = raw(rawClipBypass);
    in.hysteresisBypass = raw(rawHysteresisBypass);
    in.lowShelfBypass = raw(rawLowShelfBypass);
    in.highShelfBypass = raw(rawHighShelfBypass);
    in.lpfBypass = raw(rawLpfBypass);
    in.hpfBypass = raw(rawHpfBypass);
    in.deltaMonitor = parameterValue(ParamIds::deltaMonitor);
    in.dryWet = parameterValue(ParamIds::dryWet);
    in.editWhileBypassed = processorRef.editWhileBypassed.load();

    const int mask = editortimer::sectionMask(in);
    const int changed = mask ^ sectionMask;
    sectionMask = mask;
    const auto on = [mask](int bit) { return (mask & bit) != 0; };
    // A group is refreshed when one of its bits changed, and every group when
    // the edit-while-bypassed setting did.
    const auto group = [changed](int test) { return (changed & (test | editWhileBypassed)) != 0; };
    const bool partialMix = on(mixing);

    if (group(main | mixing))
    {
        for (auto* button : { &masterBypassButton, &bypassLinkedButton, &lpfBypassButton, &hpfBypassButton })
            button->setEnabled(true);
        lpfBypassButton.setAlpha(1.0f);
        hpfBypassButton.setAlpha(1.0f);
    }
    if (group(main))
    {
        lpfBypassButton.setInterceptsMouseClicks(on(main), on(main));
        hpfBypassButton.setInterceptsMouseClicks(on(main), on(main));
        greyKnob(inputTrimKnob, inputTrimLabel, on(main));
        greyKnob(outputTrimKnob, outputTrimLabel, on(main));
        greyKnob(dryWetKnob, dryWetLabel, on(main));
        for (juce::Component* c :
             std::initializer_list<juce::Component*> { &unityButton, &compensateGainButton, &polarityButton, &lpfScaleBox })
            setVisuallyDisabled(*c, on(main));
    }
    setVisuallyDisabled(autoLevelButton, on(main) && !clipOrderButton.getToggleState());
    if (group(tube | mixing))
    {
        greyKnob(tubeDriveKnob, tubeDriveLabel, on(tube));
        greyKnob(amplitudeKnob, amplitudeLabel, on(tube) && !processorRef.muteLfo.load() && !partialMix);
    }
    if (group(trans))
    {
        greyKnob(transToleranceKnob, transToleranceLabel, on(trans));
        setVisuallyDisabled(hysteresisBypassButton, on(trans));
    }
    if (group(clipper))
    {
        greyKnob(clipCharacterKnob, clipCharacterLabel, on(clipper) && !processorRef.muteClipCh.load());
        greyKnob(clipCeilingKnob, clipCeilingLabel, on(clipper));
        greyKnob(clipDriveKnob, clipDriveLabel, on(clipper));
        greyKnob(clipSymmetryKnob, clipSymmetryLabel, on(clipper) && !processorRef.muteClipSym.load());
        setVisuallyDisabled(clipOrderButton, on(clipper));
    }
    if (group(hysteresis | mixing))
        greyKnob(hysteresisKnob, hysteresisLabel, on(hysteresis) && !processorRef.muteHyst.load() && !partialMix);
    if (group(bloom | mixing))
        greyKnob(bloomKnob, bloomLabel, on(bloom) && !processorRef.muteBloom.load() && !partialMix);
    if (group(hpf))
        greyKnob(hpfKnob, hpfLabel, on(hpf));
    if (group(lpf))
        greyKnob(lpfKnob, lpfLabel, on(lpf));
    if (group(expansion))
        greyKnob(expansionKnob, expansionLabel, on(expansion) && !processorRef.muteExpansion.load());
    if (group(lowShelf))
    {
        greyKnob(lowShelfKnob, lowShelfLabel, on(lowShelf));
        setVisuallyDisabled(lowShelfPositionToggle, on(lowShelf));
    }
    if (group(highShelf))
    {
        greyKnob(highShelfKnob, highShelfLabel, on(highShelf));
        setVisuallyDisabled(highShelfPositionToggle, on(highShelf));
    }
    if (changed != 0)
        repaint();
}

void QuillmereEditor::updateBypassColours()
{
    const auto raw = [this](Raw which) { return rawParams[which] != nullptr ? rawParams[which]->load() : 0.0f; };
    const bool mainActive = raw(rawBypass) < 0.5f;
    const std::array<bool, 3> active { mainActive, raw(rawLpfBypass) < 0.5f, raw(rawHpfBypass) < 0.5f };
    if (active != lastMainLpfHpfActive)
    {
        lastMainLpfHpfActive = active;
        const auto indicator = [mainActive](juce::TextButton& button, bool sectionActive) {
            const bool normal = mainActive && sectionActive;
            const auto fill = normal ? ThemeColours::control : ThemeColours::bypassed;
            const auto text = normal ? ThemeColours::text : juce::Colours::white;
            button.setColour(juce::TextButton::buttonColourId, fill);
            button.setColour(juce::TextButton::buttonOnColourId, fill);
            button.setColour(juce::TextButton::textColourOffId, text);
            button.setColour(juce::TextButton::textColourOnId, text);
        };
        indicator(lpfBypassButton, active[1]);
        indicator(hpfBypassButton, active[2]);
    }
    const float alpha = raw(rawLpfBypass) < 0.5f ? 1.0f : 0.75f;
    if (alpha != lpfScaleAlpha)
    {
        lpfScaleAlpha = alpha;
        lpfScaleBox.setAlpha(alpha);
    }

    const std::array<bool, 8> bypassed { !mainActive,
                                         raw(rawTubeBypass) >= 0.5f,
                                         raw(rawTransBypass) >= 0.5f,
                                         raw(rawExpansionBypass) >= 0.5f,
                                         raw(rawClipBypass) >= 0.5f,
                                         raw(rawHysteresisBypass) >= 0.5f,
                                         raw(rawLowShelfBypass) >= 0.5f,
                                         raw(rawHighShelfBypass) >= 0.5f };
    if (bypassed == lastBypassedFlags)
        return;
    lastBypassedFlags = bypassed;
    juce::TextButton* buttons[7] = { &tubeBypassButton, &transBypassButton, &expansionBypassButton,
                                     &clipBypassButton, &hysteresisBypassButton, &lowShelfBypassButton,
                                     &highShelfBypassButton };
    for (size_t i = 0; i < 7; ++i)
    {
        auto& button = *buttons[i];
        const bool forcedOff = bypassed[0] || bypassed[i + 1];
        button.setColour(juce::TextButton::buttonOnColourId, ThemeColours::bypassed);
        const bool red = forcedOff && !button.getToggleState();
        button.setColour(juce::TextButton::buttonColourId, red ? ThemeColours::bypassed : ThemeColours::control);
        button.setColour(juce::TextButton::textColourOffId, red ? juce::Colours::white : ThemeColours::text);
    }
}

void QuillmereEditor::updateSubLpfButton()
{
    const float value = rawParams[rawHystSubLPF] != nullptr ? rawParams[rawHystSubLPF]->load() : 0.0f;
    const int state = static_cast<int>(value + 0.5f);
    if (state == lastSubLpfState)
        return;
    lastSubLpfState = state;
    const auto fill = state == 0 ? ThemeColours::control : state == 1 ? ThemeColours::accent : ThemeColours::heaviest;
    subLpfButton.setColour(juce::TextButton::buttonColourId, fill);
    subLpfButton.setColour(juce::TextButton::textColourOffId, state == 0 ? ThemeColours::text : juce::Colours::white);
}

void QuillmereEditor::updateModelSelector()
{
    const int m = modelModeIndex(parameterValue(ParamIds::modelMode));
    int position = modelselector::positionOf(m);
    if (position != modelSelector.getSelectedIndex())
    {
        position = juce::jlimit(0, modelSelector.getNumPositions() - 1, position);
        if (position != modelSelector.getSelectedIndex())
            modelSelector.setSelectedIndex(position, true);
    }

    const bool enabled[3] = { true, modelselector::Availability::of(processorRef).anyFilm(), true };
    const int shown[3] = { modelselector::standard, modelselector::shownHybridVariant(m, lastHybridVariant),
                           modelselector::shownProfessionalVariant(m, lastProfessionalVariant) };
    juce::Colour colours[3];
    juce::String labels[3];
    for (size_t i = 0; i < 3; ++i)
    {
        colours[i] = modelselector::modeColours[shown[i]];
        labels[i] = modelModeRow(shown[i]).name;
    }

    // Written and repainted only when something shown changed.
    bool changed = modelSelector.getNumPositions() != 3 || modelSelector.textColour != ThemeColours::text
                   || !modelSelector.isEnabled();
    for (int i = 0; i < 3; ++i)
        changed = changed || modelSelector.positionColours[i] != colours[i] || modelSelector.getLabel(i) != labels[i]
                  || modelSelector.positionEnabled[i] != enabled[i];
    if (!changed)
        return;
    for (int i = 0; i < 3; ++i)
    {
        modelSelector.positionColours[i] = colours[i];
        modelSelector.positionEnabled[i] = enabled[i];
    }
    modelSelector.textColour = ThemeColours::text;
    modelSelector.setLabels(labels[0], labels[1], labels[2]);
    modelSelector.setEnabled(true);
    modelSelector.repaint();
}

void QuillmereEditor::updateOversampleButton()
{
    const float value = rawParams[rawOversample] != nullptr ? rawParams[rawOversample]->load() : 0.0f;
    const int o = roundedChoice(value, 2);
    static const char* const texts[3] = { "1x", "2x", "4x" };
    if (oversampleButton.getButtonText() == texts[o])
        return;
    oversampleButton.setButtonText(texts[o]);
    const juce::Colour fills[3] = { ThemeColours::control, juce::Colour(0xffffd740), ThemeColours::heaviest };
    oversampleButton.setColour(juce::TextButton::buttonColourId, fills[o]);
    oversampleButton.setColour(juce::TextButton::textColourOffId, o == 0 ? ThemeColours::text : juce::Colours::white);
}

void QuillmereEditor::updateMeters()
{
    const float inL = processorRef.inputRms[0].load(), inR = processorRef.inputRms[1].load();
    const float outL = processorRef.outputRms[0].load(), outR = processorRef.outputRms[1].load();
    rmsMeter.setLevels(inL, inR, outL, outR);

    ++tickCount;
    const bool textTick = tickCount % 10 == 0;
    if (textTick)
    {
        const std::pair<juce::Label*, float> levels[4] = { { &inputLevelLabels[0], inL },
                                                           { &inputLevelLabels[1], inR },
                                                           { &outputLevelLabels[0], outL },
                                                           { &outputLevelLabels[1], outR } };
        for (const auto& [label, value] : levels)
        {
            label->setText(editortimer::formatLevelDb(value), juce::dontSendNotification);
            label->setColour(juce::Label::textColourId, levelColourForDb(editortimer::levelDbOrFloor(value)));
        }
    }

    // Exchanged with 0 in one step: a peak the audio thread raises between a
    // read and a separate clear would be lost.
    const float outPeakL = processorRef.outputPeak[0].exchange(0.0f);
    const float outPeakR = processorRef.outputPeak[1].exchange(0.0f);
    const float inPeakL = processorRef.inputPeak[0].exchange(0.0f);
    const float inPeakR = processorRef.inputPeak[1].exchange(0.0f);
    const float peaks[4] = { inPeakL, inPeakR, outPeakL, outPeakR };
    for (size_t i = 0; i < 4; ++i)
        peakHold[i] = editortimer::decayPeakHold(peakHold[i], peaks[i]);
    if (textTick)
    {
        for (auto [label, value] : { std::pair { &inputPeakLabel, juce::jmax(inPeakL, inPeakR) },
                                     std::pair { &outputPeakLabel, juce::jmax(outPeakL, outPeakR) } })
        {
            label->setText(editortimer::formatLevelDb(value), juce::dontSendNotification);
            label->setColour(juce::Label::textColourId,
                             levelColourForDb(juce::Decibels::gainToDecibels(value, -100.0f)));
        }
    }
}

void QuillmereEditor::updateFlashes()
{
    for (auto [ticks, button] : { std::pair { &undoFlashTicks, &undoButton }, std::pair { &redoFlashTicks, &redoButton } })
        if (*ticks > 0)
        {
            --*ticks;
            button->setColour(juce::TextButton::buttonColourId,
                              *ticks == 0 ? ThemeColours::surface : ThemeColours::accent);
        }
    if (copyFlashTicks > 0)
        --copyFlashTicks;
}

void QuillmereEditor::updateFollowingToggles()
{
    const auto follow = [this](bool& remembered, Raw which, const std::function<void()>& sync) {
        const bool state = rawParams[which] != nullptr && rawParams[which]->load() > 0.5f;
        if (state != remembered)
        {
            remembered = state;
            sync();
        }
    };
    follow(lastTransPattern, rawTransPattern, [this] { syncTransPatternToggle(); });
    follow(lastHpfTightShown, rawHpfTight, [this] { syncHpfTightToggle(); });
    follow(lastExpansionMs, rawAnalogExpansionMS, [this] { syncExpansionModeToggle(); });
    follow(lastClipperPos, rawClipperPos, [this] { syncClipperPosToggle(); });
    follow(lastLowShelfPreTrans, rawLowShelfPreTrans,
           [this] { moveToggle(lowShelfPositionToggle, ParamIds::lowShelfPreTrans); });
    follow(lastHighShelfPreTrans, rawHighShelfPreTrans,
           [this] { moveToggle(highShelfPositionToggle, ParamIds::highShelfPreTrans); });
}

void QuillmereEditor::updateChoiceClamps()
{
    const int oversample = rawParams[rawOversample] != nullptr ? juce::roundToInt(rawParams[rawOversample]->load()) : 0;
    const int maxOversample = processorRef.getMaxOversampleIndex();
    if (oversample != lastOversample || maxOversample != lastMaxOversampleIndex)
    {
        lastOversample = oversample;
        lastMaxOversampleIndex = maxOversample;
        clampOversamplingChoice();
    }
    const int lpfScale = rawParams[rawLpfScale] != nullptr ? juce::roundToInt(rawParams[rawLpfScale]->load()) : 0;
    const int maxLpfScale = processorRef.getMaxLpfScaleIndex();
    if (lpfScale != lastLpfScaleShown || maxLpfScale != lastMaxLpfScaleIndex)
    {
        lastLpfScaleShown = lpfScale;
        lastMaxLpfScaleIndex = maxLpfScale;
        updateLpfScaleChoices();
    }
}

void QuillmereEditor::updateClipReduction()
{
    const float reduction = juce::jmax(processorRef.clipGainReduction[0].exchange(0.0f),
                                       processorRef.clipGainReduction[1].exchange(0.0f));
    if (!(std::abs(reduction - lastClipGainReduction) > 0.002f))
        return;
    lastClipGainReduction = reduction;
    const auto colour = levelColourForProportion(editortimer::clipReductionProportion(reduction));
    const auto argb = static_cast<int>(colour.getARGB());
    clipDriveKnob.getProperties().set("levelColour", argb);
    clipCeilingKnob.getProperties().set("levelColour", argb);
    const auto grown = [this](juce::Rectangle<int> r) {
        r = r.expanded(overlayMargin);
        return r.withSize(juce::jmax(0, r.getWidth()), juce::jmax(0, r.getHeight()));
    };
    repaint(grown(clipDriveKnob.getBounds()));
    if (ceilingOverlay.isVisible())
        repaint(grown(ceilingOverlay.getBounds()));
}

void QuillmereEditor::updateClipCharOverlay()
{
    if (!clipCharOverlay.isVisible())
        return;
    const float grDb = editortimer::clipReductionDb(lastClipGainReduction);
    const auto a = static_cast<float>(clipCharacterKnob.getValue());
    const auto b = static_cast<float>(clipDriveKnob.getValue());
    const auto c = static_cast<float>(clipCeilingKnob.getValue());
    const auto d = static_cast<float>(clipSymmetryKnob.getValue());
    // The overlay applies the change thresholds, recomputes its harmonics on
    // every knob change and repaints what it stored.
    clipCharOverlay.setValues(a, b, c, d, grDb);
}

void QuillmereEditor::updateEqResponseOverlay()
{
    if (!eqResponseOverlay.isVisible())
        return;
    const auto raw = [this](Raw which) { return rawParams[which] != nullptr ? rawParams[which]->load() : 0.0f; };
    const double oversampledRate = processorRef.getOversampledRate();
    const bool tight = processorRef.lastHpfTight.load();
    const float lpfCutoff = static_cast<float>(ResonantFilters::effectiveLpfCutoff(
        oversampledRate, raw(rawLpfScale), processorRef.getMaxLpfScaleIndex()));
    eqResponseOverlay.setFilterState(
        static_cast<float>(lowShelfKnob.getValue()), static_cast<float>(highShelfKnob.getValue()),
        lowShelfBypassButton.getToggleState(), highShelfBypassButton.getToggleState(), raw(rawLpfBypass) < 0.5f,
        lpfCutoff, processorRef.tubeLpfQ.load(), raw(rawHpfBypass) < 0.5f,
        tight ? processorRef.tubeHpfFreq : processorRef.xfmrHpfFreq,
        tight ? processorRef.tubeHpfQ.load() : processorRef.xfmrHpfQ.load(), static_cast<float>(lpfKnob.getValue()),
        static_cast<float>(hpfKnob.getValue()), static_cast<float>(oversampledRate),
        static_cast<float>(processorRef.getSampleRate()));
}

void QuillmereEditor::updateRevealOverlays()
{
    const auto hovered = [this](std::initializer_list<juce::Slider*> knobs) {
        for (auto* knob : knobs)
            if (activeKnob == knob)
                return true;
        return false;
    };
    clipOverlay.tick(ceilingOverlay.isHovered(), hovered({ &clipDriveKnob, &clipCeilingKnob }));
    outputOverlay.tick(dryWetOverlay.isHovered(), hovered({ &outputTrimKnob, &dryWetKnob }));

    const bool anyOverlay = clipOverlay.shown || outputOverlay.shown || clipOverlay.alpha > 0.001f
                            || outputOverlay.alpha > 0.001f;
    valuePopupAlpha = editortimer::moveTowards(valuePopupAlpha, (activeKnob != nullptr || anyOverlay) ? 1.0f : 0.0f, 0.1f);
    clipOverlay.fade();
    outputOverlay.fade();
    for (auto [component, alpha] : { std::pair<juce::Component*, float> { &ceilingOverlay, clipOverlay.alpha },
                                     std::pair<juce::Component*, float> { &dryWetOverlay, outputOverlay.alpha },
                                     std::pair<juce::Component*, float> { &valuePopup, valuePopupAlpha } })
    {
        if (alpha > 0.001f)
        {
            component->setAlpha(alpha);
            component->setVisible(true);
        }
        else
        {
            component->setVisible(false);
        }
    }
    if (valuePopup.isVisible())
        updateValuePopup();
}

void QuillmereEditor::updateKnobEnablement()
{
    int mask = 0;
    int bit = 0;
    for (auto* knob : { &tubeDriveKnob, &hysteresisKnob, &transToleranceKnob, &clipDriveKnob, &clipSymmetryKnob,
                        &lpfKnob, &hpfKnob })
        mask |= (knob->isEnabled() ? 1 : 0) << bit++;
    if (mask != knobEnabledMask)
    {
        knobEnabledMask = mask;
        repaint();
    }
}

void QuillmereEditor::updateTrimRings()
{
    const auto ring = [this](float left, float right, float& last, juce::Slider& knob) {
        const float level = juce::jmax(left, right);
        const float db = level > 0.0f ? juce::jmax(-60.0f, 20.0f * std::log10(level)) : -60.0f;
        if (!(std::abs(db - last) > 0.1f))
            return;
        last = db;
        knob.getProperties().set("levelColour", static_cast<int>(levelColourForDb(db).getARGB()));
        repaint(knob.getBounds().expanded(4));
    };
    ring(processorRef.inputRms[0].load(), processorRef.inputRms[1].load(), lastInputRmsDb, inputTrimKnob);
    ring(processorRef.outputRms[0].load(), processorRef.outputRms[1].load(), lastOutputRmsDb, outputTrimKnob);
}

void QuillmereEditor::updatePeakMeter()
{
    // The needles move by paints: the meter repaints until they have reached
    // the levels, then rests.
    if (rmsMeter.isMoving())
        rmsMeter.repaint();
    if (peakMeterArea.getWidth() <= 0 || peakMeterArea.getHeight() <= 0)
        return;
    bool moved = false;
    for (size_t i = 0; i < 4; ++i)
        moved = moved || std::abs(peakHold[i] - lastPaintedPeakHold[i]) > 0.01f;
    if (moved)
    {
        lastPaintedPeakHold = peakHold;
        repaint(peakMeterArea);
    }
}
