#include "chain/HysteresisBloomStage.h"

#include "chain/StageRamps.h"

void HysteresisBloomStage::prepare(double oversampledRate, int inputChannels) noexcept
{
    hysteresis.prepare(oversampledRate, inputChannels);
    amount.reset(StageRamps::steps(oversampledRate));
    amount.setCurrentAndTargetValue(0.0f);
}

void HysteresisBloomStage::changeRate(double oversampledRate, int inputChannels) noexcept
{
    hysteresis.prepare(oversampledRate, inputChannels);
    amount.reset(StageRamps::steps(oversampledRate));
}

void HysteresisBloomStage::setUpBlock(const ChainParameters& params, bool transformerActive) noexcept
{
    const bool wetOnly = !params.deltaMonitor && params.dryWet >= 0.995f;
    const bool bypassed = params.hysteresisBypass;
    const bool bloomAllowed = wetOnly && !bypassed && !params.transBypass;
    bloomAmount = bloomAllowed && !params.muteBloom ? params.hysteresisBloom / 10.0f : 0.0f;
    if (!(bloomAmount > 0.0f))
    {
        bloomAmount = 0.0f;
        hysteresis.resetBloom();
    }

    target = params.muteHyst || !wetOnly ? 0.0f : params.hysteresis / 10.0f;
    runs = !bypassed && transformerActive;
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
        if (!runs || !(now > 0.0f))
            continue;
        for (int c = 0; c < block.numChannels; ++c)
            block.channels[c][i] = hysteresis.process(c, static_cast<float>(block.channels[c][i]), now, bloomAmount,
                                                      subLpfOrder, multiChannel);
    }
}
