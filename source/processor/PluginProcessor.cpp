#include "processor/PluginProcessor.h"

#include "processor/EngineSelection.h"
#include "processor/ParameterLayout.h"

std::atomic<bool> proWarningShown { false };

namespace
{
const juce::Identifier parameterTreeType { "Parameters" };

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
    cacheRawParameterValues();

    // Hosts read the latency only through the message thread; tell them at once.
    setLatencySamples(0);
}

QuillmereProcessor::~QuillmereProcessor()
{
    processorAlive->exchange(false);
    releaseModelEngine();
}

//==============================================================================
void QuillmereProcessor::selectModelEngine()
{
    modelEngineOps = {};
    modelEngine = nullptr;

    try
    {
        const auto hostPath = juce::PluginHostType::getHostPath().toStdString();
        const auto selection = selectEngine(hostPath, readCpuFeatureRegisters());
        compatibleMode.exchange(selection.compatibleMode);
        selectedEngineBuild = selection.build;
        // The engine builds join here; until then every model runs on the built-in copy.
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

void QuillmereProcessor::releaseModelEngine() noexcept
{
    if (modelEngine != nullptr && modelEngineOps.destroy != nullptr)
    {
        modelEngineOps.destroy(modelEngine);
        modelEngine = nullptr;
    }
}

void QuillmereProcessor::cacheRawParameterValues()
{
    for (size_t i = 0; i < rawParameterValues.size(); ++i)
        rawParameterValues[i] = parameterState.getRawParameterValue(cachedParameterIds[i]);
}

void QuillmereProcessor::publishOversamplerLatency(float latencyInBaseSamples) noexcept
{
    oversamplerLatencySamples.exchange(latencyInBaseSamples);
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

    const float latency = oversamplerLatencySamples.load();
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
    return new juce::GenericAudioProcessorEditor(*this);
}

//==============================================================================
void QuillmereProcessor::prepareToPlay(double, int) {}

void QuillmereProcessor::releaseResources()
{
    publishOversamplerLatency(-1.0f);
}

namespace
{
// Until the chain lands the plug-in passes its input through; a mono input on
// a stereo output feeds both channels.
template <typename Sample>
void passThrough(juce::AudioBuffer<Sample>& buffer, int numInputChannels)
{
    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    if (numInputChannels == 1 && numChannels > 1)
        buffer.copyFrom(1, 0, buffer, 0, 0, numSamples);
    for (int ch = juce::jmax(numInputChannels, 1); ch < numChannels; ++ch)
        if (!(numInputChannels == 1 && ch == 1))
            buffer.clear(ch, 0, numSamples);
}
} // namespace

void QuillmereProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    passThrough(buffer, getTotalNumInputChannels());
}

void QuillmereProcessor::processBlock(juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    passThrough(buffer, getTotalNumInputChannels());
}

//==============================================================================
void QuillmereProcessor::parameterChanged(const juce::String&, float) {}

void QuillmereProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    const juce::SpinLock::ScopedLockType lock(stateLock);
    if (const auto xml = parameterState.copyState().createXml())
        copyXmlToBinary(*xml, destData);
}

void QuillmereProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    const juce::SpinLock::ScopedLockType lock(stateLock);
    const auto xml = getXmlFromBinary(data, sizeInBytes);
    if (xml == nullptr || !xml->hasTagName(parameterState.state.getType()))
        return;

    isLoadingState.exchange(true);
    parameterState.replaceState(juce::ValueTree::fromXml(*xml));
    isLoadingState.exchange(false);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new QuillmereProcessor();
}
