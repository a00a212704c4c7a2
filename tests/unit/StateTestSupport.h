/*
 * Test helpers that reach a processor's parameters by id and move them between plain values and
 * the host's normalised range, and that save and load state blobs. wrap() and textOf() build and
 * read a blob as four magic bytes, a 32-bit little-endian text length, the text and a zero. The
 * string helpers find, read and rewrite the Parameters root element's attributes and the PARAM
 * values by plain text search, so they rely on the attribute layout the writer produces.
 */
#pragma once

// Helpers shared by the host state and link tests: blobs written and read byte
// by byte (independently of the plug-in's own reader), plain parameter access
// the way a host does it, and small edits of the XML text.

#include "processor/PluginProcessor.h"
#include "processor/ScopedBulkTreeChange.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace statetest
{
inline juce::RangedAudioParameter& parameter(QuillmereProcessor& processor, const char* id)
{
    // An unknown id throws std::runtime_error naming it, so a misspelled id fails the test at once
    // instead of dereferencing null.
    auto* p = processor.getValueTreeState().getParameter(id);
    if (p == nullptr)
        throw std::runtime_error(std::string("no parameter ") + id);
    return *p;
}

inline float plain(QuillmereProcessor& processor, const char* id)
{
    auto& p = parameter(processor, id);
    // getValue() is normalised to 0..1; convertFrom0to1() maps it back to the parameter's own
    // range.
    return p.convertFrom0to1(p.getValue());
}

inline bool isOn(QuillmereProcessor& processor, const char* id)
{
    // A switch reads as on above one half, so plain 1 is on and 0 is off.
    return plain(processor, id) > 0.5f;
}

inline void setPlain(QuillmereProcessor& processor, const char* id, float value)
{
    auto& p = parameter(processor, id);
    p.setValueNotifyingHost(p.convertTo0to1(value));
}

inline std::vector<std::uint8_t> save(QuillmereProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    const auto* bytes = static_cast<const std::uint8_t*>(block.getData());
    return { bytes, bytes + block.getSize() };
}

inline void load(QuillmereProcessor& processor, const std::vector<std::uint8_t>& blob)
{
    // An empty blob is passed as a null pointer with size 0.
    processor.setStateInformation(blob.empty() ? nullptr : blob.data(), static_cast<int>(blob.size()));
}

inline std::uint32_t readLittleEndian32(const std::uint8_t* bytes)
{
    // Byte 0 is the least significant, so the bytes 01 00 00 00 read as 1.
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8)
           | (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

inline void writeLittleEndian32(std::vector<std::uint8_t>& blob, size_t offset, std::uint32_t value)
{
    // Throws before writing anything when fewer than four bytes remain at `offset`.
    if (blob.size() < offset + 4)
        throw std::runtime_error("blob too short for a 32-bit field");
    for (int i = 0; i < 4; ++i)
        blob[offset + static_cast<size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// "VC2!", the text length, the text, a terminating zero.
inline std::vector<std::uint8_t> wrap(const std::string& text)
{
    // The buffer is zero-filled, so the byte after the text is already the terminating zero; "ab"
    // gives 8 + 2 + 1 = 11 bytes.
    std::vector<std::uint8_t> blob(8 + text.size() + 1, 0);
    const char magic[] = "VC2!";
    std::memcpy(blob.data(), magic, 4);
    writeLittleEndian32(blob, 4, static_cast<std::uint32_t>(text.size()));
    if (!text.empty())
        std::memcpy(blob.data() + 8, text.data(), text.size());
    return blob;
}

inline std::string textOf(const std::vector<std::uint8_t>& blob)
{
    // Anything shorter than the header plus one byte reads as empty text.
    if (blob.size() < 9)
        return {};
    const size_t length = readLittleEndian32(blob.data() + 4);
    // The stored length is capped at the bytes after the header. In an 11-byte blob that claims 5,
    // min(5, 3) = 3 bytes are read, including the zero.
    return { reinterpret_cast<const char*>(blob.data()) + 8, std::min(length, blob.size() - 8) };
}

inline const std::string xmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// Names of the root element's attributes in the order they are written.
inline std::vector<std::string> rootAttributeNames(const std::string& text)
{
    std::vector<std::string> names;
    size_t i = text.find("<Parameters");
    if (i == std::string::npos)
        return names;
    // Eleven is the length of "<Parameters", so the scan starts right after the element name.
    i += 11;
    while (i < text.size())
    {
        while (i < text.size() && text[i] == ' ')
            ++i;
        if (i >= text.size() || text[i] == '>' || text[i] == '/')
            break;
        // Assumes every attribute is written as name="value"; the index moves past the closing
        // quote.
        const size_t equals = text.find('=', i);
        names.push_back(text.substr(i, equals - i));
        const size_t open = text.find('"', equals);
        i = text.find('"', open + 1) + 1;
    }
    return names;
}

inline std::string rootAttribute(const std::string& text, const std::string& name)
{
    const size_t rootEnd = text.find('>', text.find("<Parameters"));
    // The leading space and =" keep a name from matching the end of a longer one. A match past the
    // root tag's '>' belongs to a child element and counts as absent.
    const size_t at = text.find(" " + name + "=\"", text.find("<Parameters"));
    if (at == std::string::npos || at > rootEnd)
        return "<absent>";
    // The 3 skips the space, the '=' and the opening quote.
    const size_t open = at + name.size() + 3;
    return text.substr(open, text.find('"', open) - open);
}

// Replaces the value text of the PARAM element of one parameter.
inline std::string withParameterValue(std::string text, const std::string& id, const std::string& value)
{
    // Matches only when the value attribute directly follows the id attribute after a single
    // space, and replaces only the first match.
    const std::string key = "id=\"" + id + "\" value=\"";
    const size_t at = text.find(key);
    if (at == std::string::npos)
        throw std::runtime_error("no PARAM " + id);
    const size_t open = at + key.size();
    text.replace(open, text.find('"', open) - open, value);
    return text;
}

// Sets a root attribute, replacing its value or adding it first.
inline std::string withRootAttribute(std::string text, const std::string& name, const std::string& value)
{
    const size_t root = text.find("<Parameters");
    const size_t rootEnd = text.find('>', root);
    const size_t at = text.find(" " + name + "=\"", root);
    if (at != std::string::npos && at < rootEnd)
    {
        const size_t open = at + name.size() + 3;
        text.replace(open, text.find('"', open) - open, value);
    }
    else
    {
        // Inserts right after "<Parameters", so a newly added attribute comes first in the root's
        // attribute order.
        text.insert(root + 11, " " + name + "=\"" + value + "\"");
    }
    return text;
}
} // namespace statetest
