#pragma once

// The hysteresis with its bloom all-pass, after the transformer. It colours
// the wet signal only: with any dry share or the delta monitor its amount and
// the bloom fade out. The bloom amount and the all-pass's share of the output
// glide like the other amounts, so that the all-pass (near -180 degrees at its
// resting corner) fades in rather than turning the signal over between two
// samples. The step works in single precision; the sample is converted at the
// stage's edges.

#include "chain/StageBlock.h"
#include "dsp/Hysteresis.h"
#include "chain/ChainParameters.h"

#include <juce_audio_basics/juce_audio_basics.h>

class HysteresisBloomStage
{
public:
    static constexpr float lowPassHz = 63.2f;

    // Preparation: the stage at the oversampled rate, the amounts at 0 with
    // the rate's ramp length.
    void prepare(double oversampledRate, int inputChannels) noexcept;
    // A change of factor: the stage prepared at the new rate, the amounts kept
    // where they are with the new ramp length.
    void changeRate(double oversampledRate, int inputChannels) noexcept;
    // While no oversampled stage runs the amounts wait at 0.
    void rest() noexcept
    {
        amount.setCurrentAndTargetValue(0.0f);
        bloom.setCurrentAndTargetValue(0.0f);
        bloomMix.setCurrentAndTargetValue(0.0f);
    }

    // The bloom's targets (the all-pass starts from rest once it has faded
    // out), the amount's target and the low-pass cutoff. `transformerActive`
    // is taken before any sample of the block moved the transformer's mix.
    void setUpBlock(const ChainParameters& params, bool transformerActive) noexcept;

    // The amounts step once per sample whether or not the stage runs.
    void process(const StageBlock<double>& block) noexcept;

    bool runs = false; // hysteresisBypass off and the transformer active
    float target = 0.0f;
    float bloomTarget = 0.0f; // 0 fades the all-pass out
    int subLpfOrder = 0;

    HysteresisStage hysteresis;

private:
    juce::SmoothedValue<float> amount;
    // The bloom amount, and the all-pass's share of the output: 1 while the
    // bloom is on, ramping to and from 0 as it starts and stops.
    juce::SmoothedValue<float> bloom;
    juce::SmoothedValue<float> bloomMix;
    // The first block after a preparation or a factor change takes the bloom
    // at its value at once: the de-click hides the start, and the render
    // starts as the same settings always did.
    bool bloomStarted = false;
};
