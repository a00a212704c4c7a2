#include "editor/controls/ControlBinder.h"

#include "editor/ModelSelector.h"
#include "editor/components/OverlayPanel.h"
#include "editor/components/ThemeColours.h"
#include "editor/parts/EditorHelp.h"
#include "editor/ticks/EditorTicks.h"
#include "params/ParameterIds.h"
#include "processor/PluginProcessor.h"

#include <algorithm>

namespace
{
using E = QuillmereEditor;
using Button = juce::TextButton;

void setSwitchColours(Button& button, juce::Colour on)
{
    button.setClickingTogglesState(true);
    button.setColour(Button::buttonColourId, ThemeColours::control);
    button.setColour(Button::textColourOffId, ThemeColours::text);
    button.setColour(Button::buttonOnColourId, on);
    button.setColour(Button::textColourOnId, juce::Colours::white);
}

void setSurfaceColours(Button& button)
{
    button.setColour(Button::buttonColourId, ThemeColours::surface);
    button.setColour(Button::textColourOffId, ThemeColours::text);
}

void styleButton(Button& button, ButtonLook look)
{
    switch (look)
    {
    case ButtonLook::accentSwitch:
        setSwitchColours(button, ThemeColours::accent);
        break;
    case ButtonLook::masterBypass:
        setSwitchColours(button, ThemeColours::accent);
        button.setColour(Button::buttonOnColourId, ThemeColours::bypassed);
        button.setColour(Button::textColourOnId, juce::Colours::white);
        break;
    case ButtonLook::bypassLinked:
        setSwitchColours(button, ThemeColours::accent);
        button.setColour(Button::buttonOnColourId, ThemeColours::bypassed);
        button.setColour(Button::textColourOnId, ThemeColours::bypassed);
        button.setColour(Button::textColourOffId, ThemeColours::text);
        break;
    case ButtonLook::link:
        button.setButtonText("Link");
        setSwitchColours(button, ThemeColours::accent);
        button.setTooltip("Link to Master Bypass");
        break;
    case ButtonLook::surface:
    case ButtonLook::menuOpener:
        setSurfaceColours(button);
        break;
    case ButtonLook::helpSwitch:
        setSurfaceColours(button);
        button.setColour(Button::buttonOnColourId, ThemeColours::accent);
        button.setColour(Button::textColourOnId, juce::Colours::white);
        button.setClickingTogglesState(true);
        break;
    case ButtonLook::choice:
        button.setClickingTogglesState(false);
        button.setColour(Button::buttonColourId, ThemeColours::control);
        button.setColour(Button::textColourOffId, ThemeColours::text);
        break;
    case ButtonLook::home:
        button.setColour(Button::buttonColourId, ThemeColours::surface);
        button.setColour(Button::textColourOffId, ThemeColours::accent);
        break;
    case ButtonLook::rowOpener:
        button.setColour(Button::buttonColourId, ThemeColours::surface);
        button.setColour(Button::textColourOffId, ThemeColours::text.withAlpha(0.6f));
        break;
    }
}

// Buttons whose glow or outline may reach past their bounds paint unclipped;
// the cycled choices, the home link and the menu opener stay inside.
bool paintsUnclipped(ButtonLook look)
{
    return look != ButtonLook::choice && look != ButtonLook::home && look != ButtonLook::menuOpener;
}

void styleReadout(juce::Label& label, const ReadoutRow& row, CustomLookAndFeel& lookAndFeel)
{
    switch (row.look)
    {
    case ReadoutLook::caption:
        label.setColour(juce::Label::textColourId, ThemeColours::text.withAlpha(0.6f));
        label.setFont(lookAndFeel.getLabelFont(label).withHeight(13.0f));
        label.setJustificationType(juce::Justification::centred);
        label.setText(row.text, juce::dontSendNotification);
        break;
    case ReadoutLook::level:
        label.setText(row.text, juce::dontSendNotification);
        label.setColour(juce::Label::textColourId, ThemeColours::accent);
        label.setFont(lookAndFeel.getLabelFont(label).withHeight(13.0f));
        label.setJustificationType(juce::Justification::centred);
        break;
    case ReadoutLook::credit:
        label.setText(row.text, juce::dontSendNotification);
        label.setColour(juce::Label::textColourId, ThemeColours::text.withAlpha(0.5f));
        label.setJustificationType(juce::Justification::centredLeft);
        break;
    case ReadoutLook::title:
        label.setText(row.text, juce::dontSendNotification);
        label.setColour(juce::Label::textColourId, ThemeColours::text);
        label.setJustificationType(juce::Justification::centredLeft);
        label.setInterceptsMouseClicks(true, false);
        break;
    case ReadoutLook::cpu:
        label.setText(row.text, juce::dontSendNotification);
        label.setColour(juce::Label::textColourId, ThemeColours::accent);
        label.setJustificationType(juce::Justification::centredRight);
        label.setBorderSize({});
        break;
    }
}

// Sections in the stacking order of their links.
std::vector<const SectionRow*> sectionsByLinkStack()
{
    std::vector<const SectionRow*> rows;
    for (const auto& row : E::Controls::sections())
        if (row.link != nullptr)
            rows.push_back(&row);
    std::sort(rows.begin(), rows.end(), [](auto* a, auto* b) { return a->linkStack < b->linkStack; });
    return rows;
}

// The knobs the ticks, the painting and the mouse single out.
NamedKnobs findNamedKnobs(EditorControls& c)
{
    const auto slider = [&c](const char* parameterId) { return &c.knob(parameterId).slider; };
    NamedKnobs n;
    n.inputTrim = slider(ParamIds::inputTrim);
    n.outputTrim = slider(ParamIds::outputTrim);
    n.dryWet = slider(ParamIds::dryWet);
    n.clipDrive = slider(ParamIds::analogClipTone);
    n.clipCeiling = slider(ParamIds::analogClipCeil);
    n.clipCharacter = slider(ParamIds::analogClipChar);
    n.clipSymmetry = slider(ParamIds::clipSymmetry);
    n.lowShelf = slider(ParamIds::lowShelfGain);
    n.highShelf = slider(ParamIds::highShelfGain);
    n.lpf = slider(ParamIds::lpfResonance);
    n.hpf = slider(ParamIds::hpfResonance);
    return n;
}

void addChild(E& e, juce::Component& child, bool shown)
{
    if (shown)
        e.addAndMakeVisible(child);
    else
        e.addChildComponent(child);
}
} // namespace

void QuillmereEditor::Binder::make(QuillmereEditor& e)
{
    for (const auto& row : Controls::knobs())
        e.controls.knobs.emplace_back(row);
    e.controls.named = findNamedKnobs(e.controls);
}

void QuillmereEditor::Binder::style(QuillmereEditor& e)
{
    for (auto& [row, knob, label] : e.controls.knobs)
    {
        knob.setName(row.caption);
        knob.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
        knob.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
        knob.setPaintingIsUnclipped(true);
        if (row.look != KnobLook::fixed)
            knob.getProperties().set("knobType", static_cast<int>(row.look));
        label.setText(row.shownCaption != nullptr ? row.shownCaption : row.caption, juce::dontSendNotification);
        label.setColour(juce::Label::textColourId, ThemeColours::text);
        label.setJustificationType(juce::Justification::centred);
    }
    for (const auto& row : Controls::sections())
    {
        setSwitchColours(e.controls.*row.bypass, ThemeColours::bypassed);
        if (row.link != nullptr)
            styleButton(e.controls.*row.link, ButtonLook::link);
    }
    for (const auto& row : Controls::buttons())
    {
        auto& button = e.controls.*row.button;
        if (row.caption != nullptr)
            button.setButtonText(row.caption);
        styleButton(button, row.look);
    }
    for (const auto& row : Controls::toggles())
        if (row.parameterId != nullptr)
        {
            auto& toggle = e.controls.*row.toggle;
            toggle.setLabels(row.offCaption, row.onCaption);
            toggle.setSelectedIndex(e.parameterValue(row.parameterId) > 0.5f ? 1 : 0, false);
        }
    for (const auto& row : Controls::readouts())
        styleReadout(row.label(e), row, e.customLookAndFeel);
    styleParts(e);
}

void QuillmereEditor::Binder::styleParts(QuillmereEditor& e)
{
    // The A/B compare toggle, and the model selector with the modes' names
    // and colours.
    e.controls.abToggle.setLabels("A", "B");
    e.controls.abToggle.setSelectedIndex(e.processorRef.abSlotBActive.load() ? 1 : 0, false);
    {
        using namespace modelselector;
        auto& selector = e.controls.modelSelector;
        selector.setLabels(modelModeRow(standard).name, modelModeRow(hybrid).name, modelModeRow(professional).name);
        for (int i : { standard, hybrid, professional })
            selector.positionColours[i] = modeColours[i];
        selector.textColour = ThemeColours::text;
        selector.repaint();
        const int m = modelModeIndex(e.parameterValue(ParamIds::modelMode));
        if (isProfessionalFamily(m))
            e.ticks->model.lastProfessional = m;
        if (m == hybridPlus || m == hybridMinus)
            e.ticks->model.lastHybrid = m;
        selector.setSelectedIndex(positionOf(m), false);
    }
    e.help->state.helpMode = e.processorRef.helpMode.load();
    e.controls.helpButton.setToggleState(e.help->state.helpMode, juce::dontSendNotification);

    e.controls.rmsMeter.setInterceptsMouseClicks(true, false);
    e.controls.meterHitZone.setInterceptsMouseClicks(true, false);
    e.controls.optionsPanel.setTypeface(e.customLookAndFeel.getLatinTypeface());
    e.controls.optionsPanel.setVisible(false);
    e.controls.optionsPanel.setSubmenuOnLeft();
    e.controls.presetPanel.setTypeface(e.customLookAndFeel.getLatinTypeface());

    for (auto* box : { &e.controls.presetBox, &e.controls.lpfScaleBox })
    {
        box->setColour(juce::ComboBox::backgroundColourId, ThemeColours::surface);
        box->setColour(juce::ComboBox::textColourId, ThemeColours::text);
        box->setColour(juce::ComboBox::outlineColourId, ThemeColours::outline);
    }
    e.controls.presetBox.setTextWhenNothingSelected("Presets");
    e.controls.presetBox.setJustificationType(juce::Justification::centred);
    e.controls.presetBox.setInterceptsMouseClicks(false, false);
    e.refreshPresetComboBox();
    e.controls.lpfScaleBox.addItem("18.98kHz", 1);
    e.controls.lpfScaleBox.addItem("37.95kHz", 2);
    e.controls.lpfScaleBox.addItem("75.90kHz", 3);

    e.controls.valuePopup.setFont(e.customLookAndFeel.getLabelFont(e.controls.valuePopup).withHeight(12.0f));
    e.controls.valuePopup.setColour(juce::Label::textColourId, ThemeColours::value);
    e.controls.valuePopup.setColour(juce::Label::backgroundColourId, juce::Colour(0xe8101020));
    e.controls.valuePopup.setJustificationType(juce::Justification::centred);
    e.controls.helpLabel.setColour(juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    e.controls.helpLabel.setColour(juce::Label::textColourId, juce::Colours::transparentBlack);
    e.controls.helpLabel.setJustificationType(juce::Justification::centred);
    e.controls.helpLabel.setInterceptsMouseClicks(false, false);
}

void QuillmereEditor::Binder::add(QuillmereEditor& e)
{
    const auto links = sectionsByLinkStack();
    for (int layer = 0; layer < static_cast<int>(Stack::count); ++layer)
    {
        const auto stack = static_cast<Stack>(layer);
        if (stack == Stack::knobs)
            for (auto& knob : e.controls.knobs)
            {
                e.addAndMakeVisible(knob.slider);
                e.addAndMakeVisible(knob.label);
            }
        if (stack == Stack::sectionBypass)
            for (const auto& row : Controls::sections())
                addChild(e, e.controls.*row.bypass, row.buttonsShown);
        if (stack == Stack::sectionLinks)
            for (const auto* row : links)
                addChild(e, e.controls.*row->link, row->buttonsShown);
        for (const auto& row : Controls::buttons())
            if (row.stack == stack)
                e.addAndMakeVisible(e.controls.*row.button);
        for (const auto& row : Controls::toggles())
            if (row.stack == stack)
                e.addAndMakeVisible(e.controls.*row.toggle);
        for (const auto& row : Controls::readouts())
            if (row.stack == stack)
                e.addAndMakeVisible(row.label(e));
        for (const auto& row : Controls::parts())
            if (row.stack == stack)
                addChild(e, row.part(e), row.shown);
    }

    for (const auto& row : Controls::sections())
    {
        (e.controls.*row.bypass).setPaintingIsUnclipped(true);
        if (row.link != nullptr)
            (e.controls.*row.link).setPaintingIsUnclipped(true);
    }
    for (const auto& row : Controls::buttons())
        if (paintsUnclipped(row.look))
            (e.controls.*row.button).setPaintingIsUnclipped(true);
    e.controls.modelSelector.setEnabled(true);
    for (auto [overlay, id] : { std::pair { &e.controls.dryWetOverlay, ParamIds::dryWet },
                                std::pair { &e.controls.ceilingOverlay, ParamIds::analogClipCeil } })
    {
        auto& knob = e.controls.knob(id);
        overlay->setContent(&knob.slider, &knob.label);
    }
}

void QuillmereEditor::Binder::attach(QuillmereEditor& e)
{
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    auto& tree = e.processorRef.getValueTreeState();
    const auto bind = [&](const char* id, juce::Button& button) {
        e.controls.buttonAttachments.push_back(std::make_unique<ButtonAttachment>(tree, id, button));
    };
    for (auto& knob : e.controls.knobs)
        e.controls.sliderAttachments.push_back(
            std::make_unique<SliderAttachment>(tree, knob.row.parameterId, knob.slider));
    for (const auto& row : Controls::sections())
        bind(row.bypassId, e.controls.*row.bypass);
    for (const auto& row : Controls::buttons())
        if (row.parameterId != nullptr)
            bind(row.parameterId, e.controls.*row.button);
    for (const auto& row : Controls::sections())
        if (row.link != nullptr)
            bind(row.linkId, e.controls.*row.link);
    e.controls.lpfScaleAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment>(
        tree, ParamIds::lpfScale, e.controls.lpfScaleBox);
    // A bound switch with an action of its own shows what the attachment set.
    for (const auto& row : Controls::buttons())
        if (row.parameterId != nullptr && row.clicked != nullptr)
            row.clicked(e);
}

void QuillmereEditor::Binder::wire(QuillmereEditor& e)
{
    for (const auto& row : Controls::buttons())
        if (row.clicked != nullptr)
            (e.controls.*row.button).onClick = [&e, clicked = row.clicked] { clicked(e); };
    for (const auto& row : Controls::toggles())
        if (row.parameterId != nullptr)
            (e.controls.*row.toggle).onClick = [&e, &row] {
                e.flipParameter(row.parameterId);
                e.moveToggle(e.controls.*row.toggle, row.parameterId);
            };
        else if (row.clicked != nullptr)
            (e.controls.*row.toggle).onClick = [&e, clicked = row.clicked] { clicked(e); };
    for (auto& k : e.controls.knobs)
    {
        // The editor draws the knob's arcs, whose glow reaches past the
        // knob's bounds: the margin the painting tests against is repainted too.
        auto* knob = &k.slider;
        knob->onValueChange = [&e, knob] {
            const float s = static_cast<float>(e.getWidth()) / static_cast<float>(editorlayout::designWidth);
            e.repaint(e.getLocalArea(knob, knob->getLocalBounds()).expanded(juce::roundToInt(14.0f * s)));
        };
    }
    e.controls.presetBox.onChange = [&e] { e.presetComboBoxChanged(); };
    e.controls.optionsPanel.setOnHide([&e] { e.repaint(); });
}

void QuillmereEditor::Binder::release(QuillmereEditor& e)
{
    for (const auto& row : Controls::buttons())
        (e.controls.*row.button).onClick = nullptr;
    for (const auto& row : Controls::toggles())
    {
        auto& toggle = e.controls.*row.toggle;
        toggle.onClick = nullptr;
        toggle.onSegmentClick = nullptr;
        toggle.onSegmentClickWithModifiers = nullptr;
    }
    e.controls.presetBox.onChange = nullptr;
    for (auto& knob : e.controls.knobs)
        knob.slider.onValueChange = nullptr;
    e.controls.sliderAttachments.clear();
    e.controls.buttonAttachments.clear();
    e.controls.lpfScaleAttachment.reset();
}

void QuillmereEditor::Binder::place(QuillmereEditor& e, const editorlayout::Layout& L)
{
    for (const auto& row : Controls::buttons())
        (e.controls.*row.button).setBounds(L.*row.slot);
    e.controls.subLpfButton.getProperties().set("fontHeight", static_cast<double>(scaledTextHeight(12.0f, L.scale)));
    for (const auto& row : Controls::toggles())
        if (row.slot != nullptr)
            (e.controls.*row.toggle).setBounds(L.*row.slot);
    for (auto& [row, knob, label] : e.controls.knobs)
        if (row.place == KnobRow::Place::upperRow)
        {
            knob.setBounds(L.*row.knobSlot);
            label.setBounds(L.*row.labelSlot);
        }
    for (const auto& row : Controls::readouts())
        row.label(e).setBounds(row.slot(L));
    e.controls.inputLevelLabels[0].setJustificationType(juce::Justification::centredRight);
    e.controls.inputLevelLabels[1].setJustificationType(juce::Justification::centredLeft);
    e.controls.outputLevelLabels[0].setJustificationType(juce::Justification::centredRight);
    e.controls.outputLevelLabels[1].setJustificationType(juce::Justification::centredLeft);

    for (const auto& row : Controls::parts())
        if (row.slot != nullptr)
            row.part(e).setBounds(L.*row.slot);
    e.ticks->peakMeterArea = L.peakMeterArea;
    // The peak meter's click zone lies over the meter, the reveal overlays
    // over the knobs they reveal.
    e.controls.meterHitZone.toFront(false);

    for (const auto& row : Controls::sections())
        if (row.column >= 0)
        {
            const auto& bounds = L.sections[static_cast<size_t>(row.column)];
            auto& knob = e.controls.knob(row.knobId);
            knob.slider.setBounds(bounds.knob);
            knob.label.setBounds(bounds.label);
            row.control(e).setBounds(bounds.firstControl);
            (e.controls.*row.bypass).setBounds(bounds.bypass);
            (e.controls.*row.link).setBounds(bounds.link);
        }

    e.controls.dryWetOverlay.toFront(false);
    e.controls.ceilingOverlay.toFront(false);

    if (L.secondRowPlaced)
    {
        for (auto& [row, knob, label] : e.controls.knobs)
        {
            const bool upper = row.place == KnobRow::Place::secondRowUpper;
            if (!upper && row.place != KnobRow::Place::secondRowLower)
                continue;
            const auto& column = L.*row.column;
            knob.setBounds(upper ? column.upperKnob : column.lowerKnob);
            label.setBounds(upper ? column.upperLabel : column.lowerLabel);
        }
        e.controls.eqResponseOverlay.setBounds(L.eqResponseOverlay);
        e.controls.clipCharOverlay.setBounds(L.clipCharOverlay);
    }
}

void QuillmereEditor::Binder::setFonts(QuillmereEditor& e, float s)
{
    for (const auto& row : Controls::readouts())
    {
        auto& label = row.label(e);
        if (row.look == ReadoutLook::credit || row.look == ReadoutLook::cpu)
            label.setFont(juce::Font(scaledTextHeight(10.0f, s)));
        else if (row.look == ReadoutLook::title)
            label.setFont(juce::Font(scaledTextHeight(11.0f, s)));
    }
    e.controls.titleLabel.setJustificationType(juce::Justification::centred);
    e.controls.titleLabel.toBack();
    e.controls.subLpfButton.toFront(false);
    e.controls.modelSelector.toFront(false);

    for (const auto& row : Controls::readouts())
        if (row.look == ReadoutLook::caption || row.look == ReadoutLook::level)
        {
            auto& label = row.label(e);
            label.setFont(e.customLookAndFeel.getLabelFont(label).withHeight(13.0f * s));
        }
    for (const auto& row : Controls::toggles())
    {
        auto& toggle = e.controls.*row.toggle;
        toggle.typeface = e.customLookAndFeel.getLatinTypeface();
        toggle.labelFontHeight = scaledTextHeight(12.0f, s);
        toggle.repaint();
    }
}
