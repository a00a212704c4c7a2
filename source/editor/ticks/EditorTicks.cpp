/*
 * Runs the editor's per-tick refreshes: each nested part compares what the processor's parameters,
 * meters and flags hold now with what it last showed, and writes colours, enablement, text or
 * repaints only on a change. RawValues looks up the atomic parameter pointers once, and every part
 * reads values through it by ID. Each part keeps its own last-shown state, so a part's first tick,
 * or a seed call where one exists, sets its baseline. The lists of controls come from ControlTable
 * rows, so the greying and colouring loops follow the table's order. The meter, clip and overlay
 * parts reach their knobs through controls.named, which they use without a null check.
 */
#include "editor/ticks/EditorTicks.h"

#include "editor/ModelSelector.h"
#include "editor/QuillmereEditor.h"
#include "editor/controls/ControlTable.h"
#include "editor/controls/EditorControls.h"
#include "editor/components/LevelColours.h"
#include "editor/components/ThemeColours.h"
#include "dsp/ResonantFilters.h"
#include "params/ParameterIds.h"
#include "processor/PluginProcessor.h"

#include <cmath>
#include <cstring>

namespace
{
using Button = juce::TextButton;

// Rounds half up and clamps to 0..highest; for example, 1.6 gives 2, and 3.2 with a highest of 2
// also gives 2.
int roundedChoice(float value, int highest)
{
    return juce::jlimit(0, highest, static_cast<int>(value + 0.5f));
}

// A raw switch parameter counts as on only above 0.5; exactly 0.5 reads as off.
bool isOn(float raw)
{
    return raw > 0.5f;
}

// Shows a control as active or not: an inactive control is disabled, or only
// drawn greyed while the settings allow editing bypassed sections.
void setActiveLook(juce::Component& control, bool active, bool editWhileBypassed)
{
    if (active)
    {
        control.setEnabled(true);
        // The flag is cleared in the other two branches, so a control that moves between states
        // never keeps a stale grey look.
        control.getProperties().set("visuallyDisabled", false);
    }
    else if (editWhileBypassed)
    {
        control.setEnabled(true);
        control.getProperties().set("visuallyDisabled", true);
    }
    else
    {
        control.setEnabled(false);
        control.getProperties().set("visuallyDisabled", false);
    }
}

// A knob shown inactive fades its caption too.
void greyKnob(juce::Slider& knob, juce::Label& label, bool active, bool editWhileBypassed)
{
    setActiveLook(knob, active, editWhileBypassed);
    // 191/255 is about 75% opacity; an active knob's caption returns to full opacity.
    label.setAlpha(active ? 1.0f : 191.0f / 255.0f);
}
} // namespace

//==============================================================================
EditorTicks::RawValues::RawValues(juce::AudioProcessorValueTreeState& tree)
{
    // getRawParameterValue gives nullptr for an ID the tree lacks, and operator() then reads that
    // ID as 0.
    const auto keep = [&](const char* id) { values.emplace_back(id, tree.getRawParameterValue(id)); };
    // Every section's bypass ID is kept, but only the toggles bound to a parameter; the fixed list
    // adds the IDs the ticks read by name.
    for (const auto& row : ControlTable::sections())
        keep(row.bypassId);
    for (const auto& row : ControlTable::toggles())
        if (row.parameterId != nullptr)
            keep(row.parameterId);
    for (const char* id : { ParamIds::bypass, ParamIds::oversample, ParamIds::lpfScale, ParamIds::hystSubLPF,
                            ParamIds::deltaMonitor, ParamIds::dryWet, ParamIds::modelMode })
        keep(id);
}

// Linear search. Pointer equality matches the same literal cheaply, and strcmp matches an equal
// string stored elsewhere. An ID that was never kept asserts in debug builds and gives nullptr.
std::atomic<float>* EditorTicks::RawValues::find(const char* parameterId) const
{
    for (const auto& [id, value] : values)
        if (id == parameterId || std::strcmp(id, parameterId) == 0)
            return value;
    jassertfalse;
    return nullptr;
}

// In a release build an unknown ID reads as 0, which means off or the first choice.
float EditorTicks::RawValues::operator()(const char* parameterId) const
{
    const auto* value = find(parameterId);
    return value != nullptr ? value->load() : 0.0f;
}

//==============================================================================
namespace
{
// Gathers the bypass, delta and mix values that sectionMask turns into activity bits; fields not
// set here stay zero from the brace initialiser.
editortimer::SectionInputs sectionInputs(const EditorTicks::RawValues& raw, bool editWhileBypassed)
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

// Greying follows a bit mask of active areas. Only controls under a changed bit are touched, so a
// steady state costs one mask computation per tick.
void EditorTicks::SectionGreying::tick(juce::Component& editor, QuillmereProcessor& processor,
                                       EditorControls& controls, const RawValues& raw)
{
    using namespace editortimer::bits;
    const bool editable = processor.editWhileBypassed.load();
    const int now = editortimer::sectionMask(sectionInputs(raw, editable));
    // XOR against the mask stored last tick gives the bits that flipped, for example main turning
    // on while mixing stays unchanged.
    const int changed = now ^ mask;
    mask = now;
    const auto on = [now](int bit) { return (now & bit) != 0; };
    // A group is refreshed when one of its bits changed, and every group when
    // the edit-while-bypassed setting did.
    const auto group = [changed](int test) { return (changed & (test | editWhileBypassed)) != 0; };
    // True while the mix is partial; knobs marked greyedWhileMixing grey out then.
    const bool partialMix = on(mixing);

    // The master switches and the filters' bypasses stay usable while the
    // chain is off; the filters' bypasses take clicks only while it runs.
    if (group(main | mixing))
    {
        for (const auto& row : ControlTable::buttons())
            if (row.look == ButtonLook::masterBypass || row.look == ButtonLook::bypassLinked)
                (controls.*row.button).setEnabled(true);
        for (const auto& row : ControlTable::sections())
            if (row.bypassLook == SectionRow::BypassLook::filter)
            {
                (controls.*row.bypass).setEnabled(true);
                (controls.*row.bypass).setAlpha(1.0f);
            }
    }
    // While the main bit is off, the filter bypass buttons stay enabled and opaque but take no
    // clicks, neither on themselves nor on their children.
    if (group(main))
        for (const auto& row : ControlTable::sections())
            if (row.bypassLook == SectionRow::BypassLook::filter)
                (controls.*row.bypass).setInterceptsMouseClicks(on(main), on(main));

    // Each knob is active under its own bit, unless its processor mute flag is set or it greys
    // while mixing and the mix is partial.
    for (auto& [row, knob, label] : controls.knobs)
    {
        const bool mixes = row.greyedWhileMixing;
        // Skipped unless a relevant bit changed; for example, a knob with activeUnder main and
        // greyedWhileMixing refreshes when either main or mixing flips.
        if (!group(row.activeUnder | (mixes ? mixing : 0)))
            continue;
        const bool muted = row.mute != nullptr && (processor.*row.mute).load();
        greyKnob(knob, label, on(row.activeUnder) && !muted && !(mixes && partialMix), editable);
    }
    // A row whose activeUnder is 0 is never greyed here.
    const auto grey = [&](juce::Component& c, int bit) {
        if (bit != 0 && group(bit))
            setActiveLook(c, on(bit), editable);
    };
    for (const auto& row : ControlTable::buttons())
        grey(controls.*row.button, row.activeUnder);
    for (const auto& row : ControlTable::toggles())
        grey(controls.*row.toggle, row.activeUnder);
    for (const auto& row : ControlTable::parts())
        grey(row.part(controls), row.activeUnder);
    for (const auto& row : ControlTable::sections())
        grey(controls.*row.bypass, row.bypassActiveUnder);
    // Loudness matching measures the output: active while the clipper runs
    // before it.
    setActiveLook(controls.autoLevelButton, on(main) && !controls.clipOrderButton.getToggleState(), editable);
    // One whole-editor repaint when any bit flipped, since the editor draws parts such as the knob
    // arcs itself.
    if (changed != 0)
        editor.repaint();
}

//==============================================================================
void EditorTicks::BypassColours::tick(EditorControls& controls, const RawValues& raw)
{
    // Index 0 holds the master state; each later entry holds one section of the filter look, in
    // table order, and the recolour loop walks them with i.
    const bool mainActive = !isOn(raw(ParamIds::bypass));
    std::vector<bool> filters { mainActive };
    for (const auto& row : ControlTable::sections())
        if (row.bypassLook == SectionRow::BypassLook::filter)
            filters.push_back(!isOn(raw(row.bypassId)));
    // Seeded as all active, so the first tick recolours only if the master or some filter starts
    // bypassed; otherwise the buttons keep their existing colours.
    if (filtersActive.empty())
        filtersActive.assign(filters.size(), true);
    if (filters != filtersActive)
    {
        filtersActive = filters;
        size_t i = 1;
        for (const auto& row : ControlTable::sections())
            if (row.bypassLook == SectionRow::BypassLook::filter)
            {
                // A filter button looks normal only when both the master and its own bypass are
                // off; with the master bypassed, every filter button takes the bypassed fill and
                // white text.
                const bool normal = mainActive && filters[i++];
                const auto fill = normal ? ThemeColours::control : ThemeColours::bypassed;
                const auto text = normal ? ThemeColours::text : juce::Colours::white;
                auto& button = controls.*row.bypass;
                button.setColour(Button::buttonColourId, fill);
                button.setColour(Button::buttonOnColourId, fill);
                button.setColour(Button::textColourOffId, text);
                button.setColour(Button::textColourOnId, text);
            }
    }
    // The LPF scale box dims to 75% while the LPF is bypassed; the cached alpha limits setAlpha to
    // changes.
    const float alpha = isOn(raw(ParamIds::lpfBypass)) ? 0.75f : 1.0f;
    if (alpha != lpfScaleAlpha)
    {
        lpfScaleAlpha = alpha;
        controls.lpfScaleBox.setAlpha(alpha);
    }

    // Here entries are true when bypassed: index 0 is the master, and each later entry is one
    // stage-look section in table order.
    std::vector<bool> bypassed { !mainActive };
    for (const auto& row : ControlTable::sections())
        if (row.bypassLook == SectionRow::BypassLook::stage)
            bypassed.push_back(raw(row.bypassId) >= 0.5f);
    // Seeded as all bypassed, so on the first tick any running stage triggers a full recolour of
    // the stage buttons.
    if (stagesBypassed.empty())
        stagesBypassed.assign(bypassed.size(), true);
    if (bypassed == stagesBypassed)
        return;
    stagesBypassed = bypassed;
    size_t i = 1;
    for (const auto& row : ControlTable::sections())
        if (row.bypassLook == SectionRow::BypassLook::stage)
        {
            auto& button = controls.*row.bypass;
            // For example, with the master bypassed and a stage running, an untoggled stage button
            // gets the bypassed fill and white text, while a toggled button shows
            // buttonOnColourId, which is always the bypassed colour.
            const bool forcedOff = bypassed[0] || bypassed[i++];
            button.setColour(Button::buttonOnColourId, ThemeColours::bypassed);
            const bool red = forcedOff && !button.getToggleState();
            button.setColour(Button::buttonColourId, red ? ThemeColours::bypassed : ThemeColours::control);
            button.setColour(Button::textColourOffId, red ? juce::Colours::white : ThemeColours::text);
        }
}

//==============================================================================
void EditorTicks::FollowingToggles::seed(EditorControls& controls, const RawValues& raw)
{
    // Keeps one entry per toggle row, with false for rows that have no parameter, so tick's
    // running index lines up with the rows; tick needs this seed first.
    shown.clear();
    for (const auto& row : ControlTable::toggles())
    {
        const bool on = row.parameterId != nullptr && isOn(raw(row.parameterId));
        shown.push_back(on);
        if (row.parameterId != nullptr)
            move(controls.*row.toggle, raw(row.parameterId));
    }
}

void EditorTicks::FollowingToggles::tick(EditorControls& controls, const RawValues& raw)
{
    size_t i = 0;
    for (const auto& row : ControlTable::toggles())
    {
        const size_t index = i++;
        if (row.parameterId == nullptr)
            continue;
        // Only a crossing of 0.5 moves the toggle, so a value that changes without changing side
        // leaves it alone.
        const bool on = isOn(raw(row.parameterId));
        if (on != shown[index])
        {
            shown[index] = on;
            move(controls.*row.toggle, raw(row.parameterId));
        }
    }
}

void EditorTicks::FollowingToggles::move(SlideToggle& toggle, float value)
{
    // On maps to position 1 and off to position 0, capped at the last position, so a toggle with
    // one position stays at 0.
    const int index = juce::jmin(isOn(value) ? 1 : 0, toggle.getNumPositions() - 1);
    if (index != toggle.getSelectedIndex())
        toggle.setSelectedIndex(index, true);
}

//==============================================================================
void EditorTicks::Choices::seed(const RawValues& raw)
{
    // Records the current choices as the ones clamp last saw.
    oversample = juce::roundToInt(raw(ParamIds::oversample));
    lpfScale = juce::roundToInt(raw(ParamIds::lpfScale));
}

void EditorTicks::Choices::showSubLpf(EditorControls& controls, const RawValues& raw)
{
    // Rounded half up: 0 is the plain colour, 1 the accent, and any higher value the heaviest;
    // both non-zero fills take white text.
    const int state = static_cast<int>(raw(ParamIds::hystSubLPF) + 0.5f);
    if (state == subLpfState)
        return;
    subLpfState = state;
    const auto fill = state == 0 ? ThemeColours::control : state == 1 ? ThemeColours::accent : ThemeColours::heaviest;
    controls.subLpfButton.setColour(Button::buttonColourId, fill);
    controls.subLpfButton.setColour(Button::textColourOffId, state == 0 ? ThemeColours::text : juce::Colours::white);
}

void EditorTicks::Choices::showOversample(EditorControls& controls, const RawValues& raw)
{
    // Clamped to 0..2 so that it always indexes the three texts; for example, a raw 1.4 rounds to
    // 1 and shows 2x.
    const int o = roundedChoice(raw(ParamIds::oversample), 2);
    static const char* const texts[3] = { "1x", "2x", "4x" };
    auto& button = controls.oversampleButton;
    // The button's text serves as the last-shown state, so colours are rewritten only when the
    // choice changes.
    if (button.getButtonText() == texts[o])
        return;
    button.setButtonText(texts[o]);
    const juce::Colour fills[3] = { ThemeColours::control, juce::Colour(0xffffd740), ThemeColours::heaviest };
    button.setColour(Button::buttonColourId, fills[o]);
    button.setColour(Button::textColourOffId, o == 0 ? ThemeColours::text : juce::Colours::white);
}

void EditorTicks::Choices::clamp(QuillmereProcessor& processor, EditorControls& controls, const RawValues& raw)
{
    const int nowOversample = juce::roundToInt(raw(ParamIds::oversample));
    const int nowMaxOversample = processor.getMaxOversampleIndex();
    // Acts only when the choice or the processor's maximum moved; for example, with 4x (2) chosen
    // and the maximum falling to 1, clampOversampling writes 1 back.
    if (nowOversample != oversample || nowMaxOversample != maxOversample)
    {
        oversample = nowOversample;
        maxOversample = nowMaxOversample;
        clampOversampling(processor, raw);
    }
    const int nowLpfScale = juce::roundToInt(raw(ParamIds::lpfScale));
    const int nowMaxLpfScale = processor.getMaxLpfScaleIndex();
    if (nowLpfScale != lpfScale || nowMaxLpfScale != maxLpfScale)
    {
        lpfScale = nowLpfScale;
        maxLpfScale = nowMaxLpfScale;
        showLpfScaleChoices(processor, controls);
    }
}

void EditorTicks::Choices::showLpfScaleChoices(QuillmereProcessor& processor, EditorControls& controls)
{
    const int m = processor.getMaxLpfScaleIndex();
    // Items 1..3 stand for scale indices 0..2, and item k is enabled while the maximum reaches
    // k-1. A selection past the maximum drops to it with a synchronous notification, so the box's
    // listeners, the attachment among them, see it at once.
    controls.lpfScaleBox.setItemEnabled(1, m >= 0);
    controls.lpfScaleBox.setItemEnabled(2, m > 0);
    controls.lpfScaleBox.setItemEnabled(3, m > 1);
    if (controls.lpfScaleBox.getSelectedItemIndex() > m)
        controls.lpfScaleBox.setSelectedItemIndex(m, juce::sendNotificationSync);
}

void EditorTicks::Choices::clampOversampling(QuillmereProcessor& processor, const RawValues& raw)
{
    // With no such parameter nothing is clamped.
    auto* parameter = processor.getValueTreeState().getParameter(ParamIds::oversample);
    if (parameter == nullptr)
        return;
    const int m = processor.getMaxOversampleIndex();
    const int c = roundedChoice(raw(ParamIds::oversample), 2);
    // The maximum is converted to the parameter's 0..1 range and sent through the host; for
    // example, choice 2 with a maximum of 1 becomes 1 (2x).
    if (c > m)
        parameter->setValueNotifyingHost(parameter->convertTo0to1(static_cast<float>(m)));
}

//==============================================================================
void EditorTicks::Flashes::tick(EditorControls& controls)
{
    // Undo and redo each count down a flash: the accent fill holds while ticks remain, and the
    // surface fill returns on the tick that reaches 0.
    for (auto [ticks, button] :
         { std::pair { &undoTicks, &controls.undoButton }, std::pair { &redoTicks, &controls.redoButton } })
        if (*ticks > 0)
        {
            --*ticks;
            button->setColour(Button::buttonColourId, *ticks == 0 ? ThemeColours::surface : ThemeColours::accent);
        }
    // copyTicks only counts down here; showCompare draws the copy button from it.
    if (copyTicks > 0)
        --copyTicks;
}

void EditorTicks::Flashes::showCompare(QuillmereProcessor& processor, EditorControls& controls)
{
    const bool slotB = processor.abSlotBActive.load();
    // Redraws only when the A/B slot or the copy countdown changed, so during a copy flash it
    // redraws on every tick until the count reaches 0.
    if (slotB == abSlotBShown && copyTicks == copyTicksShown)
        return;
    abSlotBShown = slotB;
    copyTicksShown = copyTicks;
    showAbControls(processor, controls);
}

void EditorTicks::Flashes::showAbControls(QuillmereProcessor& processor, EditorControls& controls) const
{
    const bool slotB = processor.abSlotBActive.load();
    controls.abToggle.setSelectedIndex(slotB ? 1 : 0, true);
    // The copy text names the active slot first.
    controls.copyButton.setButtonText(slotB ? "B > A" : "A > B");
    const bool flashing = copyTicks > 0;
    controls.copyButton.setColour(Button::buttonColourId, flashing ? ThemeColours::accent : ThemeColours::surface);
    controls.copyButton.setColour(Button::textColourOffId, flashing ? juce::Colours::white : ThemeColours::text);
}

//==============================================================================
void EditorTicks::Meters::showCpu(QuillmereProcessor& processor, EditorControls& controls)
{
    const float load = processor.cpuLoad.load();
    // Updates on a change of more than 0.005, or when NaN arrives while something non-zero is
    // shown. NaN is then stored as 0, and a NaN arriving while 0 is shown is ignored.
    if (!(std::abs(load - cpuShown) > 0.005f) && !(std::isnan(load) && cpuShown != 0.0f))
        return;
    cpuShown = std::isnan(load) ? 0.0f : load;
    const float x = editortimer::cpuProportion(load);
    controls.cpuLabel.setText(juce::String(editortimer::cpuPercent(load)) + "%", juce::dontSendNotification);
    controls.cpuLabel.setColour(juce::Label::textColourId, levelColourForProportion(x));
    // The bar repaints only when its proportion moves by at least 0.005.
    if (std::abs(x - controls.cpuBar.value) >= 0.005f)
    {
        controls.cpuBar.value = x;
        controls.cpuBar.repaint();
    }
}

void EditorTicks::Meters::showLevels(QuillmereProcessor& processor, EditorControls& controls)
{
    auto& p = processor;
    const float inL = p.inputRms[0].load(), inR = p.inputRms[1].load();
    const float outL = p.outputRms[0].load(), outR = p.outputRms[1].load();
    controls.rmsMeter.setLevels(inL, inR, outL, outR);

    ++tickCount;
    // The level texts are rewritten on every tenth tick, while the meter takes fresh levels on
    // every tick.
    const bool textTick = tickCount % 10 == 0;
    if (textTick)
    {
        const std::pair<juce::Label*, float> levels[4] = { { &controls.inputLevelLabels[0], inL },
                                                           { &controls.inputLevelLabels[1], inR },
                                                           { &controls.outputLevelLabels[0], outL },
                                                           { &controls.outputLevelLabels[1], outR } };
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
    // Each hold decays from its last value toward the tick's fresh peak; showPeakHolds compares
    // the holds with what was painted.
    for (size_t i = 0; i < 4; ++i)
        peakHold[i] = editortimer::decayPeakHold(peakHold[i], peaks[i]);
    if (textTick)
    {
        // The peak readouts show the louder channel of this tick's exchanged peaks, not the held
        // values.
        for (auto [label, value] : { std::pair { &controls.inputPeakLabel, juce::jmax(inPeakL, inPeakR) },
                                     std::pair { &controls.outputPeakLabel, juce::jmax(outPeakL, outPeakR) } })
        {
            label->setText(editortimer::formatLevelDb(value), juce::dontSendNotification);
            label->setColour(juce::Label::textColourId,
                             levelColourForDb(juce::Decibels::gainToDecibels(value, -100.0f)));
        }
    }
}

void EditorTicks::Meters::showTrimRings(juce::Component& editor, QuillmereProcessor& processor,
                                        EditorControls& controls)
{
    const auto ring = [&editor](float left, float right, float& last, juce::Slider& knob) {
        const float level = juce::jmax(left, right);
        // Linear level to dB, floored at -60: 0.1 gives -20 dB, and 0 or 0.0005 gives -60.
        const float db = level > 0.0f ? juce::jmax(-60.0f, 20.0f * std::log10(level)) : -60.0f;
        // A change under 0.1 dB leaves the ring alone; otherwise the colour is stored as an ARGB
        // int in levelColour, and the knob plus 4 px around it is repainted.
        if (!(std::abs(db - last) > 0.1f))
            return;
        last = db;
        knob.getProperties().set("levelColour", static_cast<int>(levelColourForDb(db).getARGB()));
        editor.repaint(knob.getBounds().expanded(4));
    };
    auto& p = processor;
    ring(p.inputRms[0].load(), p.inputRms[1].load(), inputRmsDb, *controls.named.inputTrim);
    ring(p.outputRms[0].load(), p.outputRms[1].load(), outputRmsDb, *controls.named.outputTrim);
}

void EditorTicks::Meters::showPeakHolds(juce::Component& editor, EditorControls& controls,
                                        juce::Rectangle<int> peakMeterArea)
{
    // The needles move by paints: the meter repaints until they have reached
    // the levels, then rests.
    if (controls.rmsMeter.isMoving())
        controls.rmsMeter.repaint();
    const auto area = peakMeterArea;
    // An area with no size skips the hold repaint, while the needle repaint above still happens.
    if (area.getWidth() <= 0 || area.getHeight() <= 0)
        return;
    bool moved = false;
    // True when any of the four holds has drifted more than 0.01 from its painted value.
    for (size_t i = 0; i < 4; ++i)
        moved = moved || std::abs(peakHold[i] - paintedPeakHold[i]) > 0.01f;
    if (moved)
    {
        // Compared with the last painted values rather than the previous tick, so a slow decay
        // still repaints once it has drifted 0.01 in total.
        paintedPeakHold = peakHold;
        editor.repaint(area);
    }
}

//==============================================================================
void EditorTicks::ModelView::show(QuillmereProcessor& processor, EditorControls& controls, const RawValues& raw)
{
    const int m = modelModeIndex(raw(ParamIds::modelMode));
    // The selector moves only when the mode's position differs, clamped to the positions the
    // selector has.
    int position = modelselector::positionOf(m);
    if (position != controls.modelSelector.getSelectedIndex())
    {
        position = juce::jlimit(0, controls.modelSelector.getNumPositions() - 1, position);
        if (position != controls.modelSelector.getSelectedIndex())
            controls.modelSelector.setSelectedIndex(position, true);
    }

    // The middle position is enabled only when Availability reports any film model; the other two
    // are always enabled.
    const bool enabled[3] = { true, modelselector::Availability::of(processor).anyFilm(), true };
    const int shown[3] = { modelselector::standard, modelselector::shownHybridVariant(m, lastHybrid),
                           modelselector::shownProfessionalVariant(m, lastProfessional) };
    juce::Colour colours[3];
    juce::String labels[3];
    for (size_t i = 0; i < 3; ++i)
    {
        // The colour and name follow the mode each position shows, so the hybrid and professional
        // slots show the current mode or the variant kept in lastHybrid and lastProfessional.
        colours[i] = modelselector::modeColours[shown[i]];
        labels[i] = modelModeRow(shown[i]).name;
    }

    // Written and repainted only when something shown changed.
    auto& selector = controls.modelSelector;
    // Also catches a selector not yet set up this way: wrong position count, wrong text colour or
    // disabled.
    bool changed =
        selector.getNumPositions() != 3 || selector.textColour != ThemeColours::text || !selector.isEnabled();
    for (int i = 0; i < 3; ++i)
        changed = changed || selector.positionColours[i] != colours[i] || selector.getLabel(i) != labels[i]
                  || selector.positionEnabled[i] != enabled[i];
    if (!changed)
        return;
    for (int i = 0; i < 3; ++i)
    {
        controls.modelSelector.positionColours[i] = colours[i];
        controls.modelSelector.positionEnabled[i] = enabled[i];
    }
    controls.modelSelector.textColour = ThemeColours::text;
    controls.modelSelector.setLabels(labels[0], labels[1], labels[2]);
    controls.modelSelector.setEnabled(true);
    controls.modelSelector.repaint();
}

//==============================================================================
void EditorTicks::Overlays::showClipReduction(juce::Component& editor, QuillmereProcessor& processor,
                                              EditorControls& controls, int overlayMargin)
{
    // Both channels are exchanged with 0, so each tick sees what the audio thread stored since the
    // last one; the larger drives the colour.
    const float reduction = juce::jmax(processor.clipGainReduction[0].exchange(0.0f),
                                       processor.clipGainReduction[1].exchange(0.0f));
    // A change of 0.002 or less keeps the stored value and skips the recolour and repaints.
    if (!(std::abs(reduction - clipGainReduction) > 0.002f))
        return;
    clipGainReduction = reduction;
    const auto colour = levelColourForProportion(editortimer::clipReductionProportion(reduction));
    const auto argb = static_cast<int>(colour.getARGB());
    const auto& named = controls.named;
    named.clipDrive->getProperties().set("levelColour", argb);
    named.clipCeiling->getProperties().set("levelColour", argb);
    // The margin may shrink the rectangle, and the size is floored at 0 so the repaint area never
    // goes negative.
    const auto grown = [overlayMargin](juce::Rectangle<int> r) {
        r = r.expanded(overlayMargin);
        return r.withSize(juce::jmax(0, r.getWidth()), juce::jmax(0, r.getHeight()));
    };
    editor.repaint(grown(named.clipDrive->getBounds()));
    if (controls.ceilingOverlay.isVisible())
        editor.repaint(grown(controls.ceilingOverlay.getBounds()));
}

void EditorTicks::Overlays::feedClipCharacter(EditorControls& controls)
{
    if (!controls.clipCharOverlay.isVisible())
        return;
    // Uses the reduction showClipReduction last stored; the overlay is fed only while it is
    // visible.
    const float grDb = editortimer::clipReductionDb(clipGainReduction);
    const auto& named = controls.named;
    const auto a = static_cast<float>(named.clipCharacter->getValue());
    const auto b = static_cast<float>(named.clipDrive->getValue());
    const auto c = static_cast<float>(named.clipCeiling->getValue());
    const auto d = static_cast<float>(named.clipSymmetry->getValue());
    // The overlay applies the change thresholds, recomputes its harmonics on
    // every knob change and repaints what it stored.
    controls.clipCharOverlay.setValues(a, b, c, d, grDb);
}

void EditorTicks::Overlays::feedEqResponse(QuillmereProcessor& processor, EditorControls& controls,
                                           const RawValues& raw)
{
    if (!controls.eqResponseOverlay.isVisible())
        return;
    const double oversampledRate = processor.getOversampledRate();
    const bool tight = processor.lastHpfTight.load();
    // The HPF curve takes the tube or transformer frequency and Q by the processor's last tight
    // flag; a filter counts as on when its bypass reads below 0.5.
    const float lpfCutoff = static_cast<float>(ResonantFilters::effectiveLpfCutoff(
        oversampledRate, raw(ParamIds::lpfScale), processor.getMaxLpfScaleIndex()));
    const auto& named = controls.named;
    controls.eqResponseOverlay.setFilterState(
        static_cast<float>(named.lowShelf->getValue()), static_cast<float>(named.highShelf->getValue()),
        controls.lowShelfBypassButton.getToggleState(), controls.highShelfBypassButton.getToggleState(),
        raw(ParamIds::lpfBypass) < 0.5f, lpfCutoff, processor.tubeLpfQ.load(), raw(ParamIds::hpfBypass) < 0.5f,
        tight ? processor.tubeHpfFreq : processor.xfmrHpfFreq,
        tight ? processor.tubeHpfQ.load() : processor.xfmrHpfQ.load(),
        static_cast<float>(named.lpf->getValue()), static_cast<float>(named.hpf->getValue()),
        static_cast<float>(oversampledRate), static_cast<float>(processor.getSampleRate()));
}

void EditorTicks::Overlays::reveal(QuillmereEditor& editor, EditorControls& controls, const juce::Slider* activeKnob)
{
    // True when the active knob is one of the listed knobs.
    const auto hovered = [activeKnob](std::initializer_list<juce::Slider*> knobs) {
        for (auto* knob : knobs)
            if (activeKnob == knob)
                return true;
        return false;
    };
    const auto& named = controls.named;
    // Each reveal overlay ticks from its own hover and from its knobs being active, and fades
    // afterwards.
    clip.tick(controls.ceilingOverlay.isHovered(), hovered({ named.clipDrive, named.clipCeiling }));
    output.tick(controls.dryWetOverlay.isHovered(), hovered({ named.outputTrim, named.dryWet }));

    const bool anyOverlay = clip.shown || output.shown || clip.alpha > 0.001f || output.alpha > 0.001f;
    const bool popupWanted = activeKnob != nullptr || anyOverlay;
    // The value popup stays wanted while a knob is active or either overlay is shown or still
    // fading, and fades by 0.1 per tick, ten ticks for a full fade.
    popupAlpha = editortimer::moveTowards(popupAlpha, popupWanted ? 1.0f : 0.0f, 0.1f);
    clip.fade();
    output.fade();
    for (auto [component, alpha] : { std::pair<juce::Component*, float> { &controls.ceilingOverlay, clip.alpha },
                                     std::pair<juce::Component*, float> { &controls.dryWetOverlay, output.alpha },
                                     std::pair<juce::Component*, float> { &controls.valuePopup, popupAlpha } })
    {
        // At 0.001 or below a component is hidden rather than drawn transparent.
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
    // The popup's text and place are refreshed only while it shows.
    if (controls.valuePopup.isVisible())
        editor.updateValuePopup();
}

void EditorTicks::Overlays::revealOnClick(const QuillmereEditor& editor, EditorControls& controls, juce::Point<int> p)
{
    // A click on the knob shows its overlay at once and restarts its hover count; a click outside
    // both the knob and its panel hides a shown overlay, and a click on the panel leaves it as it
    // is.
    const auto reveal = [&](editortimer::RevealOverlay& overlay, juce::Slider& knob, juce::Component& panel) {
        if (editor.boundsInEditor(knob).contains(p))
        {
            overlay.showNow();
            overlay.hoverTicks = 0;
        }
        else if (overlay.shown && !editor.boundsInEditor(panel).contains(p))
        {
            overlay.shown = false;
        }
    };
    reveal(clip, *controls.named.clipDrive, controls.ceilingOverlay);
    reveal(output, *controls.named.outputTrim, controls.dryWetOverlay);
}

//==============================================================================
void EditorTicks::ArcRepaints::tick(juce::Component& editor, const EditorControls& controls)
{
    // The arcs are drawn by the editor: a knob switched on or off repaints it.
    int mask = 0;
    // One bit per knob in deque order; any knob changing its enablement changes the mask and
    // repaints the whole editor once.
    int bit = 0;
    for (const auto& knob : controls.knobs)
        mask |= (knob.slider.isEnabled() ? 1 : 0) << bit++;
    if (mask != enabledMask)
    {
        enabledMask = mask;
        editor.repaint();
    }
}

