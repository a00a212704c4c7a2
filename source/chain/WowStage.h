#pragma once

// The fluctuation ("wow") at the base rate, after the filters and before the
// mix: a slowly gliding fractional delay per channel. It runs only while the
// processed signal is heard alone with the tube in use and the amount is
// above its minimum; while it does not run it neither delays nor advances.

#include "chain/StageBlock.h"
#include "dsp/FluctuationStage.h"
#include "chain/ChainParameters.h"

#include <cstdint>

class WowStage
{
public:
    // Sizes the delay modulation for the base rate, seeds each channel's
    // generator with its fixed seed and clears the lines.
    void prepare(double baseRate) noexcept { fluctuation.prepare(baseRate); }

    // Tests may give the generators other seeds after a preparation.
    void seed(std::int64_t left, std::int64_t right) noexcept
    {
        fluctuation.seed(0, left);
        fluctuation.seed(1, right);
    }

    template <typename Sample>
    void process(const StageBlock<Sample>& block, const ChainParameters& params) noexcept
    {
        if (FluctuationStage::shouldRun(params.muteLfo, on(params.deltaMonitor), params.dryWet, params.amplitudeLfo,
                                        on(params.tubeBypass)))
            fluctuation.process(block.channels, block.numChannels, block.numSamples, params.amplitudeLfo);
    }

private:
    // The stage's test takes the switches as the float values they had in the
    // parameter tree.
    static float on(bool value) noexcept { return value ? 1.0f : 0.0f; }

    FluctuationStage fluctuation;
};
