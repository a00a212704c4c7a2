/*
 * Turns the editor's control table rows into live controls. Each row holds pointers to members of
 * EditorControls and of the layout, and every method walks the rows and applies them through those
 * pointers. make creates the knobs, style and styleParts set looks and starting values, add
 * parents the components layer by layer, attach binds controls to parameters, wire sets callbacks,
 * and release undoes those last two. place sets bounds from a layout and setFonts rescales text;
 * every method that walks controls.knobs has nothing to do for knobs until make has filled it.
 */
#include "editor/controls/ControlBinder.h"

#include "editor/ModelSelector.h"
#include "editor/QuillmereEditor.h"
#include "editor/controls/EditorControls.h"
#include "editor/components/OverlayPanel.h"
#include "editor/components/ThemeColours.h"
#include "editor/parts/EditorHelp.h"
#include "editor/ticks/EditorTicks.h"
#include "params/ParameterIds.h"
#include "processor/PluginProcessor.h"

#include <algorithm>

namespace
{
using Button = juce::TextButton;

// Makes a toggling switch: control colour with theme text when off, the given colour with white
// text when on.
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

// Looks that share a base then override single colours. home and rowOpener leave the
// clicking-toggles-state setting as it was.
void styleButton(Button& button, ButtonLook look)
{
    switch (look)
    {
    case ButtonLook::accentSwitch:
        setSwitchColours(button, ThemeColours::accent);
        break;
    // The master bypass's on colour is replaced by the bypassed colour, and its text stays white.
    case ButtonLook::masterBypass:
        setSwitchColours(button, ThemeColours::accent);
        button.setColour(Button::buttonOnColourId, ThemeColours::bypassed);
        button.setColour(Button::textColourOnId, juce::Colours::white);
        break;
    // Unlike the master bypass, this look shows its on state in the bypassed colour for the text
    // as well as the face.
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

// Title labels take clicks themselves but not for their children, and the cpu label drops its
// border so right-justified text reaches the edge. The height of 13 set here for caption and level
// is replaced by setFonts.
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
    // Only sections with a link button take part. std::sort orders them by linkStack, which add
    // turns into their z-order within the link layer.
    std::vector<const SectionRow*> rows;
    for (const auto& row : ControlTable::sections())
        if (row.link != nullptr)
            rows.push_back(&row);
    std::sort(rows.begin(), rows.end(), [](auto* a, auto* b) { return a->linkStack < b->linkStack; });
    return rows;
}

// The knobs the ticks, the painting and the mouse single out.
NamedKnobs findNamedKnobs(EditorControls& c)
{
    // Each name is looked up once; the pointers point to sliders held inside controls.knobs.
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

// A hidden child is still parented, so later code only has to make it visible.
void addChild(juce::Component& editor, juce::Component& child, bool shown)
{
    if (shown)
        editor.addAndMakeVisible(child);
    else
        editor.addChildComponent(child);
}

// Writes 0 when the parameter is above 0.5, else 1, as a new undo step.
void flipParameter(QuillmereEditor& editor, QuillmereProcessor& processor, const char* parameterId)
{
    // raw holds the parameter's current value, and an id the tree doesn't know changes nothing.
    // convertFrom0to1 maps the 0 or 1 into the parameter's own range before the undo-step write.
    auto& tree = processor.getValueTreeState();
    const auto* raw = tree.getRawParameterValue(parameterId);
    if (raw == nullptr)
        return;
    auto* parameter = tree.getParameter(parameterId);
    editor.writeParameterAsUndoStep(parameterId, parameter->convertFrom0to1(raw->load() > 0.5f ? 0.0f : 1.0f));
}
} // namespace

void ControlBinder::make(EditorControls& controls)
{
    // One entry per knob row, in table order. named takes its pointers only after the last
    // emplace_back, because growing the vector may move its elements and leave earlier pointers
    // dangling.
    for (const auto& row : ControlTable::knobs())
        controls.knobs.emplace_back(row);
    controls.named = findNamedKnobs(controls);
}

void ControlBinder::style(const ControlContext& context, CustomLookAndFeel& lookAndFeel)
{
    auto& controls = context.controls;
    // The structured binding gives each knob entry's row, slider and label.
    for (auto& [row, knob, label] : controls.knobs)
    {
        knob.setName(row.caption);
        knob.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
        knob.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
        knob.setPaintingIsUnclipped(true);
        // Knobs with the fixed look get no knobType property; all others store their look as an
        // int property.
        if (row.look != KnobLook::fixed)
            knob.getProperties().set("knobType", static_cast<int>(row.look));
        // shownCaption, when set, replaces the caption on the label only; the slider's name stays
        // the caption.
        label.setText(row.shownCaption != nullptr ? row.shownCaption : row.caption, juce::dontSendNotification);
        label.setColour(juce::Label::textColourId, ThemeColours::text);
        label.setJustificationType(juce::Justification::centred);
    }
    for (const auto& row : ControlTable::sections())
    {
        // Every section's bypass toggles and lights in the bypassed colour; only sections with a
        // link give that button the link look.
        setSwitchColours(controls.*row.bypass, ThemeColours::bypassed);
        if (row.link != nullptr)
            styleButton(controls.*row.link, ButtonLook::link);
    }
    for (const auto& row : ControlTable::buttons())
    {
        auto& button = controls.*row.button;
        if (row.caption != nullptr)
            button.setButtonText(row.caption);
        styleButton(button, row.look);
    }
    // Only toggles bound to a parameter get off/on labels here, and each starts at that
    // parameter's state without a glide.
    for (const auto& row : ControlTable::toggles())
        if (row.parameterId != nullptr)
        {
            auto& toggle = controls.*row.toggle;
            toggle.setLabels(row.offCaption, row.onCaption);
            toggle.setSelectedIndex(context.editor.parameterValue(row.parameterId) > 0.5f ? 1 : 0, false);
        }
    for (const auto& row : ControlTable::readouts())
        styleReadout(row.label(controls), row, lookAndFeel);
    styleParts(context, lookAndFeel);
}

void ControlBinder::styleParts(const ControlContext& context, CustomLookAndFeel& lookAndFeel)
{
    auto& controls = context.controls;
    auto& processor = context.processor;
    // The A/B compare toggle, and the model selector with the modes' names
    // and colours.
    controls.abToggle.setLabels("A", "B");
    // Starts on B when the processor's B slot is active, without animation.
    controls.abToggle.setSelectedIndex(processor.abSlotBActive.load() ? 1 : 0, false);
    {
        using namespace modelselector;
        auto& selector = controls.modelSelector;
        // The three positions are named after the standard, hybrid and professional mode rows, and
        // each is coloured from modeColours at its own index.
        selector.setLabels(modelModeRow(standard).name, modelModeRow(hybrid).name, modelModeRow(professional).name);
        for (int i : { standard, hybrid, professional })
            selector.positionColours[i] = modeColours[i];
        selector.textColour = ThemeColours::text;
        selector.repaint();
        // The mode read from the parameter is recorded as the last professional-family or last
        // hybridPlus/hybridMinus mode in the model ticks state, then shown at its selector
        // position.
        const int m = modelModeIndex(context.editor.parameterValue(ParamIds::modelMode));
        if (isProfessionalFamily(m))
            context.ticks.model.lastProfessional = m;
        if (m == hybridPlus || m == hybridMinus)
            context.ticks.model.lastHybrid = m;
        selector.setSelectedIndex(positionOf(m), false);
    }
    // Help mode is copied from the processor so the editor state and the button match it on
    // opening.
    context.help.state.helpMode = processor.helpMode.load();
    controls.helpButton.setToggleState(context.help.state.helpMode, juce::dontSendNotification);

    // Both take clicks on themselves but not on their children.
    controls.rmsMeter.setInterceptsMouseClicks(true, false);
    controls.meterHitZone.setInterceptsMouseClicks(true, false);
    controls.optionsPanel.setTypeface(lookAndFeel.getLatinTypeface());
    controls.optionsPanel.setVisible(false);
    controls.optionsPanel.setSubmenuOnLeft();
    controls.presetPanel.setTypeface(lookAndFeel.getLatinTypeface());

    for (auto* box : { &controls.presetBox, &controls.lpfScaleBox })
    {
        box->setColour(juce::ComboBox::backgroundColourId, ThemeColours::surface);
        box->setColour(juce::ComboBox::textColourId, ThemeColours::text);
        box->setColour(juce::ComboBox::outlineColourId, ThemeColours::outline);
    }
    controls.presetBox.setTextWhenNothingSelected("Presets");
    controls.presetBox.setJustificationType(juce::Justification::centred);
    // The preset box takes no clicks at all; they pass to whatever lies under it.
    controls.presetBox.setInterceptsMouseClicks(false, false);
    context.editor.refreshPresetComboBox();
    // ComboBox item IDs must be non-zero, so the three choices use 1 to 3.
    controls.lpfScaleBox.addItem("18.98kHz", 1);
    controls.lpfScaleBox.addItem("37.95kHz", 2);
    controls.lpfScaleBox.addItem("75.90kHz", 3);

    controls.valuePopup.setFont(lookAndFeel.getLabelFont(controls.valuePopup).withHeight(12.0f));
    controls.valuePopup.setColour(juce::Label::textColourId, ThemeColours::value);
    controls.valuePopup.setColour(juce::Label::backgroundColourId, juce::Colour(0xe8101020));
    controls.valuePopup.setJustificationType(juce::Justification::centred);
    // The help label draws neither background nor text and ignores clicks.
    controls.helpLabel.setColour(juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    controls.helpLabel.setColour(juce::Label::textColourId, juce::Colours::transparentBlack);
    controls.helpLabel.setJustificationType(juce::Justification::centred);
    controls.helpLabel.setInterceptsMouseClicks(false, false);
}

void ControlBinder::add(juce::Component& editor, EditorControls& controls)
{
    // Layers run in Stack order, and each layer adds its kinds in a fixed order. A child added
    // later lands above earlier ones, so this loop fixes the editor's z-order.
    const auto links = sectionsByLinkStack();
    for (int layer = 0; layer < static_cast<int>(Stack::count); ++layer)
    {
        const auto stack = static_cast<Stack>(layer);
        if (stack == Stack::knobs)
            for (auto& knob : controls.knobs)
            {
                editor.addAndMakeVisible(knob.slider);
                editor.addAndMakeVisible(knob.label);
            }
        // Bypass and link buttons of sections whose buttons aren't shown are still added, hidden.
        if (stack == Stack::sectionBypass)
            for (const auto& row : ControlTable::sections())
                addChild(editor, controls.*row.bypass, row.buttonsShown);
        if (stack == Stack::sectionLinks)
            for (const auto* row : links)
                addChild(editor, controls.*row->link, row->buttonsShown);
        for (const auto& row : ControlTable::buttons())
            if (row.stack == stack)
                editor.addAndMakeVisible(controls.*row.button);
        for (const auto& row : ControlTable::toggles())
            if (row.stack == stack)
                editor.addAndMakeVisible(controls.*row.toggle);
        for (const auto& row : ControlTable::readouts())
            if (row.stack == stack)
                editor.addAndMakeVisible(row.label(controls));
        for (const auto& row : ControlTable::parts())
            if (row.stack == stack)
                addChild(editor, row.part(controls), row.shown);
    }

    // Every section's bypass and link paints unclipped; table buttons do so only for the looks
    // paintsUnclipped accepts.
    for (const auto& row : ControlTable::sections())
    {
        (controls.*row.bypass).setPaintingIsUnclipped(true);
        if (row.link != nullptr)
            (controls.*row.link).setPaintingIsUnclipped(true);
    }
    for (const auto& row : ControlTable::buttons())
        if (paintsUnclipped(row.look))
            (controls.*row.button).setPaintingIsUnclipped(true);
    controls.modelSelector.setEnabled(true);
    // The dry/wet and ceiling overlays are handed the slider and label of their knob.
    for (auto [overlay, id] : { std::pair { &controls.dryWetOverlay, ParamIds::dryWet },
                                std::pair { &controls.ceilingOverlay, ParamIds::analogClipCeil } })
    {
        auto& knob = controls.knob(id);
        overlay->setContent(&knob.slider, &knob.label);
    }
}

void ControlBinder::attach(const ControlContext& context)
{
    auto& controls = context.controls;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    auto& tree = context.processor.getValueTreeState();
    // Attachments are kept in controls so they live until release clears them.
    const auto bind = [&](const char* id, juce::Button& button) {
        controls.buttonAttachments.push_back(std::make_unique<ButtonAttachment>(tree, id, button));
    };
    // One slider attachment per knob. On creation, each attachment sets its control to the
    // parameter's current value.
    for (auto& knob : controls.knobs)
        controls.sliderAttachments.push_back(
            std::make_unique<SliderAttachment>(tree, knob.row.parameterId, knob.slider));
    for (const auto& row : ControlTable::sections())
        bind(row.bypassId, controls.*row.bypass);
    for (const auto& row : ControlTable::buttons())
        if (row.parameterId != nullptr)
            bind(row.parameterId, controls.*row.button);
    for (const auto& row : ControlTable::sections())
        if (row.link != nullptr)
            bind(row.linkId, controls.*row.link);
    controls.lpfScaleAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment>(
        tree, ParamIds::lpfScale, controls.lpfScaleBox);
    // A bound switch with an action of its own shows what the attachment set.
    for (const auto& row : ControlTable::buttons())
        if (row.parameterId != nullptr && row.clicked != nullptr)
            row.clicked(context);
}

void ControlBinder::wire(const ControlContext& context)
{
    auto& editor = context.editor;
    auto& controls = context.controls;
    // Each onClick keeps its own copy of context and of the row's clicked function.
    for (const auto& row : ControlTable::buttons())
        if (row.clicked != nullptr)
            (controls.*row.button).onClick = [context, clicked = row.clicked] { clicked(context); };
    // A bound toggle's plain onClick flips its parameter as one undo step, then moves the toggle
    // to the value just written. The clicked segment is not consulted.
    for (const auto& row : ControlTable::toggles())
        if (row.parameterId != nullptr)
            (controls.*row.toggle).onClick = [context, &row] {
                flipParameter(context.editor, context.processor, row.parameterId);
                EditorTicks::FollowingToggles::move(context.controls.*row.toggle,
                                                    context.editor.parameterValue(row.parameterId));
            };
        else if (row.clicked != nullptr)
            (controls.*row.toggle).onClick = [context, clicked = row.clicked] { clicked(context); };
    for (auto& k : controls.knobs)
    {
        // The editor draws the knob's arcs, whose glow reaches past the
        // knob's bounds: the margin the painting tests against is repainted too.
        auto* knob = &k.slider;
        knob->onValueChange = [&editor, knob] {
            // s is the editor's width over the design width; at twice the design width the margin
            // is 28 px.
            const float s = static_cast<float>(editor.getWidth()) / static_cast<float>(editorlayout::designWidth);
            editor.repaint(editor.getLocalArea(knob, knob->getLocalBounds()).expanded(juce::roundToInt(14.0f * s)));
        };
    }
    controls.presetBox.onChange = [&editor] { editor.presetComboBoxChanged(); };
    // Hiding the options panel repaints the whole editor.
    controls.optionsPanel.setOnHide([&editor] { editor.repaint(); });
}

void ControlBinder::release(EditorControls& controls)
{
    // Every callback set by wire is cleared, including both segment callbacks of each toggle.
    // Every attachment is then destroyed, which detaches its control from its parameter.
    for (const auto& row : ControlTable::buttons())
        (controls.*row.button).onClick = nullptr;
    for (const auto& row : ControlTable::toggles())
    {
        auto& toggle = controls.*row.toggle;
        toggle.onClick = nullptr;
        toggle.onSegmentClick = nullptr;
        toggle.onSegmentClickWithModifiers = nullptr;
    }
    controls.presetBox.onChange = nullptr;
    for (auto& knob : controls.knobs)
        knob.slider.onValueChange = nullptr;
    controls.sliderAttachments.clear();
    controls.buttonAttachments.clear();
    controls.lpfScaleAttachment.reset();
}

void ControlBinder::place(EditorControls& controls, const editorlayout::Layout& L)
{
    // Every table button gets the rectangle its slot member names in the layout.
    for (const auto& row : ControlTable::buttons())
        (controls.*row.button).setBounds(L.*row.slot);
    // The Sub LPF button's text height is passed through a component property, scaled with
    // L.scale.
    controls.subLpfButton.getProperties().set("fontHeight", static_cast<double>(scaledTextHeight(12.0f, L.scale)));
    for (const auto& row : ControlTable::toggles())
        if (row.slot != nullptr)
            (controls.*row.toggle).setBounds(L.*row.slot);
    // Only upper-row knobs are placed here; section knobs and the second row follow below.
    for (auto& [row, knob, label] : controls.knobs)
        if (row.place == KnobRow::Place::upperRow)
        {
            knob.setBounds(L.*row.knobSlot);
            label.setBounds(L.*row.labelSlot);
        }
    for (const auto& row : ControlTable::readouts())
        row.label(controls).setBounds(row.slot(L));
    // Index 0 labels are right-justified and index 1 labels left-justified, and this is reapplied
    // on every place call.
    controls.inputLevelLabels[0].setJustificationType(juce::Justification::centredRight);
    controls.inputLevelLabels[1].setJustificationType(juce::Justification::centredLeft);
    controls.outputLevelLabels[0].setJustificationType(juce::Justification::centredRight);
    controls.outputLevelLabels[1].setJustificationType(juce::Justification::centredLeft);

    for (const auto& row : ControlTable::parts())
        if (row.slot != nullptr)
            row.part(controls).setBounds(L.*row.slot);
    // The peak meter's click zone lies over the meter, the reveal overlays
    // over the knobs they reveal.
    controls.meterHitZone.toFront(false);

    // Sections with a negative column are skipped. The rest take knob, label, first control,
    // bypass and link bounds from their column.
    for (const auto& row : ControlTable::sections())
        if (row.column >= 0)
        {
            const auto& bounds = L.sections[static_cast<size_t>(row.column)];
            auto& knob = controls.knob(row.knobId);
            knob.slider.setBounds(bounds.knob);
            knob.label.setBounds(bounds.label);
            row.control(controls).setBounds(bounds.firstControl);
            (controls.*row.bypass).setBounds(bounds.bypass);
            (controls.*row.link).setBounds(bounds.link);
        }

    controls.dryWetOverlay.toFront(false);
    controls.ceilingOverlay.toFront(false);

    // The second row and its two overlays are placed only when the layout placed that row;
    // otherwise they keep their last bounds.
    if (L.secondRowPlaced)
    {
        for (auto& [row, knob, label] : controls.knobs)
        {
            // Knobs in neither second-row place are skipped. Each row names the layout member that
            // holds its column.
            const bool upper = row.place == KnobRow::Place::secondRowUpper;
            if (!upper && row.place != KnobRow::Place::secondRowLower)
                continue;
            const auto& column = L.*row.column;
            knob.setBounds(upper ? column.upperKnob : column.lowerKnob);
            label.setBounds(upper ? column.upperLabel : column.lowerLabel);
        }
        controls.eqResponseOverlay.setBounds(L.eqResponseOverlay);
        controls.clipCharOverlay.setBounds(L.clipCharOverlay);
    }
}

void ControlBinder::setFonts(EditorControls& controls, CustomLookAndFeel& lookAndFeel, float s)
{
    for (const auto& row : ControlTable::readouts())
    {
        auto& label = row.label(controls);
        // Credit and cpu readouts scale from 10 and titles from 11. Caption and level labels are
        // handled below, from the look and feel's label font.
        if (row.look == ReadoutLook::credit || row.look == ReadoutLook::cpu)
            label.setFont(juce::Font(scaledTextHeight(10.0f, s)));
        else if (row.look == ReadoutLook::title)
            label.setFont(juce::Font(scaledTextHeight(11.0f, s)));
    }
    // The title goes to the back and the Sub LPF button and model selector to the front, so the
    // title draws beneath either of them where they overlap.
    controls.titleLabel.setJustificationType(juce::Justification::centred);
    controls.titleLabel.toBack();
    controls.subLpfButton.toFront(false);
    controls.modelSelector.toFront(false);

    for (const auto& row : ControlTable::readouts())
        if (row.look == ReadoutLook::caption || row.look == ReadoutLook::level)
        {
            auto& label = row.label(controls);
            // Caption and level labels scale 13 linearly with s rather than through
            // scaledTextHeight.
            label.setFont(lookAndFeel.getLabelFont(label).withHeight(13.0f * s));
        }
    // Typeface and height are written to the toggle's public fields, which doesn't repaint; hence
    // the explicit repaint.
    for (const auto& row : ControlTable::toggles())
    {
        auto& toggle = controls.*row.toggle;
        toggle.typeface = lookAndFeel.getLatinTypeface();
        toggle.labelFontHeight = scaledTextHeight(12.0f, s);
        toggle.repaint();
    }
}
