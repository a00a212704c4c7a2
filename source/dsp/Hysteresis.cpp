/*
 * Runs the bloom all-pass and the hysteresis stage one sample at a time. HysteresisStage::prepare
 * derives the envelope and polarity one-pole coefficients from the rate, designs the shared band
 * filters, prepares each channel's all-pass and then resets. setLowPassCutoff redesigns the
 * low-pass pair when asked. process takes a sample through the high-pass pair, the low-pass pair,
 * polarity tracking, the optional sub low-pass, the gated injection and the bloom. In stereo,
 * channel 1 copies whatever target sign channel 0 last set, so channel 0 should be processed first
 * within each sample.
 */
#include "dsp/Hysteresis.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr float twoPiSingle = 6.2831855f;
// Envelope time constants and the polarity smoother's, in seconds.
constexpr float attackSeconds = 0.0002f;
constexpr float releaseSeconds = 0.002f;
constexpr float signSmoothingSeconds = 0.0005f;
} // namespace

void BloomAllpass::prepare(double sampleRate) noexcept
{
    rate = sampleRate;
    invRate = 1.0 / sampleRate;
    // The ramp length in samples, floored: at 44.1 kHz, 44100 x 0.02 gives 882 samples.
    bloomHz.reset(static_cast<int>(std::floor(sampleRate * rampSeconds)));
    bloomHz.setCurrentAndTarget(restHz);
    // -1 is never within the threshold of a smoothed corner, so the first process call always
    // computes a coefficient.
    lastBloomHz = -1.0;
}

void BloomAllpass::reset() noexcept
{
    allpassX1 = 0.0;
    allpassY1 = 0.0;
    lastBloomHz = -1.0;
}

float BloomAllpass::process(float x, double targetHz) noexcept
{
    bloomHz.setTarget(targetHz);
    const double f = bloomHz.next();
    // tan() runs only after the smoothed corner has moved more than 0.01 Hz since the last design.
    if (std::abs(f - lastBloomHz) > redesignThresholdHz)
    {
        lastBloomHz = f;
        // Past Nyquist tan() changes sign and |a| exceeds 1: keep the corner below.
        const double corner = std::min(f, biquadMaxCornerFraction * rate);
        const double t = std::tan(corner * pi * invRate);
        // For t = 1 (a corner at a quarter of the rate) a is 0; as the corner falls towards 0 Hz,
        // a approaches -1.
        allpassCoeff = (t - 1.0) / (t + 1.0);
    }

    const double a = allpassCoeff;
    const double y = static_cast<double>(x) * a + allpassX1 - a * allpassY1;
    allpassY1 = y;
    allpassX1 = x;
    return static_cast<float>(y);
}

void HysteresisStage::prepare(double sampleRate, int) noexcept
{
    // An unusable rate leaves every earlier coefficient in place.
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate))
        return;
    rate = sampleRate;

    const auto r = static_cast<float>(sampleRate);
    // At 44.1 kHz the attack time constant is 8.82 samples, which gives about 0.107; the release
    // gives about 0.0113. The sign coefficient is the retained share, so process uses one minus
    // it.
    attackCoeff = 1.0f - std::exp(-1.0f / (r * attackSeconds));
    releaseCoeff = 1.0f - std::exp(-1.0f / (r * releaseSeconds));
    signSmoothingCoeff = std::exp(-1.0f / (r * signSmoothingSeconds));

    designHighPass(highPassCoefficients, sampleRate, double { highPassHz }, double { butterworthQ });
    designLowPass(lowPassCoefficients, sampleRate, double { lowPassRestHz }, double { butterworthQ });
    // Forces the next setLowPassCutoff call to redesign and to set the sub low-pass coefficient.
    lastLowPassHz = -1.0f;

    for (auto& allpass : bloom)
        allpass.prepare(sampleRate);

    reset();
}

void HysteresisStage::reset() noexcept
{
    smoothedSigns.fill(1.0f);
    targetSigns.fill(1.0f);
    prevBand.fill(0.0f);
    envelopes.fill(0.0f);
    gates.fill(false);
    for (auto& state : subLpfState)
        state.fill(0.0f);
    for (auto* filters : { &highPass1, &highPass2, &lowPass1, &lowPass2 })
        for (auto& filter : *filters)
            filter.reset();
    resetBloom();
}

void HysteresisStage::resetBloom() noexcept
{
    for (auto& allpass : bloom)
        allpass.reset();
}

void HysteresisStage::setLowPassCutoff(float hz) noexcept
{
    // A non-finite cutoff, or a move under 0.1 Hz, keeps both the biquad design and the sub
    // low-pass coefficient.
    if (!std::isfinite(hz) || std::abs(hz - lastLowPassHz) < lowPassThresholdHz)
        return;
    lastLowPassHz = hz;
    designLowPass(lowPassCoefficients, rate, static_cast<double>(hz), double { butterworthQ });
    const auto corner = static_cast<float>(limitBiquadCorner(rate, hz));
    // One-pole coefficient 1 - exp(-2 pi fc / rate) at the same limited corner that the biquad
    // uses.
    subLpfCoeff = 1.0f - std::exp(-twoPiSingle * corner / static_cast<float>(rate));
}

float HysteresisStage::process(int channel, float x, float amount, float bloomAmount, int subLpfOrder,
                               bool multiChannel, float bloomMix) noexcept
{
    const std::size_t c = index(channel);
    // A non-finite sample is zeroed before it reaches the biquad states.
    if (!std::isfinite(x))
        x = 0.0f;

    const double highPassed =
        highPass2[c].process(highPassCoefficients, highPass1[c].process(highPassCoefficients, static_cast<double>(x)));
    const auto band = static_cast<float>(
        lowPass2[c].process(lowPassCoefficients, lowPass1[c].process(lowPassCoefficients, highPassed)));

    // Stereo takes channel 0's polarity so that both sides flip together.
    if (c != 0 && multiChannel)
        targetSigns[1] = targetSigns[0];
    else if (band < 0.0f && prevBand[c] >= 0.0f)
        targetSigns[c] = -targetSigns[c];
    // Kept so that the next sample can detect a negative-going zero crossing.
    prevBand[c] = band;

    // The sign glides towards its target, with a time constant of about 0.5 ms.
    smoothedSigns[c] += (1.0f - signSmoothingCoeff) * (targetSigns[c] - smoothedSigns[c]);

    const float magnitude = std::abs(band);
    // Within a cycle v equals the band times the held sign, and the sign reverses once per cycle,
    // so v follows the band with alternate cycles inverted.
    float v = smoothedSigns[c] * magnitude;

    // Order 1 runs two cascaded one-poles and order 2 runs four, all with the same coefficient.
    if (subLpfOrder >= 1)
    {
        auto& s = subLpfState[c];
        s[0] += (v - s[0]) * subLpfCoeff;
        s[1] += (s[0] - s[1]) * subLpfCoeff;
        v = s[1];
        if (subLpfOrder >= 2)
        {
            s[2] += (v - s[2]) * subLpfCoeff;
            s[3] += (s[2] - s[3]) * subLpfCoeff;
            v = s[3];
        }
    }

    // The envelope uses the fast attack while the magnitude rises and the slower release while it
    // falls.
    const float k = magnitude > envelopes[c] ? attackCoeff : releaseCoeff;
    envelopes[c] += (magnitude - envelopes[c]) * k;

    // Between 0.0005 and 0.001 the gate keeps its previous state.
    if (envelopes[c] > gateOpenLevel)
        gates[c] = true;
    else if (envelopes[c] < gateCloseLevel)
        gates[c] = false;

    x = x + amount * (v * (gates[c] ? 1.0f : 0.0f)) * 0.5f;

    // The all-pass is skipped, and its state is not advanced, when the mix is 0, or when the mix
    // is 1 and the bloom amount is 0.
    if (bloomMix > 0.0f && (bloomAmount > 0.0f || bloomMix < 1.0f))
    {
        // For example, a bloom amount of 1 with an envelope of 0.1 targets 0.1 x 115 + 5 = 16.5
        // Hz.
        const double targetHz = static_cast<double>(bloomAmount * envelopes[c] * bloomSpanHz) + BloomAllpass::restHz;
        const float shifted = bloom[c].process(x, targetHz);
        x = bloomMix < 1.0f ? x + bloomMix * (shifted - x) : shifted;
    }
    return x;
}
