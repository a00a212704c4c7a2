// The host's opaque state blob: the parameter tree "Parameters" with the
// settings and mutes as root properties, in the framework's binary XML
// wrapping. A blob comes from a project file the plug-in did not necessarily
// write, so everything read from it is checked before it reaches the chain or
// the editor.

#include "processor/HostState.h"

#include "processor/PluginProcessor.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
constexpr juce::uint32 stateMagic = 0x21324356; // "VC2!" as little-endian bytes

enum class SettingKind
{
    instanceFlag,
    instanceNumber,
    processFlag, // the process-wide proWarningShown
};

struct SettingEntry
{
    const char* id;
    SettingKind kind;
    std::atomic<bool> QuillmereProcessor::*flag;
    std::atomic<int> QuillmereProcessor::*number;
    int whenAbsent;
    int minimum;
    int maximum;
};

// Written in this order after any properties the tree already carries.
constexpr SettingEntry settingEntries[] = {
    { "row2Expanded", SettingKind::instanceFlag, &QuillmereProcessor::row2Expanded, nullptr, 0, 0, 1 },
    { "editorScale", SettingKind::instanceNumber, nullptr, &QuillmereProcessor::editorScale, 100,
      minimumEditorScale, maximumEditorScale },
    { "helpMode", SettingKind::instanceFlag, &QuillmereProcessor::helpMode, nullptr, 1, 0, 1 },
    { "refLevel", SettingKind::instanceNumber, nullptr, &QuillmereProcessor::refLevel, 1, 0, maximumRefLevel },
    { "proPlusEnabled", SettingKind::instanceFlag, &QuillmereProcessor::proPlusEnabled, nullptr, 0, 0, 1 },
    { "editWhileBypassed", SettingKind::instanceFlag, &QuillmereProcessor::editWhileBypassed, nullptr, 0, 0, 1 },
    { "showValues", SettingKind::instanceFlag, &QuillmereProcessor::showValues, nullptr, 0, 0, 1 },
    { "bounceAutoOS", SettingKind::instanceFlag, &QuillmereProcessor::bounceAutoOS, nullptr, 0, 0, 1 },
    { "bounceModel", SettingKind::instanceNumber, nullptr, &QuillmereProcessor::bounceModel, 0, 0,
      maximumBounceModel },
    { "clipBiasMode", SettingKind::instanceFlag, &QuillmereProcessor::clipBiasMode, nullptr, 0, 0, 1 },
    { "proWarningShown", SettingKind::processFlag, nullptr, nullptr, 0, 0, 1 },
    { "useOpenGL", SettingKind::instanceFlag, &QuillmereProcessor::useOpenGL, nullptr, 1, 0, 1 },
};

struct MuteEntry
{
    const char* id;
    std::atomic<bool> QuillmereProcessor::*flag;
};

constexpr MuteEntry muteEntries[] = {
    { "muteExpansion", &QuillmereProcessor::muteExpansion },
    { "muteLfo", &QuillmereProcessor::muteLfo },
    { "muteHyst", &QuillmereProcessor::muteHyst },
    { "muteBloom", &QuillmereProcessor::muteBloom },
    { "muteClipCh", &QuillmereProcessor::muteClipCh },
    { "muteClipSym", &QuillmereProcessor::muteClipSym },
};

constexpr const char* legacyChildTypes[] = { "hybridMode", "professionalMode", "bypassMasterLink", "standardMode" };
constexpr const char* legacyProperties[] = { "professionalWarningShown", "useFiLMHybrid" };

const juce::Identifier parameterIdProperty { "id" };
const juce::Identifier parameterValueProperty { "value" };

bool startsWith(const char* text, size_t available, const char* prefix) noexcept
{
    const size_t length = std::strlen(prefix);
    return available >= length && std::memcmp(text, prefix, length) == 0;
}

// No state or preset holds text content, and a tree cannot hold it: the
// framework's conversion would append an invalid child for each piece.
void removeTextContent(juce::XmlElement& element)
{
    element.deleteAllTextElements();
    for (auto* child : element.getChildIterator())
        removeTextContent(*child);
}

// A var as a 64-bit integer without the undefined conversion of a non-finite
// or huge double.
juce::int64 toInt64(const juce::var& value)
{
    if (value.isDouble())
    {
        const double d = value;
        if (!std::isfinite(d))
            return 0;
        return static_cast<juce::int64>(juce::jlimit(-9.0e18, 9.0e18, d));
    }
    return static_cast<juce::int64>(value);
}
} // namespace

//==============================================================================
std::unique_ptr<juce::XmlElement> parseUntrustedXml(const char* utf8, size_t numBytes)
{
    if (utf8 == nullptr || numBytes == 0 || numBytes > static_cast<size_t>(std::numeric_limits<int>::max()))
        return {};

    // The framework's parser stops at the first zero byte; the checks cover the
    // whole range, which can only make them stricter.
    if (!juce::CharPointer_UTF8::isValidString(utf8, static_cast<int>(numBytes)))
        return {};

    int markupOpenings = 0;
    for (size_t i = 0; i < numBytes; ++i)
    {
        if (utf8[i] != '<')
            continue;
        if (++markupOpenings > maximumMarkupOpenings)
            return {};

        const char* rest = utf8 + i;
        const size_t available = numBytes - i;
        if (startsWith(rest, available, "<!") && !startsWith(rest, available, "<!--")
            && !startsWith(rest, available, "<![CDATA["))
            return {};
    }

    auto xml = juce::parseXML(juce::String::fromUTF8(utf8, static_cast<int>(numBytes)));
    if (xml != nullptr)
        removeTextContent(*xml);
    return xml;
}

std::unique_ptr<juce::XmlElement> readStateXml(const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes < 9)
        return {};

    const auto* bytes = static_cast<const char*>(data);
    if (juce::ByteOrder::littleEndianInt(bytes) != stateMagic)
        return {};

    const juce::uint32 declaredLength = juce::ByteOrder::littleEndianInt(bytes + 4);
    if (declaredLength == 0 || (declaredLength & 0x80000000u) != 0)
        return {};

    const size_t available = static_cast<size_t>(sizeInBytes) - 8;
    return parseUntrustedXml(bytes + 8, juce::jmin(static_cast<size_t>(declaredLength), available));
}

void removeLegacyStateEntries(juce::ValueTree& tree)
{
    for (int i = tree.getNumChildren(); --i >= 0;)
    {
        const auto type = tree.getChild(i).getType();
        for (const auto* legacy : legacyChildTypes)
        {
            if (type.toString() == legacy)
            {
                tree.removeChild(i, nullptr);
                break;
            }
        }
    }

    for (const auto* property : legacyProperties)
        tree.removeProperty(property, nullptr);
}

void settleParameterValues(juce::ValueTree& tree, const juce::AudioProcessorValueTreeState& state)
{
    for (auto child : tree)
    {
        auto* parameter = state.getParameter(child.getProperty(parameterIdProperty).toString());
        if (parameter == nullptr || !child.hasProperty(parameterValueProperty))
            continue;

        // The framework reads the value as a float: a double beyond the float
        // range would become infinite there.
        const double value = child.getProperty(parameterValueProperty);
        const auto& range = parameter->getNormalisableRange();
        float settled = 0.0f;
        if (!(std::abs(value) <= static_cast<double>(FLT_MAX)))
            settled = parameter->convertFrom0to1(parameter->getDefaultValue());
        else if (value < static_cast<double>(range.start))
            settled = range.start;
        else if (value > static_cast<double>(range.end))
            settled = range.end;
        else
            continue;

        child.setProperty(parameterValueProperty, settled, nullptr);
    }
}

int readClampedInt(const juce::ValueTree& tree, const juce::Identifier& property, int whenAbsent, int minimum,
                   int maximum)
{
    if (!tree.hasProperty(property))
        return whenAbsent;
    const juce::int64 value = toInt64(tree.getProperty(property));
    return static_cast<int>(juce::jlimit<juce::int64>(minimum, maximum, value));
}

//==============================================================================
QuillmereProcessor::ScopedBulkTreeChange::ScopedBulkTreeChange(QuillmereProcessor& owner)
    : processor(owner), lock(owner.stateLock)
{
    if (processor.bulkTreeChangeDepth++ == 0)
        processor.isLoadingState.exchange(true);
}

QuillmereProcessor::ScopedBulkTreeChange::~ScopedBulkTreeChange()
{
    // stateLock is a member, so it is still held here: the re-application runs
    // before another bulk change can start.
    if (--processor.bulkTreeChangeDepth == 0)
    {
        processor.isLoadingState.exchange(false);
        processor.syncLinkedBypasses();
    }
}

void QuillmereProcessor::writeMuteFlags(juce::ValueTree& tree) const
{
    for (const auto& mute : muteEntries)
        tree.setProperty(mute.id, (this->*mute.flag).load(), nullptr);
}

void QuillmereProcessor::readMuteFlags(const juce::ValueTree& tree)
{
    for (const auto& mute : muteEntries)
        (this->*mute.flag).exchange(static_cast<bool>(tree.getProperty(mute.id, false)));
    editorRefreshPending.exchange(true);
}

//==============================================================================
void QuillmereProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    const juce::ScopedLock lock(stateLock);

    auto tree = parameterState.copyState();
    for (const auto& setting : settingEntries)
    {
        juce::var value;
        switch (setting.kind)
        {
            case SettingKind::instanceFlag: value = (this->*setting.flag).load(); break;
            case SettingKind::instanceNumber: value = (this->*setting.number).load(); break;
            case SettingKind::processFlag: value = proWarningShown.load(); break;
        }
        tree.setProperty(setting.id, value, nullptr);
    }
    writeMuteFlags(tree);

    if (const auto xml = tree.createXml())
        copyXmlToBinary(*xml, destData);
}

void QuillmereProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    const juce::ScopedLock lock(stateLock);

    // The root tag must match exactly: a tree of another type would replace
    // the parameter tree's type and break every later save and load.
    const auto xml = readStateXml(data, sizeInBytes);
    if (xml == nullptr || xml->getTagName() != parameterState.state.getType().toString())
        return;

    auto tree = juce::ValueTree::fromXml(*xml);
    if (!tree.isValid())
        return;

    removeLegacyStateEntries(tree);
    settleParameterValues(tree, parameterState);

    for (const auto& setting : settingEntries)
    {
        if (setting.kind == SettingKind::instanceNumber)
        {
            (this->*setting.number)
                .exchange(readClampedInt(tree, setting.id, setting.whenAbsent, setting.minimum, setting.maximum));
            continue;
        }

        const bool on = tree.getProperty(setting.id, setting.whenAbsent != 0);
        auto& flag = setting.kind == SettingKind::processFlag ? proWarningShown : this->*setting.flag;
        flag.exchange(on);
    }
    readMuteFlags(tree);

    const ScopedBulkTreeChange bulkChange(*this);
    parameterState.replaceState(tree);
}
