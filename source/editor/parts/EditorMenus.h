#pragma once

#include "editor/QuillmereEditor.h"
#include "editor/ticks/EditorTicks.h"

// The editor's menus and the pop-ups they open: the settings menu, the preset
// list and panel, the model selector's clicks and its warning, and the alert
// windows and call-outs this editor opened. Each part takes the editor only
// for its public operations.

// The pop-ups this editor opened (a value-entry call-out, an alert box), kept
// as SafePointers: a pop-up that closes itself simply drops out
// (PopupTracker.cpp).
class PopupTracker
{
public:
    void track(juce::Component* popup);
    void trackAlert(juce::TopLevelWindow* alert);
    // Exits their modal state, hides them and takes back the look-and-feel
    // they use.
    void closeAll();
    // Centres only this editor's alert over it: with two editors on screen
    // each keeps its own alert over itself.
    void centreAlertOver(juce::Component& editor);

private:
    juce::Array<juce::Component::SafePointer<juce::Component>> popups;
    juce::Component::SafePointer<juce::TopLevelWindow> alert;
};

// The settings menu, rebuilt at every opening (OptionsMenu.cpp).
class OptionsMenuPart
{
public:
    OptionsMenuPart(QuillmereEditor& editor, QuillmereProcessor& processor, EditorControls& controls,
                    EditorTicks& ticks);

    void buttonClicked();
    void build();

private:
    void windowSizeChosen(int percent);
    void secretModeChosen();

    QuillmereEditor& editor;
    QuillmereProcessor& processor;
    EditorControls& controls;
    EditorTicks& ticks;
};

// The preset box and the preset panel under it (PresetMenu.cpp).
class PresetMenuPart
{
public:
    // Gives the processor's preset dialogs the editor's look while it lives.
    PresetMenuPart(QuillmereEditor& editor, QuillmereProcessor& processor, EditorControls& controls,
                   CustomLookAndFeel& lookAndFeel);
    ~PresetMenuPart();

    void refreshComboBox();
    void comboBoxChanged();
    void buildPanel();
    void togglePanel();
    // The tick's first step: a list that loaded a preset opens again; true
    // when it did.
    bool reopenListIfPending();

    EditorPresetListState state;

private:
    void applyFactoryPreset(int index, int id);

    QuillmereEditor& editor;
    QuillmereProcessor& processor;
    EditorControls& controls;
    CustomLookAndFeel& lookAndFeel;
};

// The model selector's clicks and the Professional warning
// (ModelSelector.cpp); the variants it remembers are the ones its view shows.
class ModelSelectorPart
{
public:
    ModelSelectorPart(QuillmereEditor& editor, QuillmereProcessor& processor, EditorControls& controls,
                      EditorTicks::ModelView& view);

    // Hands the selector's clicks to this part.
    void listen();
    void clicked(int position, bool reverse);
    void selectPosition(int position);

private:
    int currentMode() const;
    void writeMode(int mode);
    void moveTo(int position);
    void showWarning();
    void warningClosed(int result);

    QuillmereEditor& editor;
    QuillmereProcessor& processor;
    EditorControls& controls;
    EditorTicks::ModelView& view;
};

struct EditorMenus
{
    EditorMenus(QuillmereEditor& editor, QuillmereProcessor& processor, EditorControls& controls,
                CustomLookAndFeel& lookAndFeel, EditorTicks& ticks)
        : options(editor, processor, controls, ticks), presets(editor, processor, controls, lookAndFeel),
          modelSelector(editor, processor, controls, ticks.model)
    {
    }

    PopupTracker popups;
    OptionsMenuPart options;
    PresetMenuPart presets;
    ModelSelectorPart modelSelector;
};
