// The line breaker with a measure of its own: Latin characters are one unit
// wide, Japanese ones two, so every expected break can be counted by hand.

#include "editor/JapaneseLineBreaker.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace
{
// Decodes UTF-8 to code points. It assumes well-formed input, because it consumes continuation
// bytes without checking them.
std::u32string utf32(const char* utf8)
{
    std::u32string out;
    for (auto p = reinterpret_cast<const unsigned char*>(utf8); *p != 0;)
    {
        char32_t c = *p;
        // The lead byte fixes how many continuation bytes follow, and the mask strips its length
        // prefix. For example, あ is E3 81 82: 0xE3 gives extra 2 and payload 0x3, then
        // (0x3<<6|0x01)<<6|0x02 gives 0x3042.
        int extra = c >= 0xf0 ? 3 : c >= 0xe0 ? 2 : c >= 0xc0 ? 1 : 0;
        c &= extra == 3 ? 0x07 : extra == 2 ? 0x0f : extra == 1 ? 0x1f : 0x7f;
        ++p;
        for (; extra > 0; --extra, ++p)
            c = (c << 6) | (*p & 0x3f);
        out.push_back(c);
    }
    return out;
}

// Inverse of utf32, used to put expected strings and failure output back into readable UTF-8.
std::string utf8(const std::u32string& text)
{
    std::string out;
    for (const char32_t c : text)
    {
        if (c < 0x80)
            out += static_cast<char>(c);
        else if (c < 0x800)
            out += { static_cast<char>(0xc0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3f)) };
        else if (c < 0x10000)
            out += { static_cast<char>(0xe0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3f)),
                     static_cast<char>(0x80 | (c & 0x3f)) };
        else
            out += { static_cast<char>(0xf0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3f)),
                     static_cast<char>(0x80 | ((c >> 6) & 0x3f)), static_cast<char>(0x80 | (c & 0x3f)) };
    }
    return out;
}

// Test measure over the half-open range [begin, end). For example, "あいA" measures 2+2+1 = 5 units,
// so the expected breaks in the table can be counted by hand.
float unitWidth(const std::u32string& text, size_t begin, size_t end)
{
    float width = 0.0f;
    for (size_t i = begin; i < end; ++i)
        width += linebreak::isJapanese(text[i]) ? 2.0f : 1.0f;
    return width;
}

// The lines joined by "|".
std::string broken(const char* text, float width)
{
    const auto t = utf32(text);
    // breakLines reports lines as index ranges into t and asks the lambda for widths, so the
    // measure must index the same string.
    const auto lines = linebreak::breakLines(t, width, [&t](size_t b, size_t e) { return unitWidth(t, b, e); });
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i)
        out += (i > 0 ? "|" : "") + utf8(t.substr(lines[i].begin, lines[i].end - lines[i].begin));
    return out;
}
} // namespace

TEST(JapaneseLineBreaker, BreakTable)
{
    struct Case
    {
        const char* name;
        const char* text;
        float width;
        const char* lines;
    };
    // Each case gives a text, a width in units and the expected lines joined by "|". For example,
    // in the full-stop case a width of 8 holds four kana, but "あいうえ" would leave "。" at the start
    // of the next line, so "え" moves down with it and the first line stops at "あいう".
    const Case cases[] = {
        { "between any two kana", u8"あいうえおかきくけこさしす", 10, u8"あいうえお|かきくけこ|さしす" },
        { "full stop never begins a line", u8"あいうえ。かきく", 8, u8"あいう|え。かき|く" },
        { "comma never begins a line", u8"あいうえ、かきく", 8, u8"あいう|え、かき|く" },
        { "opening bracket never ends a line", u8"あいう「かき」く", 8, u8"あいう|「かき」|く" },
        { "closing bracket never begins a line", u8"周波数（真空管特性）です", 8, u8"周波数|（真空管|特性）で|す" },
        { "small tsu never begins a line", u8"あいうッかき", 6, u8"あい|うッか|き" },
        { "small ya never begins a line", u8"あいきゃく", 6, u8"あい|きゃく" },
        { "prolonged sound mark never begins a line", u8"あメータ", 4, u8"あ|メー|タ" },
        { "space before Japanese", u8"OUTPUT で調整します", 11, u8"OUTPUT で調|整します" },
        { "Latin word inside Japanese stays whole", u8"あいうAnalogえお", 10, u8"あいう|Analogえお" },
        { "Latin word ending in a full stop", u8"かきくけEQ。あい", 10, u8"かきくけ|EQ。あい" },
        { "long Latin word split by characters", "Supercalifragilistic is long", 8, "Supercal|ifragili|stic is|long" },
        { "spaces at breaks are dropped", "one two   three", 7, "one two|three" },
        { "English fills greedily", "one two three", 13, "one two three" },
        { "after an em dash", u8"level\u2014quiet signals", 8, u8"level\u2014|quiet|signals" },
        { "percent stays with its number", u8"ウェットが100%以外", 10, u8"ウェットが|100%以外" },
        { "no-break space keeps a number with its unit", u8"周波数 5.47\u00a0Hz（真空管）", 13, u8"周波数|5.47\u00a0Hz（真空|管）" },
        { "half-width full stop never begins a line", u8"あいう｡かき", 6, u8"あい|う｡か|き" },
        { "degree sign stays with its number", u8"温度は４０℃です", 10, u8"温度は４|０℃です" },
        { "half-width opening bracket never ends a line", u8"あいう｢かき｣く", 8, u8"あいう|｢かき｣|く" },
        { "newlines end lines, empty ones too", "ab\n\ncd", 10, "ab||cd" },
        { "one character wider than the line", u8"あい", 1, u8"あ|い" },
        { "empty text", "", 10, "" },
    };
    // The case name is streamed into each failure so that a mismatch identifies its row.
    for (const auto& c : cases)
        EXPECT_EQ(broken(c.text, c.width), c.lines) << c.name;
}

TEST(JapaneseLineBreaker, KinsokuClasses)
{
    // Closing punctuation, small kana, the prolonged sound mark and the middle dot must all be
    // refused at the start of a line.
    for (const char32_t c : std::u32string(U"、。）」』】ッャュョァィゥェォっゃゅょぁぃぅぇぉー・？！"))
        EXPECT_TRUE(linebreak::isLineStartForbidden(c)) << utf8(std::u32string(1, c));
    // Half-width forms, further brackets and double marks, and the signs
    // written after a number.
    for (const char32_t c : std::u32string(U"｣､｡･〞〛‼⁇⁈⁉°′″℃‰"))
        EXPECT_TRUE(linebreak::isLineStartForbidden(c)) << utf8(std::u32string(1, c));
    // Opening brackets, full- and half-width, must be refused at the end of a line.
    for (const char32_t c : std::u32string(U"（「『【｢〚"))
        EXPECT_TRUE(linebreak::isLineEndForbidden(c)) << utf8(std::u32string(1, c));
    // Ordinary kana, kanji, Latin letters, digits and spaces belong to neither class and may stand
    // on either side of a break.
    for (const char32_t c : std::u32string(U"あア漢A1 "))
    {
        EXPECT_FALSE(linebreak::isLineStartForbidden(c));
        EXPECT_FALSE(linebreak::isLineEndForbidden(c));
    }
    EXPECT_TRUE(linebreak::isJapanese(U'漢'));
    EXPECT_TRUE(linebreak::isJapanese(U'ッ'));
    EXPECT_TRUE(linebreak::isJapanese(U'。'));
    EXPECT_TRUE(linebreak::isJapanese(U'（'));
    EXPECT_FALSE(linebreak::isJapanese(U'A'));
    // An arrow counts as non-Japanese, so unitWidth gives it one unit.
    EXPECT_FALSE(linebreak::isJapanese(U'\u2192'));
}

// Every line of a long mixed paragraph fits, none begins or ends against the
// rules, and the lines put back together give the paragraph.
TEST(JapaneseLineBreaker, LongParagraphAtManyWidths)
{
    // The paragraph has no newlines and only single spaces, which the rejoining below relies on.
    const auto text = utf32(u8"クリッパーの位置を切り替えます。Pre（初期設定）：HPF の前にクリッパー。Post：クリッパーの前に HPF"
                            u8"（Post では HPF がクリッパーの DC カットとしても機能します）。");
    const auto measure = [&text](size_t b, size_t e) { return unitWidth(text, b, e); };
    // Each width from 6 to 60 is exact in float, because the steps are whole numbers.
    for (float width = 6.0f; width <= 60.0f; width += 1.0f)
    {
        const auto lines = linebreak::breakLines(text, width, measure);
        std::u32string joined;
        for (size_t i = 0; i < lines.size(); ++i)
        {
            const auto& line = lines[i];
            // Without newlines in the text, every line must hold at least one character.
            ASSERT_LT(line.begin, line.end) << width;
            EXPECT_LE(measure(line.begin, line.end), width) << width << " line " << i;
            if (i > 0)
            {
                EXPECT_FALSE(linebreak::isLineStartForbidden(text[line.begin])) << width << " line " << i;
            }
            if (i + 1 < lines.size())
            {
                EXPECT_FALSE(linebreak::isLineEndForbidden(text[line.end - 1])) << width << " line " << i;
            }
            // A gap between consecutive lines can only be a dropped space. Since every space here
            // is single, adding one restores the original text.
            if (i > 0 && lines[i - 1].end < line.begin)
                joined += U' ';
            joined += text.substr(line.begin, line.end - line.begin);
        }
        // Both sides are compared as UTF-8 so that a failure prints readable text.
        EXPECT_EQ(utf8(joined), utf8(text)) << width;
    }
}

// Seeded random texts over kana, brackets, punctuation, Latin letters, spaces
// and newlines: every line fits or is a single character, lines never begin
// or end with a space, and together they hold every other character in order.
TEST(JapaneseLineBreaker, RandomTextsKeepEveryCharacterInOrder)
{
    // The alphabet mixes breakable kana, kinsoku characters, Latin and ASCII punctuation, plus
    // space and newline, which breaks may drop.
    const std::u32string alphabet = U"あいうかきッャー。、「」（）漢字ABCdef.,()- \n";
    std::uint32_t seed = 12345;
    const auto next = [&seed] {
        // Linear congruential step that wraps modulo 2^32. The fixed seed makes every run produce
        // the same 2000 texts.
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int round = 0; round < 2000; ++round)
    {
        std::u32string text;
        // Lengths run from 0 to 39, so empty texts are covered too.
        const auto length = next() % 40;
        for (std::uint32_t i = 0; i < length; ++i)
            text.push_back(alphabet[next() % alphabet.size()]);
        // Widths run from 1 to 12 units, so a width of 1 forces two-unit characters onto lines
        // that overflow.
        const float width = static_cast<float>(1 + next() % 12);
        const auto measure = [&text](size_t b, size_t e) { return unitWidth(text, b, e); };
        const auto lines = linebreak::breakLines(text, width, measure);

        std::u32string kept, expected;
        // Spaces and newlines may vanish at breaks, so only the other characters must survive, in
        // order.
        for (const char32_t c : text)
            if (!linebreak::isSpace(c) && c != U'\n')
                expected.push_back(c);
        size_t previousEnd = 0;
        for (const auto& line : lines)
        {
            ASSERT_LE(line.begin, line.end);
            ASSERT_LE(line.end, text.size());
            // Lines must come in order and never overlap.
            ASSERT_GE(line.begin, previousEnd) << utf8(text);
            previousEnd = line.end;
            // A single character may be wider than the line and still stand alone, so only longer
            // lines must fit.
            if (line.end - line.begin > 1)
            {
                EXPECT_LE(measure(line.begin, line.end), width) << utf8(text);
            }
            // Empty lines, which newlines can produce, have no ends to check.
            if (line.end > line.begin)
            {
                EXPECT_FALSE(linebreak::isSpace(text[line.begin])) << utf8(text);
                EXPECT_FALSE(linebreak::isSpace(text[line.end - 1])) << utf8(text);
            }
            // Newlines are not filtered here, so a newline inside any line would add to kept and
            // fail the comparison below.
            for (size_t i = line.begin; i < line.end; ++i)
                if (!linebreak::isSpace(text[i]))
                    kept.push_back(text[i]);
        }
        ASSERT_EQ(utf8(kept), utf8(expected)) << utf8(text);
    }
}
