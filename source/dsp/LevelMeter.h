#pragma once

#include <array>
#include <atomic>
#include <cstddef>

// One measuring point of the level meters: a per-channel running mean square
// (a one-pole with a 300 ms time constant) published as RMS scaled so that a
// full-scale sine reads 1.0, and a peak hold that only ever rises here (the
// editor lowers it to 0 after reading).
class LevelMeter
{
public:
    using Published = std::array<std::atomic<float>, 2>;

    // Clears the mean squares. A rate that is not positive freezes the meter.
    void prepare(double sampleRate) noexcept;

    // Measures one sub-block of `numChannels` channels (at most two are read)
    // and publishes both channels' RMS values; an unmeasured channel keeps its
    // mean square and publishes it again.
    template <typename Sample>
    void measure(const Sample* const* channels, int numChannels, int numSamples, Published& rms,
                 Published& peak) noexcept;

    double coefficient() const noexcept { return smoothing; }
    double meanSquare(int channel) const noexcept { return meanSquares[static_cast<std::size_t>(channel)]; }

private:
    double smoothing = 0.0; // the one-pole's coefficient at the prepared rate
    std::array<double, 2> meanSquares {};
};
