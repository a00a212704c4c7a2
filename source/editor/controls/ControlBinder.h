#pragma once

#include "editor/controls/ControlTable.h"

class CustomLookAndFeel;

// Styles, adds, binds, wires, places and releases the editor's controls by
// looping over the control table (ControlBinder.cpp). Each step takes what it
// works on: the controls, the editor they are children of, and for the steps
// that bind and wire them, what their click actions reach.
struct ControlBinder
{
    // Makes the knobs from the knob rows, in the rows' order, and finds the
    // named ones.
    static void make(EditorControls& controls);
    // Colours, captions, fonts and first states, before any control is a child.
    static void style(const ControlContext& context, CustomLookAndFeel& lookAndFeel);
    // Adds every control in stacking order (see Stack).
    static void add(juce::Component& editor, EditorControls& controls);
    // The attachments to the parameter tree, then the click actions.
    static void attach(const ControlContext& context);
    static void wire(const ControlContext& context);
    // Drops every callback and attachment; the destructor's last steps.
    static void release(EditorControls& controls);
    // Bounds from the layout, and the fonts at scale s.
    static void place(EditorControls& controls, const editorlayout::Layout& layout);
    static void setFonts(EditorControls& controls, CustomLookAndFeel& lookAndFeel, float s);

private:
    static void styleParts(const ControlContext& context, CustomLookAndFeel& lookAndFeel);
};
