#pragma once

#include "dsp/Declick.h"

class QuillmereProcessor;

// The parameters of one sub-block, read once at its start, with the values
// derived from them. A switch is on above 0.5.
struct ChainParameters
{
    float inputTrim = 0.0f;  // dB
    float outputTrim = 0.0f; // dB
    float invertPolarity = 0.0f;
    float tubeDrive = 0.0f;      // %
    float transTolerance = 0.0f; // %
    float dryWet = 1.0f;         // fraction 0 .. 1
    float deltaMonitor = 0.0f;
    float unityMode = 0.0f;
    float lpfBypass = 0.0f;
    float hpfBypass = 0.0f;
    float hpfTight = 0.0f;
    float clipperPos = 0.0f;
    float transPattern = 0.0f;
    float loudnessMatch = 0.0f;
    float compensateGain = 0.0f;
    float clipPostOutput = 0.0f;
    float tubeBypass = 0.0f;
    float transBypass = 0.0f;
    float clipBypass = 0.0f;
    float hysteresisBypass = 0.0f;
    float lowShelfBypass = 0.0f;
    float highShelfBypass = 0.0f;
    float lowShelfPreTrans = 0.0f;
    float highShelfPreTrans = 0.0f;
    float analogExpansionMS = 0.0f;
    float analogExpansion = 0.0f; // %
    float modelMode = 0.0f;
    float lpfResonance = 0.0f;
    float hpfResonance = 0.0f;
    float lpfScale = 0.0f;
    float amplitudeLfo = 0.0f;
    float analogClipTone = 0.0f;
    float analogClipCeil = 100.0f; // 0 .. 100, onto -12 .. 0 dB
    float analogClipChar = 0.0f;
    float clipSymmetry = 0.0f;  // %
    float hysteresis = 0.0f;    // 0 .. 10
    float hysteresisBloom = 0.0f; // 0 .. 10
    float hystSubLPF = 0.0f;    // choice index
    float lowShelfGain = 0.0f;  // dB
    float highShelfGain = 0.0f; // dB

    bool tubeActive = false;  // its model loaded and not bypassed
    bool transActive = false; // likewise
    bool clipperOn = false;
    bool lpfOn = false;
    bool hpfOn = false;
    bool lowShelfOn = false;
    bool highShelfOn = false;
    bool anyStage = false; // some stage of the oversampled chain runs
    // Mid/side is switched on and the expansion term is wanted (amount above
    // 0.001, not muted). Decided per block from the parameters, never per
    // sample: the tube's states hold samples of one domain.
    bool midSideEngaged = false;

    float effectiveOutputTrim = 0.0f; // dB, less the input trim in unity mode
    float tubeMix = 0.0f;             // g: 0 while the tube cannot run
    float transMix = 0.0f;            // f: likewise for the transformer
    float outGain = 1.0f;             // linear, -100 dB floor

    StructureSwitches structureSwitches() const noexcept;
};

// Reads the snapshot through the processor's cached parameter values and
// derives the rest; the loaded flags say which neural stages can run at all.
ChainParameters readChainParameters(const QuillmereProcessor& processor, bool tubeModelLoaded,
                                    bool transModelLoaded) noexcept;
