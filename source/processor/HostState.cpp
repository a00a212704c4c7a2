// The host's opaque state blob: the parameter tree "Parameters" with the
// settings and mutes as root properties, in the framework's binary XML
// wrapping. A blob comes from a project file the plug-in did not necessarily
// write, so everything read from it is checked before it reaches the chain or
// the editor.

#include "processor/HostState.h"

#include "processor/PluginProcessor.h"
#include "processor/ScopedBulkTreeChange.h"
#include "processor/XmlTextEncoding.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <unordered_map>
#include <vector>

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

constexpr const char* legacyChildTypes[] = { "hybridMode", "professionalMode", "bypassMasterLink", "standardMode" };
constexpr const char* legacyProperties[] = { "professionalWarningShown", "useFiLMHybrid" };

const juce::Identifier parameterTreeChildType { "PARAM" };
const juce::Identifier parameterIdProperty { "id" };
const juce::Identifier parameterValueProperty { "value" };
const juce::Identifier compatibleModeProperty { "compatibleMode" };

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
    const auto checked = checkUntrustedXml(utf8, numBytes);
    if (checked.problem != nullptr)
        return {};

    auto xml = juce::parseXML(juce::String::fromUTF8(checked.text.data(), static_cast<int>(checked.text.size())));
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
    const size_t textLength = juce::jmin(static_cast<size_t>(declaredLength), available);
    if (textLength > maximumStateTextBytes)
        return {};
    const auto text = xmlTextAsUtf8(bytes + 8, textLength);
    if (!text)
        return {};
    return parseUntrustedXml(static_cast<const char*>(text->getData()), text->getSize());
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

void keepKnownStateEntries(juce::ValueTree& tree, const juce::AudioProcessorValueTreeState& state,
                           const std::vector<juce::Identifier>& knownProperties)
{
    const juce::Identifier parameterType { "PARAM" };

    // The position of the child the framework would apply for each parameter.
    std::unordered_map<juce::RangedAudioParameter*, int> applied;
    for (int i = 0; i < tree.getNumChildren(); ++i)
    {
        const auto child = tree.getChild(i);
        if (!child.hasType(parameterType))
            continue;
        if (auto* parameter = state.getParameter(child.getProperty(parameterIdProperty).toString()))
            applied[parameter] = i;
    }

    std::vector<juce::ValueTree> kept;
    kept.reserve(applied.size());
    for (int i = 0; i < tree.getNumChildren(); ++i)
    {
        const auto child = tree.getChild(i);
        if (!child.hasType(parameterType))
            continue;
        auto* parameter = state.getParameter(child.getProperty(parameterIdProperty).toString());
        if (parameter == nullptr || applied[parameter] != i)
            continue;
        juce::ValueTree clean(parameterType);
        clean.setProperty(parameterIdProperty, parameter->paramID, nullptr);
        clean.setProperty(parameterValueProperty,
                          child.hasProperty(parameterValueProperty)
                              ? child.getProperty(parameterValueProperty)
                              : juce::var(parameter->convertFrom0to1(parameter->getDefaultValue())),
                          nullptr);
        kept.push_back(std::move(clean));
    }
    tree.removeAllChildren(nullptr);
    for (auto& child : kept)
        tree.appendChild(child, nullptr);

    for (int i = tree.getNumProperties(); --i >= 0;)
    {
        const auto name = tree.getPropertyName(i);
        if (std::find(knownProperties.begin(), knownProperties.end(), name) == knownProperties.end())
            tree.removeProperty(name, nullptr);
    }
    if (tree.hasProperty(compatibleModeProperty))
        tree.setProperty(compatibleModeProperty, static_cast<bool>(tree.getProperty(compatibleModeProperty)), nullptr);
}

const std::vector<juce::Identifier>& hostStateProperties()
{
    static const std::vector<juce::Identifier> names = [] {
        std::vector<juce::Identifier> list;
        for (const auto& setting : settingEntries)
            list.emplace_back(setting.id);
        for (const auto& mute : muteFlagEntries)
            list.emplace_back(mute.id);
        list.push_back(compatibleModeProperty);
        return list;
    }();
    return names;
}

namespace
{
// The tree's adapters write a parameter only when the restored plain value
// differs from the current one after snapping, so an on/off or choice
// parameter left at a raw in-between value (0.134 snaps to off, as does a
// saved 0) would keep it. After the tree is replaced, every parameter takes
// exactly the normalised value of what the state holds.
void holdRestoredValuesExactly(juce::AudioProcessorValueTreeState& state)
{
    for (const auto& child : state.state)
    {
        auto* parameter = state.getParameter(child.getProperty(parameterIdProperty).toString());
        if (parameter == nullptr || !child.hasProperty(parameterValueProperty))
            continue;
        const auto plain = static_cast<float>(static_cast<double>(child.getProperty(parameterValueProperty)));
        const float normalised = parameter->convertTo0to1(plain);
        if (parameter->getValue() != normalised)
            parameter->setValueNotifyingHost(normalised);
    }
}
} // namespace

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

// The mute flags as root properties of a tree, without undo; reading clears a
// flag the tree lacks and asks the editor to refresh.
void QuillmereProcessor::writeMuteFlags(juce::ValueTree& tree) const
{
    for (const auto& mute : muteFlagEntries)
        tree.setProperty(mute.id, (this->*mute.flag).load(), nullptr);
}

void QuillmereProcessor::readMuteFlags(const juce::ValueTree& tree)
{
    for (const auto& mute : muteFlagEntries)
        (this->*mute.flag).exchange(static_cast<bool>(tree.getProperty(mute.id, false)));
    editorRefreshPending.exchange(true);
}

//==============================================================================
// Hosts save from whatever thread they like (several autosave from a thread
// of their own), so the saved tree is built from the parameters' own values:
// the framework's copyState would first flush them into the live tree through
// the undo manager, which the editor drives on the message thread. Every
// writer of the live tree's root properties holds stateLock, as this does.
// Never touches the live tree's values or the undo manager; call with
// stateLock held.
juce::ValueTree QuillmereProcessor::copyStateWithoutUndo() const
{
    juce::ValueTree tree(parameterState.state.getType());
    tree.copyPropertiesFrom(parameterState.state, nullptr);
    for (auto* parameter : getParameters())
    {
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
        {
            juce::ValueTree child(parameterTreeChildType);
            child.setProperty(parameterIdProperty, ranged->paramID, nullptr);
            child.setProperty(parameterValueProperty, ranged->convertFrom0to1(ranged->getValue()), nullptr);
            tree.appendChild(child, nullptr);
        }
    }
    return tree;
}

void QuillmereProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    const juce::ScopedLock lock(stateLock);

    auto tree = copyStateWithoutUndo();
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
    keepKnownStateEntries(tree, parameterState, hostStateProperties());
    settleParameterValues(tree, parameterState);

    // A setting the tree carries stays on it as it was read, not as written:
    // a preset saved later carries the settings that a preset does not set.
    for (const auto& setting : settingEntries)
    {
        if (setting.kind == SettingKind::instanceNumber)
        {
            const int number = readClampedInt(tree, setting.id, setting.whenAbsent, setting.minimum, setting.maximum);
            (this->*setting.number).exchange(number);
            if (tree.hasProperty(setting.id))
                tree.setProperty(setting.id, number, nullptr);
            continue;
        }

        const bool on = tree.getProperty(setting.id, setting.whenAbsent != 0);
        auto& flag = setting.kind == SettingKind::processFlag ? proWarningShown : this->*setting.flag;
        flag.exchange(on);
        if (tree.hasProperty(setting.id))
            tree.setProperty(setting.id, on, nullptr);
    }
    readMuteFlags(tree);

    const ScopedBulkTreeChange bulkChange(*this);
    parameterState.replaceState(tree);
    holdRestoredValuesExactly(parameterState);
}
