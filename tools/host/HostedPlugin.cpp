/*
 * Loads a VST3 plug-in from a bundle, maps the wrapper's parameter numbers back to string IDs,
 * prepares the plug-in for a bus layout and precision, and runs a double-precision input through
 * it block by block, converting samples to float when asked and timing only the plug-in's calls.
 * State is handled as the host's opaque blob: editPluginState and withComponentText decode the
 * base64 component state inside its "IComponent" element, edit the plug-in's binary XML or swap in
 * raw text, and encode it back. loadPresetFile joins these: it marks the state, feeds the file's
 * bytes to the plug-in's own reader, tells refusal from acceptance by comparing saved states, then
 * puts back the settings a preset must not change. Preparing and loading state pump the message
 * loop so queued notifications arrive.
 */
#include "HostedPlugin.h"

#include "processor/XmlShapeCheck.h"
#include "processor/XmlTextEncoding.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <stdexcept>

#include <sys/stat.h>

namespace host
{
std::unique_ptr<juce::AudioPluginInstance> loadPlugin(const juce::String& bundlePath)
{
    // Build files name the bundle as "<bundle>/Contents/<arch>/../..", and the
    // loader derives the library's name from the bundle's: getChildFile folds
    // the dots (and a relative path) into a plain absolute one.
    const auto bundle = juce::File::getCurrentWorkingDirectory().getChildFile(bundlePath);
    // A missing path is reported here, before the VST3 loader sees it.
    if (!bundle.exists())
        throw std::runtime_error(("no such file or folder: " + bundle.getFullPathName()).toStdString());

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, bundle.getFullPathName());
    if (types.isEmpty())
        throw std::runtime_error(("no VST3 plug-in found in " + bundle.getFullPathName()).toStdString());

    juce::String error;
    // Only the first type found is used; its 48 kHz and 512-sample block are replaced by whatever
    // prepare() later sets.
    auto plugin = format.createInstanceFromDescription(*types[0], 48000.0, 512, error);
    if (plugin == nullptr)
        throw std::runtime_error(("could not create the plug-in: " + error).toStdString());
    return plugin;
}

const std::array<const char*, ParamIds::parameterCount>& knownParameterIds()
{
    // Built once, on the first call; later calls return the same array.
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
        // Keyed by the masked hash: a hash of -5 becomes 0xFFFFFFFB, then 0x7FFFFFFB after the
        // mask. If two IDs collide, emplace keeps the first.
        std::map<juce::uint32, const char*> map;
        for (const auto* id : knownParameterIds())
            map.emplace(static_cast<juce::uint32>(juce::String(id).hashCode()) & 0x7fffffffu, id);
        return map;
    }();

    const auto number = parameter.getParameterID();
    // The hosted parameter's ID is its number as text; text that is not a known number comes back
    // unchanged.
    const auto found = byNumber.find(static_cast<juce::uint32>(number.getLargeIntValue()));
    return found != byNumber.end() ? juce::String(found->second) : number;
}

Parameter* findParameter(const juce::AudioPluginInstance& plugin, const juce::String& idOrName)
{
    // The first parameter matching by mapped ID, raw number or name wins; parameters of any other
    // type are skipped.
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
    // One bus on each side: a count of 1 gives mono and 2 gives stereo.
    layout.inputBuses.add(juce::AudioChannelSet::canonicalChannelSet(inputs));
    layout.outputBuses.add(juce::AudioChannelSet::canonicalChannelSet(outputs));
    return layout;
}

void prepare(juce::AudioPluginInstance& plugin, int inputs, int outputs, double sampleRate, int maxBlockSize,
             bool doublePrecision)
{
    // Released first, so the layout and precision change on an inactive plug-in, and a failed call
    // below leaves it released.
    plugin.releaseResources();

    if (!plugin.setBusesLayout(busesLayoutFor(inputs, outputs)))
        throw std::runtime_error("the plug-in refuses " + std::to_string(inputs) + " input and "
                                 + std::to_string(outputs) + " output channels");
    if (doublePrecision && !plugin.supportsDoublePrecisionProcessing())
        throw std::runtime_error("the plug-in cannot process in double precision");

    // Precision is set before prepareToPlay, which prepares for it.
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
    // An empty pattern repeats blockSize. With pattern {512, 1, 37} and 600 samples, blocks start
    // at 0, 512, 513 and 550, and the last is cut to 50. Every entry must be positive and no
    // larger than settings.blockSize, the scratch buffer's length.
    const auto pattern = settings.blockPattern.empty() ? std::vector<int> { settings.blockSize } : settings.blockPattern;

    juce::AudioBuffer<Sample> scratch(channels, settings.blockSize);
    juce::MidiBuffer midi;
    std::chrono::steady_clock::duration inside {};

    size_t nextBlock = 0;
    size_t nextChange = 0;
    for (int position = 0; position < total;)
    {
        // Changes must be sorted by sample. With the blocks above, a change at sample 520 runs
        // before the block at 550; one at or past the end never runs.
        while (nextChange < settings.changes.size() && settings.changes[nextChange].sample <= position)
            settings.changes[nextChange++].apply();
        const int length = std::min(pattern[nextBlock++ % pattern.size()], total - position);
        // The block borrows the scratch channels, so no buffer is allocated per block.
        juce::AudioBuffer<Sample> block(scratch.getArrayOfWritePointers(), channels, length);

        for (int ch = 0; ch < channels; ++ch)
        {
            auto* destination = block.getWritePointer(ch);
            // Channels beyond the input's, such as the second of mono->stereo, enter as silence.
            if (ch < inputs)
                std::transform(input.getReadPointer(ch, position), input.getReadPointer(ch, position) + length,
                               destination, [](double x) { return static_cast<Sample>(x); });
            else
                std::fill(destination, destination + length, Sample {});
        }

        // Only processBlock is timed, not the conversions around it.
        const auto start = std::chrono::steady_clock::now();
        plugin.processBlock(block, midi);
        inside += std::chrono::steady_clock::now() - start;
        // Cleared after each call so that no event the plug-in leaves in the buffer reaches the
        // next block.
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
    // The plug-in is prepared for the largest block it will get: blockSize 512 with pattern {1024,
    // 64} prepares for 1024, and the copy passes 1024 on as the scratch length.
    int maxBlockSize = settings.blockSize;
    for (int size : settings.blockPattern)
        maxBlockSize = std::max(maxBlockSize, size);
    RenderSettings checked = settings;
    checked.blockSize = maxBlockSize;

    prepare(plugin, input.getNumChannels(), outputChannels, settings.sampleRate, maxBlockSize,
            settings.doublePrecision);

    RenderResult result;
    // Read after prepare() has pumped messages, so the latency announced during preparation is
    // included.
    result.latencySamples = plugin.getLatencySamples();
    result.output.setSize(outputChannels, input.getNumSamples());
    result.wallSeconds = settings.doublePrecision ? processAll<double>(plugin, input, result.output, checked)
                                                  : processAll<float>(plugin, input, result.output, checked);
    // Released again, so every render begins with its own preparation.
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
    // Lets the parameter changes that the state load queues reach the host's view of the
    // parameters.
    pumpMessages();
}
juce::MemoryBlock editPluginState(const juce::MemoryBlock& hostState,
                                  const std::function<void(juce::XmlElement&)>& edit)
{
    const auto outer =
        juce::AudioProcessor::getXmlFromBinary(hostState.getData(), static_cast<int>(hostState.getSize()));
    // The host blob is XML whose "IComponent" text is the plug-in's own state in base64.
    auto* component = outer != nullptr ? outer->getChildByName("IComponent") : nullptr;
    juce::MemoryBlock own;
    // Eight bytes are the least that holds the four-byte magic and the four-byte length.
    if (component == nullptr || !own.fromBase64Encoding(component->getAllSubText()) || own.getSize() < 8)
        throw std::runtime_error("the host state holds no component state");

    const auto* bytes = static_cast<const char*>(own.getData());
    const auto textSize = static_cast<size_t>(juce::ByteOrder::littleEndianInt(bytes + 4));
    // A length of 100 needs at least 108 bytes.
    if (textSize > own.getSize() - 8)
        throw std::runtime_error("the component state is cut short");
    // Only the header and the text are parsed, so the bytes the wrapper appends are left alone
    // here.
    const auto xml = juce::AudioProcessor::getXmlFromBinary(bytes, static_cast<int>(8 + textSize));
    if (xml == nullptr)
        throw std::runtime_error("the component state is not the framework's binary XML");
    edit(*xml);

    juce::MemoryBlock edited;
    juce::AudioProcessor::copyXmlToBinary(*xml, edited);
    // The wrapper's trailing bytes are kept as they were: with 120 bytes and a length of 100 they
    // are the 12 bytes from offset 108, appended after the re-encoded XML, whose length field may
    // differ.
    edited.append(bytes + 8 + textSize, own.getSize() - 8 - textSize);
    component->deleteAllTextElements();
    component->addTextElement(edited.toBase64Encoding());

    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary(*outer, result);
    return result;
}

namespace
{
// The plug-in's own state inside a host state: the framework's binary XML
// ("VC2!", a 32-bit length, the text and its zero) and whatever the VST3
// wrapper appends after it. Returns the host state with that text replaced.
juce::MemoryBlock withComponentText(const juce::MemoryBlock& hostState, const void* text, size_t textSize)
{
    // Same unwrapping as editPluginState, but the text is replaced without being parsed.
    auto outer = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), static_cast<int>(hostState.getSize()));
    auto* component = outer != nullptr ? outer->getChildByName("IComponent") : nullptr;
    juce::MemoryBlock own;
    if (component == nullptr || !own.fromBase64Encoding(component->getAllSubText()) || own.getSize() < 8)
        throw std::runtime_error("the host state holds no component state");
    const auto* bytes = static_cast<const char*>(own.getData());
    const auto oldSize = static_cast<size_t>(juce::ByteOrder::littleEndianInt(bytes + 4));
    // Header, text and its zero take oldSize + 9 bytes: a length of 100 needs 109, and the
    // wrapper's bytes start at offset 109.
    if (oldSize + 9 > own.getSize())
        throw std::runtime_error("the component state is cut short");

    juce::MemoryOutputStream edited;
    // The original magic is kept; writeInt stores the new length little-endian, not counting the
    // zero written after the text.
    edited.write(bytes, 4);
    edited.writeInt(static_cast<int>(textSize));
    edited.write(text, textSize);
    edited.writeByte(0);
    edited.write(bytes + 9 + oldSize, own.getSize() - 9 - oldSize);
    component->deleteAllTextElements();
    component->addTextElement(edited.getMemoryBlock().toBase64Encoding());

    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary(*outer, result);
    return result;
}

juce::MemoryBlock readRegularFile(const juce::File& file)
{
    // 1 << 20 bytes is 1 MiB.
    constexpr juce::int64 maximumBytes = 1 << 20;
    const auto path = file.getFullPathName().toStdString();
    // Only a regular file: a FIFO or a device would block or never end.
    struct stat info {};
    // stat follows a symbolic link, so a link to a regular file is accepted.
    if (::stat(file.getFullPathName().toRawUTF8(), &info) != 0 || !S_ISREG(info.st_mode))
        throw std::runtime_error("not a regular file: " + path);
    if (file.getSize() > maximumBytes)
        throw std::runtime_error("larger than 1 MiB, no preset: " + path);
    juce::MemoryBlock bytes;
    if (!file.loadFileAsData(bytes))
        throw std::runtime_error("cannot read " + path);
    return bytes;
}

// The settings a preset file carries; a preset load keeps the current value
// of one the file lacks, and of every other setting.
constexpr const char* presetSettings[] = { "row2Expanded", "editorScale", "helpMode", "refLevel", "proPlusEnabled" };
// These are always put back from the state before the load, whatever the file holds.
constexpr const char* otherSettings[] = { "editWhileBypassed", "showValues",      "bounceAutoOS", "bounceModel",
                                          "clipBiasMode",      "proWarningShown", "useOpenGL" };
} // namespace

void loadPresetFile(juce::AudioPluginInstance& plugin, const juce::File& file)
{
    const auto bytes = readRegularFile(file);
    const auto before = saveState(plugin);

    // A mark in settings no preset sets: a state load the plug-in refuses
    // leaves it, one it takes sets every setting anew.
    const auto marked = editPluginState(before, [](juce::XmlElement& state) {
        // The marks are all in otherSettings, so the final load below puts back their earlier
        // values. The marked state is compared as the plug-in saves it again, not as sent.
        state.setAttribute("bounceModel", 6);
        state.setAttribute("showValues", 1);
        state.setAttribute("clipBiasMode", 1);
    });
    loadState(plugin, marked);
    const auto markedSaved = saveState(plugin);

    // The file's bytes as they are go to the plug-in's own reader.
    loadState(plugin, withComponentText(before, bytes.getData(), bytes.getSize()));
    const auto loaded = saveState(plugin);
    // An unchanged state means the plug-in kept the marked one, so it refused the file.
    if (loaded == markedSaved)
    {
        loadState(plugin, before);
        throw std::runtime_error(("the plug-in refused the preset " + file.getFullPathName()).toStdString());
    }

    // Which settings the file names is read here again, through the
    // plug-in's own conversion and check: a plug-in that took a file it
    // should have refused must not hang the host's reader too. The model mode
    // and the settings the file does not name stay as they were.
    const auto text = xmlTextAsUtf8(bytes.getData(), bytes.getSize());
    // Text in neither encoding counts as a failed check, with its own message.
    const auto checked = text ? checkUntrustedXml(static_cast<const char*>(text->getData()), text->getSize())
                              : CheckedXmlText { {}, "it is neither UTF-8 nor UTF-16 with a byte-order mark" };
    if (checked.problem != nullptr)
    {
        // The state from before any mark is put back before reporting.
        loadState(plugin, before);
        throw std::runtime_error(("the plug-in took the preset " + file.getFullPathName()
                                  + ", which its own check refuses: " + checked.problem)
                                     .toStdString());
    }
    const auto preset =
        juce::parseXML(juce::String::fromUTF8(checked.text.data(), static_cast<int>(checked.text.size())));
    std::unique_ptr<juce::XmlElement> previousOwn;
    // Only reads: the returned blob is dropped, and the lambda copies the plug-in's XML from
    // before the load.
    editPluginState(before, [&](juce::XmlElement& state) { previousOwn = std::make_unique<juce::XmlElement>(state); });
    if (preset == nullptr || previousOwn == nullptr)
        throw std::runtime_error("the states around the preset load cannot be read");

    // Built on the state the plug-in took from the file. getStringAttribute gives an empty value
    // for a setting the earlier state lacked.
    loadState(plugin, editPluginState(loaded, [&](juce::XmlElement& state) {
        for (const auto* setting : otherSettings)
            state.setAttribute(setting, previousOwn->getStringAttribute(setting));
        for (const auto* setting : presetSettings)
            if (!preset->hasAttribute(setting))
                state.setAttribute(setting, previousOwn->getStringAttribute(setting));
        // The model mode is a child found by its id; if either state lacks it, the mode loaded
        // from the file stays.
        const auto* previousMode = previousOwn->getChildByAttribute("id", ParamIds::modelMode);
        auto* mode = state.getChildByAttribute("id", ParamIds::modelMode);
        if (previousMode != nullptr && mode != nullptr)
            mode->setAttribute("value", previousMode->getStringAttribute("value"));
    }));
}
} // namespace host
