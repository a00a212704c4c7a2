/*
 * The plugin's editor window. The constructor builds four helper parts (ticks, help, menus,
 * pointer) that share the controls and the look-and-feel, binds the controls to the processor,
 * seeds the display from the processor's stored state, starts the timer and sizes the window from
 * the stored scale. After that, the timer callback drives every periodic display update, and most
 * public methods hand their work to one of the parts. The destructor tears things down in a set
 * order so that no timer tick, pop-up or child still uses the look-and-feel when it goes away.
 */
#include "editor/QuillmereEditor.h"
#include "editor/controls/ControlBinder.h"
#include "editor/ticks/EditorTicks.h"
#include "editor/parts/EditorHelp.h"
#include "editor/parts/EditorMenus.h"
#include "editor/parts/EditorPointer.h"

#include "editor/AboutBox.h"
#include "editor/ClickFocus.h"
#include "editor/EditorPainting.h"
#include "editor/components/LevelColours.h"
#include "editor/components/OverlayPanel.h"
#include "processor/PluginProcessor.h"

namespace
{
const juce::String rowOpenText = juce::CharPointer_UTF8("\xe2\x96\xb2");   // ▲
const juce::String rowClosedText = juce::CharPointer_UTF8("\xe2\x96\xbc"); // ▼
} // namespace

//==============================================================================
QuillmereEditor::QuillmereEditor(QuillmereProcessor& owner)
    : juce::AudioProcessorEditor(owner), processorRef(owner),
      ticks(std::make_unique<EditorTicks>(owner.getValueTreeState())),
      help(std::make_unique<EditorHelp>(*this, controls, customLookAndFeel)),
      menus(std::make_unique<EditorMenus>(*this, owner, controls, customLookAndFeel, *ticks)),
      pointer(std::make_unique<EditorPointer>(*this, owner, controls, customLookAndFeel, *ticks))
{
    // Children with no look-and-feel of their own draw with the editor's. The menu parent makes
    // pop-up menus open inside the editor.
    setLookAndFeel(&customLookAndFeel);
    customLookAndFeel.setMenuParent(this);
    if (processorRef.useOpenGL.load())
    {
        // With OpenGL attached, menus go back to their default parent. setOpenGLEnabled switches
        // the same pair of settings later on.
        customLookAndFeel.setUseDefaultMenuParent(true);
        openGLContext.attachTo(*this);
    }

    // The binder steps run in order: controls are made, styled and added as children, then
    // attached. Wiring to listeners waits until the toggles, choices and row-two state below are
    // seeded.
    const ControlContext context { *this, processorRef, controls, *ticks, *help };
    ControlBinder::make(controls);
    ControlBinder::style(context, customLookAndFeel);
    ControlBinder::add(*this, controls);
    ticks->flashes.showAbControls(processorRef, controls);
    ControlBinder::attach(context);

    // The toggles and choices start from the raw parameter values, so the first timer tick has a
    // known previous state to compare with.
    ticks->toggles.seed(controls, ticks->raw);
    ticks->choices.seed(ticks->raw);
    EditorTicks::Choices::clampOversampling(processorRef, ticks->raw);
    EditorTicks::Choices::showLpfScaleChoices(processorRef, controls);

    ticks->row2Expanded = processorRef.row2Expanded.load();
    // Position and target both start at the stored end state, so opening the editor runs no
    // row-two animation.
    ticks->row2.position = ticks->row2.target = ticks->row2Expanded ? 1.0f : 0.0f;
    controls.row2Button.setButtonText(ticks->row2Expanded ? rowOpenText : rowClosedText);
    // When row two is closed, its knobs, labels and overlays are hidden before the first layout.
    updateRow2Visibility();

    ControlBinder::wire(context);
    pointer->listenToControls();
    menus->modelSelector.listen();
    help->buildTopicTables();
    startTimer(editortimer::timerPeriodMs);

    // The stored scale comes from a state or a preset: clamped before it sizes
    // anything (0 would divide by zero, a huge value would allocate a huge
    // background).
    const int designHeight = ticks->row2Expanded ? editorlayout::designHeightOpen : editorlayout::designHeightClosed;
    // The size limits depend on the design height, which differs between row two open and closed.
    // animateRow2 recomputes them as that height changes.
    const auto limits = editorlayout::sizeLimitsFor(designHeight);
    sizeConstrainer.setFixedAspectRatio(limits.aspectRatio);
    sizeConstrainer.setSizeLimits(limits.minWidth, limits.minHeight, limits.maxWidth, limits.maxHeight);
    setConstrainer(&sizeConstrainer);
    setResizable(true, true);
    // editorScale is written back by resized, so a reopened editor returns at the size it last
    // had.
    const auto size = editorlayout::windowSizeFor(processorRef.editorScale.load(), ticks->row2Expanded);
    setSize(size.x, size.y);
    editorfocus::keepClicksFromTakingFocus(*this);
}

QuillmereEditor::~QuillmereEditor()
{
    // The GL context is detached first, then the timer is stopped, so no render or tick runs on a
    // half-destroyed editor.
    openGLContext.detach();
    setVisible(false);
    stopTimer();
    // Pop-ups and alerts are closed while the look-and-feel they draw with still exists.
    closePopups();
    ControlBinder::release(controls);
    // Every child and the editor drop their reference to customLookAndFeel, because that member is
    // destroyed with the editor. JUCE asserts if a LookAndFeel is deleted while still in use.
    for (auto* child : getChildren())
        child->setLookAndFeel(nullptr);
    setLookAndFeel(nullptr);
}

void QuillmereEditor::closePopups()
{
    // Each panel is hidden first, then loses its hide callback, so no later hide calls back into a
    // closing editor.
    for (auto* panel : { &controls.optionsPanel, &controls.presetPanel })
    {
        panel->hide();
        panel->setOnHide(nullptr);
    }

    // Pop-ups this editor opened use its look-and-feel: close them first.
    menus->popups.closeAll();
}

//==============================================================================
float QuillmereEditor::parameterValue(const char* parameterId) const
{
    const auto* raw = processorRef.getValueTreeState().getRawParameterValue(parameterId);
    // An unknown parameter ID reads as 0.
    return raw != nullptr ? raw->load() : 0.0f;
}

void QuillmereEditor::writeParameterAsUndoStep(const char* parameterId, float plainValue)
{
    auto& tree = processorRef.getValueTreeState();
    auto* parameter = tree.getParameter(parameterId);
    if (parameter == nullptr)
        return;
    // The editor's own writes are undo steps of their own. The parameter tree
    // records a parameter change only when its timer next copies parameters
    // into its state, so two quick writes would share one step: the state is
    // written here too, inside a transaction of its own, which records it at
    // once. The parameter is set first so the write never depends on the
    // state being up to date.
    processorRef.undoManager.beginNewTransaction();
    parameter->setValueNotifyingHost(parameter->convertTo0to1(plainValue));
    auto node = tree.state.getChildWithProperty("id", juce::String(parameterId));
    if (node.isValid())
        node.setProperty("value", parameter->convertFrom0to1(parameter->getValue()), &processorRef.undoManager);
    processorRef.undoManager.beginNewTransaction();
}

void QuillmereEditor::setOpenGLEnabled(bool enabled)
{
    // The flag is read again at construction to decide whether a new editor attaches OpenGL.
    processorRef.useOpenGL.exchange(enabled);
    customLookAndFeel.setUseDefaultMenuParent(enabled);
    if (enabled)
        openGLContext.attachTo(*this);
    else
        openGLContext.detach();
}

void QuillmereEditor::trackPopup(juce::Component* popup)
{
    // Tracked pop-ups are the ones closePopups later closes through popups.closeAll.
    menus->popups.track(popup);
}

void QuillmereEditor::trackAlertWindow(juce::TopLevelWindow* alert)
{
    menus->popups.trackAlert(alert);
}

juce::Rectangle<int> QuillmereEditor::boundsInEditor(const juce::Component& c) const
{
    return getLocalArea(c.getParentComponent(), c.getBounds());
}

juce::Image QuillmereEditor::createNoiseTexture()
{
    // A 256 by 256 ARGB image. Seed 42 makes every call produce the same grain.
    juce::Image texture(juce::Image::ARGB, 256, 256, true, juce::NativeImageType());
    juce::Random random(42);
    juce::Image::BitmapData pixels(texture, juce::Image::BitmapData::writeOnly);
    for (int x = 0; x < 256; ++x)
        for (int y = 0; y < 256; ++y)
        {
            const auto v = static_cast<juce::uint8>(random.nextInt(256));
            // Each pixel is a random grey from 0 to 255 at alpha 6 of 255, so the grain stays
            // faint.
            pixels.setPixelColour(x, y, juce::Colour(v, v, v, static_cast<juce::uint8>(6)));
        }
    return texture;
}

//==============================================================================
void QuillmereEditor::paint(juce::Graphics& g)
{
    // The scale is the width over the design width. An editor twice the design width paints at
    // scale 2.
    background.paint(g, *this, static_cast<float>(getWidth()) / static_cast<float>(editorlayout::designWidth));
}

void QuillmereEditor::paintOverChildren(juce::Graphics& g)
{
    // The decorations are gathered anew on each paint from the controls and the latest tick data,
    // then drawn above all children.
    Decorations d;
    d.panels = { &controls.optionsPanel, &controls.presetPanel };
    for (const auto& row : ControlTable::buttons())
        if (row.icon != nullptr)
            d.icons.push_back({ row.icon, &(controls.*row.button) });
    d.overlayKnobs = { { &controls.dryWetOverlay, controls.named.dryWet, ticks->overlays.output.alpha, false },
                       { &controls.ceilingOverlay, controls.named.clipCeiling, ticks->overlays.clip.alpha, true } };
    const auto& meters = ticks->meters;
    for (const auto& [row, slider, label] : controls.knobs)
    {
        const auto* knob = &slider;
        // Each knob joins at most one list, chosen by its arc kind. Only the last knob marked
        // clipReduction is kept.
        switch (row.arc)
        {
            case KnobArc::none: break;
            case KnobArc::level: d.levelArcs.push_back(knob); break;
            case KnobArc::clipReduction: d.reductionKnob = knob; break;
            // The input and output rings are coloured by their current RMS level in dB. The shelf
            // ring is coloured by the knob's own value.
            case KnobArc::inputRing: d.rings.push_back({ knob, levelColourForDb(meters.inputRmsDb), false }); break;
            case KnobArc::outputRing: d.rings.push_back({ knob, levelColourForDb(meters.outputRmsDb), true }); break;
            case KnobArc::shelfRing:
                d.rings.push_back({ knob, editorpaint::shelfGainColour(static_cast<float>(knob->getValue())), false });
                break;
        }
    }
    d.clipGainReduction = ticks->overlays.clipGainReduction;
    d.peakMeterArea = ticks->peakMeterArea;
    d.rmsMeterBounds = controls.rmsMeter.getBounds();
    d.peakHold = meters.peakHold;
    paintDecorations(g, *this, static_cast<float>(getWidth()) / static_cast<float>(editorlayout::designWidth), d);
    // The help box is laid out by the help mode, once per text, and drawn
    // from that layout.
    help->paint(g);
}

//==============================================================================
void QuillmereEditor::resized()
{
    // During the row-two animation, the layout follows the animated position. Otherwise it uses
    // the end state, 0 or 1.
    const float position = ticks->row2.animating ? ticks->row2.position : (ticks->row2Expanded ? 1.0f : 0.0f);
    const auto layout = editorlayout::compute(getWidth(), getHeight(), position);
    // The layout's scale percentage is stored in the processor, where the constructor reads it to
    // size the next editor.
    processorRef.editorScale.exchange(layout.editorScalePercent);
    ticks->overlayMargin = layout.overlayMargin;
    ticks->peakMeterArea = layout.peakMeterArea;
    customLookAndFeel.setScale(layout.scale);
    background.invalidate();

    for (auto& knob : controls.knobs)
        knob.slider.setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);

    applyLayout(layout);
    applyFonts(layout.scale);
}

void QuillmereEditor::applyLayout(const editorlayout::Layout& L)
{
    ControlBinder::place(controls, L);
}

void QuillmereEditor::applyFonts(float s)
{
    ControlBinder::setFonts(controls, customLookAndFeel, s);
    // The value pop-up's font height is rounded to whole pixels.
    pointer->state.valuePopupFont = juce::Font(static_cast<float>(juce::roundToInt(scaledTextHeight(11.0f, s))));

    const auto cjk = customLookAndFeel.getCjkTypeface();
    // The help text uses the look-and-feel's CJK typeface when it has one, and the default font
    // otherwise.
    const auto helpFont =
        (cjk != nullptr ? juce::Font(cjk) : juce::Font()).withHeight(scaledJapaneseTextHeight(13.0f, s));
    // The font is replaced, and the label repainted, only when it differs from the current font.
    if (helpFont != controls.helpLabel.getFont())
    {
        controls.helpLabel.setFont(helpFont);
        controls.helpLabel.repaint();
    }
}

//==============================================================================
void QuillmereEditor::setRow2Expanded(bool open)
{
    // A request for the current state returns early only when no animation is running. A request
    // made mid-animation sets the target again, so the row can reverse from where it is.
    if (open == ticks->row2Expanded && !ticks->row2.animating)
        return;
    ticks->row2Expanded = open;
    processorRef.row2Expanded.exchange(open);
    controls.row2Button.setButtonText(open ? rowOpenText : rowClosedText);
    ticks->row2.target = open ? 1.0f : 0.0f;
    ticks->row2.animating = true;
    // Visibility changes at the start of the animation, whether the row is opening or closing.
    updateRow2Visibility();
}

void QuillmereEditor::updateRow2Visibility()
{
    for (auto& [row, knob, label] : controls.knobs)
        if (row.place == KnobRow::Place::secondRowUpper || row.place == KnobRow::Place::secondRowLower)
        {
            knob.setVisible(ticks->row2Expanded);
            label.setVisible(ticks->row2Expanded);
        }
    controls.eqResponseOverlay.setVisible(ticks->row2Expanded);
    controls.clipCharOverlay.setVisible(ticks->row2Expanded);
}

//==============================================================================
void QuillmereEditor::timerCallback()
{
    // After a preset was chosen from the box, this tick only reopens its list and skips the other
    // updates.
    if (menus->presets.reopenListIfPending())
        return;
    auto& t = *ticks;
    const auto& raw = t.raw;
    t.meters.showCpu(processorRef, controls);
    animateRow2();
    menus->popups.centreAlertOver(*this);
    // exchange clears the flag as it reads it, so each change of the preset folder refreshes the
    // box once.
    if (processorRef.presetListChanged.exchange(false))
        refreshPresetComboBox();
    if (processorRef.editorRefreshPending.exchange(false))
        t.greying.mask = -1;
    t.greying.tick(*this, processorRef, controls, raw);
    t.bypassColours.tick(controls, raw);
    t.choices.showSubLpf(controls, raw);
    t.model.show(processorRef, controls, raw);
    t.choices.showOversample(controls, raw);
    t.meters.showLevels(processorRef, controls);
    t.flashes.tick(controls);
    t.flashes.showCompare(processorRef, controls);
    t.toggles.tick(controls, raw);
    t.choices.clamp(processorRef, controls, raw);
    controls.autoLevelButton.setButtonText(editortimer::autoLevelCaption(
        static_cast<int>(processorRef.getLoudnessMatchState()), processorRef.getLoudnessMatchResultDb()));
    t.overlays.showClipReduction(*this, processorRef, controls, t.overlayMargin);
    t.overlays.feedClipCharacter(controls);
    t.overlays.feedEqResponse(processorRef, controls, raw);
    t.overlays.reveal(*this, controls, pointer->state.activeKnob);
    help->update(pointer->state.activeKnob, t.peakMeterArea);
    t.arcs.tick(*this, controls);
    t.meters.showTrimRings(*this, processorRef, controls);
    t.meters.showPeakHolds(*this, controls, t.peakMeterArea);
}

void QuillmereEditor::animateRow2()
{
    if (!ticks->row2.animating)
        return;
    // step reports whether the animation moved, and only then is the cached background
    // invalidated.
    if (ticks->row2.step())
        background.invalidate();
    const float designHeight = ticks->row2.designHeight();
    const auto limits = editorlayout::sizeLimitsFor(juce::roundToInt(designHeight));
    // The limits follow the current design height before setBounds, so the constrainer accepts the
    // new height.
    sizeConstrainer.setFixedAspectRatio(limits.aspectRatio);
    sizeConstrainer.setSizeLimits(limits.minWidth, limits.minHeight, limits.maxWidth, limits.maxHeight);
    const int width = getWidth();
    // The width stays the same and the height keeps the design ratio. At twice the design width,
    // the height is twice the current design height. The resize runs resized, which lays out at
    // row2.position.
    setBounds(
        getX(), getY(), width,
        juce::roundToInt(static_cast<float>(width) * designHeight / static_cast<float>(editorlayout::designWidth)));
}

//==============================================================================
void QuillmereEditor::mouseEnter(const juce::MouseEvent& e)
{
    // The pointer handler gets the event first. Help sees the enter only when the pointer handler
    // returns false.
    if (!pointer->mouseEnter(e))
        help->mouseEnter(e.eventComponent);
}

void QuillmereEditor::mouseExit(const juce::MouseEvent& e)
{
    // Both parts are always told about an exit, so neither keeps stale hover state.
    help->mouseExit(e);
    pointer->mouseExit(e);
}

void QuillmereEditor::mouseDown(const juce::MouseEvent& e)
{
    pointer->mouseDown(e);
}

void QuillmereEditor::mouseDoubleClick(const juce::MouseEvent& e)
{
    pointer->mouseDoubleClick(e);
}

void QuillmereEditor::setActiveKnob(juce::Slider* knob)
{
    pointer->setActiveKnob(knob);
}

void QuillmereEditor::updateValuePopup()
{
    pointer->updateValuePopup();
}

//==============================================================================
void QuillmereEditor::optionsButtonClicked()
{
    menus->options.buttonClicked();
}

void QuillmereEditor::buildOptionsMenu()
{
    menus->options.build();
}

void QuillmereEditor::showAboutDialog()
{
    // The destructor closes it through the tracked pointer; the editor never
    // owns it.
    trackAlertWindow(aboutbox::show(*this, customLookAndFeel));
}

void QuillmereEditor::refreshPresetComboBox()
{
    // The timer also calls this when the processor reports that the preset list changed.
    menus->presets.refreshComboBox();
}

void QuillmereEditor::presetComboBoxChanged()
{
    // A successful load here sets the pending flag that the next timer tick uses to reopen the
    // list.
    menus->presets.comboBoxChanged();
}

void QuillmereEditor::buildPresetMenu()
{
    menus->presets.buildPanel();
}

void QuillmereEditor::togglePresetMenu()
{
    menus->presets.togglePanel();
}
