#pragma once

// Helpers of the preset tests: a home folder of their own (JUCE finds the
// application-data folder through HOME at every call), files written and read
// byte by byte, and the parameters by ID.

#include "StateTestSupport.h"
#include "../support/UniqueTempFolder.h"

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace presettest
{
// HOME (and XDG_CONFIG_HOME) point into a fresh temporary folder for the
// lifetime of the object; the old values come back after.
class ScopedHome
{
public:
    ScopedHome()
        : folder(makeUniqueTempFolder("quillmere-preset-home"))
    {
        set("HOME", folder.getFullPathName().toStdString());
        set("XDG_CONFIG_HOME", folder.getChildFile(".config").getFullPathName().toStdString());
    }

    // A home folder given as is (an empty one, for example).
    explicit ScopedHome(const std::string& home)
    {
        set("HOME", home);
        set("XDG_CONFIG_HOME", home.empty() ? std::string() : home + "/.config");
    }

    ~ScopedHome()
    {
        restore("HOME", oldHome);
        restore("XDG_CONFIG_HOME", oldConfig);
        if (folder != juce::File())
            folder.deleteRecursively();
    }

    const juce::File& home() const { return folder; }

    juce::File presetFolder() const
    {
        return folder.getChildFile(".config").getChildFile("Quorvane").getChildFile("VRM-770").getChildFile("Presets");
    }

private:
    static std::optional<std::string> current(const char* name)
    {
        const char* value = std::getenv(name);
        return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    }

    void set(const char* name, const std::string& value)
    {
        if (name == std::string("HOME"))
            oldHome = current(name);
        else
            oldConfig = current(name);
        ::setenv(name, value.c_str(), 1);
    }

    static void restore(const char* name, const std::optional<std::string>& value)
    {
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }

    juce::File folder;
    std::optional<std::string> oldHome;
    std::optional<std::string> oldConfig;

    JUCE_DECLARE_NON_COPYABLE(ScopedHome)
};

inline std::string readBytes(const juce::File& file)
{
    juce::MemoryBlock data;
    if (!file.loadFileAsData(data))
        return "<unreadable>";
    return { static_cast<const char*>(data.getData()), data.getSize() };
}

inline void writeBytes(const juce::File& file, const std::string& bytes)
{
    file.getParentDirectory().createDirectory();
    if (!file.replaceWithData(bytes.data(), bytes.size()))
        throw std::runtime_error("cannot write " + file.getFullPathName().toStdString());
}

// The plain value of a parameter in a preset text, read with the framework's
// own parser (the files are ours, this is no untrusted input).
inline std::optional<double> valueInText(const std::string& text, const juce::String& id)
{
    const auto xml = juce::parseXML(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())));
    if (xml == nullptr)
        return std::nullopt;
    for (auto* child : xml->getChildWithTagNameIterator("PARAM"))
        if (child->getStringAttribute("id") == id)
            return child->getDoubleAttribute("value");
    return std::nullopt;
}

inline std::optional<juce::String> rootAttributeInText(const std::string& text, const juce::String& name)
{
    const auto xml = juce::parseXML(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())));
    if (xml == nullptr || !xml->hasAttribute(name))
        return std::nullopt;
    return xml->getStringAttribute(name);
}

inline float defaultPlain(juce::RangedAudioParameter& parameter)
{
    return parameter.convertFrom0to1(parameter.getDefaultValue());
}

// Tolerance for a plain value read back through the parameter's snapping.
inline float stepOf(const juce::RangedAudioParameter& parameter)
{
    const auto& range = parameter.getNormalisableRange();
    return range.interval > 0.0f ? range.interval * 0.5f : 1.0e-4f * (range.end - range.start);
}

// Every parameter of the processor that has a range.
inline std::vector<juce::RangedAudioParameter*> rangedParameters(QuillmereProcessor& p)
{
    std::vector<juce::RangedAudioParameter*> result;
    for (auto* parameter : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            result.push_back(ranged);
    return result;
}
} // namespace presettest
