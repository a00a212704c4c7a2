// The sub-block chain: the order of the whole signal path for one sub-block of
// at most the prepared size, processed in place at the base rate, with the
// nonlinear part handed to the oversampled chain.

#include "processor/PluginProcessor.h"
#include "dsp/InputGuard.h"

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
// recent input when dry/wet or the delta monitor is switched on.
template <typename Sample>
void takeDryCopy(PrecisionPath<Sample>& path, bool wanted, bool delayed, const Sample* const* channels,
                 int numChannels, int numSamples) noexcept
{
    if (wanted)
        path.dryBuffer.setSize(numChannels, numSamples, false, false, true);
    if (delayed)
    {
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
            {
                path.dryDelayLine.pushSample(c, channels[c][i]);
                const Sample dry = path.dryDelayLine.popSample(c);
                if (wanted)
                    path.dryBuffer.setSample(c, i, dry);
            }
    }
    else if (wanted)
    {
        for (int c = 0; c < numChannels; ++c)
            path.dryBuffer.copyFrom(c, 0, channels[c], numSamples);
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

// Mid/side coding of a whole stereo block, in place.
template <typename Sample>
void encodeBlock(Sample* const* data, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        double mid = static_cast<double>(data[0][i]);
        double side = static_cast<double>(data[1][i]);
        encodeMidSide(mid, side);
        data[0][i] = static_cast<Sample>(mid);
        data[1][i] = static_cast<Sample>(side);
    }
}

// The value a switch had in the float-valued records of the de-click and the
// delta monitor.
float switchValue(bool on) noexcept
{
    return on ? 1.0f : 0.0f;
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
PrecisionPath<Sample>& QuillmereProcessor::pathFor() noexcept
{
    if constexpr (std::is_same_v<Sample, float>)
        return floatPath;
    else
        return doublePath;
}

template <typename Sample>
const juce::AudioBuffer<Sample>& QuillmereProcessor::getDryCopy() const noexcept
{
    if constexpr (std::is_same_v<Sample, float>)
        return floatPath.dryBuffer;
    else
        return doublePath.dryBuffer;
}

template <typename Sample>
void QuillmereProcessor::processSubBlock(juce::AudioBuffer<Sample>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;

    const int n = buffer.getNumSamples();
    if (n <= 0)
        return;

    // Before a preparation, or after one with no usable sample rate: silence.
    if (!chainPrepared)
    {
        buffer.clear();
        return;
    }

    Sample* const* channels = buffer.getArrayOfWritePointers();
    const int bufferChannels = buffer.getNumChannels();

    // Channels: a mono input feeds both outputs. A host buffer with fewer channels than the layout is
    // never indexed past its end.
    const int ins = juce::jmin(getTotalNumInputChannels(), bufferChannels);
    const int outs = juce::jmin(getTotalNumOutputChannels(), bufferChannels);
    if (ins == 1 && outs >= 2)
        buffer.copyFrom(1, 0, buffer, 0, 0, n);
    const int chans = juce::jmin(outs, 2);
    for (int ch = juce::jmax(ins, chans); ch < outs; ++ch)
        buffer.clear(ch, 0, n);
    if (chans < 1)
        return;

    // Everything this sub-block reads, read once. A stage whose hidden-32
    // model did not load cannot run in any mode.
    ChainParameters params = readChainParameters(*this, tubeLstm32.loaded, transLstm32.loaded);

    // A sub-block whose settings switch the structure (bypass edge, factor,
    // structure word) first plays once more with the settings before the
    // switch and fades out to zero at its end; the switch takes effect in the
    // next sub-block, whose de-click then runs as it always did. Without it
    // the output would drop from full level to silence between two samples.
    const bool fadeOut = !switchDeferred && previousParamsValid && carriesSwitch(params);
    switchDeferred = fadeOut;
    if (fadeOut)
        params = previousParams;
    else
        previousParams = params;
    previousParamsValid = true;

    processWithParameters(buffer, params, chans, fadeOut);
}

bool QuillmereProcessor::carriesSwitch(const ChainParameters& params) const noexcept
{
    if (params.bypass != lastBypass)
        return true;
    if (params.bypass)
        return false;
    if (targetOversamplingPower(params) != oversamplingPower)
        return true;
    // A change that a running de-click would absorb needs no fade: the output
    // is silent or still fading in.
    return declick.flags() != Declick::noFlags && declick.blocksLeft() == 0
           && structureFlagWord(params.structureSwitches()) != declick.flags();
}

int QuillmereProcessor::targetOversamplingPower(const ChainParameters& params) const noexcept
{
    const int highest = maxOversampleIndex.load(std::memory_order_relaxed);
    int power = juce::jlimit(0, highest, juce::roundToInt(params.oversample));
    if (params.bounceAutoOS && isNonRealtime())
        power = highest;
    return power;
}

template <typename Sample>
void QuillmereProcessor::processWithParameters(juce::AudioBuffer<Sample>& buffer, const ChainParameters& params,
                                               int chans, bool fadeOut)
{
    const int n = buffer.getNumSamples();
    auto& path = pathFor<Sample>();
    Sample* const* channels = buffer.getArrayOfWritePointers();
    const int bufferChannels = buffer.getNumChannels();

    // The main bypass. The edge into the bypass fades the delayed dry signal
    // in; the edge out of it is a silent sub-block before the processed
    // signal fades in.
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
            resonantFilters.resetHighPassStates();
            colourStages.resetAfterBypass();
            // Nothing ran while bypassed: every line and the oversampled path
            // would replay audio from before the bypass.
            for (auto* line : { &floatPath.dryDelayLine, &floatPath.outputDelayLine })
                line->reset();
            for (auto* line : { &doublePath.dryDelayLine, &doublePath.outputDelayLine })
                line->reset();
            resetOversampledPath();
            declick.afterBypassOff();
            buffer.clear();
            return;
        }
    }

    if (bypassed)
    {
        // The bypassed signal keeps the reported latency.
        if (oversamplingPower > 0)
            passThroughLine(path.bypassDelayLine, channels, chans, n);
        for (size_t c = 0; c < 2; ++c)
        {
            inputRms[c].store(0.0f, std::memory_order_relaxed);
            outputRms[c].store(0.0f, std::memory_order_relaxed);
        }
        if (fadeInDry)
            DeclickRamp::fadeIn(channels, chans, n);
        if (fadeOut)
            DeclickRamp::fadeOut(channels, chans, n);
        return;
    }

    // The oversampling factor. The sub-block that switches it is silent.
    const int power = targetOversamplingPower(params);
    if (power != oversamplingPower)
    {
        switchOversamplingFactor(power);
        buffer.clear();
        return;
    }

    replaceNonFinite(channels, chans, n);

    // The structure word: a change arms the de-click.
    if (declick.arm(structureFlagWord(params.structureSwitches())))
    {
        colourStages.clearClipperInputs();
        for (auto& channel : bandLimitFir.clipBypassDelay)
            channel.clear();
    }

    // The input trim's target.
    smoothers.inputGainSmoothed.setTargetValue(
        juce::Decibels::decibelsToGain(static_cast<double>(params.inputTrim), -100.0));

    // The loudness match and gain compensation machines start or stop and
    // measure the untrimmed input.
    measureUntrimmedInput(channels, chans, n, params);

    // Input trim and polarity.
    applyInputGain(smoothers.inputGainSmoothed, params.invertPolarity ? -1.0 : 1.0, channels, chans, n);

    // Input meters.
    inputMeter.measure(channels, chans, n, inputRms, inputPeak);

    // The dry copy.
    const bool delayed = oversamplingPower > 0;
    const bool deltaOn = params.deltaMonitor;
    // A mix smoother still on its way keeps the mix running (it must never
    // freeze at a stale fraction).
    const bool wantsDry = DryWetMix::needsDryCopy(params.dryWet, deltaOn, smoothers.dryWetSmoothed);
    takeDryCopy(path, wantsDry, delayed, channels, chans, n);

    // The base-rate low-pass and both high-pass pairs are redesigned when
    // their settings moved.
    if (resonantFilters.redesign({ params.lpfResonance, params.lpfScale, params.hpfResonance,
                                   params.hpfTight })
        != ResonantFilters::none)
        publishFilterQ();

    // The mix and output gain targets.
    smoothers.dryWetSmoothed.setTargetValue(params.dryWet);
    smoothers.outputGainSmoothed.setTargetValue(params.outGain);

    // The main path: the oversampled chain when any of its stages runs,
    // else only the output gain (and the latency every path has).
    if (params.anyStage)
    {
        runOversampledPath(buffer, chans, params);
    }
    else
    {
        oversampledPathRan = false;
        smoothers.restOversampled(params.tubeMix, params.transMix, params.outGain);
        runPlainPath(path, smoothers.outputGainSmoothed, delayed, channels, chans, n);
    }

    // De-click of the processed signal (the dry copy is left alone).
    declick.apply(channels, bufferChannels, chans, n);
    // The fade-out before a switch, at the same place: the filters after it
    // see the processed signal end at zero, not jump to it.
    if (fadeOut)
        DeclickRamp::fadeOut(channels, chans, n);

    // The base-rate high-pass when no oversampled stage ran (the
    // oversampled chain has its own), then the low-pass.
    resonantFilters.processBase(channels, chans, n, params.hpfOn && !oversampledPathRan, params.lpfOn);

    // The fluctuation, then the dry/wet mix or the delta monitor, then
    // the loudness match's output measurement and completion.
    if (FluctuationStage::shouldRun(params.muteLfo, switchValue(params.deltaMonitor), params.dryWet,
                                    params.amplitudeLfo, switchValue(params.tubeBypass)))
        fluctuationStage.process(channels, chans, n, params.amplitudeLfo);

    if (wantsDry)
    {
        const Sample* const* dry = path.dryBuffer.getArrayOfReadPointers();
        if (deltaOn)
        {
            const DryWetMix::DeltaStages stages {
                switchValue(params.tubeBypass),     switchValue(params.transBypass),
                switchValue(params.clipBypass),     switchValue(params.hysteresisBypass),
                switchValue(params.lowShelfBypass), switchValue(params.highShelfBypass),
                switchValue(params.hpfBypass),      switchValue(params.lpfBypass)
            };
            deltaMonitor.process(channels, dry, chans, n, DryWetMix::wetScale(params.analogClipTone, params.clipperOn),
                                 params.outGain, DryWetMix::deltaStageWord(stages), smoothers.dryWetSmoothed);
        }
        else
        {
            DryWetMix::mix(channels, dry, chans, n, params.outGain, smoothers.dryWetSmoothed);
        }
    }

    measureFinalOutput(channels, chans, n);

    outputMeter.measure(channels, chans, n, outputRms, outputPeak);
}

template <typename Sample>
void QuillmereProcessor::runOversampledPath(juce::AudioBuffer<Sample>& buffer, int chans,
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

OversampledBlock QuillmereProcessor::setUpOversampledBlock(const ChainParameters& params, int numChannels) noexcept
{
    OversampledBlock b;
    b.numChannels = numChannels;
    b.aligned = oversamplingPower > 0;
    b.stageDelay = bandLimitFir.dryAlignLength;
    b.clipBypassed = params.clipBypass;
    b.highPassOn = params.hpfOn;

    b.tubeDrive = params.tubeDrive / 100.0f;
    b.transDrive = params.transTolerance / 100.0f;
    b.patternB = params.transPattern;
    b.refGain = referenceGain(params.refLevel);
    b.refGainFloat = static_cast<float>(b.refGain);

    // Taken before any step of this block moves the mix smoothers.
    b.tubeActive = params.tubeMix > 0.001f || smoothers.tubeMixSmoothed.getCurrentValue() > 0.001f;
    b.transActive = params.transMix > 0.001f || smoothers.transMixSmoothed.getCurrentValue() > 0.001f;

    b.transNormaliser = b.patternB
                            ? StaticCurveTable::interpolateByGain(transTableB, transNormVectorB, b.transDrive)
                            : StaticCurveTable::interpolateByGain(transTableA, transNormVectorA, b.transDrive);

    smoothers.tubeMixSmoothed.setTargetValue(params.tubeMix);
    smoothers.transMixSmoothed.setTargetValue(params.transMix);
    smoothers.expansionSmoothed.setTargetValue(params.expansionAmount);
    // The bloom decision, the hysteresis target and low-pass cutoff, the shelf
    // redesigns and the clipper's smoother targets.
    b.colour = colourStages.setUpBlock(params, b.transActive, oversampledRate.load(), smoothers);
    smoothers.oversampledOutputGain.setTargetValue(params.outGain);

    b.mode = takeEffectiveModelMode(params.modelMode, params.bounceModel);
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

    // Mid/side is decided once per block from the parameters (a change of it
    // is in the structure word and de-clicked). The tube's FIR history, dry
    // delay and previous input hold samples of one domain: they start again
    // when the domain changes.
    b.midSide = params.midSideEngaged && params.tubeActive && numChannels == 2;
    if (b.midSide != lastMidSide)
    {
        lastMidSide = b.midSide;
        for (size_t c = 0; c < 2; ++c)
        {
            bandLimitFir.tubeFirHistory[c].clear();
            bandLimitFir.tubeDryDelay[c].clear();
        }
        tubePrevInput = {};
    }
    b.blockEncoded = b.midSide && b.tubeFilmRuns;
    // With mid/side switched on the term goes to the side channel; a mono
    // block then has no channel for it.
    b.expansionChannel = params.analogExpansionMS ? (numChannels == 2 ? 1 : -1) : 0;
    b.expansionNorm = 1.0 / (static_cast<double>(expansionTable.normFactorR) * b.refGain);
    return b;
}

template <typename Sample>
void QuillmereProcessor::processOversampled(juce::dsp::AudioBlock<Sample>& block, const ChainParameters& params)
{
    const int numChannels = juce::jmin(static_cast<int>(block.getNumChannels()), 2);
    const int n = static_cast<int>(block.getNumSamples());
    Sample* data[2] = { nullptr, nullptr };
    for (int c = 0; c < numChannels; ++c)
        data[c] = block.getChannelPointer(static_cast<size_t>(c));

    OversampledBlock b = setUpOversampledBlock(params, numChannels);

    // The tube FiLM pass sees the block as the tube stage will: with mid/side
    // in use the whole block is encoded first, and the tube stage only decodes.
    if (b.blockEncoded)
        encodeBlock(data, n);
    if (b.tubeFilmRuns)
        b.tubeFilm = runTubeFilmPass(b.mode, data, n, numChannels, b.refGainFloat, b.tubeDrive);
    runTubeStage(data, n, b);

    runShelvesBeforeTransformer(data, n, b);

    if (b.transFilmRuns)
        b.transFilm = runTransFilmPass(b.mode, b.patternB, data, n, numChannels, b.refGainFloat, b.transDrive);
    runTransformerToOutput(data, n, b);
}

template <typename Sample>
void QuillmereProcessor::runTubeStage(Sample* const* data, int n, const OversampledBlock& b) noexcept
{
    // The Standard curve is band-limited at 2x and 4x and its dry term delayed
    // to match; any other tube path is a stage delay.
    const int numChannels = b.numChannels;
    for (int i = 0; i < n; ++i)
    {
        const float tubeMix = smoothers.tubeMixSmoothed.getNextValue();
        const float expansion = smoothers.expansionSmoothed.getNextValue();

        double x[2] = { 0.0, 0.0 };
        for (int c = 0; c < numChannels; ++c)
            x[c] = static_cast<double>(data[c][i]);
        if (b.midSide && !b.blockEncoded)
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
            if (b.tubeActive && b.standard)
            {
                double y =
                    standardCurveStep(tubeTable, x[c], b.tubeDrive, b.refGain, b.aligned, tubePrevInput[ch]);
                if (c == b.expansionChannel && expansion > 0.001f)
                    y += expansionTerm(expansion, x[c] * b.expansionNorm);
                double dry = x[c];
                if (b.aligned)
                {
                    y = bandLimitFir.filter(bandLimitFir.tubeFirHistory[ch], y);
                    dry = bandLimitFir.tubeDryDelay[ch].delay(b.stageDelay, dry);
                }
                x[c] = dry * (1.0 - static_cast<double>(tubeMix)) + static_cast<double>(tubeMix) * y;
            }
            else
            {
                // A neural stage keeps its own timing: the mixed result, or
                // the untouched sample, takes the band-limited stage's delay.
                if (b.tubeNeural)
                {
                    double y = static_cast<double>(wet[c]);
                    if (c == b.expansionChannel && expansion > 0.001f)
                        y += expansionTerm(expansion, static_cast<double>(normalised[c]));
                    x[c] = x[c] * (1.0 - static_cast<double>(tubeMix)) + static_cast<double>(tubeMix) * y;
                }
                if (b.aligned)
                    x[c] = bandLimitFir.tubeDryDelay[ch].delay(b.stageDelay, x[c]);
            }
        }

        if (b.midSide)
            decodeMidSide(x[0], x[1]);
        for (int c = 0; c < numChannels; ++c)
            data[c][i] = static_cast<Sample>(x[c]);
    }
}

template <typename Sample>
void QuillmereProcessor::runShelvesBeforeTransformer(Sample* const* data, int n, const OversampledBlock& b) noexcept
{
    const auto& colour = b.colour;
    if (colour.lowShelf != ShelfPlace::beforeTransformer && colour.highShelf != ShelfPlace::beforeTransformer)
        return;
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < b.numChannels; ++c)
            data[c][i] = static_cast<Sample>(
                colourStages.shelves(ShelfPlace::beforeTransformer, c, static_cast<double>(data[c][i]), colour));
}

template <typename Sample>
void QuillmereProcessor::runTransformerToOutput(Sample* const* data, int n, const OversampledBlock& b) noexcept
{
    // The transformer stage, the hysteresis, the shelves after the
    // transformer, the clipper, the oversampled high-pass, the output trim and
    // the final alignment, per sample and channel.
    const int numChannels = b.numChannels;
    const auto& colour = b.colour;
    const StaticCurveTable& transTable = b.patternB ? transTableB : transTableA;
    const bool multiChannel = numChannels > 1;
    // Each clipper step raises its channel's peak gain reduction of the block.
    std::array<float, 2> blockGainReduction { 0.0f, 0.0f };
    const auto clip = [&](AnalogClipper& clipper, BandLimitFir::FirHistory& histories, int c, double x,
                          const ClipperShape& shape) {
        const ClipResult result = clipper.process(c, x, shape, bandLimitFir, histories);
        auto& peak = blockGainReduction[static_cast<size_t>(c)];
        peak = std::max(peak, result.gainReduction);
        return result.sample;
    };
    for (int i = 0; i < n; ++i)
    {
        const double transMix = smoothers.transMixSmoothed.getNextValue();
        const float hysteresisAmount = smoothers.hysteresisSmoothed.getNextValue();
        const double gain = smoothers.oversampledOutputGain.getNextValue();
        const ClipperShape clipShape = ColourStages::nextClipperShape(smoothers);

        float wet[2] = { 0.0f, 0.0f };
        if (b.transNeural)
        {
            const float xs[2] = { static_cast<float>(data[0][i]),
                                  numChannels > 1 ? static_cast<float>(data[1][i]) : 0.0f };
            float normalised[2];
            if (b.transFilm.isActive())
                b.transFilm.process(xs, numChannels, i, wet, normalised);
            else
                b.transLstm.process(xs, numChannels, b.transDrive, wet, normalised);
        }

        for (int c = 0; c < numChannels; ++c)
        {
            const auto ch = static_cast<size_t>(c);
            double x = data[c][i];

            // Transformer. The wet value comes from the undelayed sample; only
            // the dry term is delayed, as in the tube.
            if (b.transActive && b.standard)
            {
                double y =
                    standardCurveStep(transTable, x, b.transDrive, b.refGain, b.aligned, transPrevInput[ch]);
                if (b.aligned)
                {
                    y = bandLimitFir.filter(bandLimitFir.transFirHistory[ch], y);
                    x = bandLimitFir.transDryDelay[ch].delay(b.stageDelay, x);
                }
                x = x * (1.0 - transMix) + transMix * y;
            }
            else
            {
                if (b.transNeural)
                {
                    const double y = static_cast<double>(wet[c] * b.transNormaliser);
                    x = x * (1.0 - transMix) + transMix * y;
                }
                if (b.aligned)
                    x = bandLimitFir.transDryDelay[ch].delay(b.stageDelay, x);
            }

            if (colour.hysteresisRuns && hysteresisAmount > 0.0f)
                x = colourStages.hysteresis(c, x, hysteresisAmount, colour, multiChannel);
            x = colourStages.shelves(ShelfPlace::afterTransformer, c, x, colour);

            if (b.clipBypassed && b.aligned)
                x = bandLimitFir.clipBypassDelay[ch].delay(b.stageDelay, x);

            if (colour.clip == ClipPlace::beforeHighPass)
                x = clip(colourStages.clipper, bandLimitFir.clipFirHistory, c, x, clipShape);

            if (b.highPassOn)
                x = resonantFilters.processOversampledHighPass(c, x);

            double out = 0.0;
            if (colour.clip == ClipPlace::afterHighPass)
            {
                out = clip(colourStages.clipper, bandLimitFir.clipFirHistory, c, x, clipShape) * gain;
            }
            else
            {
                out = x * gain;
                if (colour.clip == ClipPlace::afterOutputTrim)
                    out = clip(colourStages.postOutputClipper, bandLimitFir.clipPostOutputFirHistory, c, out,
                               clipShape);
            }

            if (bandLimitFir.finalAlignLength >= 1)
                out = bandLimitFir.finalAlignDelay[ch].delay(bandLimitFir.finalAlignLength, out);
            data[c][i] = static_cast<Sample>(out);
        }
    }

    if (b.highPassOn && n > 0)
        for (int c = 0; c < numChannels; ++c)
            resonantFilters.checkOversampledHighPass(c, static_cast<double>(data[c][n - 1]));

    // The block's peaks are published after the block.
    if (n > 0)
        raisePublishedPeaks(clipGainReduction, blockGainReduction, numChannels);
}

template PrecisionPath<float>& QuillmereProcessor::pathFor<float>() noexcept;
template PrecisionPath<double>& QuillmereProcessor::pathFor<double>() noexcept;
template const juce::AudioBuffer<float>& QuillmereProcessor::getDryCopy<float>() const noexcept;
template const juce::AudioBuffer<double>& QuillmereProcessor::getDryCopy<double>() const noexcept;
template void QuillmereProcessor::processWithParameters<float>(juce::AudioBuffer<float>&, const ChainParameters&, int,
                                                               bool);
template void QuillmereProcessor::processWithParameters<double>(juce::AudioBuffer<double>&, const ChainParameters&,
                                                                int, bool);
template void QuillmereProcessor::processSubBlock<float>(juce::AudioBuffer<float>&, juce::MidiBuffer&);
template void QuillmereProcessor::processSubBlock<double>(juce::AudioBuffer<double>&, juce::MidiBuffer&);
template void QuillmereProcessor::runOversampledPath<float>(juce::AudioBuffer<float>&, int, const ChainParameters&);
template void QuillmereProcessor::runOversampledPath<double>(juce::AudioBuffer<double>&, int,
                                                             const ChainParameters&);
template void QuillmereProcessor::processOversampled<float>(juce::dsp::AudioBlock<float>&, const ChainParameters&);
template void QuillmereProcessor::processOversampled<double>(juce::dsp::AudioBlock<double>&,
                                                             const ChainParameters&);
