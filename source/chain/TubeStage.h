#pragma once

// The tube of the oversampled chain: the Standard curve (band-limited at 2x
// and 4x, its dry term delayed to match) or the block's neural stage, the
// analog expansion term on its wet output, mid/side coding around it, and the
// smoothed mix with the dry sample. Any other path through it is a plain delay
// of one band-limited stage. Written in place; each sample is stored in the
// block's precision.

#include "chain/StageBlock.h"
#include "chain/StageRamps.h"
#include "dsp/BandLimitFir.h"
#include "chain/OversampledBlock.h"
#include "chain/OversampledStages.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

class TubeStage
{
public:
    // Preparation: mix and expansion at 0 with the rate's ramp length.
    void prepare(double oversampledRate) noexcept
    {
        const int steps = StageRamps::steps(oversampledRate);
        mix.reset(steps);
        mix.setCurrentAndTargetValue(0.0f);
        expansion.reset(steps);
        expansion.setCurrentAndTargetValue(0.0f);
    }
    // A change of factor: the new ramp length, both values kept where they are.
    void changeRate(double oversampledRate) noexcept
    {
        const int steps = StageRamps::steps(oversampledRate);
        mix.reset(steps);
        expansion.reset(steps);
    }
    // While no oversampled stage runs the mix waits at its resting value and
    // the expansion at 0.
    void rest(float mixAtRest) noexcept
    {
        mix.setCurrentAndTargetValue(mixAtRest);
        expansion.setCurrentAndTargetValue(0.0f);
    }

    // The FIR history, the dry delay and the curve's previous inputs, back in
    // the left/right domain (a new design, or the oversampled path coming back).
    void clearHistories() noexcept
    {
        for (auto& channel : firHistory)
            channel.clear();
        for (auto& channel : dryDelay)
            channel.clear();
        previousInput = {};
        statesMidSide = false;
    }

    struct BlockStart
    {
        bool active = false;           // the mix above 0.001 now or at the block's target
        float expansionBefore = 0.0f;  // the smoothed expansion amount before the block
    };

    // Taken before the targets move.
    BlockStart setUpBlock(float mixTarget, float expansionTarget) noexcept
    {
        BlockStart start;
        start.active = mixTarget > 0.001f || mix.getCurrentValue() > 0.001f;
        start.expansionBefore = expansion.getCurrentValue();
        mix.setTargetValue(mixTarget);
        expansion.setTargetValue(expansionTarget);
        return start;
    }

    // A stereo block coded to mid/side as a whole, for a tube FiLM pass that
    // must see it as the stage will; the stage then only decodes.
    template <typename Sample>
    static void encodeWholeBlock(const StageBlock<Sample>& block) noexcept
    {
        for (int i = 0; i < block.numSamples; ++i)
        {
            auto mid = static_cast<double>(block.channels[0][i]);
            auto side = static_cast<double>(block.channels[1][i]);
            encodeMidSide(mid, side);
            block.channels[0][i] = static_cast<Sample>(mid);
            block.channels[1][i] = static_cast<Sample>(side);
        }
    }

    template <typename Sample>
    void process(const StageBlock<Sample>& block, const OversampledBlock& b, const StaticCurveTable& curve,
                 const BandLimitFir& fir) noexcept
    {
        const int numChannels = block.numChannels;
        Sample* const* data = block.channels;
        for (int i = 0; i < block.numSamples; ++i)
        {
            const float mixNow = mix.getNextValue();
            const float expansionNow = expansion.getNextValue();

            // The linear states follow the domain into which this sample is coded.
            const bool midSide = b.blockEncoded || (b.midSidePerSample && expansionNow > 0.001f);
            if (midSide != statesMidSide)
            {
                recodeMidSide(firHistory, midSide);
                recodeMidSide(dryDelay, midSide);
                recodeMidSide(previousInput, midSide);
                statesMidSide = midSide;
            }

            double x[2] = { 0.0, 0.0 };
            for (int c = 0; c < numChannels; ++c)
                x[c] = static_cast<double>(data[c][i]);
            if (midSide && !b.blockEncoded)
                encodeMidSide(x[0], x[1]);

            // Both channels' wet samples at once, in single precision.
            float wet[2] = { 0.0f, 0.0f };
            float normalised[2] = { 0.0f, 0.0f };
            if (b.tubeNeural)
            {
                const float xs[2] = { static_cast<float>(x[0]), static_cast<float>(x[1]) };
                if (b.tubeFilm.isActive())
                    b.tubeFilm.process(xs, numChannels, i, wet, normalised);
                else
                    b.tubeLstm.process(xs, numChannels, b.tubeDrive, wet, normalised);
            }

            for (int c = 0; c < numChannels; ++c)
            {
                const auto ch = static_cast<size_t>(c);
                const bool expands = c == b.expansionChannel && expansionNow > 0.001f;
                if (b.tubeActive && b.standard)
                {
                    double y = standardCurveStep(curve, x[c], b.tubeDrive, b.refGain, b.aligned, previousInput[ch]);
                    if (expands)
                        y += expansionTerm(expansionNow, x[c] * b.expansionNorm);
                    double dry = x[c];
                    if (b.aligned)
                    {
                        y = fir.filter(firHistory[ch], y);
                        dry = dryDelay[ch].delay(b.stageDelay, dry);
                    }
                    x[c] = dry * (1.0 - static_cast<double>(mixNow)) + static_cast<double>(mixNow) * y;
                }
                else
                {
                    // A neural stage keeps its own timing: the mixed result,
                    // or the untouched sample, takes the band-limited stage's delay.
                    if (b.tubeNeural)
                    {
                        double y = static_cast<double>(wet[c]);
                        if (expands)
                            y += expansionTerm(expansionNow, static_cast<double>(normalised[c]));
                        x[c] = x[c] * (1.0 - static_cast<double>(mixNow)) + static_cast<double>(mixNow) * y;
                    }
                    if (b.aligned)
                        x[c] = dryDelay[ch].delay(b.stageDelay, x[c]);
                }
            }

            if (midSide)
                decodeMidSide(x[0], x[1]);
            for (int c = 0; c < numChannels; ++c)
                data[c][i] = static_cast<Sample>(x[c]);
        }
    }

private:
    juce::SmoothedValue<float> mix;
    juce::SmoothedValue<float> expansion;
    BandLimitFir::FirHistory firHistory;
    BandLimitFir::StageDelay dryDelay;
    std::array<float, 2> previousInput {};
    bool statesMidSide = false; // the domain the linear states hold
};
