#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The smoothers of the base-rate part of the chain, each with a 5 ms ramp: the
// input trim and the output gain of a sub-block that runs no oversampled
// stage. The oversampled stages and the mix keep their own.
struct ChainSmoothers
{
    static constexpr double rampSeconds = 0.005;

    juce::SmoothedValue<double, juce::ValueSmoothingTypes::Multiplicative> inputGainSmoothed;
    juce::SmoothedValue<float> outputGainSmoothed;

    // Ramp lengths for the base rate and starting values, no ramp pending.
    void prepareBaseRate(double sampleRate) noexcept
    {
        start(inputGainSmoothed, sampleRate, 1.0);
        start(outputGainSmoothed, sampleRate, 1.0f);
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
