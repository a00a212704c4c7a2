#pragma once

// The transformer of the oversampled chain: the Standard curve (band-limited
// at 2x and 4x, its dry term delayed to match) or the block's neural stage,
// mixed with the dry sample by the smoothed mix. Any other path through it
// is a plain delay of one band-limited stage, so the latency never depends on
// what runs. It reads the block as the shelves before it left it and writes
// the double-precision signal the later stages work on.

#include "chain/StageBlock.h"
#include "chain/StageRamps.h"
#include "dsp/BandLimitFir.h"
#include "chain/OversampledBlock.h"
#include "chain/OversampledStages.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

class TransformerStage
{
public:
    // Preparation: the mix at 0 with the rate's ramp length.
    void prepare(double oversampledRate) noexcept
    {
        mix.reset(StageRamps::steps(oversampledRate));
        mix.setCurrentAndTargetValue(0.0f);
    }
    // A change of factor: the new ramp length, the mix kept where it is.
    void changeRate(double oversampledRate) noexcept { mix.reset(StageRamps::steps(oversampledRate)); }
    // While no oversampled stage runs the mix waits at its resting value.
    void rest(float mixAtRest) noexcept { mix.setCurrentAndTargetValue(mixAtRest); }

    // The curve's previous inputs, the FIR history and the dry delay (a new
    // design, or the oversampled path coming back).
    void clearHistories() noexcept
    {
        for (auto& channel : firHistory)
            channel.clear();
        for (auto& channel : dryDelay)
            channel.clear();
        previousInput = {};
    }

    // Whether the stage runs in this block: its mix above 0.001 now or at the
    // block's target. Taken before the target moves.
    bool setUpBlock(float mixTarget) noexcept
    {
        const bool active = mixTarget > 0.001f || mix.getCurrentValue() > 0.001f;
        mix.setTargetValue(mixTarget);
        return active;
    }

    template <typename Sample>
    void process(const Sample* const* in, const StageBlock<double>& out, const OversampledBlock& b,
                 const StaticCurveTable& curve, const BandLimitFir& fir) noexcept
    {
        const int numChannels = out.numChannels;
        for (int i = 0; i < out.numSamples; ++i)
        {
            const double mixNow = mix.getNextValue();

            float wet[2] = { 0.0f, 0.0f };
            if (b.transNeural)
            {
                const float xs[2] = { static_cast<float>(in[0][i]),
                                      numChannels > 1 ? static_cast<float>(in[1][i]) : 0.0f };
                float normalised[2];
                if (b.transFilm.isActive())
                    b.transFilm.process(xs, numChannels, i, wet, normalised);
                else
                    b.transLstm.process(xs, numChannels, b.transDrive, wet, normalised);
            }

            for (int c = 0; c < numChannels; ++c)
            {
                const auto ch = static_cast<size_t>(c);
                double x = in[c][i];
                // The wet value comes from the undelayed sample; only the dry
                // term is delayed.
                if (b.transActive && b.standard)
                {
                    double y =
                        standardCurveStep(curve, x, b.transDrive, b.refGain, b.aligned, previousInput[ch]);
                    if (b.aligned)
                    {
                        y = fir.filter(firHistory[ch], y);
                        x = dryDelay[ch].delay(b.stageDelay, x);
                    }
                    x = x * (1.0 - mixNow) + mixNow * y;
                }
                else
                {
                    if (b.transNeural)
                    {
                        const double y = static_cast<double>(wet[c] * b.transNormaliser);
                        x = x * (1.0 - mixNow) + mixNow * y;
                    }
                    if (b.aligned)
                        x = dryDelay[ch].delay(b.stageDelay, x);
                }
                out.channels[c][i] = x;
            }
        }
    }

private:
    juce::SmoothedValue<float> mix;
    BandLimitFir::FirHistory firHistory;
    BandLimitFir::StageDelay dryDelay;
    std::array<float, 2> previousInput {};
};
