// Help mode of the editor: the maps from control to help text, the per-tick
// choice, wait and fade of the box, and its drawing.

#include "editor/QuillmereEditor.h"
#include "editor/controls/ControlTable.h"
#include "editor/ticks/EditorTicks.h"

#include "editor/HelpTexts.h"
#include "processor/PluginProcessor.h"

void QuillmereEditor::buildHelpTopicTables()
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
        describe(help.knobHelpTexts, &knob.slider, knob.row.parameterId);
    for (const auto& row : Controls::buttons())
        describe(help.controlHelpTexts, &(controls.*row.button), row.helpKey);
    for (const auto& row : Controls::toggles())
        describe(help.controlHelpTexts, &(controls.*row.toggle), row.helpKey);
    for (const auto& row : Controls::readouts())
        describe(help.controlHelpTexts, &row.label(*this), row.helpKey);
    for (const auto& row : Controls::parts())
        describe(help.controlHelpTexts, &row.part(*this), row.helpKey);
}

void QuillmereEditor::layOutHelpText(const juce::String& text)
{
    if (help.helpLayout.text == text && help.helpLayout.editorWidth == getWidth() && !help.helpLayout.isEmpty())
        return;
    const auto& faces = customLookAndFeel;
    const helpmode::HelpFonts fonts { faces.getLatinTypeface(), faces.getCjkTypeface(), [&faces](juce::juce_wchar c) {
                                         return c >= 0x80 && faces.needsCjkFont(juce::String::charToString(c));
                                     } };
    help.helpLayout = helpmode::layoutHelpText(text, getWidth(), fonts);
}

std::optional<juce::Point<int>> QuillmereEditor::helpPointer() const
{
    if (help.helpPointerOverride.has_value())
        return *help.helpPointerOverride;
    if (!isMouseOver(true))
        return std::nullopt;
    return getMouseXYRelative();
}

void QuillmereEditor::updateHelpBox()
{
    // The overlays and the preset box take no clicks, so the mouse handlers
    // never see them: the pointer is tested against them here.
    help.hoveredHelpControl = helpmode::hoveredAfterOverlayTest(
        help.hoveredHelpControl, helpPointer(),
        { &controls.clipCharOverlay, &controls.eqResponseOverlay, &controls.presetBox });

    const juce::String* text = nullptr;
    if (help.helpMode)
    {
        if (pointer.activeKnob != nullptr)
        {
            if (auto it = help.knobHelpTexts.find(pointer.activeKnob); it != help.knobHelpTexts.end())
                text = &it->second;
        }
        else if (help.hoveredHelpControl != nullptr)
        {
            if (auto it = help.controlHelpTexts.find(help.hoveredHelpControl); it != help.controlHelpTexts.end())
                text = &it->second;
        }
    }
    const bool present = help.helpWait.textPresent(text != nullptr);
    help.helpAlpha = editortimer::moveTowards(help.helpAlpha, present ? 1.0f : 0.0f, 1.0f / 6.0f);

    if (present)
    {
        // Laid out only when the text or the editor's width changed; the
        // paint draws this same layout.
        layOutHelpText(*text);
        controls.helpLabel.setText(*text, juce::dontSendNotification);
        const int boxW = help.helpLayout.label.getWidth();
        const auto bounds = help.helpLayout.label.withPosition(getWidth() / 2 - boxW / 2,
                                                          ticks->peakMeterArea.getY() - help.helpLayout.pad);
        if (bounds != controls.helpLabel.getBounds())
        {
            repaint(controls.helpLabel.getBounds());
            controls.helpLabel.setBounds(bounds);
        }
    }
    if (help.helpAlpha > 0.001f)
    {
        if (!controls.helpLabel.isVisible() || controls.helpLabel.getAlpha() != help.helpAlpha)
            repaint(controls.helpLabel.getBounds());
        controls.helpLabel.setAlpha(help.helpAlpha);
        controls.helpLabel.setVisible(true);
    }
    else
    {
        if (controls.helpLabel.isVisible())
            repaint(controls.helpLabel.getBounds());
        controls.helpLabel.setVisible(false);
    }
}

void QuillmereEditor::paintHelpBox(juce::Graphics& g)
{
    if (!controls.helpLabel.isVisible())
        return;
    // The tick lays the text out and sizes the label from that layout; a
    // label given its text some other way is laid out here, once.
    layOutHelpText(controls.helpLabel.getText());
    helpmode::paintHelpBox(g, help.helpLayout, controls.helpLabel.getBounds(), help.helpAlpha, help.helpShadowCache);
}
