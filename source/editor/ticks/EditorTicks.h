#pragma once

#include "chain/ModelModes.h"
#include "editor/EditorTimerMath.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <vector>

class QuillmereEditor;
class QuillmereProcessor;
class SlideToggle;
struct EditorControls;

// The timer's duties that keep "last seen" values of their own, each with the
// values it compares against (EditorTicks.cpp). Each takes the controls, the
// processor and the editor (as the component it repaints, or for its public
// operations) that it works on. The editor's timer callback calls them in a
// fixed order.
struct EditorTicks
{
    // The raw parameter values the parts read, looked up once.
    struct RawValues
    {
        explicit RawValues(juce::AudioProcessorValueTreeState& tree);
        float operator()(const char* parameterId) const;
        std::atomic<float>* find(const char* parameterId) const;

    private:
        std::vector<std::pair<const char*, std::atomic<float>*>> values;
    };

    // Greys the knobs and controls of inactive sections from the sections'
    // named bits. The mask is -1 until the first tick, and after anything
    // that changes the greying's other inputs (a mute, a refreshed state).
    struct SectionGreying
    {
        int mask = -1;
        void tick(juce::Component& editor, QuillmereProcessor& processor, EditorControls& controls,
                  const RawValues& raw);
    };

    // The sections' bypass buttons: red while their section or the whole
    // chain is off, the filters' buttons showing whether the filter runs,
    // and the LPF scale box faded while the LPF is bypassed.
    struct BypassColours
    {
        std::vector<bool> filtersActive, stagesBypassed;
        float lpfScaleAlpha = -1.0f;
        void tick(EditorControls& controls, const RawValues& raw);
    };

    // Toggles the editor flips itself follow their parameters (a host
    // automation, an undo, a preset).
    struct FollowingToggles
    {
        std::vector<bool> shown;
        void seed(EditorControls& controls, const RawValues& raw);
        void tick(EditorControls& controls, const RawValues& raw);
        // Moves a toggle to the position its parameter's value selects.
        static void move(SlideToggle& toggle, float value);
    };

    // The cycled choices: Sub LPF and oversampling buttons, and the
    // oversampling and LPF scale choices clamped to what the rate allows.
    struct Choices
    {
        int subLpfState = -1;
        int oversample = 0, lpfScale = 0, maxOversample = -1, maxLpfScale = -1;
        void seed(const RawValues& raw);
        void showSubLpf(EditorControls& controls, const RawValues& raw);
        void showOversample(EditorControls& controls, const RawValues& raw);
        void clamp(QuillmereProcessor& processor, EditorControls& controls, const RawValues& raw);
        // The LPF scale choices the sample rate allows, and the oversampling
        // choice brought down to the highest one it allows.
        static void showLpfScaleChoices(QuillmereProcessor& processor, EditorControls& controls);
        static void clampOversampling(QuillmereProcessor& processor, const RawValues& raw);
    };

    // The copy, undo and redo flashes, and the A/B controls they colour.
    struct Flashes
    {
        int copyTicks = 0, undoTicks = 0, redoTicks = 0;
        bool abSlotBShown = false;
        int copyTicksShown = -1;
        void tick(EditorControls& controls);
        void showCompare(QuillmereProcessor& processor, EditorControls& controls);
        // The A/B switch at the active slot, and the copy button's direction
        // and flash.
        void showAbControls(QuillmereProcessor& processor, EditorControls& controls) const;
    };

    // The CPU readout, level figures, peak holds and the trim knobs' rings.
    struct Meters
    {
        std::array<float, 4> peakHold {};
        std::array<float, 4> paintedPeakHold { -999.0f, -999.0f, -999.0f, -999.0f };
        juce::uint32 tickCount = 0;
        float inputRmsDb = -999.0f, outputRmsDb = -999.0f;
        float cpuShown = -1.0f;
        void showCpu(QuillmereProcessor& processor, EditorControls& controls);
        void showLevels(QuillmereProcessor& processor, EditorControls& controls);
        void showTrimRings(juce::Component& editor, QuillmereProcessor& processor, EditorControls& controls);
        void showPeakHolds(juce::Component& editor, EditorControls& controls, juce::Rectangle<int> peakMeterArea);
    };

    // The model selector's three positions from the mode table: the selected
    // mode's position, and the variant each family position shows.
    struct ModelView
    {
        int lastHybrid = static_cast<int>(ModelMode::hybridMinus);
        int lastProfessional = static_cast<int>(ModelMode::professional);
        void show(QuillmereProcessor& processor, EditorControls& controls, const RawValues& raw);
    };

    // The clipper's reduction on its knobs, the values the clip character
    // and EQ response overlays draw, and the reveal overlays with the value
    // popup fading in and out.
    struct Overlays
    {
        float clipGainReduction = 0.0f;
        editortimer::RevealOverlay clip, output;
        float popupAlpha = 0.0f;
        void showClipReduction(juce::Component& editor, QuillmereProcessor& processor, EditorControls& controls,
                               int overlayMargin);
        void feedClipCharacter(EditorControls& controls);
        void feedEqResponse(QuillmereProcessor& processor, EditorControls& controls, const RawValues& raw);
        // The pointer's active knob keeps its group's overlay shown.
        void reveal(QuillmereEditor& editor, EditorControls& controls, const juce::Slider* activeKnob);
        // A click on a revealing knob shows its overlay at once; a click
        // outside a shown overlay hides it.
        void revealOnClick(const QuillmereEditor& editor, EditorControls& controls, juce::Point<int> pointInEditor);
    };

    // The knobs' arcs are drawn by the editor: one switched on or off
    // repaints it.
    struct ArcRepaints
    {
        int enabledMask = -1;
        void tick(juce::Component& editor, const EditorControls& controls);
    };

    explicit EditorTicks(juce::AudioProcessorValueTreeState& tree) : raw(tree) {}

    RawValues raw;
    SectionGreying greying;
    BypassColours bypassColours;
    FollowingToggles toggles;
    Choices choices;
    Flashes flashes;
    Meters meters;
    ModelView model;
    Overlays overlays;
    ArcRepaints arcs;

    // The second row's state and its opening animation, and the layout's
    // peak meter area and overlay margin the parts read.
    bool row2Expanded = false;
    editortimer::RowAnimation row2;
    juce::Rectangle<int> peakMeterArea;
    int overlayMargin = 12;
};
