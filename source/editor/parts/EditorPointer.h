#pragma once

#include "editor/EditorState.h"
#include "editor/QuillmereEditor.h"
#include "editor/ticks/EditorTicks.h"

// The pointer over the editor's knobs and controls: the active knob and its
// value popup, outside clicks that close the pop-up panels, the cycled Sub LPF
// and oversampling buttons, the peak reset, the reveal overlays, section mutes
// and the typed value entry (EditorMouse.cpp). The editor stays the mouse
// listener of its children and hands the events on here; the help part takes
// what this part leaves.
class EditorPointer
{
public:
    EditorPointer(QuillmereEditor& editor, QuillmereProcessor& processor, EditorControls& controls,
                  CustomLookAndFeel& lookAndFeel, EditorTicks& ticks);

    // Makes the editor the mouse listener of the knobs, of every control with
    // help of its own, of the title and of the value popup.
    void listenToControls();

    void setActiveKnob(juce::Slider* knob);
    void updateValuePopup();

    // True when the event belonged to a knob or its popup.
    bool mouseEnter(const juce::MouseEvent& e);
    void mouseExit(const juce::MouseEvent& e);
    void mouseDown(const juce::MouseEvent& e);
    void mouseDoubleClick(const juce::MouseEvent& e);

    EditorPointerState state;

private:
    // Leaves the knob active while the value entry is on (the popup takes the
    // double click).
    void clearActiveKnobUnlessValueEdit();
    void closePanelsOutside(juce::Point<int> pointInEditor);
    juce::Colour valuePopupColour(const juce::Slider& knob) const;
    void toggleSectionMute(juce::Slider& knob, std::atomic<bool>& muted);
    void writeChoiceInGesture(juce::RangedAudioParameter& parameter, int choice);
    void valueEntryReturnPressed(juce::TextEditor& field, juce::Slider& knob);
    static void valueEntryDismissed(juce::TextEditor& field);

    QuillmereEditor& editor;
    QuillmereProcessor& processor;
    EditorControls& controls;
    CustomLookAndFeel& lookAndFeel;
    EditorTicks& ticks;
};
