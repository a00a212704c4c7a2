/*
 * Turns the raw bytes of a preset file into UTF-8 without a byte-order mark, so that the checked
 * parser, which reads UTF-8 only, can take them. xmlTextAsUtf8 decides by the leading bytes: a
 * UTF-8 mark is dropped, UTF-32 marks are refused, and after a UTF-16 mark the rest goes through
 * utf16AsUtf8. That function joins surrogate pairs and writes each code point with appendUtf8.
 * Text with no mark is passed on unchanged.
 */
#include "processor/XmlTextEncoding.h"

#include <cstdint>

namespace
{
bool startsWith(const std::uint8_t* bytes, size_t numBytes, std::initializer_list<std::uint8_t> mark) noexcept
{
    if (numBytes < mark.size())
        return false;
    size_t i = 0;
    for (const auto byte : mark)
        if (bytes[i++] != byte)
            return false;
    return true;
}

void appendUtf8(juce::MemoryOutputStream& out, std::uint32_t code)
{
    if (code < 0x80)
    {
        out.writeByte(static_cast<char>(code));
    }
    else if (code < 0x800)
    {
        out.writeByte(static_cast<char>(0xc0 | (code >> 6)));
        out.writeByte(static_cast<char>(0x80 | (code & 0x3f)));
    }
    else if (code < 0x10000)
    {
        out.writeByte(static_cast<char>(0xe0 | (code >> 12)));
        out.writeByte(static_cast<char>(0x80 | ((code >> 6) & 0x3f)));
        out.writeByte(static_cast<char>(0x80 | (code & 0x3f)));
    }
    else
    {
        // Only pairs reach this branch, and they give at most 0x10FFFF, so four bytes always
        // suffice.
        out.writeByte(static_cast<char>(0xf0 | (code >> 18)));
        out.writeByte(static_cast<char>(0x80 | ((code >> 12) & 0x3f)));
        out.writeByte(static_cast<char>(0x80 | ((code >> 6) & 0x3f)));
        out.writeByte(static_cast<char>(0x80 | (code & 0x3f)));
    }
}

std::optional<juce::MemoryBlock> utf16AsUtf8(const std::uint8_t* units, size_t numBytes, bool bigEndian)
{
    if (numBytes % 2 != 0)
        return std::nullopt;
    const auto unitAt = [&](size_t i) -> std::uint32_t {
        const std::uint32_t first = units[2 * i];
        const std::uint32_t second = units[2 * i + 1];
        // The bytes 3C 00 give 0x003C when little-endian and 0x3C00 when big-endian.
        return bigEndian ? (first << 8) | second : (second << 8) | first;
    };

    // A two-byte unit becomes at most three UTF-8 bytes, and a four-byte pair becomes four, so 1.5
    // times the input is enough.
    juce::MemoryOutputStream out(numBytes * 3 / 2 + 1);
    const size_t count = numBytes / 2;
    for (size_t i = 0; i < count; ++i)
    {
        std::uint32_t code = unitAt(i);
        // A low surrogate with no high one before it is unpaired.
        if (code >= 0xdc00 && code <= 0xdfff)
            return std::nullopt;
        if (code >= 0xd800 && code <= 0xdbff)
        {
            if (i + 1 >= count)
                return std::nullopt;
            const std::uint32_t low = unitAt(++i);
            if (low < 0xdc00 || low > 0xdfff)
                return std::nullopt;
            // The units D83D DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
        }
        appendUtf8(out, code);
    }
    return out.getMemoryBlock();
}
} // namespace

std::optional<juce::MemoryBlock> xmlTextAsUtf8(const void* data, size_t numBytes)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (bytes == nullptr || numBytes == 0)
        return juce::MemoryBlock();

    if (startsWith(bytes, numBytes, { 0xef, 0xbb, 0xbf }))
        return juce::MemoryBlock(bytes + 3, numBytes - 3);
    // This must come before the UTF-16 LE test, because FF FE also starts a UTF-32 LE mark.
    if (startsWith(bytes, numBytes, { 0xff, 0xfe, 0x00, 0x00 }) || startsWith(bytes, numBytes, { 0x00, 0x00, 0xfe, 0xff }))
        return std::nullopt;
    if (startsWith(bytes, numBytes, { 0xff, 0xfe }))
        return utf16AsUtf8(bytes + 2, numBytes - 2, false);
    if (startsWith(bytes, numBytes, { 0xfe, 0xff }))
        return utf16AsUtf8(bytes + 2, numBytes - 2, true);
    return juce::MemoryBlock(bytes, numBytes);
}
