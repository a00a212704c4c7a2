#include "editor/JapaneseLineBreaker.h"

namespace linebreak
{
namespace
{
bool contains(const char32_t* set, char32_t c)
{
    for (; *set != 0; ++set)
        if (*set == c)
            return true;
    return false;
}
} // namespace

bool isLineStartForbidden(char32_t c)
{
    // Closing brackets and quotes (half-width ones too), full stops and
    // commas, middle dots and colons, question and exclamation marks (double
    // ones too), iteration marks, the prolonged sound mark, hyphens and wave
    // dashes, small kana, and the signs written after a number: percent and
    // per mille, degrees, minutes and seconds, degrees Celsius.
    static const char32_t set[] = U"、。，．,.・：；:;？！?!)）]］}｝」』】〕〉》〙〗〛〞〟’”｠»｣､｡･‼⁇⁈⁉"
                                  U"ゝゞヽヾ々〻ー‐゠–〜～"
                                  U"ぁぃぅぇぉっゃゅょゎゕゖァィゥェォッャュョヮヵヶ"
                                  U"ㇰㇱㇲㇳㇴㇵㇶㇷㇸㇹㇺㇻㇼㇽㇾㇿｧｨｩｪｫｯｬｭｮｰ%％‰°′″℃";
    return contains(set, c);
}

bool isLineEndForbidden(char32_t c)
{
    static const char32_t set[] = U"(（[［{｛「『【〔〈《〘〖〚〝‘“｟«｢";
    return contains(set, c);
}

bool isJapanese(char32_t c)
{
    return (c >= 0x3000 && c <= 0x30ff)      // Japanese punctuation, hiragana, katakana
           || (c >= 0x31f0 && c <= 0x31ff)   // small katakana extension
           || (c >= 0x3400 && c <= 0x4dbf)   // ideographs, extension A
           || (c >= 0x4e00 && c <= 0x9fff)   // unified ideographs
           || (c >= 0xf900 && c <= 0xfaff)   // compatibility ideographs
           || (c >= 0xff00 && c <= 0xffef)   // full- and half-width forms
           || (c >= 0x20000 && c <= 0x2ffff); // ideographs beyond the basic plane
}

bool isSpace(char32_t c)
{
    return c == U' ' || c == U'\t' || c == 0x3000;
}

std::vector<bool> breakOpportunities(const std::u32string& text)
{
    std::vector<bool> allowed(text.size(), false);
    for (std::size_t i = 1; i < text.size(); ++i)
    {
        const char32_t before = text[i - 1], after = text[i];
        if (isSpace(after) || after == U'\n' || before == U'\n' || isLineStartForbidden(after))
            continue;
        if (isSpace(before))
            allowed[i] = true;
        else if (isJapanese(before) || isJapanese(after))
            allowed[i] = !isLineEndForbidden(before);
        else
            allowed[i] = before == U'\u2014'; // after an em dash between Latin words
    }
    return allowed;
}

namespace
{
// The end of [begin, end) without its trailing spaces.
std::size_t trimmedEnd(const std::u32string& text, std::size_t begin, std::size_t end)
{
    while (end > begin && isSpace(text[end - 1]))
        --end;
    return end;
}

// Fills one paragraph [segmentBegin, segmentEnd) of the text (no line feed
// inside) into lines no wider than maxWidth; an empty paragraph is one empty
// line.
void fillSegment(std::vector<Line>& lines, const std::u32string& text, const std::vector<bool>& allowed,
                 std::size_t segmentBegin, std::size_t segmentEnd, float maxWidth, const Measure& measure)
{
    std::size_t start = segmentBegin;
    while (start < segmentEnd && isSpace(text[start]))
        ++start;
    if (start == segmentEnd)
    {
        lines.push_back({ start, start });
        return;
    }
    while (start < segmentEnd)
    {
        std::size_t best = 0, firstCandidate = 0;
        for (std::size_t p = start + 1; p <= segmentEnd; ++p)
        {
            if (p != segmentEnd && !allowed[p])
                continue;
            if (firstCandidate == 0)
                firstCandidate = p;
            if (measure(start, trimmedEnd(text, start, p)) <= maxWidth)
                best = p;
            else
                break;
        }
        if (best == 0)
        {
            // The first word alone is too wide: as many of its characters
            // as fit, at least one.
            best = start + 1;
            while (best < firstCandidate && measure(start, best + 1) <= maxWidth)
                ++best;
        }
        lines.push_back({ start, trimmedEnd(text, start, best) });
        start = best;
        while (start < segmentEnd && isSpace(text[start]))
            ++start;
    }
}
} // namespace

std::vector<Line> breakLines(const std::u32string& text, float maxWidth, const Measure& measure)
{
    std::vector<Line> lines;
    if (text.empty())
        return lines;
    const auto allowed = breakOpportunities(text);

    std::size_t segmentBegin = 0;
    for (;;)
    {
        auto segmentEnd = text.find(U'\n', segmentBegin);
        if (segmentEnd == std::u32string::npos)
            segmentEnd = text.size();
        fillSegment(lines, text, allowed, segmentBegin, segmentEnd, maxWidth, measure);
        if (segmentEnd == text.size())
            break;
        segmentBegin = segmentEnd + 1;
    }
    return lines;
}
} // namespace linebreak
