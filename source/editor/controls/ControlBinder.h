#pragma once

#include "editor/controls/ControlTable.h"

// Styles, adds, binds, wires, places and releases the editor's controls by
// looping over the control table (ControlBinder.cpp).
struct QuillmereEditor::Binder
{
    // Makes the knobs from the knob rows, in the rows' order, and finds the
    // named ones.
    static void make(QuillmereEditor& e);
    // Colours, captions, fonts and first states, before any control is a child.
    static void style(QuillmereEditor& e);
    static void styleParts(QuillmereEditor& e);
    // Adds every control in stacking order (see Stack).
    static void add(QuillmereEditor& e);
    // The attachments to the parameter tree, then the click actions.
    static void attach(QuillmereEditor& e);
    static void wire(QuillmereEditor& e);
    // Drops every callback and attachment; the destructor's last steps.
    static void release(QuillmereEditor& e);
    // Bounds from the layout, and the fonts at scale s.
    static void place(QuillmereEditor& e, const editorlayout::Layout& layout);
    static void setFonts(QuillmereEditor& e, float s);
};
