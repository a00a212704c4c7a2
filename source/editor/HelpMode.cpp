/*
 * Lays out a two-paragraph help text into positioned glyphs, paints that layout as a shaded
 * rounded box, and decides which overlay the help mode describes. layoutHelpText scales every
 * margin by the editor width. It turns each paragraph into a Paragraph whose characters each carry
 * a font choice, and hands it to the line breaker with a measure that adds up per-font run widths.
 * appendParagraph then places those same runs with those same widths, so breaking and drawing
 * agree. paintHelpBox only reads a finished layout plus a caller-owned shadow image, and
 * hoveredAfterOverlayTest is independent of the layout code.
 */
#include "editor/HelpMode.h"

#include "editor/EditorLayout.h"
#include "editor/JapaneseLineBreaker.h"
#include "editor/components/DropShadow.h"

#include <cmath>
#include <string>

namespace helpmode
{
namespace
{
// Walks the string one code point at a time up to its terminator; juce::String::length counts code
// points, so the reserve matches the final size.
std::u32string toUtf32(const juce::String& text)
{
    std::u32string out;
    out.reserve(static_cast<size_t>(text.length()));
    for (auto p = text.getCharPointer(); !p.isEmpty();)
        out.push_back(static_cast<char32_t>(p.getAndAdvance()));
    return out;
}

// Copies text[begin, end) into a zero-terminated juce_wchar buffer and builds a String from it;
// requires begin <= end <= text.size(), and begin == end gives an empty string.
juce::String fromUtf32(const std::u32string& text, size_t begin, size_t end)
{
    std::vector<juce::juce_wchar> buffer;
    buffer.reserve(end - begin + 1);
    for (size_t i = begin; i < end; ++i)
        buffer.push_back(static_cast<juce::juce_wchar>(text[i]));
    buffer.push_back(0);
    return juce::String(juce::CharPointer_UTF32(buffer.data()));
}

// A null face gives the default font, so a missing typeface still yields a font of the requested
// height.
juce::Font fontOf(const juce::Typeface::Ptr& face, float height)
{
    return (face != nullptr ? juce::Font(face) : juce::Font()).withHeight(height);
}

// Advance width of a run as the glyph arrangement will place it.
float runWidth(const juce::Font& font, const juce::String& run)
{
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    // getGlyphPositions yields one more offset than glyphs, the last being where the final glyph
    // ends, so it is the run's whole advance; an empty run has no offsets and width 0.
    font.getGlyphPositions(run, glyphs, offsets);
    return offsets.isEmpty() ? 0.0f : offsets.getLast();
}

// One paragraph: its characters, and which of its two fonts each one uses.
struct Paragraph
{
    std::u32string text;
    // One flag per character of text; makeParagraph keeps both the same length.
    std::vector<bool> usesSecondFont;
    juce::Font first, second;

    const juce::Font& fontAt(size_t i) const { return usesSecondFont[i] ? second : first; }

    // Calls visit(font, begin, end) for each run of one font in [begin, end).
    template <typename Visit>
    void forEachRun(size_t begin, size_t end, Visit&& visit) const
    {
        // Example: flags false, false, true, false over [0, 4) visit (0, 2) in first, (2, 3) in
        // second, (3, 4) in first; an empty range makes no call.
        while (begin < end)
        {
            size_t runEnd = begin + 1;
            while (runEnd < end && usesSecondFont[runEnd] == usesSecondFont[begin])
                ++runEnd;
            visit(fontAt(begin), begin, runEnd);
            begin = runEnd;
        }
    }

    // Sums per-run widths instead of measuring the range in one font, exactly as appendParagraph
    // advances x run by run, so a line the breaker accepted is as wide when drawn.
    float width(size_t begin, size_t end) const
    {
        float total = 0.0f;
        forEachRun(begin, end, [&](const juce::Font& font, size_t b, size_t e) { total += runWidth(font, fromUtf32(text, b, e)); });
        return total;
    }
};

// Breaks the paragraph to the width and appends its lines and glyphs at the
// layout's current height.
void appendParagraph(HelpBoxLayout& layout, const Paragraph& paragraph, bool japanese)
{
    // The measure closes over the paragraph, so the breaker's indices are indices into
    // paragraph.text.
    const auto lines = linebreak::breakLines(paragraph.text, static_cast<float>(layout.textWidth),
                                             [&paragraph](size_t b, size_t e) { return paragraph.width(b, e); });
    for (const auto& line : lines)
    {
        // Starting from the first font means an empty line, or one set only in the second font, is
        // never shorter than the first font's ascent plus descent; it then grows to the tallest
        // run.
        float ascent = paragraph.first.getAscent(), descent = paragraph.first.getDescent();
        paragraph.forEachRun(line.begin, line.end, [&](const juce::Font& font, size_t, size_t) {
            ascent = std::max(ascent, font.getAscent());
            descent = std::max(descent, font.getDescent());
        });
        HelpLine out;
        out.top = layout.textHeight;
        out.height = ascent + descent;
        out.japanese = japanese;
        out.text = fromUtf32(paragraph.text, line.begin, line.end);
        float x = 0.0f;
        paragraph.forEachRun(line.begin, line.end, [&](const juce::Font& font, size_t b, size_t e) {
            const auto run = fromUtf32(paragraph.text, b, e);
            // Every run shares one baseline at top plus the tallest ascent, so mixed faces line
            // up.
            layout.glyphs.addLineOfText(font, run, x, out.top + ascent);
            x += runWidth(font, run);
        });
        out.width = x;
        // Lines stack with no extra leading: the next line's top is this top plus this height.
        layout.textHeight += out.height;
        layout.lines.push_back(std::move(out));
    }
}

Paragraph makeParagraph(const juce::String& text, const juce::Font& first, const juce::Font& second,
                        const std::function<bool(juce::juce_wchar)>& useSecond)
{
    Paragraph paragraph { toUtf32(text), {}, first, second };
    // Without a predicate every flag stays false and the whole paragraph uses the first font.
    paragraph.usesSecondFont.resize(paragraph.text.size(), false);
    if (useSecond)
        for (size_t i = 0; i < paragraph.text.size(); ++i)
            paragraph.usesSecondFont[i] = useSecond(static_cast<juce::juce_wchar>(paragraph.text[i]));
    return paragraph;
}

const quillmere::DropShadow& helpBoxShadow()
{
    // Built once on first use and shared by every help box painted afterwards.
    static const quillmere::DropShadow shadow(juce::Colour(0x4c000000u), 12, { 0, 6 }, 0);
    return shadow;
}

// !(a > 0) also sends negatives and NaN to 0; 0.85 gives roundToInt(216.75) = 217.
juce::uint8 alphaByte(float a)
{
    if (!(a > 0.0f))
        return 0;
    if (a >= 1.0f)
        return 255;
    return static_cast<juce::uint8>(juce::roundToInt(a * 255.0f));
}
} // namespace

HelpBoxLayout layoutHelpText(const juce::String& text, int editorWidth, const HelpFonts& fonts)
{
    HelpBoxLayout layout;
    layout.text = text;
    layout.editorWidth = editorWidth;
    // Example: an editor twice designWidth gives u = 2, so pad 36, inner 24, extra 16, boxWidth
    // 600 and textWidth 552.
    const float u = static_cast<float>(editorWidth) / static_cast<float>(editorlayout::designWidth);
    layout.pad = juce::roundToInt(18.0f * u);
    layout.inner = juce::roundToInt(12.0f * u);
    layout.extra = juce::roundToInt(8.0f * u);
    layout.boxWidth = juce::roundToInt(300.0f * u);
    // Clamped so the breaker never receives a negative width.
    layout.textWidth = std::max(0, layout.boxWidth - 2 * layout.inner);

    const auto latinFont = fontOf(fonts.latin, 13.0f * u);
    // Second font of the English paragraph: characters useCjkFace selects are drawn in the
    // Japanese face but at the Latin height.
    const auto cjkAtLatinHeight = fontOf(fonts.cjk, 13.0f * u);
    const auto cjkFont = fontOf(fonts.cjk, 15.0f * u);

    // Only the first newline splits; with none the whole text is the English paragraph and neither
    // the blank line nor a Japanese paragraph is added.
    const int newline = text.indexOfChar('\n');
    const auto english = newline < 0 ? text : text.substring(0, newline);
    appendParagraph(layout, makeParagraph(english, latinFont, cjkAtLatinHeight, fonts.useCjkFace), false);
    if (newline >= 0)
    {
        // The empty line that the pair of newlines leaves, in the Latin face;
        // the rest begins with the pair's second newline, so its first line
        // is an empty one in the Japanese face.
        HelpLine blank;
        blank.top = layout.textHeight;
        blank.height = latinFont.getHeight();
        layout.textHeight += blank.height;
        layout.lines.push_back(blank);
        appendParagraph(layout, makeParagraph(text.substring(newline + 1), cjkFont, cjkFont, {}), true);
    }

    // Example at u = 1 with textHeight 100.3: ceil gives 101, label 336 x 153, box 300 x 117 at
    // (18, 18), textArea 276 x 101 at (30, 26).
    const int textHeight = static_cast<int>(std::ceil(layout.textHeight));
    layout.label = { 0, 0, layout.boxWidth + 2 * layout.pad, 2 * layout.pad + textHeight + 2 * layout.extra };
    layout.box = layout.label.reduced(layout.pad);
    layout.textArea = layout.box.reduced(layout.inner, layout.extra);
    return layout;
}

void paintHelpBox(juce::Graphics& g, const HelpBoxLayout& layout, juce::Rectangle<int> labelBounds, float alpha,
                  juce::Image& shadowCache)
{
    // Nothing is drawn for an empty label or an alpha that is zero, negative or NaN.
    if (labelBounds.isEmpty() || !(alpha > 0.0f))
        return;
    const juce::Rectangle<int> label { labelBounds.getWidth(), labelBounds.getHeight() };
    // The pad is capped at half the smaller side so the box never inverts: a 20 x 10 label with
    // pad 18 is reduced by 5, leaving a 10 x 0 box at (5, 5).
    const auto box = label.reduced(std::min(layout.pad, std::min(label.getWidth(), label.getHeight()) / 2));
    // Same offsets as layout.textArea inside layout.label, so when the label has the layout's size
    // the glyphs land where they were laid out.
    const auto textOrigin = box.getPosition() + juce::Point<int> { layout.inner, layout.extra };
    const auto boxArea = box.toFloat();
    // Restores the transform and opacity on return, leaving the caller's Graphics state as it was.
    const juce::Graphics::ScopedSaveState saved(g);
    g.addTransform(juce::AffineTransform::translation(labelBounds.getPosition().toFloat()));

    // The cache is keyed only on the label's size; it holds the shadow of the rounded box on a
    // transparent image.
    if (!shadowCache.isValid() || shadowCache.getWidth() != label.getWidth() || shadowCache.getHeight() != label.getHeight())
    {
        shadowCache = juce::Image(juce::Image::ARGB, label.getWidth(), label.getHeight(), true);
        juce::Graphics shadowGraphics(shadowCache);
        juce::Path shape;
        shape.addRoundedRectangle(boxArea, 6.0f);
        helpBoxShadow().render(shadowGraphics, shape);
    }
    // The shadow image is drawn at alpha capped at 1; each later colour carries its own alpha
    // through alphaByte.
    g.setOpacity(std::min(alpha, 1.0f));
    g.drawImageAt(shadowCache, 0, 0);

    g.setColour(juce::Colour(0x12122au).withAlpha(alphaByte(0.85f * alpha)));
    g.fillRoundedRectangle(boxArea, 6.0f);

    g.setColour(juce::Colour(0xddddeeu).withAlpha(alphaByte(alpha)));
    layout.glyphs.draw(g, juce::AffineTransform::translation(textOrigin.toFloat()));

    g.setColour(juce::Colour(0x4fc3f7u).withAlpha(alphaByte(0.3f * alpha)));
    // Inset by half the 1-pixel stroke, which is centred on its path, so the outline stays inside
    // boxArea; the sizes clamp at 0 for boxes under one pixel.
    g.drawRoundedRectangle(boxArea.getX() + 0.5f, boxArea.getY() + 0.5f, std::max(0.0f, boxArea.getWidth() - 1.0f),
                           std::max(0.0f, boxArea.getHeight() - 1.0f), 6.0f, 1.0f);
}

juce::Component* hoveredAfterOverlayTest(juce::Component* hovered, std::optional<juce::Point<int>> pointer,
                                         std::initializer_list<juce::Component*> overlays)
{
    if (pointer.has_value())
    {
        for (auto* overlay : overlays)
        {
            // Null overlays and ones without a parent are skipped; the pointer and the bounds are
            // both in the parent's coordinates.
            auto* parent = overlay != nullptr ? overlay->getParentComponent() : nullptr;
            if (parent == nullptr || !overlay->isVisible() || !overlay->getBounds().contains(*pointer))
                continue;
            bool covered = false;
            // Only siblings after the overlay in child order, which are painted above it, can
            // cover it.
            for (int i = parent->getIndexOfChildComponent(overlay) + 1; i < parent->getNumChildComponents() && !covered; ++i)
            {
                auto* sibling = parent->getChildComponent(i);
                bool takesClicks = false, childrenTakeClicks = false;
                sibling->getInterceptsMouseClicks(takesClicks, childrenTakeClicks);
                // A sibling covers the point only when it is visible, takes clicks itself or
                // through its children, contains the point, and its own hitTest accepts it in
                // local coordinates.
                covered = sibling->isVisible() && (takesClicks || childrenTakeClicks)
                          && sibling->getBounds().contains(*pointer)
                          && sibling->hitTest(pointer->x - sibling->getX(), pointer->y - sibling->getY());
            }
            // Overlays are tried in list order and the first uncovered one wins.
            if (!covered)
                return overlay;
        }
    }
    // Reached when the pointer is absent or hits no overlay; the hovered != nullptr test stops a
    // null overlay from matching a null hovered.
    for (auto* overlay : overlays)
        if (hovered != nullptr && hovered == overlay)
            return nullptr;
    return hovered;
}
} // namespace helpmode
