#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The smoothers the processor still holds for its stages, each with a 5 ms
// ramp. The first three run at the base rate; the tube's advance once per
// oversampled sample, so a change of factor gives them a new ramp length. The
// other stages keep their own.
struct ChainSmoothers
{
    static constexpr double rampSeconds = 0.005;

    juce::SmoothedValue<double, juce::ValueSmoothingTypes::Multiplicative> inputGainSmoothed;
    juce::SmoothedValue<float> dryWetSmoothed;
    juce::SmoothedValue<float> outputGainSmoothed;

    juce::SmoothedValue<float> tubeMixSmoothed;
    juce::SmoothedValue<float> expansionSmoothed;

    // Ramp lengths for the base rate and starting values, no ramp pending.
    void prepareBaseRate(double sampleRate) noexcept
    {
        start(inputGainSmoothed, sampleRate, 1.0);
        start(dryWetSmoothed, sampleRate, 1.0f);
        start(outputGainSmoothed, sampleRate, 1.0f);
    }

    // Ramp lengths for the oversampled rate; every value at its starting point.
    void prepareOversampledRate(double oversampledRate) noexcept
    {
        start(tubeMixSmoothed, oversampledRate, 0.0f);
        start(expansionSmoothed, oversampledRate, 0.0f);
    }

    // A new ramp length at the oversampled rate, each value kept where it is.
    void rerampOversampled(double oversampledRate) noexcept
    {
        const int steps = rampSteps(oversampledRate);
        for (auto* s : { &tubeMixSmoothed, &expansionSmoothed })
            s->reset(steps);
    }

    // While no oversampled stage runs, its smoothers wait at their resting
    // values, so that the oversampled path starts without a ramp from stale ones.
    void restOversampled(float tubeMix) noexcept
    {
        tubeMixSmoothed.setCurrentAndTargetValue(tubeMix);
        expansionSmoothed.setCurrentAndTargetValue(0.0f);
    }

private:
    static int rampSteps(double rate) noexcept { return static_cast<int>(std::floor(rate * rampSeconds)); }

    template <typename Smoother, typename Value>
    static void start(Smoother& smoother, double rate, Value value) noexcept
    {
        smoother.reset(rampSteps(rate));
        smoother.setCurrentAndTargetValue(value);
    }
};
