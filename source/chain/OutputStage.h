#pragma once

// The end of the oversampled chain: the output trim, smoothed per sample, and
// the final alignment that makes the chain's delay a whole number of
// base-rate samples, which writes the block back in its own precision.

#include "chain/StageBlock.h"
#include "chain/StageRamps.h"
#include "dsp/BandLimitFir.h"

#include <juce_audio_basics/juce_audio_basics.h>

class OutputTrimStage
{
public:
    void prepare(double oversampledRate) noexcept
    {
        gain.reset(StageRamps::steps(oversampledRate));
        gain.setCurrentAndTargetValue(1.0f);
    }
    void changeRate(double oversampledRate) noexcept { gain.reset(StageRamps::steps(oversampledRate)); }
    void rest(float gainAtRest) noexcept { gain.setCurrentAndTargetValue(gainAtRest); }
    void setUpBlock(float target) noexcept { gain.setTargetValue(target); }

    void process(const StageBlock<double>& block) noexcept
    {
        for (int i = 0; i < block.numSamples; ++i)
        {
            const double now = gain.getNextValue();
            for (int c = 0; c < block.numChannels; ++c)
                block.channels[c][i] = block.channels[c][i] * now;
        }
    }

private:
    juce::SmoothedValue<float> gain;
};

class FinalAlignment
{
public:
    void clear() noexcept
    {
        for (auto& channel : delay)
            channel.clear();
    }

    template <typename Sample>
    void process(const StageBlock<double>& block, Sample* const* out, const BandLimitFir& fir) noexcept
    {
        for (int c = 0; c < block.numChannels; ++c)
            for (int i = 0; i < block.numSamples; ++i)
            {
                double x = block.channels[c][i];
                if (fir.finalAlignLength >= 1)
                    x = delay[static_cast<size_t>(c)].delay(fir.finalAlignLength, x);
                out[c][i] = static_cast<Sample>(x);
            }
    }

private:
    BandLimitFir::FinalDelay delay;
};
