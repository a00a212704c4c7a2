#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>

// Preset files are edited by hand and saved by other programs: many text
// editors put a byte-order mark in front of UTF-8, and some save UTF-16 with a
// mark. The checked parser reads UTF-8 only, so such text is turned into plain
// UTF-8 first.
//
// Returns the text as UTF-8 without a byte-order mark: UTF-8 with or without a
// mark as it is (its validity is the parser's to judge), UTF-16 LE or BE with
// a mark converted. Returns nothing for UTF-16 that is cut in the middle of a
// code unit or holds an unpaired surrogate, and for UTF-32 (a UTF-32 LE mark
// starts like a UTF-16 LE one).
std::optional<juce::MemoryBlock> xmlTextAsUtf8(const void* data, size_t numBytes);
