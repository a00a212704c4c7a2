#pragma once

#include "editor/EditorState.h"
#include "editor/QuillmereEditor.h"

// Help mode (EditorHelp.cpp): the maps from control to text, the control
// under the pointer, the box's choice, wait and fade on each tick, and its
// drawing from its one layout.
class EditorHelp
{
public:
    EditorHelp(QuillmereEditor& editor, EditorControls& controls, CustomLookAndFeel& lookAndFeel);

    // The texts of the knobs and of the other controls with a help key.
    void buildTopicTables();
    // The pointer entered or left a control (events the pointer part left).
    void mouseEnter(const juce::Component* component);
    void mouseExit(const juce::MouseEvent& e);
    // One tick: the text for the active knob or the hovered control, the box
    // placed above the peak meter area.
    void update(juce::Slider* activeKnob, juce::Rectangle<int> peakMeterArea);
    void paint(juce::Graphics& g);

    EditorHelpState state;

private:
    void layOutText(const juce::String& text);
    // The pointer for the overlays' hover test.
    std::optional<juce::Point<int>> pointer() const;

    QuillmereEditor& editor;
    EditorControls& controls;
    CustomLookAndFeel& lookAndFeel;
};
