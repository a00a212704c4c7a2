#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The vector icons the editor strokes over its icon buttons in
// paintOverChildren. Each draw function takes the editor (whose coordinates
// the repainted area is in), the button it decorates, the editor scale s and
// whether the editor counts the button as visually disabled; it draws
// nothing when the button lies outside the repainted area.

enum class EditorIcon
{
    power,
    polarity,
    undo,
    redo,
    save,
    load,
    home,
    settings
};

/** The icon's outline in the square of side S (14 x s, centred on the
    button), stroked 1.5 x s wide with curved joints and rounded ends. */
juce::Path editorIconPath(EditorIcon icon, juce::Rectangle<float> square);

/** The square an icon takes on a button with these bounds at scale s. */
juce::Rectangle<float> editorIconSquare(juce::Rectangle<int> buttonBounds, float s);

void drawPowerIcon(juce::Graphics&, const juce::Component& editor, const juce::Button& button,
                   juce::Rectangle<int> repaintArea, float s, bool visuallyDisabled);
void drawPolarityIcon(juce::Graphics&, const juce::Component& editor, const juce::Button& button,
                      juce::Rectangle<int> repaintArea, float s, bool visuallyDisabled);
void drawUndoIcon(juce::Graphics&, const juce::Component& editor, const juce::Button& button,
                  juce::Rectangle<int> repaintArea, float s, bool visuallyDisabled);
void drawRedoIcon(juce::Graphics&, const juce::Component& editor, const juce::Button& button,
                  juce::Rectangle<int> repaintArea, float s, bool visuallyDisabled);
void drawSaveIcon(juce::Graphics&, const juce::Component& editor, const juce::Button& button,
                  juce::Rectangle<int> repaintArea, float s, bool visuallyDisabled);
void drawLoadIcon(juce::Graphics&, const juce::Component& editor, const juce::Button& button,
                  juce::Rectangle<int> repaintArea, float s, bool visuallyDisabled);
void drawHomeIcon(juce::Graphics&, const juce::Component& editor, const juce::Button& button,
                  juce::Rectangle<int> repaintArea, float s, bool visuallyDisabled);
void drawSettingsIcon(juce::Graphics&, const juce::Component& editor, const juce::Button& button,
                      juce::Rectangle<int> repaintArea, float s, bool visuallyDisabled);

// The same with the button's parent taken as the editor and the button's own
// isVisuallyDisabled test (buttons placed directly on the editor).
void drawPowerIcon(juce::Graphics&, const juce::Button& button, juce::Rectangle<int> repaintArea, float s);
void drawPolarityIcon(juce::Graphics&, const juce::Button& button, juce::Rectangle<int> repaintArea, float s);
void drawUndoIcon(juce::Graphics&, const juce::Button& button, juce::Rectangle<int> repaintArea, float s);
void drawRedoIcon(juce::Graphics&, const juce::Button& button, juce::Rectangle<int> repaintArea, float s);
void drawSaveIcon(juce::Graphics&, const juce::Button& button, juce::Rectangle<int> repaintArea, float s);
void drawLoadIcon(juce::Graphics&, const juce::Button& button, juce::Rectangle<int> repaintArea, float s);
void drawHomeIcon(juce::Graphics&, const juce::Button& button, juce::Rectangle<int> repaintArea, float s);
void drawSettingsIcon(juce::Graphics&, const juce::Button& button, juce::Rectangle<int> repaintArea, float s);
