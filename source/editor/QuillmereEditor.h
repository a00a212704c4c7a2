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
class EditorHelp;
struct EditorMenus;
class EditorPointer;
struct EditorTicks;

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

    // Mouse interaction, handed to the pointer part and then to the help part
    // (parts/EditorPointer.h, parts/EditorHelp.h).
    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void setActiveKnob(juce::Slider* knob);
    void updateValuePopup();

    // One tick of the update timer; public so that a test can stop the timer
    // and drive the ticks itself.
    void timerCallback() override;

    void setRow2Expanded(bool open);

    // Switches the OpenGL renderer and stores the choice in the processor.
    void setOpenGLEnabled(bool enabled);

    // Keeps a pop-up this editor opened (a value-entry call-out, an alert box)
    // so the destructor can dismiss it and the timer centres only this
    // editor's alert (parts/EditorMenus.h).
    void trackPopup(juce::Component* popup);
    void trackAlertWindow(juce::TopLevelWindow* alert);
    // Hides the panels and dismisses the tracked pop-ups (the destructor).
    void closePopups();

    // The settings menu, the About box and the preset list and panel
    // (parts/EditorMenus.h). The menus are rebuilt at every opening.
    void optionsButtonClicked();
    void buildOptionsMenu();
    void showAboutDialog();
    void refreshPresetComboBox();
    void presetComboBoxChanged();
    void buildPresetMenu();
    void togglePresetMenu();

    // What the parts ask of the editor: a parameter's value, a write as an
    // undo step of its own (flips, and the model, Sub LPF and oversampling
    // choices the editor cycles itself), and a child's bounds in editor
    // coordinates, through the parent chain and its transforms (a knob inside
    // a reveal overlay counts where it is drawn).
    float parameterValue(const char* parameterId) const;
    void writeParameterAsUndoStep(const char* parameterId, float plainValue);
    juce::Rectangle<int> boundsInEditor(const juce::Component& c) const;

    // The 256 x 256 grain over the background (seed 42: the same in every editor).
    static juce::Image createNoiseTexture();

private:
    friend struct QuillmereEditorTestAccess;

    void applyLayout(const editorlayout::Layout& layout);
    void applyFonts(float s);
    void animateRow2();
    void updateRow2Visibility();

    QuillmereProcessor& processorRef;
    // The timer's parts with their own "last seen" values (ticks/EditorTicks.h).
    std::unique_ptr<EditorTicks> ticks;
    CustomLookAndFeel customLookAndFeel;
    juce::OpenGLContext openGLContext;

    // Every control the control table points into; the binder makes, styles,
    // adds, binds and places them by looping over the table (controls/).
    EditorControls controls;
    // The parts that own the help mode, the menus with the pop-ups they
    // opened, and the pointer's knob and value popup (parts/).
    std::unique_ptr<EditorHelp> help;
    std::unique_ptr<EditorMenus> menus;
    std::unique_ptr<EditorPointer> pointer;

    BackgroundCache background { createNoiseTexture() };
    juce::ComponentBoundsConstrainer sizeConstrainer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(QuillmereEditor)
};
