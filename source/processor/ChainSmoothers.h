#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Every smoother of the chain, each with a 5 ms ramp. The first three run at the
// base rate; the rest advance once per oversampled sample, so a change of factor
// gives them a new ramp length.
struct ChainSmoothers
{
    static constexpr double rampSeconds = 0.005;

    juce::SmoothedValue<double, juce::ValueSmoothingTypes::Multiplicative> inputGainSmoothed;
    juce::SmoothedValue<float> dryWetSmoothed;
    juce::SmoothedValue<float> outputGainSmoothed;

    juce::SmoothedValue<float> tubeMixSmoothed;
    juce::SmoothedValue<float> transMixSmoothed;
    juce::SmoothedValue<float> expansionSmoothed;
    juce::SmoothedValue<float> hysteresisSmoothed;
    // The bloom amount, and the all-pass's share of the output: 1 while the
    // bloom is on, ramping to and from 0 as it starts and stops, so that the
    // all-pass (near -180 degrees at its resting corner) fades in rather than
    // turning the signal over between two samples.
    juce::SmoothedValue<float> bloomSmoothed;
    juce::SmoothedValue<float> bloomMixSmoothed;
    juce::SmoothedValue<float> oversampledOutputGain;

    juce::SmoothedValue<double> clipDrive;
    juce::SmoothedValue<double> clipCeiling;
    juce::SmoothedValue<double> clipNegScale;
    juce::SmoothedValue<double> clipNegCeiling;
    juce::SmoothedValue<double> clipKnee;
    juce::SmoothedValue<double> clipNegKnee;

    static constexpr double clipKneeAtRest = 0.501;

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
        start(transMixSmoothed, oversampledRate, 0.0f);
        start(expansionSmoothed, oversampledRate, 0.0f);
        start(hysteresisSmoothed, oversampledRate, 0.0f);
        start(bloomSmoothed, oversampledRate, 0.0f);
        start(bloomMixSmoothed, oversampledRate, 0.0f);
        start(oversampledOutputGain, oversampledRate, 1.0f);
        for (auto* unity : { &clipDrive, &clipCeiling, &clipNegScale, &clipNegCeiling })
            start(*unity, oversampledRate, 1.0);
        start(clipKnee, oversampledRate, clipKneeAtRest);
        start(clipNegKnee, oversampledRate, clipKneeAtRest);
    }

    // A new ramp length at the oversampled rate, each value kept where it is.
    void rerampOversampled(double oversampledRate) noexcept
    {
        const int steps = rampSteps(oversampledRate);
        for (auto* s : { &tubeMixSmoothed, &transMixSmoothed, &expansionSmoothed, &hysteresisSmoothed,
                         &bloomSmoothed, &bloomMixSmoothed, &oversampledOutputGain })
            s->reset(steps);
        for (auto* s : { &clipDrive, &clipCeiling, &clipNegScale, &clipNegCeiling, &clipKnee, &clipNegKnee })
            s->reset(steps);
    }

    // While no oversampled stage runs, its smoothers wait at their resting
    // values, so that the oversampled path starts without a ramp from stale ones.
    void restOversampled(float tubeMix, float transMix, float outputGain) noexcept
    {
        tubeMixSmoothed.setCurrentAndTargetValue(tubeMix);
        transMixSmoothed.setCurrentAndTargetValue(transMix);
        expansionSmoothed.setCurrentAndTargetValue(0.0f);
        hysteresisSmoothed.setCurrentAndTargetValue(0.0f);
        bloomSmoothed.setCurrentAndTargetValue(0.0f);
        bloomMixSmoothed.setCurrentAndTargetValue(0.0f);
        oversampledOutputGain.setCurrentAndTargetValue(outputGain);
        for (auto* unity : { &clipDrive, &clipCeiling, &clipNegScale, &clipNegCeiling })
            unity->setCurrentAndTargetValue(1.0);
        clipKnee.setCurrentAndTargetValue(clipKneeAtRest);
        clipNegKnee.setCurrentAndTargetValue(clipKneeAtRest);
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
