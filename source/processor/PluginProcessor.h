#pragma once

#include "chain/ClipperStage.h"
#include "chain/HysteresisBloomStage.h"
#include "chain/OutputStage.h"
#include "chain/ShelfStage.h"
#include "chain/TransformerStage.h"
#include "chain/TubeStage.h"
#include "dsp/BandLimitFir.h"
#include "dsp/Declick.h"
#include "dsp/DryWetMix.h"
#include "dsp/FluctuationStage.h"
#include "dsp/LevelMeter.h"
#include "dsp/LoudnessMatcher.h"
#include "dsp/ResonantFilters.h"
#include "dsp/StaticCurveTable.h"
#include "engine/CpuFeatures.h"
#include "engine/ModelEngineOps.h"
#include "processor/BuiltInModels.h"
#include "engine/FilmModelGroup.h"
#include "processor/NeuralStages.h"
#include "processor/BypassLinks.h"
#include "processor/ChainParameters.h"
#include "processor/ChainSmoothers.h"
#include "processor/LatencyReporter.h"
#include "processor/NeuralModelSet.h"
#include "processor/OversampledBlock.h"
#include "processor/OversampledStages.h"
#include "processor/ParameterIds.h"
#include "processor/PrecisionPath.h"
#include "processor/TrimMeasurements.h"
#include "processor/UserPresets.h"
#include "processor/UpdateCheck.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <nlohmann/json_fwd.hpp>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

struct FilterDocumentValues;

// The plug-in's audio processor: owns the parameter tree, the settings, the
// values published to the editor, the model engine and all signal-chain state.
// 32-byte aligned because the built-in networks hold AVX-aligned arrays by value;
// C++17's aligned new and delete keep every allocation of it aligned.
class alignas(32) QuillmereProcessor : public juce::AudioProcessor,
                                       public juce::AudioProcessorValueTreeState::Listener
{
public:
    QuillmereProcessor();
    ~QuillmereProcessor() override;

    //==========================================================================
    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    bool supportsDoublePrecisionProcessing() const override { return true; }
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    juce::AudioProcessorParameter* getBypassParameter() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override;
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    //==========================================================================
    void parameterChanged(const juce::String& parameterID, float newValue) override;

    juce::AudioProcessorValueTreeState& getValueTreeState() noexcept { return parameterState; }

    // Destroys the engine through its table, if there is one.
    void releaseModelEngine() noexcept;

    bool isModelEngineInUse() const noexcept { return !compatibleMode.load() && modelEngine != nullptr; }

    // Test hook: makes every processor constructed afterwards take the given
    // path instead of the one its host and processor choose, so that all three
    // paths run on one machine. A build this processor cannot run is never
    // forced (the normal choice stands). Shipping code never calls it. Returns
    // the setting it replaces.
    enum class ForcedEngine
    {
        none,
        compatible,
        avx2,
        avx512,
        compatibleBaseline // compatible mode on the built-in copy's baseline build
    };
    static ForcedEngine forceEngineForTesting(ForcedEngine forced) noexcept;

    // The loaders of the hidden-32 models (an unusable document falls back to
    // the one-input default model) and of the filter corners (ModelLoading.cpp),
    // replacing what the model bank gave this instance.
    void loadTubeLstm32(const nlohmann::json& tube, const nlohmann::json& fallback);
    void loadTransLstm32(const nlohmann::json& a, const nlohmann::json& b, const nlohmann::json& fallback);
    void loadFilterCoefficients(const nlohmann::json& document);
    EngineBuild getSelectedEngineBuild() const noexcept { return selectedEngineBuild; }
    BuiltInLstmBuild getBuiltInLstmBuild() const noexcept { return builtInLstmBuild; }
    const ModelEngineOps& getModelEngineOps() const noexcept { return modelEngineOps; }

    // Plain value of a cached parameter, as the signal chain reads it.
    float readParameter(CachedParam which) const noexcept
    {
        return rawParameterValues[static_cast<size_t>(which)]->load(std::memory_order_relaxed);
    }
    std::atomic<float>* getRawParameterValue(CachedParam which) const noexcept
    {
        return rawParameterValues[static_cast<size_t>(which)];
    }

    static constexpr double tailBeyondOversamplerSeconds = 0.005;
    static constexpr double tailBeforeSampleRateSeconds = 0.01;

    //==========================================================================
    // Flags and settings shared with the editor and the state. Each is a single
    // atomic written by exchange.
    std::atomic<bool> presetListChanged { false };
    std::shared_ptr<std::atomic<bool>> processorAlive { std::make_shared<std::atomic<bool>>(true) };

    std::atomic<bool> muteExpansion { false };
    std::atomic<bool> muteLfo { false };
    std::atomic<bool> muteHyst { false };
    std::atomic<bool> muteBloom { false };
    std::atomic<bool> muteClipCh { false };
    std::atomic<bool> muteClipSym { false };

    std::atomic<bool> editorRefreshPending { false };
    std::atomic<bool> isLoadingState { false };

    //==========================================================================
    // Host state and bypass links (HostState.cpp, BypassLinks.cpp).

    // Serialises every save and every bulk change of the parameter tree: host
    // state, preset files, User Default, factory presets, compare slots. It is
    // recursive because the framework notifies the host while it is held and a
    // host may call back into the state from there. Lock order: stateLock, then
    // the parameter tree's own lock (taken inside copyState and replaceState);
    // never take stateLock while holding the tree's lock.
    juce::CriticalSection stateLock;

    // Wraps one bulk change of the parameter tree: holds stateLock and keeps
    // isLoadingState set so the link logic ignores the mass of parameter
    // changes. Scopes nest on one thread; the flag drops when the outermost
    // ends, which then re-applies the linked bypasses.
    class ScopedBulkTreeChange
    {
    public:
        explicit ScopedBulkTreeChange(QuillmereProcessor& owner);
        ~ScopedBulkTreeChange();

    private:
        QuillmereProcessor& processor;
        const juce::ScopedLock lock;

        JUCE_DECLARE_NON_COPYABLE(ScopedBulkTreeChange)
    };

    // While "bypassLinked" is on, bypasses every section whose link is on.
    void syncLinkedBypasses();

    // The six mute flags as root properties of a tree, without undo; reading
    // clears a flag the tree lacks and asks the editor to refresh.
    void writeMuteFlags(juce::ValueTree& tree) const;
    void readMuteFlags(const juce::ValueTree& tree);

    //==========================================================================
    // User presets, User Default, Vocal Chain, preset value lists and the A/B
    // compare slots (UserPresets.cpp); message thread only.

    // Writes the current state as "User Default.qvps"; false when not written.
    bool writeUserDefaultPreset();
    // Loads "User Default.qvps" into the tree, or writes it when it is missing
    // or older than this version (constructor).
    void loadUserDefaultPreset();
    // Writes "Vocal/Vocal Chain.qvps" (defaults plus its values) when missing.
    void writeVocalChainPreset();
    // The tree with the five preset settings and the mutes, as a preset file holds it.
    std::unique_ptr<juce::XmlElement> createPresetXml();
    void showSavePresetDialog();
    void showLoadPresetDialog();
    // Loads a preset file, keeping the current model mode; false (nothing
    // changed) for a file that is not a readable preset.
    bool loadPresetFile(const juce::File& file);
    // Every parameter but the model mode and the oversampling factor to its
    // default, then the listed values; clears the mutes.
    void applyPresetValues(const PresetValues& values);
    void selectAbSlot(bool toB);
    void copySlotBToA();
    void copySlotAToB();

private:
    struct LinkedSectionParameters
    {
        juce::RangedAudioParameter* link = nullptr;
        juce::RangedAudioParameter* bypass = nullptr;
    };

    void addLinkListeners();
    void removeLinkListeners();

    // Resolved once at construction, so the link logic (which may run on the
    // audio thread during automation) never looks a parameter up by name.
    juce::RangedAudioParameter* bypassLinkedParameter = nullptr;
    std::array<LinkedSectionParameters, linkedSectionCount> linkedSections {};

    // Nesting depth of ScopedBulkTreeChange; guarded by stateLock.
    int bulkTreeChangeDepth = 0;

    void writePresetSettings(juce::ValueTree& tree) const;

public:
    //==========================================================================

    std::atomic<bool> row2Expanded { false };
    std::atomic<int> editorScale { 100 };
    std::atomic<bool> helpMode { false };
    std::atomic<bool> proPlusEnabled { false };
    std::atomic<bool> editWhileBypassed { false };
    std::atomic<bool> showValues { false };
    std::atomic<bool> clipBiasMode { false };
    std::atomic<bool> useOpenGL { true };
    std::atomic<bool> bounceAutoOS { false };
    std::atomic<int> bounceModel { 0 };
    std::atomic<float> cpuLoad { 0.0f };
    std::atomic<bool> compatibleMode { false };

private:
    void selectModelEngine();
    void cacheRawParameterValues();
    void publishOversamplerLatency(float latencyInBaseSamples) noexcept;

    // Copies every model, table and filter value from the process's model
    // bank and hands the engine its models; the constructor calls it.
    void loadNeuralModels();
    void takeFilterValues(const FilterDocumentValues& values);

    ModelEngine* modelEngine = nullptr;
    ModelEngineOps modelEngineOps {};
    EngineBuild selectedEngineBuild = EngineBuild::avx2;
    // The build of the built-in copy's LSTM forward passes: AVX2 where the
    // processor has it, else the baseline; the same bits either way.
    BuiltInLstmBuild builtInLstmBuild = BuiltInLstmBuild::baseline;

    // The process's one update check: the offer it publishes, shared by every
    // instance, and this instance's hold on the check while it runs.
    const std::shared_ptr<const UpdateOffer> updateOffer { UpdateCheckService::forProcess().offer() };
    std::shared_ptr<void> updateCheck;

public:
    // Views of the offer for the editor: read updateAvailable first, the two
    // strings only once it is true. The check's thread writes the offer, never
    // this processor.
    const std::atomic<bool>& updateAvailable { updateOffer->available };
    const juce::String& latestVersion { updateOffer->latestVersion };
    const juce::String& updateUrl { updateOffer->downloadUrl };
    std::atomic<int> refLevel { 1 };

    juce::UndoManager undoManager;

private:
    juce::AudioProcessorValueTreeState parameterState;

public:
    std::atomic<bool> abSlotBActive { false };
    juce::ValueTree abSlotA;
    juce::ValueTree abSlotB;

    //==========================================================================
    // Values the chain publishes to the editor; the audio thread writes them,
    // the editor timer reads them (and lowers the peaks to 0 after reading).
    LevelMeter::Published inputRms { 0.0f, 0.0f };
    LevelMeter::Published outputRms { 0.0f, 0.0f };
    LevelMeter::Published outputPeak { 0.0f, 0.0f };
    LevelMeter::Published inputPeak { 0.0f, 0.0f };
    LevelMeter::Published clipGainReduction { 0.0f, 0.0f };

    // The loudness match's state and last result, read by the editor without locking.
    MeasureState getLoudnessMatchState() const noexcept { return loudnessMatcher.state(); }
    float getLoudnessMatchResultDb() const noexcept { return loudnessMatcher.resultDb(); }
    MeasureState getGainCompensationState() const noexcept { return gainCompensation.state(); }

    // Message thread: a finished measurement changes the trims. Parameters are
    // looked up by ID each time; a missing one is skipped. Without a value (the
    // signal was too quiet to measure) no trim moves.
    static void finishGainCompensation(QuillmereProcessor& processor, bool hasValue, float valueDb);
    static void finishLoudnessMatch(QuillmereProcessor& processor, bool hasValue, float gainDb);

    // The fluctuation stage's generators take their fixed seeds at every
    // preparation; tests may give them others after it.
    void seedFluctuation(std::int64_t left, std::int64_t right) noexcept
    {
        fluctuationStage.seed(0, left);
        fluctuationStage.seed(1, right);
    }

    int getMaxOversampleIndex() const noexcept { return maxOversampleIndex.load(std::memory_order_relaxed); }
    int getMaxLpfScaleIndex() const noexcept { return maxLpfScaleIndex.load(std::memory_order_relaxed); }
    double getOversampledRate() const noexcept { return oversampledRate.load(std::memory_order_relaxed); }

    // Monotonic clock of the CPU-load measurement, in nanoseconds; replaceable
    // so that the load can be checked against a known elapsed time.
    using LoadClock = std::int64_t (*)() noexcept;
    void setLoadClock(LoadClock clock) noexcept { loadClock = clock; }

    // Message thread: hands the host a latency that the audio thread changed
    // (a change of the oversampling factor). A timer calls it regularly.
    void deliverPendingLatency() { latencyReporter.deliverPending(); }

    // The latency-aligned dry copy of the last processed sub-block.
    template <typename Sample>
    const juce::AudioBuffer<Sample>& getDryCopy() const noexcept;

private:
    //==========================================================================
    // Signal-chain state.

    template <typename Sample>
    void processInSubBlocks(juce::AudioBuffer<Sample>& buffer, juce::MidiBuffer& midi);
    template <typename Sample>
    void processSubBlock(juce::AudioBuffer<Sample>& buffer, juce::MidiBuffer& midi);
    // One sub-block with the given settings: bypass, factor, de-click and the
    // chain; `fadeOut` fades the processed (or bypassed) signal out to zero.
    template <typename Sample>
    void processWithParameters(juce::AudioBuffer<Sample>& buffer, const ChainParameters& parameters, int chans,
                               bool fadeOut);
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
    void moveBypassToFactor(juce::AudioBuffer<Sample>& buffer, int chans, int power);
    int targetOversamplingPower(const ChainParameters& parameters) const noexcept;
    template <typename Sample>
    void runOversampledPath(juce::AudioBuffer<Sample>& buffer, int chans, const ChainParameters& parameters);
    // The oversampled chain, one stage after the other over the block:
    // the tube (with the expansion term and mid/side coding), the shelves
    // placed before the transformer, then per sample the transformer, the
    // hysteresis, the shelves after it, the clipper, the high-pass and the
    // output trim.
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

    void prepareChain(double sampleRate, int samplesPerBlock);
    void releaseChain() noexcept;
    // keepBypassLine: the bypass line goes on with its history at the new
    // latency (it was fed while bypassed) instead of starting empty.
    void switchOversamplingFactor(int power, bool keepBypassLine = false) noexcept;
    void resetOversampledPath() noexcept;
    int reportedLatencyFor(int power) const noexcept { return power > 0 ? commonLatency : 0; }

public:
    // The built-in model copies, filled once by the constructor and read-only
    // afterwards; the chain and the editor read their loaded flags, norm
    // factors and residual flags whether or not the engine is in use.
    NeuralModelSet models;

private:
    // Latency of the float oversampler in base-rate samples; negative while no
    // oversampler exists. The audio thread replaces the oversamplers, so the tail
    // is answered from this published copy, never from the object itself.
    std::atomic<float> oversamplerLatencySamples { -1.0f };

    // The band-limiting FIR of the current factor with the oversampled chain's
    // histories and stage delays. The designs of every factor are made by the
    // preparation, so a change of factor on the audio thread only switches.
    BandLimitFir bandLimitFir;
    std::array<BandLimitDesign, 3> bandLimitDesigns {};

    LevelMeter inputMeter;
    LevelMeter outputMeter;

    // Oversamplers, latency delay lines and dry copy of each precision.
    PrecisionPath<float> floatPath;
    PrecisionPath<double> doublePath;

    int oversamplingPower = 0;
    int preparedBlockSize = 512;
    double preparedSampleRate = 44100.0;
    // False before the first preparation and after one with a sample rate that
    // is not positive: the chain then outputs silence.
    bool chainPrepared = false;
    std::atomic<double> oversampledRate { 44100.0 };
    std::atomic<int> maxOversampleIndex { 2 };
    std::atomic<int> maxLpfScaleIndex { 2 };
    int commonLatency = 0; // base-rate samples: the larger of the 2x and 4x totals
    int padDelay = 0;      // commonLatency less the current factor's own total
    LatencyReporter latencyReporter { *this };

public:
    // Corners and Q values from the filter-coefficient document; until it is
    // read, the defaults below. The chain moves the working Q values with the
    // resonance controls; the base values keep the document's.
    // The working Q values and the HPF mode are published for the editor,
    // which reads them while the audio thread writes them: atomics.
    float tubeLpfFreq = 18970.0f;
    std::atomic<float> tubeLpfQ { 0.707f };
    float tubeLpfBaseQ = 0.707f;
    float xfmrHpfFreq = 5.0f;
    std::atomic<float> xfmrHpfQ { 0.707f };
    float tubeHpfFreq = 24.0f;
    std::atomic<float> tubeHpfQ { 0.707f };
    std::atomic<bool> lastHpfTight { false };
    float xfmrHpfBaseQ = 0.707f;
    float tubeHpfBaseQ = 0.707f;

private:
    // The base-rate and oversampled filters, the loudness match and gain
    // compensation, and the fluctuation stage.
    ResonantFilters resonantFilters;
    LoudnessMatcher loudnessMatcher;
    GainCompensation gainCompensation;
    FluctuationStage fluctuationStage;
    // Made once, posted from the audio thread without allocating (TrimMeasurements.cpp).
    const juce::ReferenceCountedObjectPtr<TrimResultMessage> gainCompensationMessage {
        new TrimResultMessage(*this, processorAlive, &QuillmereProcessor::finishGainCompensation)
    };
    const juce::ReferenceCountedObjectPtr<TrimResultMessage> loudnessMatchMessage {
        new TrimResultMessage(*this, processorAlive, &QuillmereProcessor::finishLoudnessMatch)
    };

    // Document values in, working Q values out: the editor draws the response
    // from the processor's copies.
    void takeFilterDocumentValues() noexcept;
    void publishFilterQ() noexcept;

    // The trim measurements' input side (before the input trim) and output
    // side (after the mix) of a sub-block.
    template <typename Sample>
    void measureUntrimmedInput(const Sample* const* channels, int numChannels, int numSamples,
                               const ChainParameters& parameters) noexcept;
    template <typename Sample>
    void measureFinalOutput(const Sample* const* channels, int numChannels, int numSamples) noexcept;

    ChainSmoothers smoothers;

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

    // The oversampled chain's model bookkeeping (OversampledChain.cpp): the
    // effective mode of the last block of each rendering kind.
    ModelModeSlots modelModeSlots;

    BounceAvailability bounceAvailability() const noexcept;
    // The block's effective model mode; a change against the last block of the
    // same rendering kind resets and warms up the networks.
    int takeEffectiveModelMode(float modelModeParameter, int bounceChoice) noexcept;
    void warmUpModelsForModeChange() noexcept;
    // Preparation, after warming the networks: the mode the next block will
    // run takes its rendering kind's slot.
    void takeModeOfFirstBlock() noexcept;
    // The network each neural stage runs in an LSTM mode, for this block.
    LstmStage tubeLstmStage(int mode, float refGain, float drive) noexcept;
    LstmStage transLstmStage(int mode, bool patternB, float refGain, float tolerance) noexcept;
    // Leaving the main bypass and a factor change: the hidden-32 networks
    // (or the engine's) start again from zero states.
    void resetNeuralModels() noexcept;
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

public:
    // Clear the built-in FiLM histories of every group.
    void resetFilmModels() noexcept;

private:

public:
    // Computes each loaded network's warmed state, off the audio thread; a
    // mode change then only copies it in. The bank's copies arrive warmed;
    // preparation computes only those a loader replaced.
    void computeWarmedModelStates();

private:
    void computeMissingWarmedStates();

public:
    const ModelModeSlots& getModelModeSlots() const noexcept { return modelModeSlots; }

private:
    std::array<std::atomic<float>*, cachedParameterCount> rawParameterValues {};

    Declick declick;    // structure word and de-click counter
    bool lastBypass = true; // set from the parameter by each preparation
    // The settings of the previous sub-block, which a switching sub-block plays
    // with once more while it fades out; whether the last sub-block did so.
    ChainParameters previousParams;
    bool previousParamsValid = false; // cleared by each preparation
    bool switchDeferred = false;
    // Sub-blocks left of leaving the main bypass: 2 plays the bypassed input
    // while the reset chain starts, 1 crosses over from it to the chain.
    int bypassExitBlocks = 0;
    // Whether the previous active sub-block ran the oversampled path: the
    // oversampler and the pad line are stale when the path comes back.
    bool oversampledPathRan = false;
    DryWetMix::DeltaMonitor deltaMonitor;

    static std::int64_t steadyClockNanoseconds() noexcept;
    LoadClock loadClock = &QuillmereProcessor::steadyClockNanoseconds;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(QuillmereProcessor)
};

// Process-wide: the "Professional" mode warning was acknowledged.
extern std::atomic<bool> proWarningShown;
