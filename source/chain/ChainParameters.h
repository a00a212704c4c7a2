#pragma once

#include "dsp/Declick.h"
#include "params/ParameterIds.h"

// Everything the audio thread reads for one sub-block, read once at its start:
// every cached parameter (a field per row of the parameter table), the
// instance settings outside the tree, and the values derived from them.
struct ChainParameters
{
#define QUILLMERE_VALUE_FIELD(id, defaultValue) float id = defaultValue;
#define QUILLMERE_SWITCH_FIELD(id) bool id = false;
    QUILLMERE_CHAIN_VALUES(QUILLMERE_VALUE_FIELD)
    QUILLMERE_CHAIN_SWITCHES(QUILLMERE_SWITCH_FIELD)
#undef QUILLMERE_SWITCH_FIELD
#undef QUILLMERE_VALUE_FIELD

    // Instance settings (the editor's mute buttons, the reference level and
    // the clipper's bias mode).
#define QUILLMERE_MUTE_FIELD(id) bool id = false;
    QUILLMERE_MUTE_FLAGS(QUILLMERE_MUTE_FIELD)
#undef QUILLMERE_MUTE_FIELD
    bool clipBiasMode = false;
    int refLevel = 1; // 0: -20 dBFS, 1: -18 dBFS = +4 dBu
    bool bounceAutoOS = false; // offline renders at the highest factor
    int bounceModel = 0;       // offline model choice, 0 "Match Realtime"

    // The host's and the instance's state: an offline render, the model
    // engine in use (not the compatible mode), the input bus's channels.
    bool offline = false;
    bool modelEngineInUse = false;
    int inputChannels = 2;

    bool tubeActive = false;  // its model loaded and not bypassed
    bool transActive = false; // likewise
    bool clipperOn = false;
    bool lpfOn = false;
    bool hpfOn = false;
    bool lowShelfOn = false;
    bool highShelfOn = false;
    bool anyStage = false; // some stage of the oversampled chain runs

    float effectiveOutputTrim = 0.0f; // dB, less the input trim in unity mode
    float tubeMix = 0.0f;             // the tube's wet share: 0 while it cannot run
    float transMix = 0.0f;            // likewise for the transformer
    float outGain = 1.0f;             // linear, -100 dB floor
    float expansionAmount = 0.0f;     // fraction 0 .. 1, 0 while muted

    // The derived values above, from the controls and settings; the loaded
    // flags say which neural stages can run at all.
    void deriveSettings(bool tubeModelLoaded, bool transModelLoaded) noexcept;

    StructureSwitches structureSwitches() const noexcept;
};
