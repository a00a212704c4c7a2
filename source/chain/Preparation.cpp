// The chain's preparation (every stage from rest, the oversamplers and
// band-limiting designs of every factor, the reported latency and the lines
// that hold every path at it), its release, and the change of oversampling
// factor on the audio thread, which only switches between what was prepared.

#include "chain/LineAmpChain.h"

#include <cmath>

namespace
{
// A host that announces no usable rate still gets a chain sized for a sane one;
// `chainPrepared` stays false and the chain outputs silence.
constexpr double fallbackSampleRate = 44100.0;
constexpr int highestPower = 2;
// Delay, in oversampled samples, of the chain's two other band-limited stages.
constexpr int otherStagesDelay2x = 64;
constexpr int otherStagesDelay4x = 32;
// The latency lines serve at most two channels: the layouts are mono or stereo.
constexpr juce::uint32 chainChannels = 2;

template <typename Sample>
void buildOversamplers(PrecisionPath<Sample>& path, int blockSize, int power)
{
    using Oversampler = typename PrecisionPath<Sample>::Oversampler;
    for (size_t p = 0; p < path.oversamplers.size(); ++p)
    {
        auto oversampler = std::make_unique<Oversampler>(
            chainChannels, p, Oversampler::FilterType::filterHalfBandFIREquiripple, true, false);
        oversampler->initProcessing(static_cast<size_t>(blockSize));
        path.oversamplers[p] = std::move(oversampler);
    }
    path.oversampler = path.oversamplers[static_cast<size_t>(power)].get();
}

template <typename Sample>
void prepareLines(PrecisionPath<Sample>& path, double sampleRate, int blockSize, int latency, int padDelay)
{
    const juce::dsp::ProcessSpec spec { sampleRate, static_cast<juce::uint32>(blockSize), chainChannels };
    for (auto* line : { &path.bypassDelayLine, &path.outputDelayLine, &path.dryDelayLine })
    {
        line->prepare(spec);
        line->setDelay(static_cast<Sample>(latency));
    }
    path.padDelayLine.prepare(spec);
    path.padDelayLine.setDelay(static_cast<Sample>(padDelay));
}

template <typename Sample>
void switchPath(PrecisionPath<Sample>& path, int power, int latency, int padDelay, bool keepBypassLine,
                bool keepDryLine) noexcept
{
    path.oversampler = path.oversamplers[static_cast<size_t>(power)].get();
    if (path.oversampler != nullptr)
        path.oversampler->reset();
    for (auto* line : { &path.bypassDelayLine, &path.outputDelayLine, &path.dryDelayLine })
    {
        const bool keep = (keepBypassLine && line == &path.bypassDelayLine)
                          || (keepDryLine && line == &path.dryDelayLine);
        if (!keep)
            line->reset();
        line->setDelay(static_cast<Sample>(latency));
    }
    path.padDelayLine.reset();
    path.padDelayLine.setDelay(static_cast<Sample>(padDelay));
}

template <typename Sample>
void resetLatencyLines(PrecisionPath<Sample>& path) noexcept
{
    for (auto* line : { &path.bypassDelayLine, &path.outputDelayLine, &path.dryDelayLine, &path.padDelayLine })
        line->reset();
}
} // namespace

void LineAmpChain::prepare(double sampleRate, int samplesPerBlock, const ChainParameters& params,
                           const ResonantFilterSettings& filterDocument)
{
    engineInUse = params.modelEngineInUse;

    chainPrepared = sampleRate > 0.0 && std::isfinite(sampleRate);
    const double rate = chainPrepared ? sampleRate : fallbackSampleRate;
    preparedSampleRate = rate;

    // A block size below 1 could not drive the sub-block loop.
    preparedBlockSize = juce::jmax(1, samplesPerBlock);
    published.maxOversampleIndex.store(highestPower);

    const int power =
        params.bounceAutoOS ? highestPower : juce::jlimit(0, highestPower, juce::roundToInt(params.oversample));
    oversamplingPower = power;
    const double oversampledRate = std::ldexp(rate, power);
    published.oversampledRate.store(oversampledRate);

    wowStage.prepare(rate);

    published.maxLpfScaleIndex.store(rate >= 176400.0 ? 2 : (rate >= 88200.0 ? 1 : 0));

    buildOversamplers(floatPath, preparedBlockSize, power);
    buildOversamplers(doublePath, preparedBlockSize, power);

    // The float and double oversamplers have the same latency; the float one
    // decides, as it does for the tail.
    bandLimitDesigns[0] = {};
    bandLimitDesigns[1] =
        designBandLimitFir(1, floatPath.oversamplers[1]->getLatencyInSamples(), otherStagesDelay2x);
    bandLimitDesigns[2] =
        designBandLimitFir(2, floatPath.oversamplers[2]->getLatencyInSamples(), otherStagesDelay4x);
    commonLatency = juce::jmax(bandLimitDesigns[1].latency, bandLimitDesigns[2].latency);

    bandLimitFir.useDesign(bandLimitDesigns[static_cast<size_t>(power)]);
    clearBandLimitedStages();
    padDelay = power > 0 ? commonLatency - bandLimitDesigns[static_cast<size_t>(power)].latency : 0;

    const int latency = reportedLatencyFor(power);
    events.latencySetAtPreparation(latency);
    publishOversamplerLatency(floatPath.oversampler->getLatencyInSamples());

    prepareLines(floatPath, rate, preparedBlockSize, latency, padDelay);
    prepareLines(doublePath, rate, preparedBlockSize, latency, padDelay);

    floatPath.dryBuffer.setSize(static_cast<int>(chainChannels), preparedBlockSize);
    doublePath.dryBuffer.setSize(static_cast<int>(chainChannels), preparedBlockSize);
    floatPath.bypassBuffer.setSize(static_cast<int>(chainChannels), preparedBlockSize);
    doublePath.bypassBuffer.setSize(static_cast<int>(chainChannels), preparedBlockSize);
    bypassExit = {};

    declick.setFadeLength(Declick::fadeLengthFor(rate));
    declick.afterPreparation();
    dryCrossesOver = false;
    drySign.reset(declick.fadeLength());
    drySign.setCurrentAndTargetValue(params.invertPolarity ? -1.0 : 1.0);
    // The preparation resets everything a bypass-off edge would, and its own
    // de-click silences the start. Taking an edge in the first sub-block as
    // well would drop that sub-block from every stage's history, so that the
    // output depended on the host's block length and on whether the instance
    // had played before.
    lastBypass = params.bypass;
    previousParamsValid = false;
    switchDeferred = false;

    smoothers.prepareBaseRate(rate);
    mixStage.prepare(rate, declick.fadeLength());
    tubeStage.prepare(oversampledRate);
    transformerStage.prepare(oversampledRate);
    outputTrimStage.prepare(oversampledRate);

    // The base-rate and oversampled filters and the loudness weighting
    // filters are designed here.
    filterStage.prepare(rate, oversampledRate, published.maxLpfScaleIndex.load(), params.lpfScale, filterDocument,
                        published.filterQ);
    loudnessMatcher.prepare(rate);

    inputMeter.prepare(rate);
    outputMeter.prepare(rate);

    // Gain compensation goes idle, and the colouring stages (shelves,
    // hysteresis, clipper) are prepared at the oversampled rate; the stages
    // from the transformer on hand each other a block of at most four times
    // the host's.
    gainCompensation.prepare(rate);
    shelfStage.prepare(oversampledRate);
    hysteresisStage.prepare(oversampledRate, params.inputChannels);
    clipperStage.prepare(oversampledRate);
    for (auto& channel : oversampledWork)
        channel.assign(static_cast<size_t>(preparedBlockSize) * 4, 0.0);

    // Every oversampler and latency line starts empty.
    for (auto& oversampler : floatPath.oversamplers)
        oversampler->reset();
    for (auto& oversampler : doublePath.oversamplers)
        oversampler->reset();
    resetLatencyLines(floatPath);
    resetLatencyLines(doublePath);
    oversampledPathRan = false;

    // The engine's FiLM groups, sized for the longest oversampled block (4x the
    // host's); the build also finishes its cached warm states here, off the
    // audio thread. An existing engine is prepared even while the compatible
    // mode keeps it idle: the options menu may switch to it later without a
    // new preparation, and its first warm-up must then be a copy.
    if (engine.instance != nullptr && engine.ops.prepareFilm != nullptr)
        engine.ops.prepareFilm(engine.instance, preparedBlockSize * 4);

    // The built-in FiLM groups, sized like the engine's; histories cleared.
    prepareFilmModels(preparedBlockSize * 4);

    // The networks start warmed. Their warmed states came with the bank's
    // copies; one that a loader replaced is computed here, off the audio thread.
    computeMissingWarmedStates();
    warmUpModelsForModeChange();
    // The mode of the first block is taken here, so that the first block does
    // not count as a mode change and warm the networks a second time.
    takeModeOfFirstBlock(params);
}

void LineAmpChain::release() noexcept
{
    for (auto& oversampler : floatPath.oversamplers)
        oversampler.reset();
    for (auto& oversampler : doublePath.oversamplers)
        oversampler.reset();
    floatPath.oversampler = nullptr;
    doublePath.oversampler = nullptr;
    publishOversamplerLatency(-1.0f);

    for (auto* line : { &floatPath.bypassDelayLine, &floatPath.outputDelayLine, &floatPath.padDelayLine })
        line->reset();
    for (auto* line : { &doublePath.bypassDelayLine, &doublePath.outputDelayLine, &doublePath.padDelayLine })
        line->reset();
}

// Audio thread. Everything both factors need was built by the preparation, so
// this only switches: nothing is allocated, locked or waited for. The latency
// reaches the host through the message thread.
void LineAmpChain::switchOversamplingFactor(int power, int numInputChannels, int rebuildingSamples,
                                            bool keepBypassLine) noexcept
{
    // Between 2x and 4x the latency stays: the dry line, fed in every
    // sub-block, goes on and the dry part of the mix plays through the switch.
    const bool keepDryLine = reportedLatencyFor(power) == reportedLatencyFor(oversamplingPower);
    oversamplingPower = power;
    const double rate = std::ldexp(preparedSampleRate, power);
    published.oversampledRate.store(rate);

    const auto& design = bandLimitDesigns[static_cast<size_t>(power)];
    bandLimitFir.useDesign(design);
    clearBandLimitedStages();
    padDelay = power > 0 ? commonLatency - design.latency : 0;

    const int latency = reportedLatencyFor(power);
    events.latencyChanged(latency);

    // The bypass and output lines restart empty: they are not fed in this
    // silent sub-block and would replay older audio. A bypassed sub-block
    // that switches keeps the bypass line it fed. The dry line restarts only
    // where its latency changes (the dry part then crosses over with the
    // processed signal).
    switchPath(floatPath, power, latency, padDelay, keepBypassLine, keepDryLine);
    switchPath(doublePath, power, latency, padDelay, keepBypassLine, keepDryLine);
    if (floatPath.oversampler != nullptr)
        publishOversamplerLatency(floatPath.oversampler->getLatencyInSamples());
    oversampledPathRan = false;

    // The oversampled high-pass pair is redesigned at the new rate here and the
    // remembered shelf gains are forgotten; the hysteresis stage is prepared at
    // the new rate.
    filterStage.changeOversampledRate(rate);
    // Shelves flat at the new rate with cleared states and their next design
    // forced, the hysteresis stage prepared, the clipper's inputs cleared;
    // every smoother at the oversampled rate takes the new ramp length.
    shelfStage.prepare(rate);
    hysteresisStage.changeRate(rate, numInputChannels);
    clipperStage.changeRate(rate);
    transformerStage.changeRate(rate);
    outputTrimStage.changeRate(rate);
    tubeStage.changeRate(rate);

    // The neural models start again as on leaving the bypass.
    resetNeuralModels();

    declick.afterFactorChange(rebuildingSamples);
}

// The oversampled path comes back after sub-blocks that did not run it: its
// oversampler, pad line and FIR state hold audio from before and start again.
void LineAmpChain::resetOversampledPath() noexcept
{
    if (floatPath.oversampler != nullptr)
        floatPath.oversampler->reset();
    if (doublePath.oversampler != nullptr)
        doublePath.oversampler->reset();
    floatPath.padDelayLine.reset();
    doublePath.padDelayLine.reset();
    clearBandLimitedStages();
    clipperStage.reset();
}

void LineAmpChain::clearBandLimitedStages() noexcept
{
    tubeStage.clearHistories();
    transformerStage.clearHistories();
    clipperStage.clearHistories();
    finalAlignment.clear();
}

void LineAmpChain::restOversampledStages(const ChainParameters& params) noexcept
{
    tubeStage.rest(params.tubeMix);
    transformerStage.rest(params.transMix);
    hysteresisStage.rest();
    outputTrimStage.rest(params.outGain);
    clipperStage.rest();
}
