#pragma once

#include "dsp/Biquad.h"

#include <array>
#include <cmath>
#include <cstddef>

// Two channels that always share one design. A new design is reached by a
// glide: the running coefficients move linearly from where they stand to the
// design over a given number of samples, one step per sample, shared by the
// channels. A second-order section is stable exactly inside a triangle of
// (a1, a2), so every step between two stable designs is stable too; and the
// gain at DC (low-pass) or Nyquist (high-pass), a ratio of sums that move
// linearly alike, stays that of both ends.
struct GlidingBiquadPair
{
    // The design the pair settles on.
    BiquadCoefficients<double> coefficients;
    std::array<Biquad<double>, 2> states {};

    double process(int channel, double x) noexcept
    {
        return states[static_cast<std::size_t>(channel & 1)].process(running, x);
    }

    // A new design, reached over `glideSamples` samples (at once for 0).
    void setDesign(const BiquadCoefficients<double>& design, int glideSamples) noexcept
    {
        coefficients = design;
        if (glideSamples <= 0)
        {
            finishGlide();
            return;
        }
        glideFrom = running;
        glideDone = 0;
        glideLength = glideSamples;
    }

    bool isGliding() const noexcept { return glideDone < glideLength; }

    // After each sample of a glide (both channels).
    void advanceGlide() noexcept
    {
        if (++glideDone >= glideLength)
        {
            finishGlide();
            return;
        }
        const double t = static_cast<double>(glideDone) / static_cast<double>(glideLength);
        for (std::size_t k = 0; k < running.c.size(); ++k)
            running.c[k] = glideFrom.c[k] + t * (coefficients.c[k] - glideFrom.c[k]);
    }

    void finishGlide() noexcept
    {
        running = coefficients;
        glideDone = glideLength = 0;
    }

    // Filters a block of one or two channels in place; a running glide
    // advances by one step per sample.
    template <typename Sample>
    void processBlock(Sample* const* channels, int numChannels, int numSamples) noexcept
    {
        const int chans = numChannels < 2 ? numChannels : 2;
        int i = 0;
        for (; i < numSamples && isGliding(); ++i)
        {
            for (int c = 0; c < chans; ++c)
                channels[c][i] = static_cast<Sample>(process(c, static_cast<double>(channels[c][i])));
            advanceGlide();
        }
        for (int c = 0; c < chans; ++c)
        {
            Sample* data = channels[c];
            for (int j = i; j < numSamples; ++j)
                data[j] = static_cast<Sample>(process(c, static_cast<double>(data[j])));
        }
        for (int c = 0; c < chans; ++c)
            if (numSamples > 0)
                restartIfNonFinite(c, static_cast<double>(channels[c][numSamples - 1]));
    }

    void reset() noexcept
    {
        for (auto& s : states)
            s.reset();
    }

    // A state that went non-finite would never recover. With finite inputs a
    // finite last output of a block means a finite state, so callers pass it
    // once per block and the channel restarts when it is not.
    void restartIfNonFinite(int channel, double lastOutput) noexcept
    {
        if (!std::isfinite(lastOutput))
            states[static_cast<std::size_t>(channel & 1)].reset();
    }

private:
    // The coefficients the samples run through; the design's except in a glide.
    BiquadCoefficients<double> running;
    BiquadCoefficients<double> glideFrom;
    int glideDone = 0;
    int glideLength = 0;
};
