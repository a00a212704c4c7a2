#include "editor/ticks/EditorTicks.h"

#include "editor/controls/ControlTable.h"
#include "editor/components/LevelColours.h"
#include "editor/components/ThemeColours.h"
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
                (e.*row.button).setEnabled(true);
        for (const auto& row : Controls::sections())
            if (row.bypassLook == SectionRow::BypassLook::filter)
            {
                (e.*row.bypass).setEnabled(true);
                (e.*row.bypass).setAlpha(1.0f);
            }
    }
    if (group(main))
        for (const auto& row : Controls::sections())
            if (row.bypassLook == SectionRow::BypassLook::filter)
                (e.*row.bypass).setInterceptsMouseClicks(on(main), on(main));

    for (const auto& row : Controls::knobs())
    {
        const bool mixes = row.greyedWhileMixing;
        if (!group(row.activeUnder | (mixes ? mixing : 0)))
            continue;
        const bool muted = row.mute != nullptr && (e.processorRef.*row.mute).load();
        e.greyKnob(e.*row.knob, e.*row.label, on(row.activeUnder) && !muted && !(mixes && partialMix));
    }
    const auto grey = [&](juce::Component& c, int bit) {
        if (bit != 0 && group(bit))
            e.setActiveLook(c, on(bit));
    };
    for (const auto& row : Controls::buttons())
        grey(e.*row.button, row.activeUnder);
    for (const auto& row : Controls::toggles())
        grey(e.*row.toggle, row.activeUnder);
    for (const auto& row : Controls::parts())
        grey(row.part(e), row.activeUnder);
    for (const auto& row : Controls::sections())
        grey(e.*row.bypass, row.bypassActiveUnder);
    // Loudness matching measures the output: active while the clipper runs
    // before it.
    e.setActiveLook(e.autoLevelButton, on(main) && !e.clipOrderButton.getToggleState());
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
                auto& button = e.*row.bypass;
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
        e.lpfScaleBox.setAlpha(alpha);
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
            auto& button = e.*row.bypass;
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
            e.moveToggle(e.*row.toggle, row.parameterId);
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
            e.moveToggle(e.*row.toggle, row.parameterId);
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
    e.subLpfButton.setColour(Button::buttonColourId, fill);
    e.subLpfButton.setColour(Button::textColourOffId, state == 0 ? ThemeColours::text : juce::Colours::white);
}

void QuillmereEditor::Ticks::Choices::showOversample(QuillmereEditor& e, const RawValues& raw)
{
    const int o = roundedChoice(raw(ParamIds::oversample), 2);
    static const char* const texts[3] = { "1x", "2x", "4x" };
    auto& button = e.oversampleButton;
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
    for (auto [ticks, button] : { std::pair { &undoTicks, &e.undoButton }, std::pair { &redoTicks, &e.redoButton } })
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
    e.cpuLabel.setText(juce::String(editortimer::cpuPercent(load)) + "%", juce::dontSendNotification);
    e.cpuLabel.setColour(juce::Label::textColourId, levelColourForProportion(x));
    if (std::abs(x - e.cpuBar.value) >= 0.005f)
    {
        e.cpuBar.value = x;
        e.cpuBar.repaint();
    }
}

void QuillmereEditor::Ticks::Meters::showLevels(QuillmereEditor& e)
{
    auto& p = e.processorRef;
    const float inL = p.inputRms[0].load(), inR = p.inputRms[1].load();
    const float outL = p.outputRms[0].load(), outR = p.outputRms[1].load();
    e.rmsMeter.setLevels(inL, inR, outL, outR);

    ++tickCount;
    const bool textTick = tickCount % 10 == 0;
    if (textTick)
    {
        const std::pair<juce::Label*, float> levels[4] = { { &e.inputLevelLabels[0], inL },
                                                           { &e.inputLevelLabels[1], inR },
                                                           { &e.outputLevelLabels[0], outL },
                                                           { &e.outputLevelLabels[1], outR } };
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
        for (auto [label, value] : { std::pair { &e.inputPeakLabel, juce::jmax(inPeakL, inPeakR) },
                                     std::pair { &e.outputPeakLabel, juce::jmax(outPeakL, outPeakR) } })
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
    ring(p.inputRms[0].load(), p.inputRms[1].load(), inputRmsDb, e.inputTrimKnob);
    ring(p.outputRms[0].load(), p.outputRms[1].load(), outputRmsDb, e.outputTrimKnob);
}

void QuillmereEditor::Ticks::Meters::showPeakHolds(QuillmereEditor& e)
{
    // The needles move by paints: the meter repaints until they have reached
    // the levels, then rests.
    if (e.rmsMeter.isMoving())
        e.rmsMeter.repaint();
    const auto area = e.peakMeterArea;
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
