#include "HostedPlugin.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <stdexcept>

namespace host
{
std::unique_ptr<juce::AudioPluginInstance> loadPlugin(const juce::String& bundlePath)
{
    // Build files name the bundle as "<bundle>/Contents/<arch>/../..", and the
    // loader derives the library's name from the bundle's: getChildFile folds
    // the dots (and a relative path) into a plain absolute one.
    const auto bundle = juce::File::getCurrentWorkingDirectory().getChildFile(bundlePath);
    if (!bundle.exists())
        throw std::runtime_error(("no such file or folder: " + bundle.getFullPathName()).toStdString());

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, bundle.getFullPathName());
    if (types.isEmpty())
        throw std::runtime_error(("no VST3 plug-in found in " + bundle.getFullPathName()).toStdString());

    juce::String error;
    auto plugin = format.createInstanceFromDescription(*types[0], 48000.0, 512, error);
    if (plugin == nullptr)
        throw std::runtime_error(("could not create the plug-in: " + error).toStdString());
    return plugin;
}

const std::array<const char*, ParamIds::parameterCount>& knownParameterIds()
{
    static const auto ids = [] {
        std::array<const char*, ParamIds::parameterCount> all {};
        std::copy(std::begin(ParamIds::allIds), std::end(ParamIds::allIds), all.begin());
        return all;
    }();
    return ids;
}

juce::String stringIdOf(const Parameter& parameter)
{
    // The JUCE VST3 wrapper's numbering: the ID string's hash with the top bit
    // cleared, because some hosts cannot take negative parameter numbers.
    static const auto byNumber = [] {
        std::map<juce::uint32, const char*> map;
        for (const auto* id : knownParameterIds())
            map.emplace(static_cast<juce::uint32>(juce::String(id).hashCode()) & 0x7fffffffu, id);
        return map;
    }();

    const auto number = parameter.getParameterID();
    const auto found = byNumber.find(static_cast<juce::uint32>(number.getLargeIntValue()));
    return found != byNumber.end() ? juce::String(found->second) : number;
}

Parameter* findParameter(const juce::AudioPluginInstance& plugin, const juce::String& idOrName)
{
    for (auto* candidate : plugin.getParameters())
        if (auto* parameter = dynamic_cast<Parameter*>(candidate))
            if (stringIdOf(*parameter) == idOrName || parameter->getParameterID() == idOrName
                || parameter->getName(1024).equalsIgnoreCase(idOrName))
                return parameter;
    return nullptr;
}

void pumpMessages(int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

juce::AudioProcessor::BusesLayout busesLayoutFor(int inputs, int outputs)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(juce::AudioChannelSet::canonicalChannelSet(inputs));
    layout.outputBuses.add(juce::AudioChannelSet::canonicalChannelSet(outputs));
    return layout;
}

void prepare(juce::AudioPluginInstance& plugin, int inputs, int outputs, double sampleRate, int maxBlockSize,
             bool doublePrecision)
{
    plugin.releaseResources();

    if (!plugin.setBusesLayout(busesLayoutFor(inputs, outputs)))
        throw std::runtime_error("the plug-in refuses " + std::to_string(inputs) + " input and "
                                 + std::to_string(outputs) + " output channels");
    if (doublePrecision && !plugin.supportsDoublePrecisionProcessing())
        throw std::runtime_error("the plug-in cannot process in double precision");

    plugin.setProcessingPrecision(doublePrecision ? juce::AudioProcessor::doublePrecision
                                                  : juce::AudioProcessor::singlePrecision);
    plugin.prepareToPlay(sampleRate, maxBlockSize);
    // A JUCE plug-in on Linux announces its latency from its own message
    // thread, so the news takes a hop through ours: allow it time under load.
    pumpMessages(100);
}

namespace
{
// Returns the wall time spent inside the plug-in's processBlock calls.
template <typename Sample>
double processAll(juce::AudioPluginInstance& plugin, const juce::AudioBuffer<double>& input,
                  juce::AudioBuffer<double>& output, const RenderSettings& settings)
{
    const int inputs = input.getNumChannels();
    const int outputs = output.getNumChannels();
    const int channels = std::max(inputs, outputs);
    const int total = input.getNumSamples();
    const auto pattern = settings.blockPattern.empty() ? std::vector<int> { settings.blockSize } : settings.blockPattern;

    juce::AudioBuffer<Sample> scratch(channels, settings.blockSize);
    juce::MidiBuffer midi;
    std::chrono::steady_clock::duration inside {};

    size_t nextBlock = 0;
    for (int position = 0; position < total;)
    {
        const int length = std::min(pattern[nextBlock++ % pattern.size()], total - position);
        juce::AudioBuffer<Sample> block(scratch.getArrayOfWritePointers(), channels, length);

        for (int ch = 0; ch < channels; ++ch)
        {
            auto* destination = block.getWritePointer(ch);
            if (ch < inputs)
                std::transform(input.getReadPointer(ch, position), input.getReadPointer(ch, position) + length,
                               destination, [](double x) { return static_cast<Sample>(x); });
            else
                std::fill(destination, destination + length, Sample {});
        }

        const auto start = std::chrono::steady_clock::now();
        plugin.processBlock(block, midi);
        inside += std::chrono::steady_clock::now() - start;
        midi.clear();

        for (int ch = 0; ch < outputs; ++ch)
            std::copy(block.getReadPointer(ch), block.getReadPointer(ch) + length, output.getWritePointer(ch, position));
        position += length;
    }
    return std::chrono::duration<double>(inside).count();
}
} // namespace

double processPrepared(juce::AudioPluginInstance& plugin, const juce::AudioBuffer<double>& input,
                       juce::AudioBuffer<double>& output, const RenderSettings& settings)
{
    return settings.doublePrecision ? processAll<double>(plugin, input, output, settings)
                                    : processAll<float>(plugin, input, output, settings);
}

RenderResult render(juce::AudioPluginInstance& plugin, const juce::AudioBuffer<double>& input, int outputChannels,
                    const RenderSettings& settings)
{
    int maxBlockSize = settings.blockSize;
    for (int size : settings.blockPattern)
        maxBlockSize = std::max(maxBlockSize, size);
    RenderSettings checked = settings;
    checked.blockSize = maxBlockSize;

    prepare(plugin, input.getNumChannels(), outputChannels, settings.sampleRate, maxBlockSize,
            settings.doublePrecision);

    RenderResult result;
    result.latencySamples = plugin.getLatencySamples();
    result.output.setSize(outputChannels, input.getNumSamples());
    result.wallSeconds = settings.doublePrecision ? processAll<double>(plugin, input, result.output, checked)
                                                  : processAll<float>(plugin, input, result.output, checked);
    plugin.releaseResources();
    return result;
}

juce::MemoryBlock saveState(juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock state;
    plugin.getStateInformation(state);
    return state;
}

void loadState(juce::AudioPluginInstance& plugin, const juce::MemoryBlock& state)
{
    plugin.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    pumpMessages();
}
} // namespace host
