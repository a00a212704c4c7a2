#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <memory>

// The state that each sample precision keeps for itself: its oversamplers, the
// delay lines that hold every path at the reported latency, and the dry copy.
// Everything else in the chain is shared by the float and double paths.
template <typename Sample>
struct PrecisionPath
{
    using Oversampler = juce::dsp::Oversampling<Sample>;
    using LatencyLine = juce::dsp::DelayLine<Sample, juce::dsp::DelayLineInterpolationTypes::Linear>;

    static constexpr int latencyLineCapacity = 8192;
    static constexpr int padLineCapacity = 64;

    // One oversampler per power (1x, 2x, 4x), all built by the preparation so
    // that a change of factor on the audio thread only switches between them.
    std::array<std::unique_ptr<Oversampler>, 3> oversamplers;
    // The one of the current factor; null before a preparation and after a release.
    Oversampler* oversampler = nullptr;

    LatencyLine bypassDelayLine { latencyLineCapacity }; // the bypassed signal
    LatencyLine outputDelayLine { latencyLineCapacity }; // a sub-block that runs no oversampled stage
    LatencyLine dryDelayLine { latencyLineCapacity };    // the dry copy
    LatencyLine padDelayLine { padLineCapacity };        // lifts the current factor's latency to the common one

    // Dry copy of the current sub-block: 2 channels x the prepared block size.
    juce::AudioBuffer<Sample> dryBuffer;
    // The input of the current active sub-block through the bypass line, which
    // the main bypass's edges cross over to and from; sized like the dry copy.
    juce::AudioBuffer<Sample> bypassBuffer;
};
