#pragma once

#include <cstddef>
#include <string_view>

// The check that text from outside passes before the framework's XML reader
// (7.0.5) sees it. The reader has no limits of its own: it recurses once per
// level of nesting, expands a document type's entities without bound, never
// returns on some shapes, and keeps every element and attribute name in one
// process-wide sorted pool (each new name an insertion into a sorted array,
// kept until a later clean-up), so that n distinct names cost n squared. Only
// the pure text check lives here, so that the test host can link it without
// the processor.

// Levels of the tree, an element that closes itself counting as one: a
// state or preset is two deep. The reader recurses once per level (so do the
// conversion to a tree and the clean-ups after it, with smaller frames), and
// it runs on whatever thread the host loads a state from. Measured on x86-64,
// the reader takes about 320 bytes of stack per level in a Release build
// (gcc; 270 with clang), 500 at -O0 and 1.4 KB at -O1 under AddressSanitizer:
// at this bound about 11 KB, 45 KB under the sanitizer, where the smallest
// stacks hosts give their threads are 512 KiB (a secondary thread on macOS)
// or a few hundred KiB. Unbounded, 200 KB of text reached 50,000 levels.
inline constexpr int maximumXmlNesting = 32;

// The plug-in writes 18 attributes on a state's root and 2 on each child;
// older versions wrote 2 more on the root. A load drops the
// root's unknown properties one by one, each removal a search among the
// rest, so a tag's attributes cost the square of their number: this keeps
// that to a few thousand compares, and stays below the bound on names below,
// which holds every attribute name of a tag.
inline constexpr int maximumXmlAttributesPerElement = 48;

// Element and attribute names across the document, counted once each. Each
// new name stays in the reader's process-wide pool until a clean-up that runs
// at most every 30 s, and each insertion there moves the names above it, so a
// stream of documents with fresh names costs the square of all the names they
// bring. The plug-in writes 22 in a state and 16 in its User Default; with
// the entries older versions wrote, 28. This leaves more than twice that (the
// tests hold the plug-in's own files to half of each bound). 400 documents in
// a row, each with as many fresh names as it may hold, add 25,600 names to
// the pool and took the reader 0.2 s in all on a loaded machine, where 1,024
// names a document added 408,000 and took 10 s to a minute.
inline constexpr int maximumXmlDistinctNames = 64;
static_assert(maximumXmlAttributesPerElement < maximumXmlDistinctNames,
              "each attribute name of a tag is a distinct name besides the tag's");

// Elements, CDATA sections and pieces of text that are not only white space:
// each becomes a node of the reader's tree. The plug-in writes 54 elements.
// Dropping the text nodes afterwards (the framework's removal looks for each
// from the first child on) and the legacy children costs the square of this:
// text between 65,536 elements took 2.6 s to drop, at this bound 8 ms.
inline constexpr int maximumXmlNodes = 4096;

// Character and entity references in attribute values, in all. The plug-in
// writes none (its values are numbers). The reader appends each to the value
// read so far by copying it, so that many of them in a long value cost the
// square of its length: a 1 MiB value of nothing else takes a quarter of a
// second, one with this many about 20 ms.
inline constexpr int maximumXmlValueReferences = 256;

struct CheckedXmlText
{
    // The text the framework's reader would read: up to the first zero byte.
    // Empty when refused.
    std::string_view text;
    // Why the text was refused, in a few words; null when it passed.
    const char* problem = nullptr;
};

// Accepts only non-empty well-formed UTF-8 text (up to its first zero byte:
// no overlong form, surrogate, code point past U+10FFFF, stray continuation
// byte or cut sequence, the reader decoding some of those as markup) that is
// well-formed XML of a shape the framework's reader handles safely and within
// the bounds above: names of ASCII letters, digits and "_:.-" (the reader
// asserts on names XML does not allow), each attribute at most once per
// element (the reader keeps both, and a later save writes the other one), the
// five named entities and numeric character references, comments and CDATA,
// processing instructions only around the root element, and no document type
// declaration (whose entities the reader expands without bound). The
// plug-in's own state and preset files are always of this shape. One pass,
// linear in the text's length; never reads past numBytes. Sets no limit on
// the length: the callers do.
CheckedXmlText checkUntrustedXml(const char* utf8, size_t numBytes);
