#pragma once

// The hysteresis with its bloom all-pass, after the transformer. It colours
// the wet signal only: with any dry share or the delta monitor its amount
// fades out and the bloom stops at once. The step works in single precision;
// the sample is converted at the stage's edges.

#include "chain/StageBlock.h"
#include "dsp/Hysteresis.h"
#include "processor/ChainParameters.h"

#include <juce_audio_basics/juce_audio_basics.h>

class HysteresisBloomStage
{
public:
    static constexpr float lowPassHz = 63.2f;

    // Preparation: the stage at the oversampled rate, the amount at 0 with the
    // rate's ramp length.
    void prepare(double oversampledRate, int inputChannels) noexcept;
    // A change of factor: the stage prepared at the new rate, the amount kept
    // where it is with the new ramp length.
    void changeRate(double oversampledRate, int inputChannels) noexcept;
    // While no oversampled stage runs the amount waits at 0.
    void rest() noexcept { amount.setCurrentAndTargetValue(0.0f); }

    // The bloom decision (the all-pass starts again when it is off), the
    // amount's target and the low-pass cutoff. `transformerActive` is taken
    // before any sample of the block moved the transformer's mix.
    void setUpBlock(const ChainParameters& params, bool transformerActive) noexcept;

    // The amount steps once per sample whether or not the stage runs.
    void process(const StageBlock<double>& block) noexcept;

    bool runs = false; // hysteresisBypass off and the transformer active
    float target = 0.0f;
    float bloomAmount = 0.0f; // 0 bypasses the all-pass
    int subLpfOrder = 0;

    HysteresisStage hysteresis;

private:
    juce::SmoothedValue<float> amount;
};
