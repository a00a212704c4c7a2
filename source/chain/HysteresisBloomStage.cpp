/*
 * Steps the hysteresis and its bloom all-pass at the oversampled rate. setUpBlock, once per
 * sub-block, sets the targets for the amount, the bloom and the bloom mix, and decides whether the
 * stage runs. process then steps all three smoothers every sample and calls the hysteresis only
 * while it runs with an amount above 0.
 */
#include "chain/HysteresisBloomStage.h"

#include "chain/StageRamps.h"

void HysteresisBloomStage::prepare(double oversampledRate, int inputChannels) noexcept
{
    hysteresis.prepare(oversampledRate, inputChannels);
    for (auto* smoother : { &amount, &bloom, &bloomMix })
    {
        smoother->reset(StageRamps::steps(oversampledRate));
        smoother->setCurrentAndTargetValue(0.0f);
    }
    bloomStarted = false;
}

void HysteresisBloomStage::changeRate(double oversampledRate, int inputChannels) noexcept
{
    hysteresis.prepare(oversampledRate, inputChannels);
    for (auto* smoother : { &amount, &bloom, &bloomMix })
        smoother->reset(StageRamps::steps(oversampledRate));
    bloomStarted = false;
}

void HysteresisBloomStage::setUpBlock(const ChainParameters& params, bool transformerActive) noexcept
{
    // A dry/wet of 0.995 or more counts as fully wet; 0.99 already fades both the amount and the
    // bloom to 0.
    const bool wetOnly = !params.deltaMonitor && params.dryWet >= 0.995f;
    const bool bypassed = params.hysteresisBypass;
    const bool bloomAllowed = wetOnly && !bypassed && !params.transBypass;
    bloomTarget = bloomAllowed && !params.muteBloom ? params.hysteresisBloom / 10.0f : 0.0f;
    // The negated test also sends a negative or NaN target to 0.
    if (!(bloomTarget > 0.0f))
        bloomTarget = 0.0f;
    const float mixTarget = bloomTarget > 0.0f ? 1.0f : 0.0f;
    if (bloomStarted)
    {
        bloom.setTargetValue(bloomTarget);
        bloomMix.setTargetValue(mixTarget);
    }
    else
    {
        // The first block jumps straight to the targets instead of ramping from 0.
        bloom.setCurrentAndTargetValue(bloomTarget);
        bloomMix.setCurrentAndTargetValue(mixTarget);
        bloomStarted = true;
    }
    // Once the all-pass share has fully reached 0, its state is cleared, so a later bloom starts
    // from rest.
    if (!(bloomMix.getCurrentValue() > 0.0f) && !bloomMix.isSmoothing())
        hysteresis.resetBloom();

    target = params.muteHyst || !wetOnly ? 0.0f : params.hysteresis / 10.0f;
    runs = !bypassed && transformerActive;
    // Rounds to the nearest order, for example 1.6 gives 2.
    subLpfOrder = static_cast<int>(params.hystSubLPF + 0.5f);

    amount.setTargetValue(target);
    if (runs)
        hysteresis.setLowPassCutoff((1.0f + target) * lowPassHz);
}

void HysteresisBloomStage::process(const StageBlock<double>& block) noexcept
{
    const bool multiChannel = block.numChannels > 1;
    for (int i = 0; i < block.numSamples; ++i)
    {
        const float now = amount.getNextValue();
        const float bloomNow = bloom.getNextValue();
        const float bloomMixNow = bloomMix.getNextValue();
        // The smoothers are stepped before this skip so their ramps stay in time even while the
        // stage is idle.
        if (!runs || !(now > 0.0f))
            continue;
        for (int c = 0; c < block.numChannels; ++c)
            block.channels[c][i] = hysteresis.process(c, static_cast<float>(block.channels[c][i]), now, bloomNow,
                                                      subLpfOrder, multiChannel, bloomMixNow);
    }
}
