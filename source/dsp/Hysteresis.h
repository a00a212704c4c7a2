#pragma once

#include "dsp/Biquad.h"
#include "dsp/LinearSmoother.h"

#include <array>
#include <cstddef>

// The bloom's first-order all-pass for one channel: y = a x + x1 - a y1 with
// a = (t - 1) / (t + 1), t = tan(pi f / rate). Its gain is 1 at every frequency;
// its phase is -2 atan(tan(w / 2) / t), -90 degrees at the corner f. The corner
// follows a 20 ms linear ramp towards the target it is given every sample.
class BloomAllpass
{
public:
    static constexpr double restHz = 5.0;
    static constexpr double rampSeconds = 0.02;
    // A smaller move of the smoothed corner keeps the coefficient.
    static constexpr double redesignThresholdHz = 0.01;

    // The ramp length for the rate; the corner restarts at rest.
    void prepare(double sampleRate) noexcept;
    // Clears the signal memory and forces a new coefficient on the next sample;
    // the coefficient and the corner's ramp keep their values.
    void reset() noexcept;

    // One sample; works in double precision between the single-precision ends.
    float process(float x, double targetHz) noexcept;

    double coefficient() const noexcept { return allpassCoeff; }
    double cornerHz() const noexcept { return bloomHz.currentValue(); }

private:
    double rate = 44100.0;
    double invRate = 1.0 / 44100.0;
    LinearSmoother<double> bloomHz;
    double lastBloomHz = -1.0;
    double allpassCoeff = 0.0;
    double allpassX1 = 0.0;
    double allpassY1 = 0.0;
};

// The magnetic-core hysteresis: isolates a low band (a 31.5 Hz Butterworth
// high-pass pair and an adjustable low-pass pair), gives it a polarity that
// flips at every negative-going zero crossing of channel 0's band, optionally
// smooths it with one-pole low-passes, and adds it to the signal while the band's
// envelope holds the gate open. The bloom all-pass follows, its corner moving
// from 5 Hz up with the bloom amount times the envelope. Two channels always;
// stereo follows channel 0's polarity. A non-finite sample is taken as silence
// so it cannot stay in the filters.
//
// The step works in single precision except for the four band filters: their
// corners sit at 1e-4 to 1e-3 of the oversampled rate, where coefficients
// rounded to single precision move the poles enough to shift the band's level
// by about 6 % at 176.4 kHz and 14 % at 384 kHz. They run in double precision
// and hand the band back in single precision.
class HysteresisStage
{
public:
    static constexpr int channelCount = 2;
    static constexpr float highPassHz = 31.5f;
    static constexpr float lowPassRestHz = 63.2f;
    // A smaller move of the low-pass cutoff keeps the design.
    static constexpr float lowPassThresholdHz = 0.1f;
    static constexpr float gateOpenLevel = 0.001f;
    static constexpr float gateCloseLevel = 0.0005f;
    static constexpr float bloomSpanHz = 115.0f;

    // Rates and filters for `sampleRate`, then reset(). The stage keeps state
    // for two channels whatever `channels` says.
    void prepare(double sampleRate, int channels) noexcept;
    // Signs to +1 and every signal state to 0, gates closed; the bloom
    // coefficients and their ramps keep their values.
    void reset() noexcept;
    void resetBloom() noexcept;

    // Once per block while the stage runs: redesigns the band low-passes (and the
    // sub low-pass coefficient) in place after a move of 0.1 Hz or more.
    void setLowPassCutoff(float hz) noexcept;

    // One sample of channel 0 or 1 with the smoothed amount (above 0), the bloom
    // amount, the sub low-pass order (0 off, 1 two poles, 2 four poles), whether
    // the block has more than one channel, and the all-pass's share of the
    // output: at 1 the all-pass runs while the bloom amount is above 0; between
    // 0 and 1 (the bloom starting or stopping) it runs and is mixed with its
    // input by that share; at 0 it does not run.
    float process(int channel, float x, float amount, float bloom, int subLpfOrder, bool multiChannel,
                  float bloomMix = 1.0f) noexcept;

    // Observers, for the chain's tests and for the editor.
    float targetSign(int channel) const noexcept { return targetSigns[index(channel)]; }
    float smoothedSign(int channel) const noexcept { return smoothedSigns[index(channel)]; }
    float envelope(int channel) const noexcept { return envelopes[index(channel)]; }
    bool gateOpen(int channel) const noexcept { return gates[index(channel)]; }
    float lowPassCutoff() const noexcept { return lastLowPassHz; }
    float subLowPassCoefficient() const noexcept { return subLpfCoeff; }
    const BiquadCoefficients<double>& lowPassDesign() const noexcept { return lowPassCoefficients; }
    const BiquadCoefficients<double>& highPassDesign() const noexcept { return highPassCoefficients; }
    const BloomAllpass& bloomAllpass(int channel) const noexcept { return bloom[index(channel)]; }

private:
    static std::size_t index(int channel) noexcept { return channel != 0 ? 1 : 0; }

    double rate = 44100.0;
    std::array<float, channelCount> smoothedSigns { 1.0f, 1.0f };
    std::array<float, channelCount> targetSigns { 1.0f, 1.0f };
    std::array<float, channelCount> prevBand {};
    std::array<float, channelCount> envelopes {};
    std::array<bool, channelCount> gates {};
    float attackCoeff = 0.1f;
    float releaseCoeff = 0.01f;
    float signSmoothingCoeff = 0.995f;

    // One design for the four high-passes, one for the four low-passes.
    BiquadCoefficients<double> highPassCoefficients;
    BiquadCoefficients<double> lowPassCoefficients;
    std::array<Biquad<double>, channelCount> highPass1 {}, highPass2 {}, lowPass1 {}, lowPass2 {};
    float lastLowPassHz = -1.0f;

    std::array<std::array<float, 4>, channelCount> subLpfState {};
    float subLpfCoeff = 0.0f;

    std::array<BloomAllpass, channelCount> bloom {};
};
