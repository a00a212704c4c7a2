/*
 * Carries out the two three-second measurements declared in the header on the audio thread.
 * prepare fixes the rate and returns both machines to idle, and startOrStop, driven by the
 * controlling parameter, arms a measurement from idle and releases it from done. While
 * LoudnessMatcher measures, it sums the weighted energy of the untrimmed input (measureInput) and
 * of the final output (measureOutput). Only measureOutput counts down and finishes, and it divides
 * both sums by the sample count that measureInput gathered, so each block's input should be
 * measured before its output. GainCompensation does the same with the unweighted power of the
 * input alone, and both publish their state through relaxed atomic stores.
 */
#include "dsp/LoudnessMatcher.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double shelfFrequency = 1500.0;
constexpr double shelfQ = 0.707107;
const double shelfGain = std::pow(10.0, 0.2); // +4 dB
constexpr double highPassFrequency = 60.0;
constexpr double highPassQ = 0.5;

// Level at which a gain stops being measurable: 20 log10(g) <= -100 dB.
constexpr double floorGain = 1.0e-5;

// Seconds to a sample count, truncated and capped at the int32 maximum so that the cast stays
// defined; 3 s at 48000 Hz gives 144000.
std::int32_t samplesFor(double seconds, double rate) noexcept
{
    return static_cast<std::int32_t>(std::min(seconds * rate, 2147483647.0));
}

// A zero, negative, NaN or infinite rate falls back to 44100 Hz, which keeps the filter designs
// and the countdowns defined.
double saneRate(double rate) noexcept
{
    return rate > 0.0 && std::isfinite(rate) ? rate : 44100.0;
}
} // namespace

template <typename Sample>
double LoudnessMatcher::Weighting::energy(const Sample* const* channels, int numChannels, int numSamples) noexcept
{
    // Squared weighted outputs of all channels go into one total, so the result is an energy, not
    // a mean.
    double sum = 0.0;
    for (int c = 0; c < numChannels; ++c)
    {
        double shelved = 0.0;
        double weighted = 0.0;
        for (int i = 0; i < numSamples; ++i)
        {
            // The shelf output is narrowed to float before the high-pass and the high-pass output
            // before squaring; shelved and weighted keep each channel's last values for the check
            // below.
            shelved = static_cast<float>(shelf.process(c, static_cast<double>(channels[c][i])));
            weighted = static_cast<float>(highPass.process(c, shelved));
            sum += weighted * weighted;
        }
        // Each channel is checked once per block, on its last outputs only.
        shelf.restartIfNonFinite(c, shelved);
        highPass.restartIfNonFinite(c, weighted);
    }
    return sum;
}

void LoudnessMatcher::prepare(double sampleRate) noexcept
{
    rate = saneRate(sampleRate);
    // Input and output weighting get identical designs with a glide length of 0, so they apply at
    // once, and their states are cleared.
    for (auto* w : { &loudnessInputWeighting, &loudnessOutputWeighting })
    {
        BiquadCoefficients<double> design;
        designHighShelf(design, rate, shelfFrequency, shelfQ, shelfGain);
        w->shelf.setDesign(design, 0);
        designHighPass(design, rate, highPassFrequency, highPassQ);
        w->highPass.setDesign(design, 0);
        w->reset();
    }
    // A measurement in progress or finished is dropped, whatever the parameter.
    loudnessMatchState.store(static_cast<std::int32_t>(MeasureState::idle), std::memory_order_relaxed);
    loudnessCountdown = 0;
    loudnessInputEnergy = 0.0;
    loudnessOutputEnergy = 0.0;
    loudnessSampleCount = 0;
    loudnessMatchResultDb.store(0.0f, std::memory_order_relaxed);
}

void LoudnessMatcher::startOrStop(bool loudnessMatchOn) noexcept
{
    // While the parameter stays on, a finished measurement stays done, so holding it on never
    // starts a second one.
    const auto current = state();
    if (loudnessMatchOn && current == MeasureState::idle)
    {
        // Starting clears the sums and both weightings' states, so nothing from an earlier
        // measurement carries over; the state flips to measuring last.
        loudnessCountdown = samplesFor(measureSeconds, rate);
        loudnessInputEnergy = 0.0;
        loudnessOutputEnergy = 0.0;
        loudnessSampleCount = 0;
        loudnessMatchResultDb.store(0.0f, std::memory_order_relaxed);
        loudnessInputWeighting.reset();
        loudnessOutputWeighting.reset();
        loudnessMatchState.store(static_cast<std::int32_t>(MeasureState::measuring), std::memory_order_relaxed);
    }
    else if (!loudnessMatchOn && current == MeasureState::done)
    {
        loudnessMatchState.store(static_cast<std::int32_t>(MeasureState::idle), std::memory_order_relaxed);
    }
}

template <typename Sample>
void LoudnessMatcher::measureInput(const Sample* const* channels, int numChannels, int numSamples) noexcept
{
    if (!isMeasuring() || numSamples <= 0)
        return;
    // Only the first two channels count: a mono block adds numSamples to the divisor, a stereo one
    // 2 x numSamples.
    const int chans = std::min(numChannels, 2);
    loudnessInputEnergy += loudnessInputWeighting.energy(channels, chans, numSamples);
    loudnessSampleCount += static_cast<std::int64_t>(numSamples) * chans;
}

template <typename Sample>
MeasureResult LoudnessMatcher::measureOutput(const Sample* const* channels, int numChannels, int numSamples) noexcept
{
    MeasureResult result;
    if (!isMeasuring() || numSamples <= 0)
        return result;

    const int chans = std::min(numChannels, 2);
    loudnessOutputEnergy += loudnessOutputWeighting.energy(channels, chans, numSamples);

    // Only output blocks advance the countdown, so the measurement ends in the first output block
    // that brings it to zero and may run up to one block past 3 s.
    loudnessCountdown -= numSamples;
    if (loudnessCountdown > 0)
        return result;

    result.finished = true;
    // Both powers share the input's sample count, so their ratio equals input energy over output
    // energy.
    if (loudnessSampleCount >= 1)
    {
        const double count = static_cast<double>(loudnessSampleCount);
        const double pIn = loudnessInputEnergy / count;
        const double pOut = loudnessOutputEnergy / count;
        const double ratio = pIn / pOut;
        // A silent output makes the ratio infinite and a silent input makes it zero; either case
        // finishes without a value and leaves the stored result at 0.
        if (pIn > powerFloor && pOut > powerFloor && std::isfinite(ratio))
        {
            // Example: input power four times the output's gives 10 log10(4) = +6.02 dB; a factor
            // of 1000 gives +30 dB, clamped to +24.
            const auto db = std::clamp(static_cast<float>(10.0 * std::log10(ratio)), -resultLimitDb, resultLimitDb);
            loudnessMatchResultDb.store(db, std::memory_order_relaxed);
            result.hasValue = true;
            result.value = db;
        }
    }
    // Done is stored whether or not a value was found.
    loudnessMatchState.store(static_cast<std::int32_t>(MeasureState::done), std::memory_order_relaxed);
    return result;
}

//==============================================================================
void GainCompensation::prepare(double sampleRate) noexcept
{
    rate = saneRate(sampleRate);
    compensateGainState.store(static_cast<std::int32_t>(MeasureState::idle), std::memory_order_relaxed);
    compensateCountdown = 0;
    compensateSum = 0.0;
    compensateSamples = 0;
}

void GainCompensation::startOrStop(bool compensateGainOn) noexcept
{
    const auto current = state();
    if (compensateGainOn && current == MeasureState::idle)
    {
        compensateCountdown = samplesFor(measureSeconds, rate);
        compensateSum = 0.0;
        compensateSamples = 0;
        compensateGainState.store(static_cast<std::int32_t>(MeasureState::measuring), std::memory_order_relaxed);
    }
    else if (!compensateGainOn && current == MeasureState::done)
    {
        compensateGainState.store(static_cast<std::int32_t>(MeasureState::idle), std::memory_order_relaxed);
    }
}

template <typename Sample>
MeasureResult GainCompensation::measure(const Sample* const* channels, int numChannels, int numSamples,
                                        float referenceDb) noexcept
{
    MeasureResult result;
    if (!isMeasuring() || numSamples <= 0)
        return result;

    const int chans = std::min(numChannels, 2);
    // The louder channel's mean square stands for the whole sub-block.
    double largest = 0.0;
    for (int c = 0; c < chans; ++c)
    {
        double sum = 0.0;
        for (int i = 0; i < numSamples; ++i)
        {
            const Sample x = channels[c][i];
            sum += static_cast<double>(x * x);
        }
        largest = std::max(largest, sum / numSamples);
    }
    // A non-finite block is left out of both the sum and the count, but it still advances the
    // countdown below.
    if (std::isfinite(largest))
    {
        // A 512-sample block with a mean square of 0.01 adds 5.12; the same signal cut into two
        // 256-sample blocks adds the same total.
        compensateSum += largest * numSamples;
        compensateSamples += numSamples;
    }
    compensateCountdown -= numSamples;
    if (compensateCountdown > 0)
        return result;

    result.finished = true;
    // With no finite block counted, the divisor becomes 1 and the sum stays 0, so rms is 0 and no
    // value follows.
    const double rms = std::sqrt(compensateSum / static_cast<double>(std::max<std::int64_t>(compensateSamples, 1)));
    const double peakOfSine = rms * std::sqrt(2.0);
    if (peakOfSine > floorGain)
    {
        // Example: a sine of peak 0.5 has an rms of 0.3536, so peakOfSine is 0.5 and the level is
        // -6.02 dB; against a -20 dBFS reference the trim is -13.98 dB.
        const double level = 20.0 * std::log10(peakOfSine);
        result.hasValue = true;
        result.value = static_cast<float>(static_cast<double>(referenceDb) - level);
    }
    compensateGainState.store(static_cast<std::int32_t>(MeasureState::done), std::memory_order_relaxed);
    return result;
}

// The template bodies exist only in this file, so float and double are the only sample types that
// other files can call them with.
template void LoudnessMatcher::measureInput<float>(const float* const*, int, int) noexcept;
template void LoudnessMatcher::measureInput<double>(const double* const*, int, int) noexcept;
template MeasureResult LoudnessMatcher::measureOutput<float>(const float* const*, int, int) noexcept;
template MeasureResult LoudnessMatcher::measureOutput<double>(const double* const*, int, int) noexcept;
template MeasureResult GainCompensation::measure<float>(const float* const*, int, int, float) noexcept;
template MeasureResult GainCompensation::measure<double>(const double* const*, int, int, float) noexcept;
