/*
 * Runs the analog clipper inside the oversampled chain. prepare or changeRate set the ramp
 * lengths, and setUpBlock, once per sub-block, fixes the place and the six shape targets. process
 * is then called at each position of the chain and runs the clipper only where the position equals
 * that place. A bypassed clipper still steps its smoothers and, when the FIR has taps, delays the
 * signal by dryAlignLength at the beforeHighPass call. publishGainReduction raises the editor's
 * peaks from the block's maxima.
 */
#include "chain/ClipperStage.h"

#include "chain/StageRamps.h"
#include "chain/OversampledStages.h"

void ClipperStage::prepare(double oversampledRate) noexcept
{
    const int steps = StageRamps::steps(oversampledRate);
    for (auto* smoother : { &drive, &ceiling, &negScale, &negCeiling, &knee, &negKnee })
        smoother->reset(steps);
    // Unlike changeRate, preparation also moves every smoother to rest before both clipper states
    // are cleared.
    rest();
    reset();
}

void ClipperStage::changeRate(double oversampledRate) noexcept
{
    const int steps = StageRamps::steps(oversampledRate);
    for (auto* smoother : { &drive, &ceiling, &negScale, &negCeiling, &knee, &negKnee })
        smoother->reset(steps);
    reset();
}

void ClipperStage::rest() noexcept
{
    for (auto* unity : { &drive, &ceiling, &negScale, &negCeiling })
        unity->setCurrentAndTargetValue(1.0);
    // The knees rest at clipKneeAtRest rather than at the unity value the other four take.
    knee.setCurrentAndTargetValue(clipKneeAtRest);
    negKnee.setCurrentAndTargetValue(clipKneeAtRest);
}

void ClipperStage::restartAfterSwitch() noexcept
{
    // The FIR histories are not touched here; only clearHistories clears them.
    reset();
    for (auto& channel : bypassDelay)
        channel.clear();
}

void ClipperStage::clearHistories() noexcept
{
    for (auto* history : { &clipperHistory, &postOutputHistory })
        for (auto& channel : *history)
            channel.clear();
    for (auto& channel : bypassDelay)
        channel.clear();
}

void ClipperStage::setUpBlock(const ChainParameters& params) noexcept
{
    // Taken once per block, so a switch change cannot move the clipper between positions within a
    // sub-block.
    place = clipPlace(params.clipBypass, params.clipPostOutput, params.clipperPos);

    ClipperControls controls;
    controls.analogClipCeil = params.analogClipCeil;
    controls.analogClipTone = params.analogClipTone;
    controls.analogClipChar = params.analogClipChar;
    controls.clipSymmetry = params.clipSymmetry;
    controls.muteCharacter = params.muteClipCh;
    controls.muteSymmetry = params.muteClipSym;
    controls.biasMode = params.clipBiasMode;
    const ClipperShape targets = analogClipTargets(controls);
    drive.setTargetValue(targets.drive);
    ceiling.setTargetValue(targets.ceiling);
    negScale.setTargetValue(targets.negScale);
    negCeiling.setTargetValue(targets.negCeiling);
    knee.setTargetValue(targets.knee);
    negKnee.setTargetValue(targets.negKnee);

    // Cleared each block because process only raises these peaks with std::max.
    blockGainReduction = { 0.0f, 0.0f };
}

void ClipperStage::process(ClipPlace where, const StageBlock<double>& block, const BandLimitFir& fir) noexcept
{
    const int n = block.numSamples;
    if (place == ClipPlace::bypassed)
    {
        // Only this one position steps the bypassed smoothers, so they advance once per sample
        // however many positions call process.
        if (where != ClipPlace::beforeHighPass)
            return;
        for (int i = 0; i < n; ++i)
            nextShape();
        if (fir.firTaps > 0)
            for (int c = 0; c < block.numChannels; ++c)
                for (int i = 0; i < n; ++i)
                    block.channels[c][i] =
                        bypassDelay[static_cast<size_t>(c)].delay(fir.dryAlignLength, block.channels[c][i]);
        return;
    }
    // Positions other than the block's place return before nextShape, keeping to one step per
    // sample.
    if (where != place)
        return;

    const bool postOutput = place == ClipPlace::afterOutputTrim;
    // The after-output-trim place keeps its own clipper state and FIR history, so moving the
    // clipper never mixes the two sets.
    AnalogClipper& state = postOutput ? postOutputClipper : clipper;
    BandLimitFir::FirHistory& histories = postOutput ? postOutputHistory : clipperHistory;
    for (int i = 0; i < n; ++i)
    {
        const ClipperShape shape = nextShape();
        for (int c = 0; c < block.numChannels; ++c)
        {
            const ClipResult result = state.process(c, block.channels[c][i], shape, fir, histories);
            auto& peak = blockGainReduction[static_cast<size_t>(c)];
            peak = std::max(peak, result.gainReduction);
            block.channels[c][i] = result.sample;
        }
    }
}

void ClipperStage::publishGainReduction(std::array<std::atomic<float>, 2>& published, int numChannels,
                                        int numSamples) const noexcept
{
    // An empty block publishes nothing.
    if (numSamples > 0)
        raisePublishedPeaks(published, blockGainReduction, numChannels);
}
