#pragma once

#include "editor/EditorLayout.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

class QuillmereEditor;
struct EditorControls;
struct EditorTicks;
class EditorHelp;
class QuillmereProcessor;
class SlideToggle;

// The rows of the editor's control table (ControlTable.cpp), the one place
// that names a control. The binder styles, adds, binds, wires and releases
// the controls by looping over these rows; greying, the following toggles,
// the layout and the fonts loop over them too. Rows point at the controls
// the editor keeps in its EditorControls; the knobs are made from their rows
// and named by their parameter IDs.

// What a control's click action reaches: the editor's public operations, the
// processor, the controls, and the parts that keep the flashes, the second
// row's state and the help mode.
struct ControlContext
{
    QuillmereEditor& editor;
    QuillmereProcessor& processor;
    EditorControls& controls;
    EditorTicks& ticks;
    EditorHelp& help;
};

// How a knob takes its colour (the "knobType" property the look-and-feel and
// the value popup read): a fixed colour, the level ramp at its own value, or
// a level the editor's timer sets.
enum class KnobLook : int
{
    fixed = 0,
    valueRamp = 1,
    level = 2
};

// The order in which the controls are added as children: a later layer
// paints over an earlier one and takes the mouse first. Within a layer the
// knobs come first, then the section bypass buttons, the section links, the
// other buttons, the two-state toggles, the readouts and the other parts,
// each in its table's order. A new control joins the layer of the controls it
// sits with.
enum class Stack
{
    knobs,
    sectionBypass,
    trimSwitches,
    meterCaptions,
    expansionMode,
    rmsMeter,
    masterSwitches,
    sectionLinks,
    sectionToggles,
    compare,
    presetFiles,
    credits,
    modelSelector,
    headerChoices,
    cpu,
    toolbar,
    peakMeter,
    presetBox,
    oversample,
    lpfScale,
    levelReadouts,
    shelfToggles,
    overlays,
    row2Button,
    panels,
    count
};

// What the editor draws around a knob: nothing of its own (a knob in a
// reveal overlay, which the overlay decorates), the level arc at its value,
// the clipper's gain reduction, the input or output level ring, or a shelf's
// gain ring.
enum class KnobArc
{
    none,
    level,
    clipReduction,
    inputRing,
    outputRing,
    shelfRing
};

// One knob, made with its caption label from this row: the parameter it is
// bound to (which also names it and keys its help text), the caption (the
// slider's name) and the text shown under it when it differs, its look and
// its arc, the section bit it is active under (greyed otherwise, and while
// the dry and wet signals mix when it says so), the processor's mute flag a
// right click flips (none for a knob that cannot be muted) and its place: an
// upper-row slot, a section column (placed by the section's row), a
// second-row column, or inside a reveal overlay.
struct KnobRow
{
    enum class Place
    {
        upperRow,
        section,
        secondRowUpper,
        secondRowLower,
        overlay
    };

    const char* parameterId;
    const char* caption;
    KnobLook look;
    KnobArc arc;
    int activeUnder;
    std::atomic<bool> QuillmereProcessor::*mute = nullptr;
    bool greyedWhileMixing = false;
    Place place = Place::section;
    editorlayout::Rect editorlayout::Layout::*knobSlot = nullptr;
    editorlayout::Rect editorlayout::Layout::*labelSlot = nullptr;
    editorlayout::SecondRowColumn editorlayout::Layout::*column = nullptr;
    const char* shownCaption = nullptr;
};

// How a text button looks: a switch lit in the accent colour, the master
// bypass (lit red), the linked-bypass switch (red text when on), a section's
// link, a surface button (a menu opener keeps its painting inside its bounds),
// the help switch, a cycled choice, the home link and the row opener.
enum class ButtonLook
{
    accentSwitch,
    masterBypass,
    bypassLinked,
    link,
    surface,
    menuOpener,
    helpSwitch,
    choice,
    home,
    rowOpener
};

// A text button that is not a section's bypass or link: its look, the
// parameter it is bound to (none for an action), its layer, the section bit
// it is active under (0: always), its slot, its first caption (none: the one
// it was made with), its help text's key (none: no help), its click action
// (none for a bound switch) and the icon the editor draws on it.
struct ButtonRow
{
    juce::TextButton EditorControls::*button;
    ButtonLook look;
    const char* parameterId;
    Stack stack;
    int activeUnder = 0;
    editorlayout::Rect editorlayout::Layout::*slot = nullptr;
    const char* helpKey = nullptr;
    const char* caption = nullptr;
    void (*clicked)(const ControlContext&) = nullptr;
    void (*icon)(juce::Graphics&, const juce::Component&, const juce::Button&, juce::Rectangle<int>, float,
                 bool) = nullptr;
};

// A two-state slide toggle: its parameter (none for the A/B toggle and the
// model selector, which the editor drives itself), its two captions, its
// layer, the section bit it is active under (0: always), its slot (none:
// placed by its section), its help text's key and, for a toggle without a
// parameter, its click action.
struct ToggleRow
{
    SlideToggle EditorControls::*toggle;
    const char* parameterId;
    const char* offCaption;
    const char* onCaption;
    Stack stack;
    int activeUnder = 0;
    editorlayout::Rect editorlayout::Layout::*slot = nullptr;
    const char* helpKey = nullptr;
    void (*clicked)(const ControlContext&) = nullptr;
};

// A section of the signal chain: the bit it is active under, the knob (by
// its parameter ID) and the control of its column, its bypass (hidden where the section has no button
// of its own, active under another section's bit where it has one), its link
// to the master bypass, and its layout column (-1: none). A bypass lights red
// when the section or the whole chain is off ("stage"), or shows whether the
// filter runs at all ("filter"). The links keep the stacking order they were
// first laid out in (linkStack).
struct SectionRow
{
    enum class BypassLook
    {
        stage,
        filter
    };

    int bit;
    const char* knobId;
    juce::Component& (*control)(EditorControls&);
    juce::TextButton EditorControls::*bypass;
    const char* bypassId;
    juce::TextButton EditorControls::*link;
    const char* linkId;
    int column;
    int linkStack;
    bool buttonsShown = true;
    int bypassActiveUnder = 0;
    BypassLook bypassLook = BypassLook::stage;
};

// A text readout: a meter caption, a level figure, the credits or the CPU
// figures; the peak figures share the peak meter's help.
enum class ReadoutLook
{
    caption,
    level,
    credit,
    title,
    cpu
};

struct ReadoutRow
{
    juce::Label& (*label)(EditorControls&);
    const char* text;
    ReadoutLook look;
    Stack stack;
    editorlayout::Rect (*slot)(const editorlayout::Layout&) = nullptr;
    const char* helpKey = nullptr;
};

// Any other child (meters, boxes, overlays, panels): its layer, whether it
// shows from the start, the section bit it is active under (0: always) and
// its slot (none: placed by its section, by the second row or not at all)
// and its help text's key (none: no help).
struct PartRow
{
    juce::Component& (*part)(EditorControls&);
    Stack stack;
    bool shown = true;
    int activeUnder = 0;
    editorlayout::Rect editorlayout::Layout::*slot = nullptr;
    const char* helpKey = nullptr;
};
