#pragma once

#include "editor/EditorLayout.h"
#include "editor/EditorTimerMath.h"
#include "editor/HelpMode.h"
#include "editor/controls/KnobTable.h"
#include "editor/components/CpuBar.h"
#include "editor/components/CustomLookAndFeel.h"
#include "editor/components/DryWetOverlay.h"
#include "editor/components/OptionsPanel.h"
#include "editor/components/RmsMeter.h"
#include "editor/components/SlideToggle.h"

#include "editor/components/ClipCharOverlay.h"
#include "editor/components/EQResponseOverlay.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_opengl/juce_opengl.h>

#include <array>
#include <memory>
#include <optional>
#include <unordered_map>

class QuillmereProcessor;

// The plug-in's panel. It never locks the processor and never touches the
// audio path: controls are bound to the parameter tree through the
// framework's attachments (a few two-state switches are flipped here), and a
// 33 ms timer pulls the processor's published values and settings. Everything
// runs on the message thread.
class QuillmereEditor : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    using CpuBar = ::CpuBar;

    explicit QuillmereEditor(QuillmereProcessor& owner);
    ~QuillmereEditor() override;

    // Drawn in EditorPainting.cpp: the cached background and bars, and the
    // decorations over the children.
    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;
    void resized() override;

    // Mouse interaction (EditorMouse.cpp) and the model selector
    // (ModelSelector.cpp).
    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void setActiveKnob(juce::Slider* knob);
    void updateValuePopup();
    void clearActiveKnobUnlessValueEdit();
    void modelSelectorClicked(int position, bool reverse);
    void selectModelPosition(int position);

    // One tick of the update timer; public so that a test can stop the timer
    // and drive the ticks itself.
    void timerCallback() override;

    void setRow2Expanded(bool open);
    void updateRow2Visibility();
    void syncTransPatternToggle();
    void syncHpfTightToggle();
    void syncExpansionModeToggle();
    void syncClipperPosToggle();
    void updateAbControls();
    // The A/B switch, copy, save and load handlers (CompareControls.cpp).
    void installCompareHandlers();
    void updateLpfScaleChoices();
    void clampOversamplingChoice();

    // Switches the OpenGL renderer and stores the choice in the processor.
    void setOpenGLEnabled(bool enabled);

    // Keeps a pop-up that this editor opened (a value-entry call-out, an alert
    // box) so the destructor can dismiss it and the timer centres only this
    // editor's alert. The pointer is a SafePointer: a pop-up that closes
    // itself simply drops out.
    void trackPopup(juce::Component* popup);
    void trackAlertWindow(juce::TopLevelWindow* alert);

    // Settings menu, About box and preset list (OptionsMenu.cpp, AboutBox.cpp,
    // PresetMenu.cpp). The menus are rebuilt at every opening.
    void optionsButtonClicked();
    void buildOptionsMenu();
    void windowSizeMenuItemChosen(int percent);
    void secretModeMenuItemChosen();
    void showAboutDialog();
    void refreshPresetComboBox();
    void presetComboBoxChanged();
    void applyFactoryPreset(int index, int id);

    // The 256 x 256 grain drawn over the background (seed 42: every editor
    // shows the same grain).
    static juce::Image createNoiseTexture();

    // The preset panel under the preset box (PresetMenu.cpp): its rows, and
    // its opening or closing by a click on the box.
    void buildPresetMenu();
    void togglePresetMenu();

private:
    friend struct QuillmereEditorTestAccess;
    friend struct EditorPainter;

    struct KnobRecord
    {
        juce::Slider* knob;
        juce::Label* label;
        const char* caption;
        int knobType; // 0: none
    };

    void setupKnob(juce::Slider& knob, juce::Label& label, const juce::String& caption);
    void setupToggleButton(juce::TextButton& button, bool red);
    void setupAccentToggleButton(juce::TextButton& button);
    void setupLinkButton(juce::TextButton& button);
    void setupLevelLabel(juce::Label& label);
    void setupSlideToggle(SlideToggle& toggle, const juce::String& off, const juce::String& on, const char* parameterId);
    void setSurfaceColours(juce::TextButton& button);

    // Writes 0 when the parameter is above 0.5, else 1, as a new undo step.
    void flipParameter(const char* parameterId);
    float parameterValue(const char* parameterId) const;
    void moveToggle(SlideToggle& toggle, const char* parameterId);
    // Writes a parameter as an undo step of its own (flips, and the model,
    // Sub LPF and oversampling choices the editor cycles itself).
    void writeParameterAsUndoStep(const char* parameterId, float plainValue);

    void applyLayout(const editorlayout::Layout& layout);
    void applyFonts(float s);

    // Steps of the tick.
    void updateCpuReadout();
    void animateRow2();
    void centreTrackedAlert();
    void updateSectionGreying();
    void updateBypassColours();
    void updateSubLpfButton();
    void updateModelSelector();
    void updateOversampleButton();
    void updateMeters();
    void updateFlashes();
    void updateFollowingToggles();
    void updateChoiceClamps();
    void updateClipReduction();
    void updateClipCharOverlay();
    void updateEqResponseOverlay();
    void updateRevealOverlays();
    void updateHelpBox();
    // Help mode (QuillmereEditorHelp.cpp): the maps from control to text,
    // built once by the constructor; the box drawn from its one layout; the
    // pointer in editor coordinates for the overlays' hover test.
    void buildHelpTopicTables();
    void layOutHelpText(const juce::String& text);
    void paintHelpBox(juce::Graphics& g);
    std::optional<juce::Point<int>> helpPointer() const;
    void updateKnobEnablement();
    void updateTrimRings();
    void updatePeakMeter();

    // Mouse interaction (EditorMouse.cpp) and the model selector
    // (ModelSelector.cpp).
    void installMouseHandling();
    std::array<juce::Slider*, 17> knobsInHoverOrder();
    juce::Rectangle<int> boundsInEditor(const juce::Component& c) const;
    juce::Colour valuePopupColour(const juce::Slider& knob) const;
    void toggleSectionMute(juce::Slider& knob, std::atomic<bool>& muted);
    void writeChoiceInGesture(juce::RangedAudioParameter& parameter, int choice);
    void valueEntryReturnPressed(juce::TextEditor& field, juce::Slider& knob);
    void valueEntryDismissed(juce::TextEditor& field);
    int currentModelMode() const;
    void writeModelMode(int mode);
    void moveModelSelectorTo(int position);
    void showProfessionalWarning();
    static void professionalWarningClosed(juce::Component::SafePointer<QuillmereEditor> editor, int result);

    void setVisuallyDisabled(juce::Component& control, bool active);
    void greyKnob(juce::Slider& knob, juce::Label& label, bool active);
    std::array<KnobRecord, 17> knobRecords();
    // Every knob, in the order the knobs are added as children.
    static const std::array<KnobRow, 17>& knobTable();

    QuillmereProcessor& processorRef;
    CustomLookAndFeel customLookAndFeel;
    juce::OpenGLContext openGLContext;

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

    juce::Array<juce::File> userPresetFiles;

    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>, 17> sliderAttachments;
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>, 25> buttonAttachments;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> lpfScaleAttachment;

    juce::Rectangle<int> peakMeterArea;

    // Timer state: change detection, animation, flashes and help.
    std::array<float, 4> peakHold {};
    std::array<float, 4> lastPaintedPeakHold { -999.0f, -999.0f, -999.0f, -999.0f };
    juce::uint32 tickCount = 0;
    int knobEnabledMask = -1;
    int lastOversample = 0, lastLpfScaleShown = 0;
    int lastMaxOversampleIndex = -1, lastMaxLpfScaleIndex = -1;
    bool lastHpfTightShown = false, lastExpansionMs = false, lastClipperPos = false, lastTransPattern = false;
    bool lastLowShelfPreTrans = false, lastHighShelfPreTrans = false;
    std::array<bool, 3> lastMainLpfHpfActive { true, true, true };
    std::array<bool, 8> lastBypassedFlags { true, true, true, true, true, true, true, true };
    float lpfScaleAlpha = -1.0f;
    int copyFlashTicks = 0, undoFlashTicks = 0, redoFlashTicks = 0;
    float lastInputRmsDb = -999.0f, lastOutputRmsDb = -999.0f;
    float lastClipGainReduction = 0.0f;
    bool lastAbSlotB = false;
    int lastCopyFlashTicks = -1;
    int sectionMask = -1;
    bool helpMode = false;
    float helpAlpha = 0.0f;
    editortimer::HelpWait helpWait;
    helpmode::HelpBoxLayout helpLayout;
    // Set by tests in place of the real mouse position.
    std::optional<std::optional<juce::Point<int>>> helpPointerOverride;

    juce::Font valuePopupFont;
    juce::Slider* activeKnob = nullptr;
    juce::Component* hoveredHelpControl = nullptr;
    float valuePopupAlpha = 0.0f;
    std::unordered_map<juce::Component*, juce::String> knobHelpTexts, controlHelpTexts;

    editortimer::RevealOverlay clipOverlay, outputOverlay;
    int overlayMargin = 12;

    juce::Image helpShadowCache, backgroundCache;
    std::array<std::atomic<float>*, 19> rawParams {};
    bool backgroundDirty = true;
    // The background at the full design height for the current width and
    // display scale; backgroundCache is its top part at the current height.
    juce::Image backgroundRender;
    float backgroundRenderScale = 0.0f;
    int backgroundBuilds = 0, backgroundRenders = 0;
    int lastSubLpfState = -1;
    float lastCpuShown = -1.0f;
    int lastProfessionalVariant = 2;
    int lastHybridVariant = 6;
    juce::Image noiseTexture;
    juce::ComponentBoundsConstrainer sizeConstrainer;
    bool presetListReopenPending = false;
    OptionsPanel optionsPanel, presetPanel;

    // Pop-ups this editor opened; dismissed by the destructor.
    juce::Array<juce::Component::SafePointer<juce::Component>> trackedPopups;
    juce::Component::SafePointer<juce::TopLevelWindow> trackedAlert;

    bool row2Expanded = false;
    editortimer::RowAnimation row2;
    juce::TextButton row2Button;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(QuillmereEditor)
};
