/*
 * Keeps the meters' per-channel running mean square and block peak, and publishes both to atomics
 * with relaxed stores for the editor to read. prepare sets the smoothing coefficient and clears
 * the mean squares; measure then runs once per sub-block.
 */
#include "dsp/LevelMeter.h"

#include <algorithm>
#include <cmath>

void LevelMeter::prepare(double sampleRate) noexcept
{
    // At 48 kHz the 300 ms constant spans 14400 samples, which gives a coefficient of about
    // 6.9e-5. A coefficient of 0 holds the mean square fixed.
    smoothing = sampleRate > 0.0 && std::isfinite(sampleRate) ? 1.0 - std::exp(-1.0 / (0.3 * sampleRate)) : 0.0;
    meanSquares = { 0.0, 0.0 };
}

template <typename Sample>
void LevelMeter::measure(const Sample* const* channels, int numChannels, int numSamples, Published& rms,
                         Published& peak) noexcept
{
    constexpr double sqrtTwo = 1.4142135623730951;
    const int measured = std::clamp(numChannels, 0, 2);

    // Peaks are taken over this block alone; an unmeasured channel contributes 0, which never
    // raises the published peak.
    std::array<Sample, 2> peaks { Sample(0), Sample(0) };
    for (int c = 0; c < measured; ++c)
    {
        const Sample* x = channels[c];
        auto& ms = meanSquares[static_cast<size_t>(c)];
        auto& p = peaks[static_cast<size_t>(c)];
        for (int i = 0; i < numSamples; ++i)
        {
            p = std::max(p, static_cast<Sample>(std::abs(x[i])));
            const Sample square = x[i] * x[i];
            ms = static_cast<double>(square) * smoothing + (1.0 - smoothing) * ms;
        }
    }

    for (std::size_t c = 0; c < 2; ++c)
    {
        const auto channelPeak = static_cast<float>(peaks[c]);
        if (channelPeak > peak[c].load(std::memory_order_relaxed))
            peak[c].store(channelPeak, std::memory_order_relaxed);
        // A full-scale sine has a mean square of 0.5, and sqrt(0.5) x sqrt(2) gives a reading of
        // 1.0.
        rms[c].store(static_cast<float>(std::sqrt(meanSquares[c]) * sqrtTwo), std::memory_order_relaxed);
    }
}

template void LevelMeter::measure<float>(const float* const*, int, int, Published&, Published&) noexcept;
template void LevelMeter::measure<double>(const double* const*, int, int, Published&, Published&) noexcept;
