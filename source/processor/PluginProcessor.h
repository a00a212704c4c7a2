#pragma once

#include "engine/CpuFeatures.h"
#include "engine/ModelEngineOps.h"
#include "processor/ParameterIds.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>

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
    EngineBuild getSelectedEngineBuild() const noexcept { return selectedEngineBuild; }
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
    juce::SpinLock stateLock;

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

    ModelEngine* modelEngine = nullptr;
    ModelEngineOps modelEngineOps {};
    EngineBuild selectedEngineBuild = EngineBuild::avx2;

public:
    std::atomic<bool> updateAvailable { false };
    juce::String latestVersion;
    juce::String updateUrl;
    std::atomic<int> refLevel { 1 };

    juce::UndoManager undoManager;

private:
    juce::AudioProcessorValueTreeState parameterState;

public:
    std::atomic<bool> abSlotBActive { false };
    juce::ValueTree abSlotA;
    juce::ValueTree abSlotB;

private:
    //==========================================================================
    // Signal-chain state (grouped by stage as the stages land).

    // Latency of the float oversampler in base-rate samples; negative while no
    // oversampler exists. The audio thread replaces the oversamplers, so the tail
    // is answered from this published copy, never from the object itself.
    std::atomic<float> oversamplerLatencySamples { -1.0f };

    std::array<std::atomic<float>*, cachedParameterCount> rawParameterValues {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(QuillmereProcessor)
};

// Process-wide: the "Professional" mode warning was acknowledged.
extern std::atomic<bool> proWarningShown;
