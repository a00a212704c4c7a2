// Every character the components draw has a glyph in the face that draws it;
// the symbols no embedded face is relied on for are vector shapes of our own.

#include "editor/components/CustomLookAndFeel.h"
#include "editor/components/FontCoverage.h"
#include "editor/components/SymbolGlyphs.h"
#include "processor/EmbeddedResources.h"

#include <gtest/gtest.h>

namespace
{
struct FontFile
{
    const char* data = nullptr;
    int size = 0;

    explicit FontFile(const char* name) { data = quillmere::findEmbeddedResource(name, size); }
    bool has(juce::juce_wchar c) const { return fontFileHasGlyph(data, (size_t) size, (std::uint32_t) c); }
    bool hasAll(const juce::String& text) const
    {
        for (auto p = text.getCharPointer(); ! p.isEmpty();)
            if (! has(p.getAndAdvance()))
                return false;
        return true;
    }
};

const juce::juce_wchar symbols[] = { 0x25b2, 0x25bc, 0x25b6, 0x25c0, 0x25cf, 0x25cb, 0x2192 };
} // namespace

TEST(GlyphCoverage, CharacterMapReader)
{
    const FontFile play("PlayRegular_ttf"), plex("IBMPlexSansJPRegular_ttf");
    ASSERT_NE(play.data, nullptr);
    ASSERT_NE(plex.data, nullptr);
    EXPECT_TRUE(play.has('A'));
    EXPECT_TRUE(play.has('0'));
    EXPECT_FALSE(play.has(0x3042));
    EXPECT_TRUE(plex.has(0x3042));
    EXPECT_TRUE(plex.has(0x5165));
    EXPECT_FALSE(fontFileHasGlyph(nullptr, 0, 'A'));
    EXPECT_FALSE(fontFileHasGlyph(play.data, 64, 'A')); // cut short: answers no, reads nothing past the end
}

TEST(GlyphCoverage, LatinTextsOfTheComponentsAreInPlay)
{
    const FontFile play("PlayRegular_ttf");
    // Slide toggle labels, meter scale numbers and captions, option rows.
    for (const char* text : { "A", "B", "IN", "OUT", "-36-30-24-18-12-60", "L/R M/S Pre Post Tight Std",
                              "Window Size 100% 125% 150% ...", "Reference level -18 dBFS = +4 dBu" })
        EXPECT_TRUE(play.hasAll(text)) << text;
}

TEST(GlyphCoverage, SymbolsAreVectorShapesOrInTheChosenFace)
{
    CustomLookAndFeel lnf;
    const FontFile play("PlayRegular_ttf"), plex("IBMPlexSansJPRegular_ttf");
    for (const auto c : symbols)
    {
        SCOPED_TRACE(std::to_string((int) c));
        // Marks, arrows and hints of the pop-up panel are drawn as shapes.
        EXPECT_TRUE(isVectorSymbol(c));
        const auto box = symbolBoxSize(c, 12.0f).withPosition(5.0f, 7.0f);
        const auto path = symbolPath(c, box);
        EXPECT_FALSE(path.isEmpty());
        EXPECT_TRUE(box.expanded(0.02f * box.getHeight()).contains(path.getBounds())) << path.getBounds().toString() << " in " << box.toString();

        // In a label or button text the look-and-feel picks a face that has it.
        const auto text = "Row " + juce::String::charToString(c);
        const bool inPlay = play.has(c);
        EXPECT_TRUE(inPlay || (lnf.needsCjkFont(text) && plex.has(c)));
    }
    EXPECT_FALSE(isVectorSymbol('A'));
    EXPECT_TRUE(symbolPath('A', { 0, 0, 10, 10 }).isEmpty());
}
