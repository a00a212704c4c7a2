// Help mode of the editor: the maps from control to help text, the per-tick
// choice, wait and fade of the box, and its drawing.

#include "editor/parts/EditorHelp.h"

#include "editor/EditorMouse.h"
#include "editor/HelpTexts.h"
#include "editor/controls/ControlTable.h"

EditorHelp::EditorHelp(QuillmereEditor& e, EditorControls& c, CustomLookAndFeel& laf)
    : editor(e), controls(c), lookAndFeel(laf)
{
}

void EditorHelp::buildTopicTables()
{
    const auto texts = getHelpTexts();
    // A key the table lacks leaves its control without help, silently.
    const auto describe = [&texts](auto& map, juce::Component* control, const char* key) {
        if (key == nullptr)
            return;
        if (auto it = texts.find(key); it != texts.end())
            map[control] = it->second;
    };
    for (auto& knob : controls.knobs)
        describe(state.knobHelpTexts, &knob.slider, knob.row.parameterId);
    for (const auto& row : ControlTable::buttons())
        describe(state.controlHelpTexts, &(controls.*row.button), row.helpKey);
    for (const auto& row : ControlTable::toggles())
        describe(state.controlHelpTexts, &(controls.*row.toggle), row.helpKey);
    for (const auto& row : ControlTable::readouts())
        describe(state.controlHelpTexts, &row.label(controls), row.helpKey);
    for (const auto& row : ControlTable::parts())
        describe(state.controlHelpTexts, &row.part(controls), row.helpKey);
}

void EditorHelp::layOutText(const juce::String& text)
{
    const auto& layout = state.helpLayout;
    if (layout.text == text && layout.editorWidth == editor.getWidth() && !layout.isEmpty())
        return;
    const auto& faces = lookAndFeel;
    const helpmode::HelpFonts fonts { faces.getLatinTypeface(), faces.getCjkTypeface(), [&faces](juce::juce_wchar c) {
                                         return c >= 0x80 && faces.needsCjkFont(juce::String::charToString(c));
                                     } };
    state.helpLayout = helpmode::layoutHelpText(text, editor.getWidth(), fonts);
}

void EditorHelp::mouseEnter(const juce::Component* c)
{
    for (const auto& [control, text] : state.controlHelpTexts)
        if (control != nullptr && editormouse::isOrInside(c, *control))
        {
            state.hoveredHelpControl = control;
            return;
        }
}

void EditorHelp::mouseExit(const juce::MouseEvent& e)
{
    auto* c = e.eventComponent;
    auto*& hovered = state.hoveredHelpControl;
    if (hovered != nullptr && editormouse::isOrInside(c, *hovered))
    {
        const auto p = e.getEventRelativeTo(hovered).getPosition();
        if (!hovered->getLocalBounds().contains(p))
            hovered = nullptr;
    }
}

std::optional<juce::Point<int>> EditorHelp::pointer() const
{
    if (state.helpPointerOverride.has_value())
        return *state.helpPointerOverride;
    if (!editor.isMouseOver(true))
        return std::nullopt;
    return editor.getMouseXYRelative();
}

void EditorHelp::update(juce::Slider* activeKnob, juce::Rectangle<int> peakMeterArea)
{
    // The overlays and the preset box take no clicks, so the mouse handlers
    // never see them: the pointer is tested against them here.
    state.hoveredHelpControl = helpmode::hoveredAfterOverlayTest(
        state.hoveredHelpControl, pointer(),
        { &controls.clipCharOverlay, &controls.eqResponseOverlay, &controls.presetBox });

    const juce::String* text = nullptr;
    if (state.helpMode)
    {
        if (activeKnob != nullptr)
        {
            if (auto it = state.knobHelpTexts.find(activeKnob); it != state.knobHelpTexts.end())
                text = &it->second;
        }
        else if (state.hoveredHelpControl != nullptr)
        {
            if (auto it = state.controlHelpTexts.find(state.hoveredHelpControl); it != state.controlHelpTexts.end())
                text = &it->second;
        }
    }
    const bool present = state.helpWait.textPresent(text != nullptr);
    state.helpAlpha = editortimer::moveTowards(state.helpAlpha, present ? 1.0f : 0.0f, 1.0f / 6.0f);

    if (present)
    {
        // Laid out only when the text or the editor's width changed; the
        // paint draws this same layout.
        layOutText(*text);
        controls.helpLabel.setText(*text, juce::dontSendNotification);
        const int boxW = state.helpLayout.label.getWidth();
        const auto bounds = state.helpLayout.label.withPosition(editor.getWidth() / 2 - boxW / 2,
                                                                peakMeterArea.getY() - state.helpLayout.pad);
        if (bounds != controls.helpLabel.getBounds())
        {
            editor.repaint(controls.helpLabel.getBounds());
            controls.helpLabel.setBounds(bounds);
        }
    }
    if (state.helpAlpha > 0.001f)
    {
        if (!controls.helpLabel.isVisible() || controls.helpLabel.getAlpha() != state.helpAlpha)
            editor.repaint(controls.helpLabel.getBounds());
        controls.helpLabel.setAlpha(state.helpAlpha);
        controls.helpLabel.setVisible(true);
    }
    else
    {
        if (controls.helpLabel.isVisible())
            editor.repaint(controls.helpLabel.getBounds());
        controls.helpLabel.setVisible(false);
    }
}

void EditorHelp::paint(juce::Graphics& g)
{
    if (!controls.helpLabel.isVisible())
        return;
    // The tick lays the text out and sizes the label from that layout; a
    // label given its text some other way is laid out here, once.
    layOutText(controls.helpLabel.getText());
    helpmode::paintHelpBox(g, state.helpLayout, controls.helpLabel.getBounds(), state.helpAlpha, state.helpShadowCache);
}
