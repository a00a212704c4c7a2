#include "processor/PluginProcessor.h"

#include "editor/QuillmereEditor.h"

#include "engine/ModelEngine.h"
#include "processor/EngineSelection.h"
#include "processor/ParameterLayout.h"

std::atomic<bool> proWarningShown { false };

namespace
{
const juce::Identifier parameterTreeType { "Parameters" };

std::atomic<QuillmereProcessor::ForcedEngine> forcedEngine { QuillmereProcessor::ForcedEngine::none };

EngineSelection applyForcedEngine(EngineSelection selection) noexcept
{
    using Forced = QuillmereProcessor::ForcedEngine;
    switch (forcedEngine.load())
    {
        case Forced::none:
            break;
        case Forced::compatible:
        case Forced::compatibleBaseline:
            selection.compatibleMode = true;
            break;
        case Forced::avx2:
        case Forced::avx512:
        {
            const auto build = forcedEngine.load() == Forced::avx512 ? EngineBuild::avx512 : EngineBuild::avx2;
            if (engineBuildRunsHere(build))
                selection = { false, build };
            break;
        }
    }
    return selection;
}

bool isMonoOrStereo(const juce::AudioChannelSet& set)
{
    return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();
}
} // namespace

QuillmereProcessor::QuillmereProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      parameterState(*this, &undoManager, parameterTreeType, createParameterLayout())
{
    selectModelEngine();
    chain.useEngine({ modelEngine, modelEngineOps, selectedEngineBuild, builtInLstmBuild });
    loadNeuralModels();
    cacheRawParameterValues();
    addLinkListeners();
    loadUserDefaultPreset();
    writeVocalChainPreset();

    // Hosts read the latency only through the message thread; tell them at once.
    setLatencySamples(0);

    // Starts the process's update check with the first instance; later
    // instances share it. Nothing waits for the network here.
    updateCheck = UpdateCheckService::forProcess().acquire();
}

QuillmereProcessor::~QuillmereProcessor()
{
    processorAlive->exchange(false);
    removeLinkListeners();
    releaseModelEngine();
}

//==============================================================================
void QuillmereProcessor::selectModelEngine()
{
    modelEngineOps = {};
    modelEngine = nullptr;
    // The built-in copy's LSTM forward passes run AVX2 where the processor has
    // it, else the baseline; the same bits either way.
    builtInLstmBuild = forcedEngine.load() == ForcedEngine::compatibleBaseline ? BuiltInLstmBuild::baseline
                                                                                : chooseBuiltInLstmBuild();

    try
    {
        const auto hostPath = juce::PluginHostType::getHostPath().toStdString();
        const auto selection = applyForcedEngine(selectEngine(hostPath, readCpuFeatureRegisters()));
        compatibleMode.exchange(selection.compatibleMode);
        selectedEngineBuild = selection.build;
        // A processor without AVX2 and FMA cannot run either build: it keeps
        // the built-in copy (no engine means none is in use) instead of
        // stopping on an illegal instruction.
        if (selection.compatibleMode || !engineBuildRunsHere(selection.build))
            return;

        fillModelEngineOps(selection.build, modelEngineOps);
        modelEngine = modelEngineOps.create();
    }
    catch (...)
    {
        // An engine that cannot be made leaves the instance in compatible mode
        // rather than unwinding into the host.
        modelEngineOps = {};
        modelEngine = nullptr;
        compatibleMode.exchange(true);
    }
}

// Test hook: makes every processor constructed afterwards take the given path
// instead of the one its host and processor choose, so that all paths run on
// one machine; a build this processor cannot run is never forced. Returns the
// setting it replaces. The other test hooks: seedFluctuation gives the
// fluctuation's generators other seeds after a preparation (which restores the
// fixed ones); setLoadClock replaces the CPU-load measurement's monotonic clock
// so the load can be checked against a known elapsed time.
QuillmereProcessor::ForcedEngine QuillmereProcessor::forceEngineForTesting(ForcedEngine forced) noexcept
{
    return forcedEngine.exchange(forced);
}

// Destroys the engine through its table, if there is one.
void QuillmereProcessor::releaseModelEngine() noexcept
{
    if (modelEngine != nullptr && modelEngineOps.destroy != nullptr)
    {
        modelEngineOps.destroy(modelEngine);
        modelEngine = nullptr;
    }
    chain.useEngine({ modelEngine, modelEngineOps, selectedEngineBuild, builtInLstmBuild });
}

// Computes each loaded network's warmed state, off the audio thread; a mode
// change then only copies it in. The bank's copies arrive warmed; preparation
// computes only those a loader replaced.
void QuillmereProcessor::computeWarmedModelStates()
{
    models.forEachLstmSet([](auto& set) { set.computeWarmedState(); });
}

// ChainEvents: the latency goes to the host through the reporter, the trim
// results to the parameter tree through their messages, made once so that the
// audio thread posts them without allocating.
void QuillmereProcessor::latencySetAtPreparation(int samples)
{
    latencyReporter.setNow(samples);
}

void QuillmereProcessor::latencyChanged(int samples) noexcept
{
    latencyReporter.request(samples);
}

void QuillmereProcessor::gainCompensationFinished(bool hasValue, float valueDb) noexcept
{
    gainCompensationMessage->send(hasValue, valueDb);
}

void QuillmereProcessor::loudnessMatchFinished(float gainDb) noexcept
{
    loudnessMatchMessage->send(true, gainDb);
}

int QuillmereProcessor::getMaxOversampleIndex() const noexcept
{
    return chain.outputs().maxOversampleIndex.load(std::memory_order_relaxed);
}

int QuillmereProcessor::getMaxLpfScaleIndex() const noexcept
{
    return chain.outputs().maxLpfScaleIndex.load(std::memory_order_relaxed);
}

double QuillmereProcessor::getOversampledRate() const noexcept
{
    return chain.outputs().oversampledRate.load(std::memory_order_relaxed);
}

void QuillmereProcessor::cacheRawParameterValues()
{
    for (size_t i = 0; i < rawParameterValues.size(); ++i)
        rawParameterValues[i] = parameterState.getRawParameterValue(cachedParameterIds[i]);
}

//==============================================================================
const juce::String QuillmereProcessor::getName() const
{
    return "VRM-770 Quillmere";
}

const juce::String QuillmereProcessor::getProgramName(int)
{
    // VST3 validators reject a program without a name.
    return "Default";
}

double QuillmereProcessor::getTailLengthSeconds() const
{
    const double rate = getSampleRate();
    if (!(rate > 0.0))
        return tailBeforeSampleRateSeconds;

    const float latency = chain.outputs().oversamplerLatencySamples.load();
    if (latency < 0.0f)
        return tailBeyondOversamplerSeconds;

    return static_cast<double>(latency) / rate + tailBeyondOversamplerSeconds;
}

juce::AudioProcessorParameter* QuillmereProcessor::getBypassParameter() const
{
    return parameterState.getParameter(ParamIds::bypass);
}

bool QuillmereProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto input = layouts.getMainInputChannelSet();
    const auto output = layouts.getMainOutputChannelSet();

    if (!isMonoOrStereo(output) || !isMonoOrStereo(input))
        return false;
    return !(input == juce::AudioChannelSet::stereo() && output == juce::AudioChannelSet::mono());
}

juce::AudioProcessorEditor* QuillmereProcessor::createEditor()
{
    return new QuillmereEditor(*this);
}

//==============================================================================
// The chain itself lives in source/chain; BlockDriver.cpp hands it the blocks.
void QuillmereProcessor::prepareToPlay(double sampleRate, int samplesPerBlock)
{
    chain.prepare(sampleRate, samplesPerBlock, readParametersForChain(), filterDocument());
}

void QuillmereProcessor::releaseResources()
{
    chain.release();
}

void QuillmereProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    processInSubBlocks(buffer, midi);
}

void QuillmereProcessor::processBlock(juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi)
{
    processInSubBlocks(buffer, midi);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new QuillmereProcessor();
}
