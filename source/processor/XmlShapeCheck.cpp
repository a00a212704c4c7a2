#include "processor/XmlShapeCheck.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_set>
#include <vector>

namespace
{
// Null when the bytes are well-formed UTF-8, else what is wrong with them.
// The framework's own test lets overlong forms through, and its decoder reads
// them as the characters they spell: C0 BC, E0 80 BC and F0 80 80 BC each
// become '<', markup that a check reading bytes never sees. So every byte
// sequence outside the shortest form of a scalar value is refused here.
const char* utf8Problem(const unsigned char* bytes, size_t length) noexcept
{
    for (size_t i = 0; i < length;)
    {
        const unsigned lead = bytes[i];
        if (lead < 0x80)
        {
            ++i;
            continue;
        }
        if (lead < 0xc0)
            return "it is not valid UTF-8: a continuation byte with no lead byte";
        if (lead < 0xc2)
            return "it is not valid UTF-8: an overlong form of a character";
        if (lead > 0xf7)
            return "it is not valid UTF-8: a byte UTF-8 never holds";
        if (lead > 0xf4)
            return "it is not valid UTF-8: a code point past U+10FFFF";

        // The range the second byte may take after this lead byte, where it
        // is narrower than any continuation byte's.
        size_t continuations = 1;
        unsigned low = 0x80, high = 0xbf;
        if (lead >= 0xf0)
        {
            continuations = 3;
            low = lead == 0xf0 ? 0x90 : low;
            high = lead == 0xf4 ? 0x8f : high;
        }
        else if (lead >= 0xe0)
        {
            continuations = 2;
            low = lead == 0xe0 ? 0xa0 : low;
            high = lead == 0xed ? 0x9f : high;
        }

        for (size_t k = 1; k <= continuations; ++k)
            if (i + k >= length || (bytes[i + k] & 0xc0) != 0x80)
                return "it is not valid UTF-8: a sequence cut short";
        if (bytes[i + 1] < low)
            return "it is not valid UTF-8: an overlong form of a character";
        if (bytes[i + 1] > high)
            return lead == 0xed ? "it is not valid UTF-8: a surrogate code point"
                                : "it is not valid UTF-8: a code point past U+10FFFF";
        i += continuations + 1;
    }
    return nullptr;
}

// Processing instructions inside an element are refused because the
// framework's reader never returns on one that text follows: it skips the
// instruction to look for a tag, rolls back to before it on finding text, and
// its text reader stops at the same '<' again.
class XmlShapeCheck
{
public:
    XmlShapeCheck(const char* text, size_t length) : position(text), end(text + length) {}

    // Null when acceptable, else why not.
    const char* problem()
    {
        if (!skipMisc() || !at('<') || !element() || !skipMisc() || position != end)
            return found != nullptr ? found : "it is not well-formed XML";
        return nullptr;
    }

private:
    const char* position;
    const char* end;
    const char* found = nullptr; // the first bound or rule broken
    std::vector<std::string_view> openNames;
    std::vector<std::string_view> attributeNames; // of the start tag being read
    std::unordered_set<std::string_view> distinctNames;
    int nodes = 0;
    int valueReferences = 0;

    bool fail(const char* why) noexcept
    {
        if (found == nullptr)
            found = why;
        return false;
    }

    static bool isNameStart(char c) noexcept
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
    }
    static bool isNameChar(char c) noexcept
    {
        return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
    }
    static bool isSpace(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    bool at(char c) const noexcept { return position < end && *position == c; }
    bool startsWith(const char* prefix) const noexcept
    {
        const size_t length = std::strlen(prefix);
        return static_cast<size_t>(end - position) >= length && std::memcmp(position, prefix, length) == 0;
    }

    bool skipPast(const char* terminator) noexcept
    {
        const size_t length = std::strlen(terminator);
        for (; static_cast<size_t>(end - position) >= length; ++position)
        {
            if (std::memcmp(position, terminator, length) == 0)
            {
                position += length;
                return true;
            }
        }
        return false;
    }

    // A comment, processing instruction or CDATA section: the opening of
    // openingLength characters at the current position, then to its terminator.
    bool skipSection(size_t openingLength, const char* terminator) noexcept
    {
        position += openingLength;
        return skipPast(terminator);
    }

    bool skipSpace() noexcept
    {
        const char* start = position;
        while (position < end && isSpace(*position))
            ++position;
        return position != start;
    }

    // White space, comments and processing instructions (the XML declaration
    // included) around the root element.
    bool skipMisc() noexcept
    {
        for (;;)
        {
            skipSpace();
            if (startsWith("<!--"))
            {
                if (!skipSection(4, "-->"))
                    return false;
            }
            else if (startsWith("<?"))
            {
                if (!skipSection(2, "?>"))
                    return false;
            }
            else if (startsWith("<!DOCTYPE"))
            {
                return fail("it has a document type declaration");
            }
            else
            {
                return true;
            }
        }
    }

    bool addNode() noexcept
    {
        return ++nodes <= maximumXmlNodes || fail("it has more elements and pieces of text than any state or preset");
    }

    // A name as the reader pools it.
    bool name(std::string_view& result)
    {
        if (position >= end || !isNameStart(*position))
            return false;
        const char* start = position;
        while (position < end && isNameChar(*position))
            ++position;
        result = std::string_view(start, static_cast<size_t>(position - start));
        distinctNames.insert(result);
        return static_cast<int>(distinctNames.size()) <= maximumXmlDistinctNames
               || fail("it has more distinct element and attribute names than any state or preset");
    }

    bool reference() noexcept
    {
        for (const char* named : { "&amp;", "&lt;", "&gt;", "&quot;", "&apos;" })
        {
            if (startsWith(named))
            {
                position += std::strlen(named);
                return true;
            }
        }
        if (!startsWith("&#"))
            return fail("it has an entity other than the five XML predefines");
        position += 2;
        const bool hex = at('x');
        if (hex)
            ++position;
        juce::uint32 code = 0;
        int digits = 0;
        for (; position < end && *position != ';'; ++position, ++digits)
        {
            const int digit = hex ? juce::CharacterFunctions::getHexDigitValue(static_cast<juce::juce_wchar>(*position))
                                  : (*position >= '0' && *position <= '9' ? *position - '0' : -1);
            if (digit < 0 || digits >= 7)
                return fail("it has a character reference that is no character");
            code = code * (hex ? 16u : 10u) + static_cast<juce::uint32>(digit);
        }
        if (!at(';') || digits == 0 || code == 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return fail("it has a character reference that is no character");
        ++position;
        return true;
    }

    bool quotedValue() noexcept
    {
        if (!at('"') && !at('\''))
            return false;
        const char quote = *position++;
        while (position < end && *position != quote)
        {
            if (*position == '<')
                return false;
            if (*position == '&')
            {
                if (++valueReferences > maximumXmlValueReferences)
                    return fail("its attribute values hold more references than any state or preset");
                if (!reference())
                    return false;
            }
            else
            {
                ++position;
            }
        }
        if (position >= end)
            return false;
        ++position;
        return true;
    }

    // A start tag at '<'; opens the element unless it closes itself.
    bool startTag()
    {
        ++position;
        std::string_view tag;
        if (!addNode() || !name(tag))
            return false;
        // An element that closes itself is a level of the tree too.
        if (static_cast<int>(openNames.size()) >= maximumXmlNesting)
            return fail("it nests deeper than any state or preset");
        attributeNames.clear();
        for (;;)
        {
            const bool spaced = skipSpace();
            if (startsWith("/>"))
            {
                position += 2;
                return attributesAreDistinct();
            }
            if (at('>'))
            {
                ++position;
                openNames.push_back(tag);
                return attributesAreDistinct();
            }
            std::string_view attribute;
            if (!spaced || !name(attribute))
                return false;
            if (static_cast<int>(attributeNames.size()) >= maximumXmlAttributesPerElement)
                return fail("an element has more attributes than any state or preset");
            attributeNames.push_back(attribute);
            skipSpace();
            if (!at('='))
                return false;
            ++position;
            skipSpace();
            if (!quotedValue())
                return false;
        }
    }

    bool attributesAreDistinct()
    {
        std::sort(attributeNames.begin(), attributeNames.end());
        return std::adjacent_find(attributeNames.begin(), attributeNames.end()) == attributeNames.end()
               || fail("an element has an attribute twice");
    }

    bool endTag()
    {
        position += 2;
        std::string_view tag;
        if (!name(tag) || openNames.empty() || tag != openNames.back())
            return false;
        skipSpace();
        if (!at('>'))
            return false;
        ++position;
        openNames.pop_back();
        return true;
    }

    // The root element and everything inside it, without recursion. A piece
    // of text counts as a node once it holds more than white space (the
    // reader drops the rest); a comment or CDATA section ends it.
    bool element()
    {
        if (!startTag())
            return false;
        bool textCounted = false;
        while (!openNames.empty())
        {
            if (position >= end)
                return false;
            if (*position == '<')
            {
                textCounted = false;
                bool ok = false;
                if (startsWith("</"))
                    ok = endTag();
                else if (startsWith("<!--"))
                    ok = skipSection(4, "-->");
                else if (startsWith("<![CDATA["))
                    ok = addNode() && skipSection(9, "]]>");
                else if (startsWith("<?"))
                    ok = fail("it has a processing instruction inside an element");
                else if (!startsWith("<!"))
                    ok = startTag();
                if (!ok)
                    return false;
            }
            else if (isSpace(*position))
            {
                ++position;
            }
            else
            {
                if (!textCounted && !addNode())
                    return false;
                textCounted = true;
                if (*position == '&')
                {
                    if (!reference())
                        return false;
                }
                else
                {
                    ++position;
                }
            }
        }
        return true;
    }
};
} // namespace

CheckedXmlText checkUntrustedXml(const char* utf8, size_t numBytes)
{
    if (utf8 == nullptr || numBytes == 0)
        return { {}, "it is empty" };
    if (numBytes > static_cast<size_t>(std::numeric_limits<int>::max()))
        return { {}, "it is longer than the framework's reader takes" };

    // The framework's reader stops at the first zero byte.
    const auto* zero = static_cast<const char*>(std::memchr(utf8, 0, numBytes));
    const size_t textLength = zero != nullptr ? static_cast<size_t>(zero - utf8) : numBytes;
    if (const char* problem = utf8Problem(reinterpret_cast<const unsigned char*>(utf8), textLength))
        return { {}, problem };
    if (const char* problem = XmlShapeCheck(utf8, textLength).problem())
        return { {}, problem };
    return { std::string_view(utf8, textLength), nullptr };
}
