/*
 * Glue between the chain and its colouring stages. prepare and resetAfterBypass clear state for a
 * new rate or on leaving bypass. setUpBlock runs once per block before its samples: it turns the
 * snapshot into a ColourBlock and sets the smoother targets that the per-sample steps then read.
 */
#include "processor/ColourStages.h"

#include <cmath>

void ColourStages::prepare(double oversampledRate, int inputChannels) noexcept
{
    lowShelfFilters.prepare(oversampledRate);
    highShelfFilters.prepare(oversampledRate);
    hysteresisStage.prepare(oversampledRate, inputChannels);
    clearClipperInputs();
    // The next setUpBlock will jump the bloom smoothers straight to their values instead of
    // ramping them.
    bloomStarted = false;
}

void ColourStages::resetAfterBypass() noexcept
{
    lowShelfFilters.reset();
    highShelfFilters.reset();
    clearClipperInputs();
}

ColourBlock ColourStages::setUpBlock(const ChainParameters& params, bool transformerActive, double oversampledRate,
                                     ChainSmoothers& smoothers) noexcept
{
    ColourBlock block;

    // The hysteresis colours the wet signal only: with any dry share or the
    // delta monitor it fades out and the bloom stops at once.
    const bool wetOnly = !params.deltaMonitor && params.dryWet >= 0.995f;
    const bool hysteresisOff = params.hysteresisBypass;
    const bool bloomAllowed = wetOnly && !hysteresisOff && !params.transBypass;
    // The bloom setting, 0 .. 10, maps to 0 .. 1, so 5 gives 0.5.
    block.bloomAmount = bloomAllowed && !params.muteBloom ? params.hysteresisBloom / 10.0f : 0.0f;
    // The negated comparison also turns NaN or a negative amount into 0.
    if (!(block.bloomAmount > 0.0f))
        block.bloomAmount = 0.0f;
    // The amount and the all-pass's share glide like the other amounts; the
    // all-pass starts from rest once it has faded out.
    const float bloomMix = block.bloomAmount > 0.0f ? 1.0f : 0.0f;
    if (bloomStarted)
    {
        smoothers.bloomSmoothed.setTargetValue(block.bloomAmount);
        smoothers.bloomMixSmoothed.setTargetValue(bloomMix);
    }
    else
    {
        smoothers.bloomSmoothed.setCurrentAndTargetValue(block.bloomAmount);
        smoothers.bloomMixSmoothed.setCurrentAndTargetValue(bloomMix);
        bloomStarted = true;
    }
    // The bloom is reset only when the all-pass share is at 0 and no longer ramping, so a fade-out
    // ends before its state is cleared.
    if (!(smoothers.bloomMixSmoothed.getCurrentValue() > 0.0f) && !smoothers.bloomMixSmoothed.isSmoothing())
        hysteresisStage.resetBloom();

    // The target is 0 .. 1, so a setting of 7 gives 0.7. A dry share, the delta monitor or the
    // mute takes it to 0.
    block.hysteresisTarget = params.muteHyst || !wetOnly ? 0.0f : params.hysteresis / 10.0f;
    // This depends on the transformer and not on the target, so the stage keeps running while its
    // smoother glides to a zero target.
    block.hysteresisRuns = !hysteresisOff && transformerActive;
    // Adding 0.5 rounds the choice index to the nearest whole number: 1.7 becomes 2.
    block.subLpfOrder = static_cast<int>(params.hystSubLPF + 0.5f);

    block.lowShelf = shelfPlace(params.lowShelfBypass, params.lowShelfPreTrans);
    block.highShelf = shelfPlace(params.highShelfBypass, params.highShelfPreTrans);
    block.clip = clipPlace(params.clipBypass, params.clipPostOutput, params.clipperPos);

    smoothers.hysteresisSmoothed.setTargetValue(block.hysteresisTarget);
    // The cutoff follows the target: 0 gives 63.2 Hz and 1 gives 126.4 Hz.
    if (block.hysteresisRuns)
        hysteresisStage.setLowPassCutoff((1.0f + block.hysteresisTarget) * hysteresisLowPassHz);

    lowShelfFilters.setGain(params.lowShelfGain, oversampledRate);
    highShelfFilters.setGain(params.highShelfGain, oversampledRate);

    ClipperControls controls;
    controls.analogClipCeil = params.analogClipCeil;
    controls.analogClipTone = params.analogClipTone;
    controls.analogClipChar = params.analogClipChar;
    controls.clipSymmetry = params.clipSymmetry;
    controls.muteCharacter = params.muteClipCh;
    controls.muteSymmetry = params.muteClipSym;
    controls.biasMode = params.clipBiasMode;
    // The six smoother targets below come from this shape, and nextClipperShape steps them in the
    // same order.
    const ClipperShape targets = analogClipTargets(controls);
    smoothers.clipDrive.setTargetValue(targets.drive);
    smoothers.clipCeiling.setTargetValue(targets.ceiling);
    smoothers.clipNegScale.setTargetValue(targets.negScale);
    smoothers.clipNegCeiling.setTargetValue(targets.negCeiling);
    smoothers.clipKnee.setTargetValue(targets.knee);
    smoothers.clipNegKnee.setTargetValue(targets.negKnee);

    return block;
}
