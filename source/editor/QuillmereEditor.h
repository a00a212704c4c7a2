#pragma once

#include "editor/EditorDecorations.h"
#include "editor/EditorLayout.h"
#include "editor/EditorState.h"
#include "editor/components/CustomLookAndFeel.h"
#include "editor/controls/EditorControls.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_opengl/juce_opengl.h>

#include <memory>
#include <optional>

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

    // The cached background and bars, and the decorations over the children
    // (EditorDecorations.h).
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
    void updateAbControls();
    void updateLpfScaleChoices();
    void clampOversamplingChoice();

    // Switches the OpenGL renderer and stores the choice in the processor.
    void setOpenGLEnabled(bool enabled);

    // Keeps a pop-up this editor opened (a value-entry call-out, an alert box) as a
    // SafePointer, so the destructor can dismiss it and the timer centres only this
    // editor's alert; a pop-up that closes itself simply drops out.
    void trackPopup(juce::Component* popup);
    void trackAlertWindow(juce::TopLevelWindow* alert);
    // Hides the panels and dismisses the tracked pop-ups (the destructor).
    void closePopups();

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

    // The 256 x 256 grain over the background (seed 42: the same in every editor).
    static juce::Image createNoiseTexture();

    // The preset panel under the preset box (PresetMenu.cpp): its rows, and
    // its opening or closing by a click on the box.
    void buildPresetMenu();
    void togglePresetMenu();

    // The control table, the one place that names a control, and the binder that
    // loops over it (controls/ControlTable.cpp, controls/ControlBinder.cpp).
    struct Controls;
    struct Binder;
    // The timer's parts with their own "last seen" values (ticks/EditorTicks.h).
    struct Ticks;

private:
    friend struct QuillmereEditorTestAccess;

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
    void animateRow2();
    void centreTrackedAlert();
    void updateHelpBox();
    // Help mode (QuillmereEditorHelp.cpp): the maps from control to text, the box
    // drawn from its one layout, the pointer for the overlays' hover test.
    void buildHelpTopicTables();
    void layOutHelpText(const juce::String& text);
    void paintHelpBox(juce::Graphics& g);
    std::optional<juce::Point<int>> helpPointer() const;

    // Mouse interaction (EditorMouse.cpp) and the model selector
    // (ModelSelector.cpp).
    void installMouseHandling();
    juce::Rectangle<int> boundsInEditor(const juce::Component& c) const;
    void closePanelsOutside(juce::Point<int> pointInEditor);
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

    // Shows a control as active or not: an inactive control is disabled, or
    // only drawn greyed while the settings allow editing bypassed sections.
    void setActiveLook(juce::Component& control, bool active);
    void greyKnob(juce::Slider& knob, juce::Label& label, bool active);

    QuillmereProcessor& processorRef;
    std::unique_ptr<Ticks> ticks;
    CustomLookAndFeel customLookAndFeel;
    juce::OpenGLContext openGLContext;

    // Every control the table points into (controls/EditorControls.h).
    EditorControls controls;
    // Help mode, the settings and preset menus with the pop-ups they opened,
    // and the knob under the pointer (editor/EditorState.h).
    EditorHelpState help;
    EditorMenuState menus;
    EditorPointerState pointer;

    BackgroundCache background { createNoiseTexture() };
    juce::ComponentBoundsConstrainer sizeConstrainer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(QuillmereEditor)
};
