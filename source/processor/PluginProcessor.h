#pragma once

#include "chain/BuiltInModels.h"
#include "chain/ChainParameters.h"
#include "chain/LineAmpChain.h"
#include "chain/NeuralModelSet.h"
#include "chain/OversampledStages.h"
#include "dsp/LevelMeter.h"
#include "dsp/LoudnessMatcher.h"
#include "dsp/ResonantFilters.h"
#include "dsp/StaticCurveTable.h"
#include "engine/CpuFeatures.h"
#include "engine/FilmModelGroup.h"
#include "engine/ModelEngineOps.h"
#include "params/ParameterIds.h"
#include "processor/BypassLinks.h"
#include "processor/HostValueAnnouncer.h"
#include "processor/LatencyReporter.h"
#include "processor/TrimMeasurements.h"
#include "processor/UpdateCheck.h"
#include "processor/UserPresets.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <nlohmann/json_fwd.hpp>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

struct FilterDocumentValues;

// The plug-in's audio processor, the host-facing side of the chain: owns the
// parameter tree, the settings, the links and presets, the values published
// to the editor, the model engine and the models; reads the parameters once
// per sub-block and hands them to the chain, which owns all signal state.
// 32-byte aligned because the built-in networks hold AVX-aligned arrays by value;
// C++17's aligned new and delete keep every allocation of it aligned.
class alignas(32) QuillmereProcessor : public juce::AudioProcessor,
                                       public juce::AudioProcessorValueTreeState::Listener,
                                       private ChainEvents
{
    // Members whose order of declaration matters come first: the chain and the
    // update offer before the views of the editor's published values that bind
    // to them, the undo manager before the parameter tree that records into it
    // (further down), processorAlive before the trim messages that hold it.
    // The chain only binds the models, declared later, until its preparation.
    LineAmpChain chain { models, *this };
    const std::shared_ptr<const UpdateOffer> updateOffer { UpdateCheckService::forProcess().offer() };

public:
    juce::UndoManager undoManager;
    std::shared_ptr<std::atomic<bool>> processorAlive { std::make_shared<std::atomic<bool>>(true) };

    // Values the chain publishes to the editor: the audio thread writes them,
    // the editor timer reads them (and lowers the peaks to 0 after reading).
    LevelMeter::Published& inputRms { chain.outputs().inputRms };
    LevelMeter::Published& outputRms { chain.outputs().outputRms };
    LevelMeter::Published& outputPeak { chain.outputs().outputPeak };
    LevelMeter::Published& inputPeak { chain.outputs().inputPeak };
    LevelMeter::Published& clipGainReduction { chain.outputs().clipGainReduction };
    // The resonant filters' working Q values and high-pass variant.
    std::atomic<float>& tubeLpfQ { chain.outputs().filterQ.tubeLpfQ };
    std::atomic<float>& xfmrHpfQ { chain.outputs().filterQ.xfmrHpfQ };
    std::atomic<float>& tubeHpfQ { chain.outputs().filterQ.tubeHpfQ };
    const std::atomic<bool>& lastHpfTight { chain.outputs().filterQ.hpfTight };
    // The update offer: read updateAvailable first, the strings only once it
    // is true. The check's thread writes the offer, never this processor.
    const std::atomic<bool>& updateAvailable { updateOffer->available };
    const juce::String& latestVersion { updateOffer->latestVersion };
    const juce::String& updateUrl { updateOffer->downloadUrl };

    //==========================================================================
    // The host's interface.
    QuillmereProcessor();
    ~QuillmereProcessor() override;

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
    // The link logic (BypassLinks.cpp).
    void parameterChanged(const juce::String& parameterID, float newValue) override;

    static constexpr double tailBeyondOversamplerSeconds = 0.005;
    static constexpr double tailBeforeSampleRateSeconds = 0.01;

    //==========================================================================
    // Settings: read by the editor, the state, the presets and the chain's
    // parameter read; each a single atomic written by exchange.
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
    std::atomic<int> refLevel { 1 };
    std::atomic<bool> compatibleMode { false };

    // The mute flags, one per row of QUILLMERE_MUTE_FLAGS (muteFlagEntries below).
#define QUILLMERE_MUTE_MEMBER(id) std::atomic<bool> id { false };
    QUILLMERE_MUTE_FLAGS(QUILLMERE_MUTE_MEMBER)
#undef QUILLMERE_MUTE_MEMBER

    //==========================================================================
    // Published to the editor: flags it polls, the CPU load, the measurements.
    std::atomic<bool> presetListChanged { false };
    std::atomic<bool> editorRefreshPending { false };
    std::atomic<bool> isLoadingState { false };
    std::atomic<float> cpuLoad { 0.0f };
    MeasureState getLoudnessMatchState() const noexcept { return chain.loudnessMatchState(); }
    float getLoudnessMatchResultDb() const noexcept { return chain.loudnessMatchResultDb(); }
    MeasureState getGainCompensationState() const noexcept { return chain.gainCompensationState(); }
    int getMaxOversampleIndex() const noexcept { return chain.outputs().maxOversampleIndex.load(std::memory_order_relaxed); }
    int getMaxLpfScaleIndex() const noexcept { return chain.outputs().maxLpfScaleIndex.load(std::memory_order_relaxed); }
    double getOversampledRate() const noexcept { return chain.outputs().oversampledRate.load(std::memory_order_relaxed); }
    const ModelModeSlots& getModelModeSlots() const noexcept { return chain.getModelModeSlots(); }
    // The built-in model copies, filled once by the constructor and read-only
    // afterwards; the chain and the editor read their loaded flags, norm
    // factors and residual flags whether or not the engine is in use.
    NeuralModelSet models;
    // Corners and base Q values from the filter-coefficient document (until it
    // is read, these defaults); the chain moves the working Q values above.
    float tubeLpfFreq = 18970.0f, tubeLpfBaseQ = 0.707f;
    float xfmrHpfFreq = 5.0f, xfmrHpfBaseQ = 0.707f;
    float tubeHpfFreq = 24.0f, tubeHpfBaseQ = 0.707f;

    juce::AudioProcessorValueTreeState& getValueTreeState() noexcept { return parameterState; }
    bool isModelEngineInUse() const noexcept { return !compatibleMode.load() && modelEngine != nullptr; }
    // Plain value of a cached parameter, as the signal chain reads it.
    float readParameter(CachedParam which) const noexcept { return getRawParameterValue(which)->load(std::memory_order_relaxed); }
    std::atomic<float>* getRawParameterValue(CachedParam which) const noexcept { return rawParameterValues[static_cast<size_t>(which)]; }

    //==========================================================================
    // Host state, links, presets and compare slots (HostState.cpp,
    // BypassLinks.cpp, UserPresets.cpp; the presets on the message thread).

    // Serialises every save and every bulk change of the parameter tree: host
    // state, preset files, User Default, factory presets, compare slots. It is
    // recursive because the framework notifies the host while it is held and a
    // host may call back into the state from there. Lock order: stateLock, then
    // the parameter tree's own lock (taken inside copyState and replaceState);
    // never take stateLock while holding the tree's lock.
    juce::CriticalSection stateLock;

    // One bulk change of the parameter tree: holds stateLock and keeps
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
    // The mute flags as root properties of a tree, without undo; reading
    // clears a flag the tree lacks and asks the editor to refresh.
    void writeMuteFlags(juce::ValueTree& tree) const;
    void readMuteFlags(const juce::ValueTree& tree);
    // The parameter tree as a state saves it, from any thread; never touches
    // the live tree's values or the undo manager. Call with stateLock held.
    juce::ValueTree copyStateWithoutUndo() const;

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
    std::atomic<bool> abSlotBActive { false };
    juce::ValueTree abSlotA;
    juce::ValueTree abSlotB;

    // Message thread: a finished measurement changes the trims. Parameters are
    // looked up by ID each time; a missing one is skipped. Without a value (the
    // signal was too quiet to measure) no trim moves.
    static void finishGainCompensation(QuillmereProcessor& processor, bool hasValue, float valueDb);
    static void finishLoudnessMatch(QuillmereProcessor& processor, bool hasValue, float gainDb);
    // Message thread: hands the host a latency that the audio thread changed
    // (a change of the oversampling factor). A timer calls it regularly.
    void deliverPendingLatency() { latencyReporter.deliverPending(); }

    //==========================================================================
    // The models and the engine (ModelLoading.cpp, EngineSelection.cpp).

    // Destroys the engine through its table, if there is one.
    void releaseModelEngine() noexcept;
    // The loaders of the hidden-32 models (an unusable document falls back to
    // the one-input default model) and of the filter corners, replacing what
    // the model bank gave this instance.
    void loadTubeLstm32(const nlohmann::json& tube, const nlohmann::json& fallback);
    void loadTransLstm32(const nlohmann::json& a, const nlohmann::json& b, const nlohmann::json& fallback);
    void loadFilterCoefficients(const nlohmann::json& document);
    // Computes each loaded network's warmed state, off the audio thread; a
    // mode change then only copies it in. The bank's copies arrive warmed;
    // preparation computes only those a loader replaced.
    void computeWarmedModelStates();
    EngineBuild getSelectedEngineBuild() const noexcept { return selectedEngineBuild; }
    BuiltInLstmBuild getBuiltInLstmBuild() const noexcept { return builtInLstmBuild; }
    const ModelEngineOps& getModelEngineOps() const noexcept { return modelEngineOps; }

    //==========================================================================
    // Test hooks; shipping code never calls them.

    // Makes every processor constructed afterwards take the given path instead
    // of the one its host and processor choose, so that all paths run on one
    // machine; a build this processor cannot run is never forced. Returns the
    // setting it replaces.
    enum class ForcedEngine { none, compatible, avx2, avx512, compatibleBaseline };
    static ForcedEngine forceEngineForTesting(ForcedEngine forced) noexcept;
    // The fluctuation's generators take their fixed seeds at every
    // preparation; tests may give them others after it.
    void seedFluctuation(std::int64_t left, std::int64_t right) noexcept { chain.seedFluctuation(left, right); }
    // Monotonic clock of the CPU-load measurement, in nanoseconds; replaceable
    // so that the load can be checked against a known elapsed time.
    using LoadClock = std::int64_t (*)() noexcept;
    void setLoadClock(LoadClock clock) noexcept { loadClock = clock; }
    // The latency-aligned dry copy of the last processed sub-block.
    template <typename Sample>
    const juce::AudioBuffer<Sample>& getDryCopy() const noexcept { return chain.dryCopy<Sample>(); }

private:
    struct LinkedSectionParameters
    {
        juce::RangedAudioParameter* link = nullptr;
        juce::RangedAudioParameter* bypass = nullptr;
    };

    void addLinkListeners();
    void removeLinkListeners();
    void writePresetSettings(juce::ValueTree& tree) const;
    void selectModelEngine();
    void cacheRawParameterValues();
    // Copies every model, table and filter value from the process's model
    // bank and hands the engine its models; the constructor calls it.
    void loadNeuralModels();
    void takeFilterValues(const FilterDocumentValues& values);
    // The document's corners and base Q values, as the chain's preparation takes them.
    ResonantFilterSettings filterDocument() const noexcept;

    // The block driver (BlockDriver.cpp): host blocks cut into sub-blocks of
    // at most the prepared size; each sub-block's channels are arranged and
    // its parameters read before the chain runs it.
    template <typename Sample>
    void processInSubBlocks(juce::AudioBuffer<Sample>& buffer, juce::MidiBuffer& midi);
    template <typename Sample>
    void processSubBlock(juce::AudioBuffer<Sample>& buffer);
    ChainParameters readParametersForChain() const noexcept;

    // ChainEvents: the latency goes to the host through the reporter, the
    // trim results to the parameter tree through their messages.
    void latencySetAtPreparation(int samples) override { latencyReporter.setNow(samples); }
    void latencyChanged(int samples) noexcept override { latencyReporter.request(samples); }
    void gainCompensationFinished(bool hasValue, float valueDb) noexcept override { gainCompensationMessage->send(hasValue, valueDb); }
    void loudnessMatchFinished(float gainDb) noexcept override { loudnessMatchMessage->send(true, gainDb); }

    juce::AudioProcessorValueTreeState parameterState;
    std::array<std::atomic<float>*, cachedParameterCount> rawParameterValues {};

    // Resolved once at construction, so the link logic (which may run on the
    // audio thread during automation) never looks a parameter up by name.
    juce::RangedAudioParameter* bypassLinkedParameter = nullptr;
    std::array<LinkedSectionParameters, linkedSectionCount> linkedSections {};
    // The linked bypasses that the link logic wrote, announced to the host
    // again from the message thread (slot = section index).
    HostValueAnnouncer linkedBypassAnnouncer;
    // Nesting depth of ScopedBulkTreeChange; guarded by stateLock.
    int bulkTreeChangeDepth = 0;

    ModelEngine* modelEngine = nullptr;
    ModelEngineOps modelEngineOps {};
    EngineBuild selectedEngineBuild = EngineBuild::avx2;
    // The build of the built-in copy's LSTM forward passes: AVX2 where the
    // processor has it, else the baseline; the same bits either way.
    BuiltInLstmBuild builtInLstmBuild = BuiltInLstmBuild::baseline;
    // This instance's hold on the process's update check while it runs.
    std::shared_ptr<void> updateCheck;

    LatencyReporter latencyReporter { *this };
    // Made once, posted from the audio thread without allocating (TrimMeasurements.cpp).
    const juce::ReferenceCountedObjectPtr<TrimResultMessage> gainCompensationMessage {
        new TrimResultMessage(*this, processorAlive, &QuillmereProcessor::finishGainCompensation)
    };
    const juce::ReferenceCountedObjectPtr<TrimResultMessage> loudnessMatchMessage {
        new TrimResultMessage(*this, processorAlive, &QuillmereProcessor::finishLoudnessMatch)
    };

    static std::int64_t steadyClockNanoseconds() noexcept;
    LoadClock loadClock = &QuillmereProcessor::steadyClockNanoseconds;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(QuillmereProcessor)
};

// Every mute flag with the property name it is saved under.
struct MuteFlagEntry
{
    const char* id;
    std::atomic<bool> QuillmereProcessor::*flag;
};
#define QUILLMERE_MUTE_ENTRY(id) MuteFlagEntry { #id, &QuillmereProcessor::id },
inline constexpr MuteFlagEntry muteFlagEntries[] = { QUILLMERE_MUTE_FLAGS(QUILLMERE_MUTE_ENTRY) };
#undef QUILLMERE_MUTE_ENTRY

// Process-wide: the "Professional" mode warning was acknowledged.
extern std::atomic<bool> proWarningShown;
