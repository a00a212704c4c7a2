// The sub-block chain: the order of the whole signal path for one sub-block of
// at most the prepared size, processed in place at the base rate, with the
// nonlinear part handed to the oversampled chain.

#include "chain/LineAmpChain.h"
#include "dsp/InputGuard.h"

#include <algorithm>
#include <cmath>

namespace
{
// Push, then pop at the line's delay, sample by sample, in place.
template <typename Sample, typename Line>
void passThroughLine(Line& line, Sample* const* channels, int numChannels, int numSamples) noexcept
{
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
        {
            line.pushSample(c, channels[c][i]);
            channels[c][i] = line.popSample(c);
        }
}

// Keeps a line that this sub-block does not listen to in step with the input,
// so that it plays the right audio, not an old one, when its path comes back.
template <typename Sample, typename Line>
void feedLine(Line& line, const Sample* const* channels, int numChannels, int numSamples) noexcept
{
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
        {
            line.pushSample(c, channels[c][i]);
            line.popSample(c);
        }
}

// The bypass line is fed in every active sub-block, so that it holds the
// recent input whenever an edge of the main bypass crosses over to or from it.
template <typename Sample>
void takeBypassCopy(PrecisionPath<Sample>& path, bool delayed, const Sample* const* channels, int numChannels,
                    int numSamples) noexcept
{
    path.bypassBuffer.setSize(numChannels, numSamples, false, false, true);
    for (int c = 0; c < numChannels; ++c)
    {
        Sample* copy = path.bypassBuffer.getWritePointer(c);
        for (int i = 0; i < numSamples; ++i)
        {
            if (delayed)
            {
                path.bypassDelayLine.pushSample(c, channels[c][i]);
                copy[i] = path.bypassDelayLine.popSample(c);
            }
            else
            {
                copy[i] = channels[c][i];
            }
        }
    }
}

// A linear crossfade of `length` samples from `from` to `to`, written to
// `channels` (which may be either), from sample `first` of the sub-block on,
// `done` of its samples having passed in earlier sub-blocks: the k-th sample
// of the crossfade weighs `to` by k / length, so its last is `to` alone.
// Returns how many of its samples this sub-block took.
template <typename Sample>
int crossfade(Sample* const* channels, const Sample* const* from, const Sample* const* to, int numChannels,
              int first, int numSamples, int done, int length) noexcept
{
    const int taken = juce::jlimit(0, numSamples - first, length - done);
    const auto total = static_cast<double>(length);
    for (int c = 0; c < numChannels; ++c)
        for (int k = 0; k < taken; ++k)
        {
            const int i = first + k;
            const auto weight = static_cast<Sample>(static_cast<double>(done + k + 1) / total);
            channels[c][i] = from[c][i] + weight * (to[c][i] - from[c][i]);
        }
    return taken;
}

// Input trim and polarity: one smoother step per sample, shared by the channels.
template <typename Sample, typename Smoother>
void applyInputGain(Smoother& inputGain, double polarity, Sample* const* channels, int numChannels,
                    int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        const double gain = inputGain.getNextValue() * polarity;
        for (int c = 0; c < numChannels; ++c)
            channels[c][i] = static_cast<Sample>(channels[c][i] * gain);
    }
}

// The dry copy carries the trims but no stage, delayed like the processed path.
// The dry line is fed in every sub-block, wanted or not, so that it holds the
// recent input when dry/wet or the delta monitor is switched on. It holds the
// trimmed input without the polarity, which goes on at its output: there the
// sign glides through zero when the polarity changes (drySign), and a sample
// that entered the line before the change is not flipped again after it.
template <typename Sample, typename Sign>
void takeDryCopy(PrecisionPath<Sample>& path, bool wanted, bool delayed, double polarity, Sign& drySign,
                 const Sample* const* channels, int numChannels, int numSamples) noexcept
{
    drySign.setTargetValue(polarity);
    const bool gliding = drySign.isSmoothing();
    if (wanted)
        path.dryBuffer.setSize(numChannels, numSamples, false, false, true);
    if (!delayed && !wanted)
    {
        drySign.skip(numSamples);
        return;
    }
    if (!gliding && !delayed)
    {
        for (int c = 0; c < numChannels; ++c)
            path.dryBuffer.copyFrom(c, 0, channels[c], numSamples);
        return;
    }
    const auto unflip = static_cast<Sample>(polarity);
    for (int i = 0; i < numSamples; ++i)
    {
        const double sign = gliding ? drySign.getNextValue() : polarity;
        for (int c = 0; c < numChannels; ++c)
        {
            Sample dry = channels[c][i] * unflip;
            if (delayed)
            {
                path.dryDelayLine.pushSample(c, dry);
                dry = path.dryDelayLine.popSample(c);
            }
            if (wanted)
                path.dryBuffer.setSample(c, i, static_cast<Sample>(dry * sign));
        }
    }
}

// No oversampled stage runs: the output gain, smoothed per sample, and at 2x
// and 4x the delay that every other path has.
template <typename Sample, typename Smoother>
void runPlainPath(PrecisionPath<Sample>& path, Smoother& outputGain, bool delayed, Sample* const* channels,
                  int numChannels, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        const float gain = outputGain.getNextValue();
        for (int c = 0; c < numChannels; ++c)
        {
            Sample x = channels[c][i];
            if (delayed)
            {
                path.outputDelayLine.pushSample(c, x);
                x = path.outputDelayLine.popSample(c);
            }
            channels[c][i] = gain * x;
        }
    }
}

// NaN or infinity from the host would stay in every filter and delay state,
// and an absurd finite sample would keep them huge for seconds.
template <typename Sample>
void replaceNonFinite(Sample* const* channels, int numChannels, int numSamples) noexcept
{
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            channels[c][i] = guardInputSample(channels[c][i]);
}
} // namespace

template <typename Sample>
PrecisionPath<Sample>& LineAmpChain::pathFor() noexcept
{
    if constexpr (std::is_same_v<Sample, float>)
        return floatPath;
    else
        return doublePath;
}

template <typename Sample>
const juce::AudioBuffer<Sample>& LineAmpChain::dryCopy() const noexcept
{
    if constexpr (std::is_same_v<Sample, float>)
        return floatPath.dryBuffer;
    else
        return doublePath.dryBuffer;
}

template <typename Sample>
void LineAmpChain::process(juce::AudioBuffer<Sample>& buffer, ChainParameters params, int chans)
{
    engineInUse = params.modelEngineInUse;
    // A sub-block that plays once more with earlier settings still takes the
    // host's and the instance's present state from this one.
    const auto withPresentState = [&params](ChainParameters earlier) noexcept {
        earlier.offline = params.offline;
        earlier.modelEngineInUse = params.modelEngineInUse;
        earlier.inputChannels = params.inputChannels;
        return earlier;
    };

    // Into the main bypass: the chain plays this sub-block once more, with the
    // settings it last played (or, after a fade-out before a switch, with the
    // new ones, whose de-click is silent), and crosses over to the bypassed
    // input at the same latency.
    if (params.bypass && !lastBypass)
    {
        ChainParameters active = previousParamsValid && !switchDeferred ? withPresentState(previousParams) : params;
        active.bypass = false;
        switchDeferred = false;
        // A fade-out before a switch, if one ran, is cut short by the
        // crossover (the switch it led to takes effect behind the bypass).
        previousParamsValid = true;
        crossIntoBypass(buffer, active, chans);
        return;
    }

    // Out of the main bypass with a factor change due: the bypassed input
    // moves over to the new factor's latency and the factor switches in this
    // sub-block; the next one leaves the bypass as any exit does.
    if (!params.bypass && lastBypass && targetOversamplingPower(params) != oversamplingPower)
    {
        switchDeferred = false;
        previousParamsValid = false;
        moveBypassToFactor(buffer, chans, targetOversamplingPower(params), params.inputChannels);
        return;
    }

    // A sub-block whose settings switch the structure (factor, structure
    // word) first plays on with the settings before the switch while the
    // processed signal fades out to zero over one fade length (one sub-block
    // or several); the switch takes effect in the sub-block after, whose
    // de-click then silences and fades in. Without it the output would drop
    // from full level to silence between two samples.
    const bool continuing = declick.isFadingOut() && previousParamsValid;
    const bool fadeOut = continuing || (!switchDeferred && previousParamsValid && carriesSwitch(params));
    if (fadeOut && !continuing)
    {
        declick.startFadeOut();
        // A new latency moves the dry part in time: it fades out and in with
        // the processed signal instead of jumping.
        dryCrossesOver = dryCrossesOver
                         || reportedLatencyFor(targetOversamplingPower(params)) != reportedLatencyFor(oversamplingPower);
    }
    switchDeferred = fadeOut;
    fadeOutLeavesDelta = fadeOut && previousParams.deltaMonitor && !params.deltaMonitor;
    if (fadeOut)
        params = withPresentState(previousParams);
    else
        previousParams = params;
    previousParamsValid = true;

    processWithParameters(buffer, params, chans);
}

template <typename Sample>
void LineAmpChain::crossIntoBypass(juce::AudioBuffer<Sample>& buffer, const ChainParameters& active, int chans)
{
    // A factor change due in the same sub-block would make it silent: the
    // bypassed input then fades in from silence instead.
    if (targetOversamplingPower(active) != oversamplingPower)
    {
        ChainParameters bypassed = active;
        bypassed.bypass = true;
        processWithParameters(buffer, bypassed, chans);
        return;
    }

    processWithParameters(buffer, active, chans);
    const auto& path = pathFor<Sample>();
    Sample* const* channels = buffer.getArrayOfWritePointers();
    const int n = buffer.getNumSamples();
    crossfade(channels, channels, path.bypassBuffer.getArrayOfReadPointers(), chans, 0, n, 0, n);
    lastBypass = true;
    bypassExit = {};
    declick.afterBypassOn();
}

template <typename Sample>
void LineAmpChain::moveBypassToFactor(juce::AudioBuffer<Sample>& buffer, int chans, int power, int numInputChannels)
{
    // The bypass line holds the input (it is fed while bypassed at every
    // factor): over the sub-block its read glides from the current latency to
    // the new one along a raised cosine, so the bypassed input neither jumps
    // in time nor passes through two shifted copies that could cancel.
    auto& line = pathFor<Sample>().bypassDelayLine;
    const double from = reportedLatencyFor(oversamplingPower);
    const double to = reportedLatencyFor(power);
    const int n = buffer.getNumSamples();
    Sample* const* channels = buffer.getArrayOfWritePointers();
    for (int c = 0; c < chans; ++c)
        for (int i = 0; i < n; ++i)
        {
            const double t = static_cast<double>(i + 1) / static_cast<double>(n);
            const double delay = from + (to - from) * 0.5 * (1.0 - std::cos(juce::MathConstants<double>::pi * t));
            line.pushSample(c, channels[c][i]);
            channels[c][i] = line.popSample(c, static_cast<Sample>(delay), true);
        }
    for (size_t c = 0; c < 2; ++c)
    {
        published.inputRms[c].store(0.0f, std::memory_order_relaxed);
        published.outputRms[c].store(0.0f, std::memory_order_relaxed);
    }
    switchOversamplingFactor(power, numInputChannels, n, true);
}

bool LineAmpChain::carriesSwitch(const ChainParameters& params) const noexcept
{
    // Leaving the bypass crosses over to the chain (with a factor change due,
    // after moveBypassToFactor).
    if (params.bypass != lastBypass)
        return false;
    if (params.bypass)
        return false;
    if (targetOversamplingPower(params) != oversamplingPower)
        return true;
    // A change that a running de-click's silence would absorb needs no fade.
    // One that comes while the processed signal fades in fades it out again
    // from where it stands: taken at once it would jump.
    return declick.flags() != Declick::noFlags && !declick.isSilent()
           && structureFlagWord(params.structureSwitches()) != declick.flags();
}

int LineAmpChain::targetOversamplingPower(const ChainParameters& params) const noexcept
{
    const int highest = published.maxOversampleIndex.load(std::memory_order_relaxed);
    int power = juce::jlimit(0, highest, juce::roundToInt(params.oversample));
    if (params.bounceAutoOS && params.offline)
        power = highest;
    return power;
}

template <typename Sample>
void LineAmpChain::processWithParameters(juce::AudioBuffer<Sample>& buffer, const ChainParameters& params,
                                               int chans)
{
    const int n = buffer.getNumSamples();
    auto& path = pathFor<Sample>();
    Sample* const* channels = buffer.getArrayOfWritePointers();
    const int bufferChannels = buffer.getNumChannels();

    // The main bypass. Its edges cross over between the chain and the
    // bypassed input (crossIntoBypass, and the end of this function); a factor
    // change due on the way out has already switched (moveBypassToFactor).
    // Only with a factor change due on the way in does the edge into the
    // bypass fade the delayed input in from silence; the silent sub-block
    // below is left for a caller that switches both at once.
    const bool bypassed = params.bypass;
    bool fadeInDry = false;
    if (bypassed != lastBypass)
    {
        lastBypass = bypassed;
        if (bypassed)
        {
            floatPath.bypassDelayLine.reset();
            doublePath.bypassDelayLine.reset();
            declick.afterBypassOn();
            fadeInDry = true;
        }
        else
        {
            // The neural models, the high-pass and shelf states and the stages'
            // previous inputs start again.
            resetNeuralModels();
            filterStage.resetHighPass();
            shelfStage.reset();
            clipperStage.reset();
            // Nothing ran while bypassed: every line and the oversampled path
            // would replay audio from before the bypass.
            for (auto* line : { &floatPath.dryDelayLine, &floatPath.outputDelayLine })
                line->reset();
            for (auto* line : { &doublePath.dryDelayLine, &doublePath.outputDelayLine })
                line->reset();
            resetOversampledPath();
            if (targetOversamplingPower(params) != oversamplingPower)
            {
                declick.afterBypassOff();
                buffer.clear();
                return;
            }
            // The chain starts from its reset states while the bypassed input
            // still plays; then the output crosses over to the chain.
            declick.afterBypassCrossfade();
            dryCrossesOver = false;
            const int length = declick.fadeLength();
            bypassExit = { length, 0, length };
        }
    }

    if (bypassed)
    {
        // The bypassed signal keeps the reported latency. At 1x the line
        // only follows the input, for a factor change at the bypass's end.
        if (oversamplingPower > 0)
            passThroughLine(path.bypassDelayLine, channels, chans, n);
        else
            feedLine(path.bypassDelayLine, channels, chans, n);
        for (size_t c = 0; c < 2; ++c)
        {
            published.inputRms[c].store(0.0f, std::memory_order_relaxed);
            published.outputRms[c].store(0.0f, std::memory_order_relaxed);
        }
        if (fadeInDry)
            DeclickRamp::fadeIn(channels, chans, n);
        return;
    }

    // The oversampling factor. The sub-block that switches it rebuilds the
    // oversampled path and runs none of it: its processed signal is silent,
    // while the dry part goes on (see dryCrossesOver).
    const int power = targetOversamplingPower(params);
    const bool rebuilding = power != oversamplingPower;
    if (rebuilding)
        switchOversamplingFactor(power, params.inputChannels, n);

    replaceNonFinite(channels, chans, n);
    takeBypassCopy(path, oversamplingPower > 0, channels, chans, n);

    // The structure word: a change arms the de-click.
    if (declick.arm(structureFlagWord(params.structureSwitches())))
    {
        clipperStage.restartAfterSwitch();
    }

    // The input trim's target.
    smoothers.inputGainSmoothed.setTargetValue(
        juce::Decibels::decibelsToGain(static_cast<double>(params.inputTrim), -100.0));

    // The loudness match and gain compensation machines start or stop and
    // measure the untrimmed input.
    measureUntrimmedInput(channels, chans, n, params);

    // Input trim and polarity.
    const double polarity = params.invertPolarity ? -1.0 : 1.0;
    applyInputGain(smoothers.inputGainSmoothed, polarity, channels, chans, n);

    // Input meters.
    inputMeter.measure(channels, chans, n, published.inputRms, published.inputPeak);

    // The dry copy, when the mix asks for it (a mix smoother still on its
    // way keeps the mix running: it must never freeze at a stale fraction),
    // and the mix's target.
    const bool delayed = oversamplingPower > 0;
    const bool wantsDry = mixStage.setUpBlock(params);
    takeDryCopy(path, wantsDry, delayed, polarity, drySign, channels, chans, n);

    // The base-rate low-pass and both high-pass pairs are redesigned when
    // their settings moved.
    filterStage.setUpBlock(params, published.filterQ);

    // The output gain's target.
    smoothers.outputGainSmoothed.setTargetValue(params.outGain);

    // The main path: the oversampled chain when any of its stages runs,
    // else only the output gain (and the latency every path has).
    if (rebuilding)
    {
        buffer.clear();
    }
    else if (params.anyStage)
    {
        runOversampledPath(buffer, chans, params);
    }
    else
    {
        oversampledPathRan = false;
        restOversampledStages(params);
        runPlainPath(path, smoothers.outputGainSmoothed, delayed, channels, chans, n);
    }

    // De-click of the processed signal, with the fade-out before a switch:
    // the filters after it see the processed signal end at zero, not jump to
    // it. The dry copy is left alone unless it moves in time; the delta
    // monitor gives its dry term the same gain.
    const DeclickGain processedGain = declick.apply(channels, bufferChannels, chans, n);
    const DeclickGain dryGain = dryCrossesOver ? processedGain : DeclickGain {};
    if (declick.isIdle() && !declick.isFadingOut() && !switchDeferred)
        dryCrossesOver = false;

    // The base-rate high-pass when no oversampled stage ran (the
    // oversampled chain has its own), then the low-pass, the fluctuation and
    // the dry/wet mix or the delta monitor.
    const StageBlock<Sample> processed { channels, chans, n };
    filterStage.processBase(processed, params.hpfOn && !oversampledPathRan, params.lpfOn);
    wowStage.process(processed, params);
    if (wantsDry)
        mixStage.process(processed, path.dryBuffer.getArrayOfReadPointers(), params, fadeOutLeavesDelta,
                         processedGain, dryGain);

    // Leaving the main bypass: the bypassed input alone, then the crossover
    // from it to the chain.
    if (bypassExit.running())
        leaveBypass(path.bypassBuffer.getArrayOfReadPointers(), channels, chans, n);

    measureFinalOutput(channels, chans, n);

    outputMeter.measure(channels, chans, n, published.outputRms, published.outputPeak);
}

template <typename Sample>
void LineAmpChain::leaveBypass(const Sample* const* bypassedInput, Sample* const* channels, int numChannels,
                               int numSamples) noexcept
{
    const int hold = juce::jmin(bypassExit.holdLeft, numSamples);
    for (int c = 0; c < numChannels; ++c)
        std::copy(bypassedInput[c], bypassedInput[c] + hold, channels[c]);
    bypassExit.holdLeft -= hold;
    bypassExit.crossDone += crossfade(channels, bypassedInput, channels, numChannels, hold, numSamples,
                                      bypassExit.crossDone, bypassExit.crossLength);
}

template <typename Sample>
void LineAmpChain::runOversampledPath(juce::AudioBuffer<Sample>& buffer, int chans,
                                            const ChainParameters& params)
{
    auto& path = pathFor<Sample>();
    const int n = buffer.getNumSamples();
    Sample* const* channels = buffer.getArrayOfWritePointers();

    // The output gain is applied and smoothed inside the oversampled chain.
    smoothers.outputGainSmoothed.setCurrentAndTargetValue(params.outGain);

    // Without an oversampler (released, not prepared again) the trimmed input
    // goes on as it is.
    if (path.oversampler == nullptr)
    {
        oversampledPathRan = false;
        return;
    }

    // The plain path's line follows the input, so that it plays the right
    // audio when that path comes back.
    if (oversamplingPower > 0)
        feedLine(path.outputDelayLine, channels, chans, n);
    if (!oversampledPathRan)
        resetOversampledPath();
    oversampledPathRan = true;

    // The framework's oversampler always hands back both of its channels; only
    // the active ones go on, so that a mono signal never meets stale data.
    auto baseBlock = juce::dsp::AudioBlock<Sample>(buffer).getSubsetChannelBlock(0, static_cast<size_t>(chans));
    auto oversampledBlock =
        path.oversampler->processSamplesUp(baseBlock).getSubsetChannelBlock(0, static_cast<size_t>(chans));
    processOversampled(oversampledBlock, params);
    path.oversampler->processSamplesDown(baseBlock);

    if (padDelay >= 1)
        passThroughLine(path.padDelayLine, channels, chans, n);
}

OversampledBlock LineAmpChain::setUpOversampledBlock(const ChainParameters& params, int numChannels) noexcept
{
    OversampledBlock b;
    b.numChannels = numChannels;
    b.aligned = oversamplingPower > 0;
    b.stageDelay = bandLimitFir.dryAlignLength;
    b.highPassOn = params.hpfOn;

    b.tubeDrive = params.tubeDrive / 100.0f;
    b.transDrive = params.transTolerance / 100.0f;
    b.patternB = params.transPattern;
    b.refGain = referenceGain(params.refLevel);
    b.refGainFloat = static_cast<float>(b.refGain);

    // Taken before any step of this block moves the mix smoothers.
    const TubeStage::BlockStart tubeStart = tubeStage.setUpBlock(params.tubeMix, params.expansionAmount);
    b.tubeActive = tubeStart.active;
    b.transActive = transformerStage.setUpBlock(params.transMix);

    b.transNormaliser =
        b.patternB ? StaticCurveTable::interpolateByGain(models.transTableB, models.transNormVectorB, b.transDrive)
                   : StaticCurveTable::interpolateByGain(models.transTableA, models.transNormVectorA, b.transDrive);

    hysteresisStage.setUpBlock(params, b.transActive);
    shelfStage.setUpBlock(params, published.oversampledRate.load());
    clipperStage.setUpBlock(params);
    outputTrimStage.setUpBlock(params.outGain);

    b.mode = takeEffectiveModelMode(params.modelMode, params.bounceModel, params.offline);
    b.standard = modelModeRow(b.mode).curve;
    // A Hybrid mode runs its FiLM model where it is loaded; otherwise every
    // neural mode runs an LSTM (a Hybrid mode without its FiLM model falls
    // back to the hidden-32 one).
    b.tubeFilmRuns = b.tubeActive && isTubeFilmLoaded(b.mode);
    b.transFilmRuns = b.transActive && isTransFilmLoaded(b.mode);
    b.tubeNeural = b.tubeActive && !b.standard;
    b.transNeural = b.transActive && !b.standard;
    b.tubeLstm = tubeLstmStage(b.mode, b.refGainFloat, b.tubeDrive);
    b.transLstm = transLstmStage(b.mode, b.patternB, b.refGainFloat, b.transDrive);

    // Mid/side needs the switch, a running tube and two channels; the amount
    // decides per sample (or, with a tube FiLM pass, from its value before
    // the block), so moving it is no structural change.
    const bool midSidePossible = params.analogExpansionMS && b.tubeActive && numChannels == 2;
    b.blockEncoded = midSidePossible && b.tubeFilmRuns && tubeStart.expansionBefore > 0.001f;
    b.midSidePerSample = midSidePossible && !b.tubeFilmRuns;
    // With mid/side switched on the term goes to the side channel; a mono
    // block then has no channel for it.
    b.expansionChannel = params.analogExpansionMS ? (numChannels == 2 ? 1 : -1) : 0;
    b.expansionNorm = 1.0 / (static_cast<double>(models.expansionTable.normFactorR) * b.refGain);
    return b;
}

template <typename Sample>
void LineAmpChain::processOversampled(juce::dsp::AudioBlock<Sample>& block, const ChainParameters& params)
{
    const int numChannels = juce::jmin(static_cast<int>(block.getNumChannels()), 2);
    const int n = static_cast<int>(block.getNumSamples());
    Sample* data[2] = { nullptr, nullptr };
    for (int c = 0; c < numChannels; ++c)
        data[c] = block.getChannelPointer(static_cast<size_t>(c));

    OversampledBlock b = setUpOversampledBlock(params, numChannels);
    const StageBlock<Sample> signal { data, numChannels, n };
    // From the transformer on the stages hand each other double-precision
    // samples; the final alignment writes them back.
    jassert(n <= static_cast<int>(oversampledWork[0].size()));
    double* work[2] = { oversampledWork[0].data(), oversampledWork[1].data() };
    const StageBlock<double> wide { work, numChannels, n };
    const StaticCurveTable& transCurve = b.patternB ? models.transTableB : models.transTableA;

    // The tube FiLM pass sees the block as the tube stage will: with mid/side
    // in use the whole block is encoded first, and the tube stage only decodes.
    if (b.blockEncoded)
        TubeStage::encodeWholeBlock(signal);
    if (b.tubeFilmRuns)
    {
        // A switch of the coding crossfades from the nets' spare history,
        // run on the block coded the old way (in the work buffers, which the
        // transformer fills only later).
        const TubeStage::FilmFade fade = tubeStage.planFilmFade(b, n);
        if (fade.keepSpare)
            keepTubeFilmSpare(b.mode);
        if (fade.exchangeSpare)
            exchangeTubeFilmSpare(b.mode);
        b.tubeFilm = runTubeFilmPass(b.mode, data, n, numChannels, b.refGainFloat, b.tubeDrive);
        if (fade.spareSamples > 0)
        {
            TubeStage::writeOtherDomain(signal, b.blockEncoded, wide, fade.spareSamples);
            b.tubeFilmSpare =
                runTubeFilmSparePass(b.mode, work, fade.spareSamples, numChannels, b.refGainFloat, b.tubeDrive);
        }
    }
    tubeStage.process(signal, b, models.tubeTable, bandLimitFir);

    shelfStage.process(ShelfPlace::beforeTransformer, signal);

    if (b.transFilmRuns)
        b.transFilm = runTransFilmPass(b.mode, b.patternB, data, n, numChannels, b.refGainFloat, b.transDrive);
    transformerStage.process(data, wide, b, transCurve, bandLimitFir);
    hysteresisStage.process(wide);
    shelfStage.process(ShelfPlace::afterTransformer, wide);
    clipperStage.process(ClipPlace::beforeHighPass, wide, bandLimitFir);
    if (b.highPassOn)
        filterStage.processOversampledHighPass(wide);
    else
        filterStage.skipOversampledHighPass();
    clipperStage.process(ClipPlace::afterHighPass, wide, bandLimitFir);
    outputTrimStage.process(wide);
    clipperStage.process(ClipPlace::afterOutputTrim, wide, bandLimitFir);
    finalAlignment.process(wide, data, bandLimitFir);

    if (b.highPassOn)
        filterStage.checkOversampledHighPass(signal);
    // The block's peaks are published after the block.
    clipperStage.publishGainReduction(published.clipGainReduction, numChannels, n);
}

template <typename Sample>
void LineAmpChain::measureUntrimmedInput(const Sample* const* channels, int numChannels, int numSamples,
                                         const ChainParameters& parameters) noexcept
{
    // Start or stop the machines.
    loudnessMatcher.startOrStop(parameters.loudnessMatch);
    gainCompensation.startOrStop(parameters.compensateGain);

    // Gain compensation measures the untrimmed input against the reference level.
    if (gainCompensation.isMeasuring())
    {
        const float referenceDb = parameters.refLevel == 0 ? -20.0f : -18.0f;
        const auto result = gainCompensation.measure(channels, numChannels, numSamples, referenceDb);
        if (result.finished)
            events.gainCompensationFinished(result.hasValue, result.value);
    }

    // The loudness match's input side.
    loudnessMatcher.measureInput(channels, numChannels, numSamples);
}

template <typename Sample>
void LineAmpChain::measureFinalOutput(const Sample* const* channels, int numChannels, int numSamples) noexcept
{
    const auto result = loudnessMatcher.measureOutput(channels, numChannels, numSamples);
    // A measurement that found silence at either end ends without a message:
    // it has nothing to change.
    if (result.finished && result.hasValue)
        events.loudnessMatchFinished(result.value);
}

template PrecisionPath<float>& LineAmpChain::pathFor<float>() noexcept;
template PrecisionPath<double>& LineAmpChain::pathFor<double>() noexcept;
template const juce::AudioBuffer<float>& LineAmpChain::dryCopy<float>() const noexcept;
template const juce::AudioBuffer<double>& LineAmpChain::dryCopy<double>() const noexcept;
template void LineAmpChain::process<float>(juce::AudioBuffer<float>&, ChainParameters, int);
template void LineAmpChain::process<double>(juce::AudioBuffer<double>&, ChainParameters, int);
