#pragma once

#include "dsp/GlidingBiquadPair.h"

#include <array>
#include <atomic>
#include <cstdint>

// The two one-shot measuring machines that set the trims from the signal. Both
// run on the audio thread; what they find is handed back to the caller, which
// changes parameters on the message thread. States: idle (0), measuring (1),
// done (2, until the controlling parameter is off again).
enum class MeasureState : std::int32_t
{
    idle = 0,
    measuring = 1,
    done = 2
};

// A finished measurement.
struct MeasureResult
{
    bool finished = false; // the measurement ended in this sub-block
    bool hasValue = false; // false when the signal was too quiet to measure
    float value = 0.0f;    // dB
};

// "Loudness Match": the loudness of the untrimmed input and of the final output
// over 3 s through a fixed weighting (a +4 dB high shelf at 1500 Hz, then a
// 60 Hz high-pass), and the difference in dB that makes the output as loud as
// the input. The editor reads the state and the result without locking.
class LoudnessMatcher
{
public:
    static constexpr double measureSeconds = 3.0;
    static constexpr float resultLimitDb = 24.0f;
    // A mean power below this at either end means there is nothing to match.
    static constexpr double powerFloor = 1.0e-20;

    // Designs the weighting at the base rate and goes idle.
    void prepare(double sampleRate) noexcept;

    // Starts a measurement when the parameter is on and the machine idle; goes
    // idle again from done when it is off. Switching off while measuring does
    // not stop the measurement.
    void startOrStop(bool loudnessMatchOn) noexcept;

    bool isMeasuring() const noexcept { return state() == MeasureState::measuring; }

    // While measuring: weighs and sums the untrimmed input.
    template <typename Sample>
    void measureInput(const Sample* const* channels, int numChannels, int numSamples) noexcept;

    // While measuring: weighs and sums the final output and, when the 3 s are
    // over, finishes. A finished result without a value (either end silent)
    // must change nothing.
    template <typename Sample>
    MeasureResult measureOutput(const Sample* const* channels, int numChannels, int numSamples) noexcept;

    MeasureState state() const noexcept
    {
        return static_cast<MeasureState>(loudnessMatchState.load(std::memory_order_relaxed));
    }
    float resultDb() const noexcept { return loudnessMatchResultDb.load(std::memory_order_relaxed); }

    // The published values, as the editor reads them.
    std::atomic<std::int32_t> loudnessMatchState { 0 };
    std::atomic<float> loudnessMatchResultDb { 0.0f };

private:
    // One shelf-then-high-pass pair per channel; every filter output is narrowed
    // to float before it goes on, as a float meter would see it.
    struct Weighting
    {
        GlidingBiquadPair shelf;
        GlidingBiquadPair highPass;

        template <typename Sample>
        double energy(const Sample* const* channels, int numChannels, int numSamples) noexcept;
        void reset() noexcept
        {
            shelf.reset();
            highPass.reset();
        }
    };

    double rate = 44100.0;
    std::int32_t loudnessCountdown = 0;
    double loudnessInputEnergy = 0.0;
    double loudnessOutputEnergy = 0.0;
    std::int64_t loudnessSampleCount = 0;
    Weighting loudnessInputWeighting;
    Weighting loudnessOutputWeighting;
};

// "Compensate Gain": the level of the untrimmed input over 3 s, as the input
// trim that moves it to the reference level. A sine's level reads as its peak
// (rms x sqrt 2), so a sine of peak -6 dBFS needs -12 dB to reach -18 dBFS.
//
// Each sub-block's power counts by its length, so the result does not depend
// on how the host cuts its blocks. An input whose level sits on the -100 dB
// floor (a stopped transport feeds zeros) gives no value: the trim must stay.
class GainCompensation
{
public:
    static constexpr double measureSeconds = 3.0;
    static constexpr double levelFloorDb = -100.0;

    void prepare(double sampleRate) noexcept;
    void startOrStop(bool compensateGainOn) noexcept;
    bool isMeasuring() const noexcept { return state() == MeasureState::measuring; }

    // While measuring: per sub-block, the largest per-channel mean square of
    // the untrimmed input. `referenceDb` is -18 or -20 dBFS.
    template <typename Sample>
    MeasureResult measure(const Sample* const* channels, int numChannels, int numSamples,
                          float referenceDb) noexcept;

    MeasureState state() const noexcept
    {
        return static_cast<MeasureState>(compensateGainState.load(std::memory_order_relaxed));
    }

    std::atomic<std::int32_t> compensateGainState { 0 };

private:
    double rate = 44100.0;
    std::int32_t compensateCountdown = 0;
    double compensateSum = 0.0;         // mean square x samples, summed over sub-blocks
    std::int64_t compensateSamples = 0; // samples summed
};
