#pragma once

// The whole signal chain of one instance, from the trimmed input to the
// metered output: the stage objects, the paths that hold every route at the
// reported latency (oversamplers, band-limiting designs, delay lines of each
// precision), the smoothers of the base-rate part, the switching logic of the
// main bypass, the oversampling factor and the structure word, and the values
// it publishes. The processor reads the parameters and settings once per
// sub-block into ChainParameters and hands them over; nothing in here reads
// an atomic of the processor.
//
// Latency: 0 at 1x; at 2x and 4x the larger of the two factors' totals
// (oversampler, band-limited stages, final alignment), so that a change of
// factor never changes what the host was told.

#include "chain/ClipperStage.h"
#include "chain/FilterStage.h"
#include "chain/HysteresisBloomStage.h"
#include "chain/MixStage.h"
#include "chain/OutputStage.h"
#include "chain/ShelfStage.h"
#include "chain/TransformerStage.h"
#include "chain/TubeStage.h"
#include "chain/WowStage.h"
#include "dsp/BandLimitFir.h"
#include "dsp/Declick.h"
#include "dsp/LevelMeter.h"
#include "dsp/LoudnessMatcher.h"
#include "dsp/StaticCurveTable.h"
#include "engine/BuiltInLstm.h"
#include "engine/CpuFeatures.h"
#include "engine/FilmModelGroup.h"
#include "engine/ModelEngineOps.h"
#include "chain/BuiltInModels.h"
#include "chain/ChainParameters.h"
#include "chain/NeuralModelSet.h"
#include "chain/ChainSmoothers.h"
#include "chain/NeuralStages.h"
#include "chain/OversampledBlock.h"
#include "chain/OversampledStages.h"
#include "chain/PrecisionPath.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

// The model engine the processor chose, if any: the chain runs the networks
// on it while the block's parameters say it is in use.
struct ChainEngine
{
    ModelEngine* instance = nullptr;
    ModelEngineOps ops {};
    EngineBuild build = EngineBuild::avx2;
    // The build of the built-in copy's LSTM forward passes.
    BuiltInLstmBuild builtInBuild = BuiltInLstmBuild::baseline;
};

// What the chain tells its owner. The latency goes to the host and the trim
// results to the parameter tree, both only from the message thread: the
// audio-thread calls must only leave the value for it.
class ChainEvents
{
public:
    virtual ~ChainEvents() = default;
    // Preparation (not the audio thread): the latency every path has from now on.
    virtual void latencySetAtPreparation(int samples) = 0;
    // Audio thread: a change of factor gave every path this latency.
    virtual void latencyChanged(int samples) noexcept = 0;
    // Audio thread: a gain compensation or loudness match finished.
    virtual void gainCompensationFinished(bool hasValue, float valueDb) noexcept = 0;
    virtual void loudnessMatchFinished(float gainDb) noexcept = 0;
};

// The values the chain publishes; the audio thread writes them, the editor
// and the host-facing code read them (the editor lowers the peaks to 0 after
// reading them).
struct ChainOutputs
{
    LevelMeter::Published inputRms { 0.0f, 0.0f };
    LevelMeter::Published outputRms { 0.0f, 0.0f };
    LevelMeter::Published outputPeak { 0.0f, 0.0f };
    LevelMeter::Published inputPeak { 0.0f, 0.0f };
    LevelMeter::Published clipGainReduction { 0.0f, 0.0f };
    FilterStage::Published filterQ;

    std::atomic<double> oversampledRate { 44100.0 };
    std::atomic<int> maxOversampleIndex { 2 };
    std::atomic<int> maxLpfScaleIndex { 2 };
    // Latency of the float oversampler in base-rate samples; negative while no
    // oversampler exists. The audio thread replaces the oversamplers, so the
    // tail is answered from this copy, never from the object itself.
    std::atomic<float> oversamplerLatencySamples { -1.0f };
};

class LineAmpChain
{
public:
    // The models the neural and curve stages run: the owner fills them once
    // and keeps them alive as long as the chain; the chain resets, warms and
    // runs the networks' states and reads everything else.
    LineAmpChain(NeuralModelSet& modelSet, ChainEvents& chainEvents) noexcept
        : models(modelSet), events(chainEvents)
    {
    }

    // The engine to run the networks on (none: the built-in copy).
    void useEngine(const ChainEngine& chosen) noexcept { engine = chosen; }

    // Not on the audio thread. Builds the oversamplers of every factor, the
    // band-limiting designs and the latency lines, sizes every buffer for
    // sub-blocks of at most `samplesPerBlock`, and starts every stage from
    // rest with the settings read at preparation. A rate that is not positive
    // leaves the chain silent until the next preparation.
    void prepare(double sampleRate, int samplesPerBlock, const ChainParameters& params,
                 const ResonantFilterSettings& filterDocument);
    // The oversamplers go; the chain stays silent-safe (the oversampled path
    // is skipped without them).
    void release() noexcept;

    // One sub-block of at most the prepared size, in place, over its first
    // `numChannels` (1 or 2) channels.
    template <typename Sample>
    void process(juce::AudioBuffer<Sample>& buffer, ChainParameters params, int numChannels);

    bool isPrepared() const noexcept { return chainPrepared; }
    int preparedBlockLength() const noexcept { return preparedBlockSize; }

    ChainOutputs& outputs() noexcept { return published; }
    const ChainOutputs& outputs() const noexcept { return published; }

    MeasureState loudnessMatchState() const noexcept { return loudnessMatcher.state(); }
    float loudnessMatchResultDb() const noexcept { return loudnessMatcher.resultDb(); }
    MeasureState gainCompensationState() const noexcept { return gainCompensation.state(); }

    // The fluctuation's generators take their fixed seeds at every
    // preparation; tests may give them others after it.
    void seedFluctuation(std::int64_t left, std::int64_t right) noexcept { wowStage.seed(left, right); }

    // The latency-aligned dry copy of the last processed sub-block.
    template <typename Sample>
    const juce::AudioBuffer<Sample>& dryCopy() const noexcept;

    const ModelModeSlots& getModelModeSlots() const noexcept { return modelModeSlots; }
    const FilterStage& filters() const noexcept { return filterStage; }

private:
    //==========================================================================
    // Switching (SubBlockChain.cpp).

    // One sub-block with the given settings: bypass, factor, de-click and the
    // chain.
    template <typename Sample>
    void processWithParameters(juce::AudioBuffer<Sample>& buffer, const ChainParameters& parameters, int chans);
    // The output while leaving the main bypass: the bypassed input, then a
    // linear crossover from it to the chain's output in `channels`.
    template <typename Sample>
    void leaveBypass(const Sample* const* bypassedInput, Sample* const* channels, int numChannels,
                     int numSamples) noexcept;
    // Whether these settings switch the bypass, the factor or the structure word.
    bool carriesSwitch(const ChainParameters& parameters) const noexcept;
    // Into the main bypass: the chain as it was plays once more and crosses
    // over to the bypassed input in the same sub-block.
    template <typename Sample>
    void crossIntoBypass(juce::AudioBuffer<Sample>& buffer, const ChainParameters& parameters, int chans);
    // Out of the main bypass with a factor change due: one more bypassed
    // sub-block moves over to the new factor's latency and switches the
    // factor, so that the next one crosses over to the chain as any exit does.
    template <typename Sample>
    void moveBypassToFactor(juce::AudioBuffer<Sample>& buffer, int chans, int power, int numInputChannels);
    int targetOversamplingPower(const ChainParameters& parameters) const noexcept;
    template <typename Sample>
    void runOversampledPath(juce::AudioBuffer<Sample>& buffer, int chans, const ChainParameters& parameters);
    // The oversampled chain, one stage after the other over the block:
    // the tube (with the expansion term and mid/side coding), the shelves
    // placed before the transformer, the transformer, the hysteresis, the
    // shelves after it, the clipper around the high-pass, the output trim.
    template <typename Sample>
    void processOversampled(juce::dsp::AudioBlock<Sample>& block, const ChainParameters& parameters);
    OversampledBlock setUpOversampledBlock(const ChainParameters& parameters, int numChannels) noexcept;
    // While no oversampled stage runs, its stages' smoothers wait at their
    // resting values, so that the path starts without a ramp from stale ones.
    void restOversampledStages(const ChainParameters& parameters) noexcept;
    // The band-limited stages' FIR histories, dry delays and previous inputs
    // and the final alignment start empty (a new design, or the oversampled
    // path coming back).
    void clearBandLimitedStages() noexcept;
    template <typename Sample>
    PrecisionPath<Sample>& pathFor() noexcept;

    // The trim measurements' input side (before the input trim) and output
    // side (after the mix) of a sub-block.
    template <typename Sample>
    void measureUntrimmedInput(const Sample* const* channels, int numChannels, int numSamples,
                               const ChainParameters& parameters) noexcept;
    template <typename Sample>
    void measureFinalOutput(const Sample* const* channels, int numChannels, int numSamples) noexcept;

    //==========================================================================
    // Factor and latency (Preparation.cpp).
    // rebuildingSamples: the length of the sub-block that switches, which
    // stays silent. keepBypassLine: the bypass line goes on with its history
    // at the new latency (it was fed while bypassed) instead of starting empty.
    void switchOversamplingFactor(int power, int numInputChannels, int rebuildingSamples,
                                  bool keepBypassLine = false) noexcept;
    void resetOversampledPath() noexcept;
    int reportedLatencyFor(int power) const noexcept { return power > 0 ? commonLatency : 0; }
    void publishOversamplerLatency(float latencyInBaseSamples) noexcept
    {
        published.oversamplerLatencySamples.exchange(latencyInBaseSamples);
    }

    //==========================================================================
    // The networks (NeuralModels.cpp, FilmStages.cpp).
    bool isModelEngineInUse() const noexcept { return engineInUse && engine.instance != nullptr; }
    BounceAvailability bounceAvailability() const noexcept;
    // The block's effective model mode; a change against the last block of the
    // same rendering kind resets and warms up the networks.
    int takeEffectiveModelMode(float modelModeParameter, int bounceChoice, bool offline) noexcept;
    void warmUpModelsForModeChange() noexcept;
    // Preparation, after warming the networks: the mode the next block will
    // run takes its rendering kind's slot.
    void takeModeOfFirstBlock(const ChainParameters& parameters) noexcept;
    // The network each neural stage runs in an LSTM mode, for this block.
    LstmStage tubeLstmStage(int mode, float refGain, float drive) noexcept;
    LstmStage transLstmStage(int mode, bool patternB, float refGain, float tolerance) noexcept;
    // Leaving the main bypass and a factor change: the hidden-32 networks
    // (or the engine's) start again from zero states.
    void resetNeuralModels() noexcept;
    // A network a loader replaced has no warmed state yet; made at preparation.
    void computeMissingWarmedStates();
    // The FiLM stage of a Hybrid mode for this block, after its block pass
    // over the block's channels; inactive when the mode or model says no.
    template <typename Sample>
    FilmStage runTubeFilmPass(int mode, Sample* const* channels, int numSamples, int numChannels, float refGain,
                              float conditioning) noexcept;
    template <typename Sample>
    FilmStage runTransFilmPass(int mode, bool patternB, Sample* const* channels, int numSamples, int numChannels,
                               float refGain, float conditioning) noexcept;
    bool isTubeFilmLoaded(int mode) const noexcept;
    bool isTransFilmLoaded(int mode) const noexcept;
    void prepareFilmModels(int longestOversampledBlock);
    // The tube FiLM nets' spare history of a Hybrid mode (a domain crossfade
    // of the tube): kept from the nets, exchanged with them, or run as a tube
    // pass of its own, whose stage reads the spare outputs.
    void keepTubeFilmSpare(int mode) noexcept;
    void exchangeTubeFilmSpare(int mode) noexcept;
    template <typename Sample>
    FilmStage runTubeFilmSparePass(int mode, Sample* const* channels, int numSamples, int numChannels,
                                   float refGain, float conditioning) noexcept;
    // Clear the built-in FiLM histories.
    void resetFilmModels() noexcept;

    //==========================================================================
    NeuralModelSet& models;
    ChainEvents& events;
    ChainEngine engine;
    // Whether the block being processed (or the preparation) runs the
    // networks on the engine; from the block's parameters.
    bool engineInUse = false;

    ChainOutputs published;

    // The band-limiting FIR of the current factor with the oversampled chain's
    // histories and stage delays. The designs of every factor are made by the
    // preparation, so a change of factor on the audio thread only switches.
    BandLimitFir bandLimitFir;
    std::array<BandLimitDesign, 3> bandLimitDesigns {};

    // Oversamplers, latency delay lines and dry copy of each precision.
    PrecisionPath<float> floatPath;
    PrecisionPath<double> doublePath;

    int oversamplingPower = 0;
    int preparedBlockSize = 512;
    double preparedSampleRate = 44100.0;
    // False before the first preparation and after one with a sample rate that
    // is not positive: the chain then outputs silence.
    bool chainPrepared = false;
    int commonLatency = 0; // base-rate samples: the larger of the 2x and 4x totals
    int padDelay = 0;      // commonLatency less the current factor's own total

    // The base-rate stages around the oversampled chain.
    ChainSmoothers smoothers;
    LevelMeter inputMeter;
    LevelMeter outputMeter;
    LoudnessMatcher loudnessMatcher;
    GainCompensation gainCompensation;
    FilterStage filterStage;
    WowStage wowStage;
    MixStage mixStage;

    // The oversampled chain's stages, each with its own state, and the
    // double-precision block they hand each other from the transformer on
    // (two channels of the longest oversampled block, sized by the preparation).
    TubeStage tubeStage;
    TransformerStage transformerStage;
    HysteresisBloomStage hysteresisStage;
    ShelfStage shelfStage;
    ClipperStage clipperStage;
    OutputTrimStage outputTrimStage;
    FinalAlignment finalAlignment;
    std::array<std::vector<double>, 2> oversampledWork;

    // The effective mode of the last block of each rendering kind.
    ModelModeSlots modelModeSlots;

    Declick declick;        // structure word, fade-out before a switch and de-click
    bool lastBypass = true; // set from the parameter by each preparation
    // The settings before a switch, which the sub-blocks of its fade-out play
    // with; whether the last sub-block was one of them.
    ChainParameters previousParams;
    bool previousParamsValid = false; // cleared by each preparation
    bool switchDeferred = false;
    // Whether the switch being faded out turns the delta monitor off: the
    // delta's dry term then fades over to the mix's along with it.
    bool fadeOutLeavesDelta = false;
    // Whether the dry part crosses over with the processed signal through the
    // running switch: a change of factor that changes the latency moves it in
    // time. Set when the fade-out before such a switch starts, cleared once
    // the de-click has ended.
    bool dryCrossesOver = false;
    // The dry copy's polarity. The processed signal changes polarity behind
    // the de-click; the dry part glides from one sign to the other through
    // zero over one fade length instead, so that a mix never flips between
    // two samples.
    juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear> drySign;
    // Leaving the main bypass: the bypassed input alone while the reset chain
    // starts (one fade length), then a crossover from it to the chain (one
    // more), in samples, across as many sub-blocks as they take.
    struct BypassExit
    {
        int holdLeft = 0;
        int crossDone = 0;
        int crossLength = 0; // 0: no exit running
        bool running() const noexcept { return crossDone < crossLength; }
    };
    BypassExit bypassExit;
    // Whether the previous active sub-block ran the oversampled path: the
    // oversampler and the pad line are stale when the path comes back.
    bool oversampledPathRan = false;
};
