#pragma once

#include <cstddef>
#include <cstdint>

/** True when the TrueType or OpenType font file in data maps the code point to
    a glyph other than the missing-glyph box, read from its Unicode character
    map (format 4 or 12). Every read is bounds-checked: a truncated or damaged
    file answers false. JUCE's typefaces answer the same question only with
    the platform's fallback face mixed in, so the editor asks the file. */
bool fontFileHasGlyph(const void* data, std::size_t size, std::uint32_t codePoint);
