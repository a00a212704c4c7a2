#pragma once

#include "chain/ModelModes.h"
#include "editor/QuillmereEditor.h"

#include <array>
#include <atomic>
#include <vector>

// The timer's duties that keep "last seen" values of their own, each with the
// values it compares against (EditorTicks.cpp). The editor's tick calls them
// in a fixed order; see QuillmereEditor::timerCallback.
struct QuillmereEditor::Ticks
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
        void tick(QuillmereEditor& e, const RawValues& raw);
    };

    // The sections' bypass buttons: red while their section or the whole
    // chain is off, the filters' buttons showing whether the filter runs,
    // and the LPF scale box faded while the LPF is bypassed.
    struct BypassColours
    {
        std::vector<bool> filtersActive, stagesBypassed;
        float lpfScaleAlpha = -1.0f;
        void tick(QuillmereEditor& e, const RawValues& raw);
    };

    // Toggles the editor flips itself follow their parameters (a host
    // automation, an undo, a preset).
    struct FollowingToggles
    {
        std::vector<bool> shown;
        void seed(QuillmereEditor& e, const RawValues& raw);
        void tick(QuillmereEditor& e, const RawValues& raw);
    };

    // The cycled choices: Sub LPF and oversampling buttons, and the
    // oversampling and LPF scale choices clamped to what the rate allows.
    struct Choices
    {
        int subLpfState = -1;
        int oversample = 0, lpfScale = 0, maxOversample = -1, maxLpfScale = -1;
        void seed(const RawValues& raw);
        void showSubLpf(QuillmereEditor& e, const RawValues& raw);
        void showOversample(QuillmereEditor& e, const RawValues& raw);
        void clamp(QuillmereEditor& e, const RawValues& raw);
    };

    // The copy, undo and redo flashes, and the A/B controls they colour.
    struct Flashes
    {
        int copyTicks = 0, undoTicks = 0, redoTicks = 0;
        bool abSlotBShown = false;
        int copyTicksShown = -1;
        void tick(QuillmereEditor& e);
        void showCompare(QuillmereEditor& e);
    };

    // The CPU readout, level figures, peak holds and the trim knobs' rings.
    struct Meters
    {
        std::array<float, 4> peakHold {};
        std::array<float, 4> paintedPeakHold { -999.0f, -999.0f, -999.0f, -999.0f };
        juce::uint32 tickCount = 0;
        float inputRmsDb = -999.0f, outputRmsDb = -999.0f;
        float cpuShown = -1.0f;
        void showCpu(QuillmereEditor& e);
        void showLevels(QuillmereEditor& e);
        void showTrimRings(QuillmereEditor& e);
        void showPeakHolds(QuillmereEditor& e);
    };

    // The model selector's three positions from the mode table: the selected
    // mode's position, and the variant each family position shows.
    struct ModelView
    {
        int lastHybrid = static_cast<int>(ModelMode::hybridMinus);
        int lastProfessional = static_cast<int>(ModelMode::professional);
        void show(QuillmereEditor& e);
    };

    // The clipper's reduction on its knobs, the values the clip character
    // and EQ response overlays draw, and the reveal overlays with the value
    // popup fading in and out.
    struct Overlays
    {
        float clipGainReduction = 0.0f;
        editortimer::RevealOverlay clip, output;
        float popupAlpha = 0.0f;
        void showClipReduction(QuillmereEditor& e);
        void feedClipCharacter(QuillmereEditor& e);
        void feedEqResponse(QuillmereEditor& e, const RawValues& raw);
        void reveal(QuillmereEditor& e);
        // A click on a revealing knob shows its overlay at once; a click
        // outside a shown overlay hides it.
        void revealOnClick(QuillmereEditor& e, juce::Point<int> pointInEditor);
    };

    // The knobs' arcs are drawn by the editor: one switched on or off
    // repaints it.
    struct ArcRepaints
    {
        int enabledMask = -1;
        void tick(QuillmereEditor& e);
    };

    explicit Ticks(juce::AudioProcessorValueTreeState& tree) : raw(tree) {}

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
