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

// The host-facing side of the chain: owns the parameter tree, settings, presets, published values,
// model engine and models; reads the parameters once per sub-block and hands them to the chain,
// which owns all signal state. 32-byte aligned: the built-in networks hold AVX-aligned arrays.
class alignas(32) QuillmereProcessor : public juce::AudioProcessor,
                                       public juce::AudioProcessorValueTreeState::Listener,
                                       private ChainEvents
{
    // Declaration order matters: the chain and update offer precede the views bound to them, the undo
    // manager the parameter tree recording into it, processorAlive the trim messages holding it.
    LineAmpChain chain { models, *this };
    const std::shared_ptr<const UpdateOffer> updateOffer { UpdateCheckService::forProcess().offer() };

public:
    juce::UndoManager undoManager;
    std::shared_ptr<std::atomic<bool>> processorAlive { std::make_shared<std::atomic<bool>>(true) };

    // Published by the chain: the audio thread writes, the editor timer reads (and zeroes the peaks).
    LevelMeter::Published& inputRms { chain.outputs().inputRms };
    LevelMeter::Published& outputRms { chain.outputs().outputRms };
    LevelMeter::Published& outputPeak { chain.outputs().outputPeak };
    LevelMeter::Published& inputPeak { chain.outputs().inputPeak };
    LevelMeter::Published& clipGainReduction { chain.outputs().clipGainReduction };
    std::atomic<float>& tubeLpfQ { chain.outputs().filterQ.tubeLpfQ }; // working Q values
    std::atomic<float>& xfmrHpfQ { chain.outputs().filterQ.xfmrHpfQ };
    std::atomic<float>& tubeHpfQ { chain.outputs().filterQ.tubeHpfQ };
    const std::atomic<bool>& lastHpfTight { chain.outputs().filterQ.hpfTight };
    // Written by the update check's thread: read the strings only once updateAvailable is true.
    const std::atomic<bool>& updateAvailable { updateOffer->available };
    const juce::String& latestVersion { updateOffer->latestVersion };
    const juce::String& updateUrl { updateOffer->downloadUrl };

    //== Host interface ========================================================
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
    void parameterChanged(const juce::String& parameterID, float newValue) override; // the link logic

    static constexpr double tailBeyondOversamplerSeconds = 0.005;
    static constexpr double tailBeforeSampleRateSeconds = 0.01;

    //== Settings: read by the editor, state, presets and parameter read; written by exchange ==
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

    //== Mute flags: one per row of QUILLMERE_MUTE_FLAGS (listed in muteFlagEntries) ==
#define QUILLMERE_MUTE_MEMBER(id) std::atomic<bool> id { false };
    QUILLMERE_MUTE_FLAGS(QUILLMERE_MUTE_MEMBER)
#undef QUILLMERE_MUTE_MEMBER

    //== Published to the editor: flags it polls, the CPU load, the measurements, the models ==
    std::atomic<bool> presetListChanged { false };
    std::atomic<bool> editorRefreshPending { false };
    std::atomic<bool> isLoadingState { false };
    std::atomic<float> cpuLoad { 0.0f };
    MeasureState getLoudnessMatchState() const noexcept { return chain.loudnessMatchState(); }
    float getLoudnessMatchResultDb() const noexcept { return chain.loudnessMatchResultDb(); }
    MeasureState getGainCompensationState() const noexcept { return chain.gainCompensationState(); }
    int getMaxOversampleIndex() const noexcept;
    int getMaxLpfScaleIndex() const noexcept;
    double getOversampledRate() const noexcept;
    const ModelModeSlots& getModelModeSlots() const noexcept { return chain.getModelModeSlots(); }
    NeuralModelSet models; // the built-in model copies: filled by the constructor, then read-only
    // The filter-coefficient document's corners and base Q values (these defaults until read).
    float tubeLpfFreq = 18970.0f, tubeLpfBaseQ = 0.707f;
    float xfmrHpfFreq = 5.0f, xfmrHpfBaseQ = 0.707f;
    float tubeHpfFreq = 24.0f, tubeHpfBaseQ = 0.707f;

    juce::AudioProcessorValueTreeState& getValueTreeState() noexcept { return parameterState; }
    bool isModelEngineInUse() const noexcept { return !compatibleMode.load() && modelEngine != nullptr; }
    float readParameter(CachedParam which) const noexcept { return getRawParameterValue(which)->load(std::memory_order_relaxed); }
    std::atomic<float>* getRawParameterValue(CachedParam which) const noexcept { return rawParameterValues[static_cast<size_t>(which)]; }
    // The models and the engine (ModelLoading.cpp, PluginProcessor.cpp).
    void releaseModelEngine() noexcept;
    void loadTubeLstm32(const nlohmann::json& tube, const nlohmann::json& fallback);
    void loadTransLstm32(const nlohmann::json& a, const nlohmann::json& b, const nlohmann::json& fallback);
    void loadFilterCoefficients(const nlohmann::json& document);
    void computeWarmedModelStates();
    EngineBuild getSelectedEngineBuild() const noexcept { return selectedEngineBuild; }
    BuiltInLstmBuild getBuiltInLstmBuild() const noexcept { return builtInLstmBuild; }
    const ModelEngineOps& getModelEngineOps() const noexcept { return modelEngineOps; }

    //== Host state, links, presets, compare slots (HostState.cpp, BypassLinks.cpp, UserPresets.cpp) ==
    juce::CriticalSection stateLock; // serialises saves and bulk tree changes; taken before the tree's lock
    class ScopedBulkTreeChange;      // processor/ScopedBulkTreeChange.h
    void syncLinkedBypasses();
    void writeMuteFlags(juce::ValueTree& tree) const;
    void readMuteFlags(const juce::ValueTree& tree);
    juce::ValueTree copyStateWithoutUndo() const; // call with stateLock held
    bool writeUserDefaultPreset();
    void loadUserDefaultPreset();
    void writeVocalChainPreset();
    std::unique_ptr<juce::XmlElement> createPresetXml();
    void showSavePresetDialog();
    void showLoadPresetDialog();
    PresetDialogLook presetDialogLook; // set by the editor while it is open; message thread
    bool loadPresetFile(const juce::File& file);
    void applyPresetValues(const PresetValues& values);
    void selectAbSlot(bool toB);
    void copySlotBToA();
    void copySlotAToB();
    std::atomic<bool> abSlotBActive { false };
    juce::ValueTree abSlotA;
    juce::ValueTree abSlotB;
    // Message thread: finished measurements move the trims; pending latency goes to the host.
    static void finishGainCompensation(QuillmereProcessor& processor, bool hasValue, float valueDb);
    static void finishLoudnessMatch(QuillmereProcessor& processor, bool hasValue, float gainDb);
    void deliverPendingLatency() { latencyReporter.deliverPending(); }

    //== Test hooks; shipping code never calls them (PluginProcessor.cpp) ==
    enum class ForcedEngine { none, compatible, avx2, avx512, compatibleBaseline };
    static ForcedEngine forceEngineForTesting(ForcedEngine forced) noexcept;
    void seedFluctuation(std::int64_t left, std::int64_t right) noexcept { chain.seedFluctuation(left, right); }
    using LoadClock = std::int64_t (*)() noexcept; // monotonic, in nanoseconds
    void setLoadClock(LoadClock clock) noexcept { loadClock = clock; }
    template <typename Sample> // the latency-aligned dry copy of the last sub-block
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
    void loadNeuralModels();
    void takeFilterValues(const FilterDocumentValues& values);
    ResonantFilterSettings filterDocument() const noexcept;

    template <typename Sample> // the block driver (BlockDriver.cpp)
    void processInSubBlocks(juce::AudioBuffer<Sample>& buffer, juce::MidiBuffer& midi);
    template <typename Sample>
    void processSubBlock(juce::AudioBuffer<Sample>& buffer);
    ChainParameters readParametersForChain() const noexcept;

    // ChainEvents: latency to the reporter, trim results to their messages.
    void latencySetAtPreparation(int samples) override;
    void latencyChanged(int samples) noexcept override;
    void gainCompensationFinished(bool hasValue, float valueDb) noexcept override;
    void loudnessMatchFinished(float gainDb) noexcept override;

    juce::AudioProcessorValueTreeState parameterState;
    std::array<std::atomic<float>*, cachedParameterCount> rawParameterValues {};

    juce::RangedAudioParameter* bypassLinkedParameter = nullptr; // resolved once, never looked up by name
    std::array<LinkedSectionParameters, linkedSectionCount> linkedSections {};
    HostValueAnnouncer linkedBypassAnnouncer; // slot = section index
    int bulkTreeChangeDepth = 0;              // guarded by stateLock

    ModelEngine* modelEngine = nullptr;
    ModelEngineOps modelEngineOps {};
    EngineBuild selectedEngineBuild = EngineBuild::avx2;
    BuiltInLstmBuild builtInLstmBuild = BuiltInLstmBuild::baseline;
    std::shared_ptr<void> updateCheck; // this instance's hold on the process's update check

    LatencyReporter latencyReporter { *this };
    const juce::ReferenceCountedObjectPtr<TrimResultMessage> gainCompensationMessage { // posted without allocating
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
