#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// Line breaking for text that mixes Japanese and Latin script. The
// framework's text layout breaks only at whitespace, so a Japanese paragraph
// (no spaces) would be one unbreakable word; this breaks between Japanese
// characters as well, keeping the usual line-start and line-end rules
// (kinsoku): closing brackets, punctuation, small kana and the prolonged
// sound mark never begin a line, opening brackets never end one, and a Latin
// word is never split while it fits on a line of its own.
//
// Plain code: no framework types, so it is tested with a measure of our own.
namespace linebreak
{
// Characters that may not begin a line.
bool isLineStartForbidden(char32_t c);
// Characters that may not end a line.
bool isLineEndForbidden(char32_t c);
// Japanese script: ideographs, kana, Japanese punctuation and the full-width
// forms. A line may break on either side of such a character.
bool isJapanese(char32_t c);
bool isSpace(char32_t c);

// allowed[i] (1 <= i < size) tells whether a line may begin at index i;
// allowed[0] is false. A break after spaces begins the next line at the first
// character after them.
std::vector<bool> breakOpportunities(const std::u32string& text);

struct Line
{
    std::size_t begin = 0; // first character of the line
    std::size_t end = 0;   // one past the last character drawn (trailing spaces left out)
};

// Width of text[begin, end) as it will be drawn.
using Measure = std::function<float(std::size_t begin, std::size_t end)>;

// Fills lines greedily: each line ends at the last break opportunity whose
// text (without trailing spaces) measures at most maxWidth. A word wider than
// the line on its own is split between characters, as many as fit and at
// least one, so every line fits unless a single character is wider than
// maxWidth. Newline characters end a line; an empty text gives no line.
std::vector<Line> breakLines(const std::u32string& text, float maxWidth, const Measure& measure);
} // namespace linebreak
