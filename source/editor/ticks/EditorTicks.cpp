#include "editor/ticks/EditorTicks.h"

#include "editor/ModelSelector.h"
#include "editor/controls/ControlTable.h"
#include "editor/parts/EditorPointer.h"
#include "editor/components/LevelColours.h"
#include "editor/components/ThemeColours.h"
#include "dsp/ResonantFilters.h"
#include "params/ParameterIds.h"
#include "processor/PluginProcessor.h"

#include <cmath>
#include <cstring>

namespace
{
using E = QuillmereEditor;
using Button = juce::TextButton;

int roundedChoice(float value, int highest)
{
    return juce::jlimit(0, highest, static_cast<int>(value + 0.5f));
}

bool isOn(float raw)
{
    return raw > 0.5f;
}
} // namespace

//==============================================================================
QuillmereEditor::Ticks::RawValues::RawValues(juce::AudioProcessorValueTreeState& tree)
{
    const auto keep = [&](const char* id) { values.emplace_back(id, tree.getRawParameterValue(id)); };
    for (const auto& row : Controls::sections())
        keep(row.bypassId);
    for (const auto& row : Controls::toggles())
        if (row.parameterId != nullptr)
            keep(row.parameterId);
    for (const char* id : { ParamIds::bypass, ParamIds::oversample, ParamIds::lpfScale, ParamIds::hystSubLPF,
                            ParamIds::deltaMonitor, ParamIds::dryWet })
        keep(id);
}

std::atomic<float>* QuillmereEditor::Ticks::RawValues::find(const char* parameterId) const
{
    for (const auto& [id, value] : values)
        if (id == parameterId || std::strcmp(id, parameterId) == 0)
            return value;
    jassertfalse;
    return nullptr;
}

float QuillmereEditor::Ticks::RawValues::operator()(const char* parameterId) const
{
    const auto* value = find(parameterId);
    return value != nullptr ? value->load() : 0.0f;
}

//==============================================================================
namespace
{
editortimer::SectionInputs sectionInputs(const QuillmereEditor::Ticks::RawValues& raw, bool editWhileBypassed)
{
    editortimer::SectionInputs in {};
    in.bypass = raw(ParamIds::bypass);
    in.tubeBypass = raw(ParamIds::tubeBypass);
    in.transBypass = raw(ParamIds::transBypass);
    in.expansionBypass = raw(ParamIds::expansionBypass);
    in.clipBypass = raw(ParamIds::clipBypass);
    in.hysteresisBypass = raw(ParamIds::hysteresisBypass);
    in.lowShelfBypass = raw(ParamIds::lowShelfBypass);
    in.highShelfBypass = raw(ParamIds::highShelfBypass);
    in.lpfBypass = raw(ParamIds::lpfBypass);
    in.hpfBypass = raw(ParamIds::hpfBypass);
    in.deltaMonitor = raw(ParamIds::deltaMonitor);
    in.dryWet = raw(ParamIds::dryWet);
    in.editWhileBypassed = editWhileBypassed;
    return in;
}
} // namespace

void QuillmereEditor::Ticks::SectionGreying::tick(QuillmereEditor& e, const RawValues& raw)
{
    using namespace editortimer::bits;
    const int now = editortimer::sectionMask(sectionInputs(raw, e.processorRef.editWhileBypassed.load()));
    const int changed = now ^ mask;
    mask = now;
    const auto on = [now](int bit) { return (now & bit) != 0; };
    // A group is refreshed when one of its bits changed, and every group when
    // the edit-while-bypassed setting did.
    const auto group = [changed](int test) { return (changed & (test | editWhileBypassed)) != 0; };
    const bool partialMix = on(mixing);

    // The master switches and the filters' bypasses stay usable while the
    // chain is off; the filters' bypasses take clicks only while it runs.
    if (group(main | mixing))
    {
        for (const auto& row : Controls::buttons())
            if (row.look == ButtonLook::masterBypass || row.look == ButtonLook::bypassLinked)
                (e.controls.*row.button).setEnabled(true);
        for (const auto& row : Controls::sections())
            if (row.bypassLook == SectionRow::BypassLook::filter)
            {
                (e.controls.*row.bypass).setEnabled(true);
                (e.controls.*row.bypass).setAlpha(1.0f);
            }
    }
    if (group(main))
        for (const auto& row : Controls::sections())
            if (row.bypassLook == SectionRow::BypassLook::filter)
                (e.controls.*row.bypass).setInterceptsMouseClicks(on(main), on(main));

    for (auto& [row, knob, label] : e.controls.knobs)
    {
        const bool mixes = row.greyedWhileMixing;
        if (!group(row.activeUnder | (mixes ? mixing : 0)))
            continue;
        const bool muted = row.mute != nullptr && (e.processorRef.*row.mute).load();
        e.greyKnob(knob, label, on(row.activeUnder) && !muted && !(mixes && partialMix));
    }
    const auto grey = [&](juce::Component& c, int bit) {
        if (bit != 0 && group(bit))
            e.setActiveLook(c, on(bit));
    };
    for (const auto& row : Controls::buttons())
        grey(e.controls.*row.button, row.activeUnder);
    for (const auto& row : Controls::toggles())
        grey(e.controls.*row.toggle, row.activeUnder);
    for (const auto& row : Controls::parts())
        grey(row.part(e), row.activeUnder);
    for (const auto& row : Controls::sections())
        grey(e.controls.*row.bypass, row.bypassActiveUnder);
    // Loudness matching measures the output: active while the clipper runs
    // before it.
    e.setActiveLook(e.controls.autoLevelButton, on(main) && !e.controls.clipOrderButton.getToggleState());
    if (changed != 0)
        e.repaint();
}

//==============================================================================
void QuillmereEditor::Ticks::BypassColours::tick(QuillmereEditor& e, const RawValues& raw)
{
    const bool mainActive = !isOn(raw(ParamIds::bypass));
    std::vector<bool> filters { mainActive };
    for (const auto& row : Controls::sections())
        if (row.bypassLook == SectionRow::BypassLook::filter)
            filters.push_back(!isOn(raw(row.bypassId)));
    if (filtersActive.empty())
        filtersActive.assign(filters.size(), true);
    if (filters != filtersActive)
    {
        filtersActive = filters;
        size_t i = 1;
        for (const auto& row : Controls::sections())
            if (row.bypassLook == SectionRow::BypassLook::filter)
            {
                const bool normal = mainActive && filters[i++];
                const auto fill = normal ? ThemeColours::control : ThemeColours::bypassed;
                const auto text = normal ? ThemeColours::text : juce::Colours::white;
                auto& button = e.controls.*row.bypass;
                button.setColour(Button::buttonColourId, fill);
                button.setColour(Button::buttonOnColourId, fill);
                button.setColour(Button::textColourOffId, text);
                button.setColour(Button::textColourOnId, text);
            }
    }
    const float alpha = isOn(raw(ParamIds::lpfBypass)) ? 0.75f : 1.0f;
    if (alpha != lpfScaleAlpha)
    {
        lpfScaleAlpha = alpha;
        e.controls.lpfScaleBox.setAlpha(alpha);
    }

    std::vector<bool> bypassed { !mainActive };
    for (const auto& row : Controls::sections())
        if (row.bypassLook == SectionRow::BypassLook::stage)
            bypassed.push_back(raw(row.bypassId) >= 0.5f);
    if (stagesBypassed.empty())
        stagesBypassed.assign(bypassed.size(), true);
    if (bypassed == stagesBypassed)
        return;
    stagesBypassed = bypassed;
    size_t i = 1;
    for (const auto& row : Controls::sections())
        if (row.bypassLook == SectionRow::BypassLook::stage)
        {
            auto& button = e.controls.*row.bypass;
            const bool forcedOff = bypassed[0] || bypassed[i++];
            button.setColour(Button::buttonOnColourId, ThemeColours::bypassed);
            const bool red = forcedOff && !button.getToggleState();
            button.setColour(Button::buttonColourId, red ? ThemeColours::bypassed : ThemeColours::control);
            button.setColour(Button::textColourOffId, red ? juce::Colours::white : ThemeColours::text);
        }
}

//==============================================================================
void QuillmereEditor::Ticks::FollowingToggles::seed(QuillmereEditor& e, const RawValues& raw)
{
    shown.clear();
    for (const auto& row : Controls::toggles())
    {
        const bool on = row.parameterId != nullptr && isOn(raw(row.parameterId));
        shown.push_back(on);
        if (row.parameterId != nullptr)
            e.moveToggle(e.controls.*row.toggle, row.parameterId);
    }
}

void QuillmereEditor::Ticks::FollowingToggles::tick(QuillmereEditor& e, const RawValues& raw)
{
    size_t i = 0;
    for (const auto& row : Controls::toggles())
    {
        const size_t index = i++;
        if (row.parameterId == nullptr)
            continue;
        const bool on = isOn(raw(row.parameterId));
        if (on != shown[index])
        {
            shown[index] = on;
            e.moveToggle(e.controls.*row.toggle, row.parameterId);
        }
    }
}

//==============================================================================
void QuillmereEditor::Ticks::Choices::seed(const RawValues& raw)
{
    oversample = juce::roundToInt(raw(ParamIds::oversample));
    lpfScale = juce::roundToInt(raw(ParamIds::lpfScale));
}

void QuillmereEditor::Ticks::Choices::showSubLpf(QuillmereEditor& e, const RawValues& raw)
{
    const int state = static_cast<int>(raw(ParamIds::hystSubLPF) + 0.5f);
    if (state == subLpfState)
        return;
    subLpfState = state;
    const auto fill = state == 0 ? ThemeColours::control : state == 1 ? ThemeColours::accent : ThemeColours::heaviest;
    e.controls.subLpfButton.setColour(Button::buttonColourId, fill);
    e.controls.subLpfButton.setColour(Button::textColourOffId, state == 0 ? ThemeColours::text : juce::Colours::white);
}

void QuillmereEditor::Ticks::Choices::showOversample(QuillmereEditor& e, const RawValues& raw)
{
    const int o = roundedChoice(raw(ParamIds::oversample), 2);
    static const char* const texts[3] = { "1x", "2x", "4x" };
    auto& button = e.controls.oversampleButton;
    if (button.getButtonText() == texts[o])
        return;
    button.setButtonText(texts[o]);
    const juce::Colour fills[3] = { ThemeColours::control, juce::Colour(0xffffd740), ThemeColours::heaviest };
    button.setColour(Button::buttonColourId, fills[o]);
    button.setColour(Button::textColourOffId, o == 0 ? ThemeColours::text : juce::Colours::white);
}

void QuillmereEditor::Ticks::Choices::clamp(QuillmereEditor& e, const RawValues& raw)
{
    const int nowOversample = juce::roundToInt(raw(ParamIds::oversample));
    const int nowMaxOversample = e.processorRef.getMaxOversampleIndex();
    if (nowOversample != oversample || nowMaxOversample != maxOversample)
    {
        oversample = nowOversample;
        maxOversample = nowMaxOversample;
        e.clampOversamplingChoice();
    }
    const int nowLpfScale = juce::roundToInt(raw(ParamIds::lpfScale));
    const int nowMaxLpfScale = e.processorRef.getMaxLpfScaleIndex();
    if (nowLpfScale != lpfScale || nowMaxLpfScale != maxLpfScale)
    {
        lpfScale = nowLpfScale;
        maxLpfScale = nowMaxLpfScale;
        e.updateLpfScaleChoices();
    }
}

//==============================================================================
void QuillmereEditor::Ticks::Flashes::tick(QuillmereEditor& e)
{
    for (auto [ticks, button] :
         { std::pair { &undoTicks, &e.controls.undoButton }, std::pair { &redoTicks, &e.controls.redoButton } })
        if (*ticks > 0)
        {
            --*ticks;
            button->setColour(Button::buttonColourId, *ticks == 0 ? ThemeColours::surface : ThemeColours::accent);
        }
    if (copyTicks > 0)
        --copyTicks;
}

void QuillmereEditor::Ticks::Flashes::showCompare(QuillmereEditor& e)
{
    const bool slotB = e.processorRef.abSlotBActive.load();
    if (slotB == abSlotBShown && copyTicks == copyTicksShown)
        return;
    abSlotBShown = slotB;
    copyTicksShown = copyTicks;
    e.updateAbControls();
}

//==============================================================================
void QuillmereEditor::Ticks::Meters::showCpu(QuillmereEditor& e)
{
    const float load = e.processorRef.cpuLoad.load();
    if (!(std::abs(load - cpuShown) > 0.005f) && !(std::isnan(load) && cpuShown != 0.0f))
        return;
    cpuShown = std::isnan(load) ? 0.0f : load;
    const float x = editortimer::cpuProportion(load);
    e.controls.cpuLabel.setText(juce::String(editortimer::cpuPercent(load)) + "%", juce::dontSendNotification);
    e.controls.cpuLabel.setColour(juce::Label::textColourId, levelColourForProportion(x));
    if (std::abs(x - e.controls.cpuBar.value) >= 0.005f)
    {
        e.controls.cpuBar.value = x;
        e.controls.cpuBar.repaint();
    }
}

void QuillmereEditor::Ticks::Meters::showLevels(QuillmereEditor& e)
{
    auto& p = e.processorRef;
    const float inL = p.inputRms[0].load(), inR = p.inputRms[1].load();
    const float outL = p.outputRms[0].load(), outR = p.outputRms[1].load();
    e.controls.rmsMeter.setLevels(inL, inR, outL, outR);

    ++tickCount;
    const bool textTick = tickCount % 10 == 0;
    if (textTick)
    {
        const std::pair<juce::Label*, float> levels[4] = { { &e.controls.inputLevelLabels[0], inL },
                                                           { &e.controls.inputLevelLabels[1], inR },
                                                           { &e.controls.outputLevelLabels[0], outL },
                                                           { &e.controls.outputLevelLabels[1], outR } };
        for (const auto& [label, value] : levels)
        {
            label->setText(editortimer::formatLevelDb(value), juce::dontSendNotification);
            label->setColour(juce::Label::textColourId, levelColourForDb(editortimer::levelDbOrFloor(value)));
        }
    }

    // Exchanged with 0 in one step: a peak the audio thread raises between a
    // read and a separate clear would be lost.
    const float outPeakL = p.outputPeak[0].exchange(0.0f);
    const float outPeakR = p.outputPeak[1].exchange(0.0f);
    const float inPeakL = p.inputPeak[0].exchange(0.0f);
    const float inPeakR = p.inputPeak[1].exchange(0.0f);
    const float peaks[4] = { inPeakL, inPeakR, outPeakL, outPeakR };
    for (size_t i = 0; i < 4; ++i)
        peakHold[i] = editortimer::decayPeakHold(peakHold[i], peaks[i]);
    if (textTick)
    {
        for (auto [label, value] : { std::pair { &e.controls.inputPeakLabel, juce::jmax(inPeakL, inPeakR) },
                                     std::pair { &e.controls.outputPeakLabel, juce::jmax(outPeakL, outPeakR) } })
        {
            label->setText(editortimer::formatLevelDb(value), juce::dontSendNotification);
            label->setColour(juce::Label::textColourId,
                             levelColourForDb(juce::Decibels::gainToDecibels(value, -100.0f)));
        }
    }
}

void QuillmereEditor::Ticks::Meters::showTrimRings(QuillmereEditor& e)
{
    const auto ring = [&e](float left, float right, float& last, juce::Slider& knob) {
        const float level = juce::jmax(left, right);
        const float db = level > 0.0f ? juce::jmax(-60.0f, 20.0f * std::log10(level)) : -60.0f;
        if (!(std::abs(db - last) > 0.1f))
            return;
        last = db;
        knob.getProperties().set("levelColour", static_cast<int>(levelColourForDb(db).getARGB()));
        e.repaint(knob.getBounds().expanded(4));
    };
    auto& p = e.processorRef;
    ring(p.inputRms[0].load(), p.inputRms[1].load(), inputRmsDb, *e.controls.named.inputTrim);
    ring(p.outputRms[0].load(), p.outputRms[1].load(), outputRmsDb, *e.controls.named.outputTrim);
}

void QuillmereEditor::Ticks::Meters::showPeakHolds(QuillmereEditor& e)
{
    // The needles move by paints: the meter repaints until they have reached
    // the levels, then rests.
    if (e.controls.rmsMeter.isMoving())
        e.controls.rmsMeter.repaint();
    const auto area = e.ticks->peakMeterArea;
    if (area.getWidth() <= 0 || area.getHeight() <= 0)
        return;
    bool moved = false;
    for (size_t i = 0; i < 4; ++i)
        moved = moved || std::abs(peakHold[i] - paintedPeakHold[i]) > 0.01f;
    if (moved)
    {
        paintedPeakHold = peakHold;
        e.repaint(area);
    }
}

//==============================================================================
void QuillmereEditor::Ticks::ModelView::show(QuillmereEditor& e)
{
    const int m = modelModeIndex(e.parameterValue(ParamIds::modelMode));
    int position = modelselector::positionOf(m);
    if (position != e.controls.modelSelector.getSelectedIndex())
    {
        position = juce::jlimit(0, e.controls.modelSelector.getNumPositions() - 1, position);
        if (position != e.controls.modelSelector.getSelectedIndex())
            e.controls.modelSelector.setSelectedIndex(position, true);
    }

    const bool enabled[3] = { true, modelselector::Availability::of(e.processorRef).anyFilm(), true };
    const int shown[3] = { modelselector::standard, modelselector::shownHybridVariant(m, lastHybrid),
                           modelselector::shownProfessionalVariant(m, lastProfessional) };
    juce::Colour colours[3];
    juce::String labels[3];
    for (size_t i = 0; i < 3; ++i)
    {
        colours[i] = modelselector::modeColours[shown[i]];
        labels[i] = modelModeRow(shown[i]).name;
    }

    // Written and repainted only when something shown changed.
    auto& selector = e.controls.modelSelector;
    bool changed =
        selector.getNumPositions() != 3 || selector.textColour != ThemeColours::text || !selector.isEnabled();
    for (int i = 0; i < 3; ++i)
        changed = changed || selector.positionColours[i] != colours[i] || selector.getLabel(i) != labels[i]
                  || selector.positionEnabled[i] != enabled[i];
    if (!changed)
        return;
    for (int i = 0; i < 3; ++i)
    {
        e.controls.modelSelector.positionColours[i] = colours[i];
        e.controls.modelSelector.positionEnabled[i] = enabled[i];
    }
    e.controls.modelSelector.textColour = ThemeColours::text;
    e.controls.modelSelector.setLabels(labels[0], labels[1], labels[2]);
    e.controls.modelSelector.setEnabled(true);
    e.controls.modelSelector.repaint();
}

//==============================================================================
void QuillmereEditor::Ticks::Overlays::showClipReduction(QuillmereEditor& e)
{
    const float reduction = juce::jmax(e.processorRef.clipGainReduction[0].exchange(0.0f),
                                       e.processorRef.clipGainReduction[1].exchange(0.0f));
    if (!(std::abs(reduction - clipGainReduction) > 0.002f))
        return;
    clipGainReduction = reduction;
    const auto colour = levelColourForProportion(editortimer::clipReductionProportion(reduction));
    const auto argb = static_cast<int>(colour.getARGB());
    const auto& named = e.controls.named;
    named.clipDrive->getProperties().set("levelColour", argb);
    named.clipCeiling->getProperties().set("levelColour", argb);
    const auto grown = [&e](juce::Rectangle<int> r) {
        r = r.expanded(e.ticks->overlayMargin);
        return r.withSize(juce::jmax(0, r.getWidth()), juce::jmax(0, r.getHeight()));
    };
    e.repaint(grown(named.clipDrive->getBounds()));
    if (e.controls.ceilingOverlay.isVisible())
        e.repaint(grown(e.controls.ceilingOverlay.getBounds()));
}

void QuillmereEditor::Ticks::Overlays::feedClipCharacter(QuillmereEditor& e)
{
    if (!e.controls.clipCharOverlay.isVisible())
        return;
    const float grDb = editortimer::clipReductionDb(clipGainReduction);
    const auto& named = e.controls.named;
    const auto a = static_cast<float>(named.clipCharacter->getValue());
    const auto b = static_cast<float>(named.clipDrive->getValue());
    const auto c = static_cast<float>(named.clipCeiling->getValue());
    const auto d = static_cast<float>(named.clipSymmetry->getValue());
    // The overlay applies the change thresholds, recomputes its harmonics on
    // every knob change and repaints what it stored.
    e.controls.clipCharOverlay.setValues(a, b, c, d, grDb);
}

void QuillmereEditor::Ticks::Overlays::feedEqResponse(QuillmereEditor& e, const RawValues& raw)
{
    if (!e.controls.eqResponseOverlay.isVisible())
        return;
    const double oversampledRate = e.processorRef.getOversampledRate();
    const bool tight = e.processorRef.lastHpfTight.load();
    const float lpfCutoff = static_cast<float>(ResonantFilters::effectiveLpfCutoff(
        oversampledRate, raw(ParamIds::lpfScale), e.processorRef.getMaxLpfScaleIndex()));
    const auto& named = e.controls.named;
    e.controls.eqResponseOverlay.setFilterState(
        static_cast<float>(named.lowShelf->getValue()), static_cast<float>(named.highShelf->getValue()),
        e.controls.lowShelfBypassButton.getToggleState(), e.controls.highShelfBypassButton.getToggleState(),
        raw(ParamIds::lpfBypass) < 0.5f, lpfCutoff, e.processorRef.tubeLpfQ.load(), raw(ParamIds::hpfBypass) < 0.5f,
        tight ? e.processorRef.tubeHpfFreq : e.processorRef.xfmrHpfFreq,
        tight ? e.processorRef.tubeHpfQ.load() : e.processorRef.xfmrHpfQ.load(),
        static_cast<float>(named.lpf->getValue()), static_cast<float>(named.hpf->getValue()),
        static_cast<float>(oversampledRate), static_cast<float>(e.processorRef.getSampleRate()));
}

void QuillmereEditor::Ticks::Overlays::reveal(QuillmereEditor& e)
{
    const auto hovered = [&e](std::initializer_list<juce::Slider*> knobs) {
        for (auto* knob : knobs)
            if (e.pointer->state.activeKnob == knob)
                return true;
        return false;
    };
    const auto& named = e.controls.named;
    clip.tick(e.controls.ceilingOverlay.isHovered(), hovered({ named.clipDrive, named.clipCeiling }));
    output.tick(e.controls.dryWetOverlay.isHovered(), hovered({ named.outputTrim, named.dryWet }));

    const bool anyOverlay = clip.shown || output.shown || clip.alpha > 0.001f || output.alpha > 0.001f;
    const bool popupWanted = e.pointer->state.activeKnob != nullptr || anyOverlay;
    popupAlpha = editortimer::moveTowards(popupAlpha, popupWanted ? 1.0f : 0.0f, 0.1f);
    clip.fade();
    output.fade();
    for (auto [component, alpha] : { std::pair<juce::Component*, float> { &e.controls.ceilingOverlay, clip.alpha },
                                     std::pair<juce::Component*, float> { &e.controls.dryWetOverlay, output.alpha },
                                     std::pair<juce::Component*, float> { &e.controls.valuePopup, popupAlpha } })
    {
        if (alpha > 0.001f)
        {
            component->setAlpha(alpha);
            component->setVisible(true);
        }
        else
        {
            component->setVisible(false);
        }
    }
    if (e.controls.valuePopup.isVisible())
        e.updateValuePopup();
}

void QuillmereEditor::Ticks::Overlays::revealOnClick(QuillmereEditor& e, juce::Point<int> p)
{
    const auto reveal = [&](editortimer::RevealOverlay& overlay, juce::Slider& knob, juce::Component& panel) {
        if (e.boundsInEditor(knob).contains(p))
        {
            overlay.showNow();
            overlay.hoverTicks = 0;
        }
        else if (overlay.shown && !e.boundsInEditor(panel).contains(p))
        {
            overlay.shown = false;
        }
    };
    reveal(clip, *e.controls.named.clipDrive, e.controls.ceilingOverlay);
    reveal(output, *e.controls.named.outputTrim, e.controls.dryWetOverlay);
}

//==============================================================================
void QuillmereEditor::Ticks::ArcRepaints::tick(QuillmereEditor& e)
{
    // The arcs are drawn by the editor: a knob switched on or off repaints it.
    int mask = 0;
    int bit = 0;
    for (const auto& knob : e.controls.knobs)
        mask |= (knob.slider.isEnabled() ? 1 : 0) << bit++;
    if (mask != enabledMask)
    {
        enabledMask = mask;
        e.repaint();
    }
}

