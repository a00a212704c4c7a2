// Help mode: the bilingual text table, the maps from control to text, the
// wait and fade of the box driven tick by tick, the overlays' pointer test,
// and the box's layout and drawing.

#include "EditorTestAccess.h"

#include "editor/HelpMode.h"
#include "editor/HelpTexts.h"
#include "editor/JapaneseLineBreaker.h"
#include "editor/components/CustomLookAndFeel.h"
#include "editor/components/FontCoverage.h"
#include "processor/EmbeddedResources.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <set>

namespace
{
struct FontFile
{
    const char* data = nullptr;
    int size = 0;

    explicit FontFile(const char* name) { data = quillmere::findEmbeddedResource(name, size); }
    bool has(juce::juce_wchar c) const { return fontFileHasGlyph(data, (size_t) size, (std::uint32_t) c); }
};

bool isCjk(juce::juce_wchar c)
{
    return c >= 0x2e80; // CJK radicals and everything after them: punctuation, kana, ideographs, full-width forms
}

std::pair<juce::String, juce::String> split(const juce::String& text)
{
    const int at = text.indexOf("\n\n");
    return { text.substring(0, at), text.substring(at + 2) };
}

helpmode::HelpFonts fontsOf(const CustomLookAndFeel& lnf)
{
    return { lnf.getLatinTypeface(), lnf.getCjkTypeface(), [&lnf](juce::juce_wchar c) {
                return c >= 0x80 && lnf.needsCjkFont(juce::String::charToString(c));
            } };
}

struct HelpEditorFixture : ::testing::Test
{
    std::unique_ptr<QuillmereProcessor> processor = [] {
        auto p = std::make_unique<QuillmereProcessor>();
        p->useOpenGL.exchange(false);
        return p;
    }();

    std::unique_ptr<QuillmereEditor> openEditor(bool helpMode)
    {
        processor->helpMode.exchange(helpMode);
        auto editor = std::make_unique<QuillmereEditor>(*processor);
        editor->stopTimer();
        return editor;
    }

    static void ticks(QuillmereEditor& editor, int count)
    {
        for (int i = 0; i < count; ++i)
            editor.timerCallback();
    }
};
} // namespace

TEST(HelpTexts, EveryKeyHasAnEnglishAndAJapaneseParagraph)
{
    const auto texts = getHelpTexts();
    EXPECT_EQ(texts.size(), 49u);
    const FontFile play("PlayRegular_ttf"), plex("IBMPlexSansJPRegular_ttf");
    ASSERT_NE(play.data, nullptr);
    ASSERT_NE(plex.data, nullptr);
    for (const auto& [key, text] : texts)
    {
        SCOPED_TRACE(key);
        ASSERT_EQ(text.indexOf("\n\n"), text.indexOfChar('\n'));
        const auto [english, japanese] = split(text);
        EXPECT_FALSE(english.isEmpty());
        EXPECT_FALSE(japanese.isEmpty());
        EXPECT_FALSE(english.containsChar('\n'));
        EXPECT_FALSE(japanese.containsChar('\n'));
        EXPECT_FALSE(containsCjkCharacters(english));
        EXPECT_TRUE(containsCjkCharacters(japanese));
        for (auto p = english.getCharPointer(); !p.isEmpty();)
        {
            const auto c = p.getAndAdvance();
            EXPECT_FALSE(isCjk(c)) << std::hex << (int) c;
            // Play draws it, or the Japanese face does in its place.
            EXPECT_TRUE(play.has(c) || plex.has(c)) << std::hex << (int) c;
        }
        for (auto p = japanese.getCharPointer(); !p.isEmpty();)
        {
            const auto c = p.getAndAdvance();
            EXPECT_TRUE(plex.has(c)) << std::hex << (int) c;
        }
        // A paragraph ends its last sentence.
        EXPECT_TRUE(english.endsWithChar('.') || english.endsWithChar(')')) << english;
        EXPECT_TRUE(japanese.endsWith(juce::CharPointer_UTF8(u8"。"))) << japanese;
    }
}

TEST(HelpTexts, QuotedParagraphs)
{
    const auto texts = getHelpTexts();
    const auto english = [&texts](const char* key) { return split(texts.at(key)).first; };
    const auto japanese = [&texts](const char* key) { return split(texts.at(key)).second; };
    EXPECT_EQ(english("transTolerance"), "Models the dynamic behavior of an output transformer.");
    EXPECT_EQ(english("undo"), "Undoes the last parameter change.");
    EXPECT_EQ(english("settings"), "Opens the settings menu: Reference Level, Secret Mode, Window Size, Manual.");
    EXPECT_EQ(english("peakMeter"), "Sample-accurate peak meter. Click to reset peak hold.");
    EXPECT_EQ(english("presetCopy"),
              juce::String(juce::CharPointer_UTF8("Copies the active preset to the other slot (A\xe2\x86\x92"
                                                  "B or B\xe2\x86\x92"
                                                  "A). Useful for creating a variation from the current settings.")));
    EXPECT_EQ(japanese("transTolerance"), juce::String(juce::CharPointer_UTF8(u8"出力トランスフォーマーの動的挙動を再現します。")));
    EXPECT_EQ(japanese("undo"), juce::String(juce::CharPointer_UTF8(u8"直前のパラメータ変更を元に戻します。")));
    EXPECT_EQ(japanese("tubeDrive"),
              juce::String(juce::CharPointer_UTF8(
                  u8"真空管ラインアンプの動的挙動を再現します。特に真空管のコンプレッション動作が強く作用するため、聴感上のレベルが"
                  u8"下がる傾向にあります。Output Trim で信号レベルを調整してください。")));
    // The clipper overlay's bars come from the settings, not from an analysis
    // of the output.
    EXPECT_EQ(english("clipCharOverlay"),
              juce::String(juce::CharPointer_UTF8("Computes the clipper's harmonics (H2\xe2\x80\x93H5) from the current "
                                                  "Character and Symmetry settings and shows their balance.")));
    EXPECT_EQ(japanese("clipCharOverlay"),
              juce::String(juce::CharPointer_UTF8(u8"現在の Character と Symmetry の設定から、クリッパーの倍音（H2〜H5）を計算して表示します。")));
    EXPECT_EQ(japanese("settings"),
              juce::String(juce::CharPointer_UTF8(u8"設定メニュー（Reference Level、Secret Mode、Window Size、Manual）を開きます。")));
    // The settings text names the same four menu entries in both languages.
    for (const char* entry : { "Reference Level", "Secret Mode", "Window Size", "Manual" })
        EXPECT_TRUE(japanese("settings").contains(entry)) << entry;
}

// Every text names a control by the name its control shows, and a number is
// never parted from its unit at a line break: a no-break space joins them.
TEST(HelpTexts, ControlNamesAndUnitsStayWhole)
{
    const auto texts = getHelpTexts();
    for (const auto& [key, text] : texts)
    {
        SCOPED_TRACE(key);
        EXPECT_FALSE(text.contains("OUTPUT")) << "the knob is labelled Output Trim";
        const auto words = juce::StringArray::fromTokens(text, " ", "");
        for (int i = 0; i + 1 < words.size(); ++i)
        {
            const auto unit = words[i + 1].upToFirstOccurrenceOf(juce::CharPointer_UTF8(u8"、"), false, false)
                                  .trimCharactersAtEnd(".,)");
            const bool isUnit = juce::StringArray { "Hz", "kHz", "dB", "dBu", "dBFS", "dBFS." }.contains(unit)
                                || unit.startsWith(juce::CharPointer_UTF8(u8"秒"));
            EXPECT_FALSE(isUnit && words[i].isNotEmpty() && juce::CharacterFunctions::isDigit(words[i].getLastCharacter()))
                << words[i] << " " << words[i + 1];
        }
    }
    EXPECT_TRUE(texts.at("hpfTight").contains(juce::CharPointer_UTF8("5.47\xc2\xa0Hz")));
    EXPECT_TRUE(texts.at("tubeDrive").contains(juce::CharPointer_UTF8(u8"Output Trim で")));
}

TEST_F(HelpEditorFixture, MapsHoldTheTextsOfTheirControls)
{
    auto editor = openEditor(false);
    QuillmereEditorTestAccess access { *editor };
    const auto texts = getHelpTexts();
    const auto& knobs = access.knobHelpTexts();
    const auto& controls = access.controlHelpTexts();
    EXPECT_EQ(knobs.size(), 17u);
    EXPECT_EQ(controls.size(), 34u);

    // Knobs are keyed by the IDs of the parameters they drive.
    for (auto [id, knob] : access.boundKnobs())
    {
        ASSERT_EQ(knobs.count(knob), 1u) << id;
        EXPECT_EQ(knobs.at(knob), texts.at(id)) << id;
    }
    // So are the switches with a help text; the master bypass has its own key.
    for (auto [id, button] : access.boundButtons())
    {
        const juce::String key = juce::String(id) == "bypass" ? "masterBypass" : id;
        if (texts.count(key) != 0)
        {
            EXPECT_EQ(controls.at(button), texts.at(key)) << id;
        }
        else
            EXPECT_EQ(controls.count(button), 0u) << id;
    }
    for (auto [id, toggle] : access.flippedToggles())
        EXPECT_EQ(controls.at(toggle), texts.at(id)) << id;
    for (auto* peak : access.peakControls())
        EXPECT_EQ(controls.at(peak), texts.at("peakMeter"));
    EXPECT_EQ(controls.at(&access.clipCharOverlay()), texts.at("clipCharOverlay"));
    EXPECT_EQ(controls.at(&access.eqResponseOverlay()), texts.at("eqResponse"));
    EXPECT_EQ(controls.at(&access.helpButton()), texts.at("helpToggle"));
    EXPECT_EQ(controls.at(&access.undoButton()), texts.at("undo"));
    EXPECT_EQ(controls.at(&access.lpfScaleBox()), texts.at("lpfScale"));
    EXPECT_EQ(controls.at(&access.modelSelector()), texts.at("modelMode"));
    EXPECT_EQ(controls.at(&access.oversampleButton()), texts.at("oversample"));

    // Every text of the table is reachable from some control.
    std::set<juce::String> shown;
    for (const auto& [control, text] : knobs)
        shown.insert(text);
    for (const auto& [control, text] : controls)
        shown.insert(text);
    EXPECT_EQ(shown.size(), texts.size());
}

TEST_F(HelpEditorFixture, WaitFadeAndSwitchingOff)
{
    auto editor = openEditor(true);
    QuillmereEditorTestAccess access { *editor };
    const auto texts = getHelpTexts();
    auto& undo = access.undoButton();
    auto& other = access.helpButton();

    access.setHoveredHelpControl(&undo);
    for (int tick = 1; tick <= 15; ++tick)
    {
        editor->timerCallback();
        EXPECT_FALSE(access.helpLabel().isVisible()) << tick;
        EXPECT_EQ(access.helpAlpha(), 0.0f) << tick;
    }
    for (int step = 1; step <= 6; ++step)
    {
        editor->timerCallback(); // the 16th tick shows it at 1/6
        EXPECT_TRUE(access.helpLabel().isVisible()) << step;
        EXPECT_NEAR(access.helpAlpha(), std::min(1.0f, step / 6.0f), 1.0e-5f) << step;
    }
    EXPECT_EQ(access.helpLabel().getText(), texts.at("undo"));

    // Straight to another described control: the text follows at once.
    access.setHoveredHelpControl(&other);
    editor->timerCallback();
    EXPECT_EQ(access.helpLabel().getText(), texts.at("helpToggle"));
    EXPECT_FLOAT_EQ(access.helpAlpha(), 1.0f);

    // A knob under the mouse wins over the remembered control.
    access.setActiveKnob(&access.knob("Tube Drive"));
    editor->timerCallback();
    EXPECT_EQ(access.helpLabel().getText(), texts.at("tubeDrive"));
    access.setActiveKnob(nullptr);

    // One tick with nothing described fades out and restarts the wait.
    access.setHoveredHelpControl(nullptr);
    editor->timerCallback();
    EXPECT_NEAR(access.helpAlpha(), 5.0f / 6.0f, 1.0e-5f);
    access.setHoveredHelpControl(&undo);
    for (int tick = 1; tick <= 15; ++tick)
        editor->timerCallback();
    EXPECT_NEAR(access.helpAlpha(), 0.0f, 1.0e-5f);
    EXPECT_FALSE(access.helpLabel().isVisible());
    ticks(*editor, 7);
    EXPECT_FLOAT_EQ(access.helpAlpha(), 1.0f);

    // Switching the mode off hides the box at once; the next ticks show it
    // again at the decaying alpha until it has faded out.
    access.helpButton().setToggleState(false, juce::dontSendNotification);
    access.helpButton().onClick();
    EXPECT_FALSE(access.helpLabel().isVisible());
    EXPECT_FALSE(processor->helpMode.load());
    for (int step = 5; step >= 1; --step)
    {
        editor->timerCallback();
        EXPECT_TRUE(access.helpLabel().isVisible()) << step;
        EXPECT_NEAR(access.helpAlpha(), step / 6.0f, 1.0e-5f) << step;
    }
    editor->timerCallback();
    EXPECT_FALSE(access.helpLabel().isVisible());
}

TEST_F(HelpEditorFixture, ControlsWithoutTextShowNothing)
{
    auto editor = openEditor(true);
    QuillmereEditorTestAccess access { *editor };
    for (auto* control : access.undescribedControls())
    {
        access.setHoveredHelpControl(control);
        ticks(*editor, 30);
        EXPECT_FALSE(access.helpLabel().isVisible());
    }
    // Help mode off: a described control shows nothing either.
    auto quiet = openEditor(false);
    QuillmereEditorTestAccess quietAccess { *quiet };
    quietAccess.setHoveredHelpControl(&quietAccess.undoButton());
    ticks(*quiet, 30);
    EXPECT_FALSE(quietAccess.helpLabel().isVisible());
}

// The overlays take no clicks, so only the editor's pointer test reaches
// their texts.
TEST_F(HelpEditorFixture, OverlaysAreDescribedUnderThePointer)
{
    processor->row2Expanded.exchange(true);
    auto editor = openEditor(true);
    QuillmereEditorTestAccess access { *editor };
    const auto texts = getHelpTexts();
    auto& clip = access.clipCharOverlay();
    auto& eq = access.eqResponseOverlay();
    ASSERT_TRUE(clip.isVisible());
    ASSERT_TRUE(eq.isVisible());
    bool takesClicks = true, childrenTake = true;
    clip.getInterceptsMouseClicks(takesClicks, childrenTake);
    EXPECT_FALSE(takesClicks);

    access.setHelpPointer(clip.getBounds().getCentre());
    ticks(*editor, 16);
    EXPECT_EQ(access.helpTarget(), &clip);
    EXPECT_TRUE(access.helpLabel().isVisible());
    EXPECT_EQ(access.helpLabel().getText(), texts.at("clipCharOverlay"));

    access.setHelpPointer(eq.getBounds().getCentre());
    editor->timerCallback();
    EXPECT_EQ(access.helpLabel().getText(), texts.at("eqResponse"));

    // Off the overlays (or off the editor) the overlay is no longer the target.
    access.setHelpPointer(juce::Point<int> { 1, 1 });
    editor->timerCallback();
    EXPECT_EQ(access.helpTarget(), nullptr);
    access.setHelpPointer(eq.getBounds().getCentre());
    editor->timerCallback();
    access.setHelpPointer(std::nullopt);
    editor->timerCallback();
    EXPECT_EQ(access.helpTarget(), nullptr);

    // A control remembered by the mouse handlers is left alone.
    access.setHoveredHelpControl(&access.undoButton());
    access.setHelpPointer(juce::Point<int> { 1, 1 });
    editor->timerCallback();
    EXPECT_EQ(access.helpTarget(), &access.undoButton());
}

// The preset box takes no clicks either (its area belongs to the editor):
// the pointer over it shows its text, and leaving it releases it.
TEST_F(HelpEditorFixture, PresetBoxIsDescribedUnderThePointer)
{
    for (bool open : { false, true })
    {
        processor->row2Expanded.exchange(open);
        auto editor = openEditor(true);
        QuillmereEditorTestAccess access { *editor };
        auto& box = access.presetBox();
        bool takesClicks = true, childrenTake = true;
        box.getInterceptsMouseClicks(takesClicks, childrenTake);
        ASSERT_FALSE(takesClicks);

        access.setHelpPointer(box.getBounds().getCentre());
        ticks(*editor, 16);
        EXPECT_EQ(access.helpTarget(), &box);
        EXPECT_TRUE(access.helpLabel().isVisible());
        EXPECT_EQ(access.helpLabel().getText(), getHelpTexts().at("factoryPreset"));

        access.setHelpPointer(juce::Point<int> { box.getRight() + 300, box.getBottom() + 200 });
        editor->timerCallback();
        EXPECT_EQ(access.helpTarget(), nullptr);
    }
}

TEST(HelpMode, OverlayTestSkipsHiddenAndCoveredOverlays)
{
    juce::Component parent, overlay, cover, other;
    parent.setBounds(0, 0, 200, 100);
    overlay.setBounds(10, 10, 100, 50);
    overlay.setInterceptsMouseClicks(false, false);
    cover.setBounds(60, 10, 50, 50);
    parent.addAndMakeVisible(overlay);
    parent.addChildComponent(cover);
    const juce::Point<int> open { 20, 20 }, underCover { 70, 20 }, outside { 150, 80 };
    using helpmode::hoveredAfterOverlayTest;

    EXPECT_EQ(hoveredAfterOverlayTest(nullptr, open, { &overlay }), &overlay);
    EXPECT_EQ(hoveredAfterOverlayTest(&other, underCover, { &overlay }), &overlay); // the cover is hidden
    cover.setVisible(true);
    EXPECT_EQ(hoveredAfterOverlayTest(&other, underCover, { &overlay }), &other);
    EXPECT_EQ(hoveredAfterOverlayTest(&overlay, underCover, { &overlay }), nullptr);
    cover.setInterceptsMouseClicks(false, false); // a cover that takes no clicks is seen through
    EXPECT_EQ(hoveredAfterOverlayTest(&other, underCover, { &overlay }), &overlay);
    EXPECT_EQ(hoveredAfterOverlayTest(&overlay, outside, { &overlay }), nullptr);
    EXPECT_EQ(hoveredAfterOverlayTest(&other, outside, { &overlay }), &other);
    EXPECT_EQ(hoveredAfterOverlayTest(&overlay, std::nullopt, { &overlay }), nullptr);
    overlay.setVisible(false);
    EXPECT_EQ(hoveredAfterOverlayTest(nullptr, open, { &overlay }), nullptr);
}

// Every text at the smallest, the design and the largest width: the lines
// fit the box, the paragraphs come in their order and faces, Japanese lines
// break between characters under the line-start and line-end rules, and the
// box is as high as the lines.
TEST(HelpMode, EveryTextFitsItsBoxAtEveryScale)
{
    const CustomLookAndFeel lnf;
    ASSERT_NE(lnf.getLatinTypeface(), nullptr);
    ASSERT_NE(lnf.getCjkTypeface(), nullptr);
    const auto fonts = fontsOf(lnf);
    for (const int editorWidth : { 808, 1078, 1617 })
    {
        const float u = editorWidth / 1078.0f;
        for (const auto& [key, text] : getHelpTexts())
        {
            SCOPED_TRACE(key + " at " + juce::String(editorWidth));
            const auto layout = helpmode::layoutHelpText(text, editorWidth, fonts);
            EXPECT_EQ(layout.boxWidth, juce::roundToInt(300.0f * u));
            EXPECT_EQ(layout.textWidth, layout.boxWidth - 2 * juce::roundToInt(12.0f * u));
            EXPECT_EQ(layout.label.getWidth(), layout.boxWidth + 2 * juce::roundToInt(18.0f * u));
            EXPECT_EQ(layout.label.getHeight(), 2 * juce::roundToInt(18.0f * u)
                                                    + (int) std::ceil(layout.textHeight) + 2 * juce::roundToInt(8.0f * u));
            EXPECT_EQ(layout.textArea.getWidth(), layout.textWidth);

            // English lines, an empty Latin line, an empty Japanese line, Japanese lines.
            const auto [english, japanese] = split(text);
            juce::String englishBack, japaneseBack;
            std::vector<juce::String> japaneseLines;
            float top = 0.0f;
            for (const auto& line : layout.lines)
            {
                EXPECT_NEAR(line.top, top, 1.0e-3f);
                top += line.height;
                EXPECT_LE(line.width, (float) layout.textWidth) << line.text;
                if (!line.japanese)
                {
                    englishBack << line.text.removeCharacters(" ");
                    // The Latin face's height, or a little more on a line
                    // with a character drawn in the Japanese face.
                    EXPECT_GE(line.height, 13.0f * u - 0.01f);
                    EXPECT_LE(line.height, 13.0f * u * 1.25f);
                }
                else
                {
                    japaneseBack << line.text.removeCharacters(" ");
                    EXPECT_NEAR(line.height, 15.0f * u, 0.01f);
                    if (!line.text.isEmpty())
                        japaneseLines.push_back(line.text);
                }
            }
            EXPECT_NEAR(top, layout.textHeight, 1.0e-3f);
            ASSERT_GE(layout.lines.size(), 4u);
            EXPECT_FALSE(layout.lines[0].japanese);
            for (size_t k = 1; k < layout.lines.size(); ++k)
                if (layout.lines[k].text.isEmpty())
                {
                    // The two empty lines between the paragraphs: Latin, then Japanese.
                    EXPECT_FALSE(layout.lines[k].japanese);
                    ASSERT_LT(k + 2, layout.lines.size());
                    EXPECT_TRUE(layout.lines[k + 1].japanese && layout.lines[k + 1].text.isEmpty());
                    EXPECT_TRUE(layout.lines[k + 2].japanese && !layout.lines[k + 2].text.isEmpty());
                    break;
                }
            for (size_t k = 0; k < japaneseLines.size(); ++k)
            {
                const auto& line = japaneseLines[k];
                if (k > 0)
                {
                    EXPECT_FALSE(linebreak::isLineStartForbidden((char32_t) line[0])) << line;
                }
                if (k + 1 < japaneseLines.size())
                {
                    EXPECT_FALSE(linebreak::isLineEndForbidden((char32_t) line.getLastCharacter())) << line;
                }
            }
            EXPECT_EQ(englishBack, english.removeCharacters(" "));
            EXPECT_EQ(japaneseBack, japanese.removeCharacters(" "));
            EXPECT_GE(japaneseLines.size(), 1u);
            if (japanese.length() > 40)
            {
                EXPECT_GE(japaneseLines.size(), 2u) << "a long Japanese paragraph breaks";
            }

            // The glyphs' ink stays inside the text area (a pixel of
            // antialiasing allowed), so inside the box.
            const auto ink = layout.glyphs.getBoundingBox(0, -1, false);
            EXPECT_GE(ink.getX(), -1.0f);
            EXPECT_LE(ink.getRight(), (float) layout.textWidth + 1.0f);
            EXPECT_LE(ink.getBottom(), (float) layout.textArea.getHeight() + 1.0f);
        }
    }
}

TEST(HelpMode, TextWithoutNewlineIsOneLatinParagraph)
{
    const CustomLookAndFeel lnf;
    const auto layout = helpmode::layoutHelpText("Undo the last change", 1078, fontsOf(lnf));
    ASSERT_EQ(layout.lines.size(), 1u);
    EXPECT_FALSE(layout.lines[0].japanese);
    EXPECT_NEAR(layout.textHeight, 13.0f, 0.01f);
}

// The box drawn from its layout: nothing bright outside the text area, the
// text there, the dark box inside, and the shadow kept while the size stays.
TEST(HelpMode, BoxIsDrawnFromItsLayout)
{
    const CustomLookAndFeel lnf;
    const auto layout = helpmode::layoutHelpText(getHelpTexts().at("tubeDrive"), 1078, fontsOf(lnf));
    juce::Image image(juce::Image::ARGB, layout.label.getWidth() + 20, layout.label.getHeight() + 20, true);
    juce::Image shadow;
    {
        juce::Graphics g(image);
        helpmode::paintHelpBox(g, layout, layout.label.withPosition(10, 10), 1.0f, shadow);
    }
    ASSERT_TRUE(shadow.isValid());
    EXPECT_EQ(shadow.getBounds(), layout.label);
    const auto textArea = layout.textArea.translated(10, 10).expanded(1);
    int brightInside = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt(x, y);
            const bool bright = c.getAlpha() > 200 && c.getRed() > 150 && c.getGreen() > 150 && c.getBlue() > 150;
            if (bright)
            {
                EXPECT_TRUE(textArea.contains(x, y)) << x << ", " << y;
                ++brightInside;
            }
        }
    EXPECT_GT(brightInside, 200);
    const auto boxCorner = layout.box.translated(10, 10).getTopLeft() + juce::Point<int> { 3, 3 };
    const auto fill = image.getPixelAt(boxCorner.x + 2, boxCorner.y + 2);
    EXPECT_LT(fill.getBrightness(), 0.3f);
    EXPECT_EQ(image.getPixelAt(0, 0).getAlpha(), 0);

    const auto* before = shadow.getPixelData();
    {
        juce::Graphics g(image);
        helpmode::paintHelpBox(g, layout, layout.label.withPosition(10, 10), 0.5f, shadow);
    }
    EXPECT_EQ(shadow.getPixelData(), before);
}

// English in the Latin face at 13 (with the Japanese face only for what the
// Latin one lacks, such as the arrows), Japanese in the Japanese face at 15:
// each glyph's height and ascent are those of its font.
TEST(HelpMode, EachParagraphInItsFace)
{
    const CustomLookAndFeel lnf;
    const auto text = getHelpTexts().at("presetCopy");
    const auto layout = helpmode::layoutHelpText(text, 1078, fontsOf(lnf));
    const auto latin = juce::Font(lnf.getLatinTypeface()).withHeight(13.0f);
    const auto cjkSmall = juce::Font(lnf.getCjkTypeface()).withHeight(13.0f);
    const auto cjk = juce::Font(lnf.getCjkTypeface()).withHeight(15.0f);
    ASSERT_GT(std::abs(latin.getAscent() - cjkSmall.getAscent()), 0.05f); // the faces tell apart
    auto glyphs = layout.glyphs;
    const auto [english, japanese] = split(text);
    int arrows = 0, englishGlyphs = 0, japaneseGlyphs = 0;
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
    {
        const auto& glyph = glyphs.getGlyph(i);
        const auto c = glyph.getCharacter();
        if (c == ' ')
            continue;
        const bool inJapaneseParagraph = glyph.getBounds().getHeight() > 14.0f;
        const auto& font = inJapaneseParagraph ? cjk : c == 0x2192 ? cjkSmall : latin;
        EXPECT_NEAR(glyph.getBounds().getHeight(), font.getHeight(), 1.0e-3f) << std::hex << (int) c;
        EXPECT_NEAR(glyph.getBaselineY() - glyph.getTop(), font.getAscent(), 1.0e-3f) << std::hex << (int) c;
        arrows += c == 0x2192 && !inJapaneseParagraph ? 1 : 0;
        ++(inJapaneseParagraph ? japaneseGlyphs : englishGlyphs);
    }
    EXPECT_EQ(arrows, 2);
    EXPECT_EQ(englishGlyphs, english.removeCharacters(" ").length());
    EXPECT_EQ(japaneseGlyphs, japanese.removeCharacters(" ").length());
}

// A word longer than the line is split between characters, and still fits.
TEST(HelpMode, LongUnbreakableWordFits)
{
    const CustomLookAndFeel lnf;
    const juce::String word = "Hysteresisbloomdepthmodulationwithoutanyspaceatallanywhere";
    const auto layout = helpmode::layoutHelpText(word + " end\n\n" + juce::String(juce::CharPointer_UTF8(u8"長い単語。")),
                                                 808, fontsOf(lnf));
    ASSERT_GE(layout.lines.size(), 5u);
    juce::String joined;
    for (const auto& line : layout.lines)
    {
        EXPECT_LE(line.width, (float) layout.textWidth) << line.text;
        if (!line.japanese)
            joined << line.text.removeCharacters(" ");
    }
    EXPECT_EQ(joined, word + "end");
    EXPECT_GT(layout.lines[0].width, 0.8f * layout.textWidth); // the first piece fills its line
}

// On a real display (ctest runs this under Xvfb): the pointer moved onto the
// clipper overlay by the window system, with no mouse handler involved, brings
// up its text; moved off the editor, the overlay is released.
TEST(EditorOnScreen, HelpForAnOverlayUnderTheRealPointer)
{
    static const bool handlersInstalled = [] {
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        return true;
    }();
    juce::ignoreUnused(handlersInstalled);
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display";

    QuillmereProcessor processor;
    processor.useOpenGL.exchange(false);
    processor.row2Expanded.exchange(true);
    processor.helpMode.exchange(true);
    auto editor = std::make_unique<QuillmereEditor>(processor);
    editor->stopTimer();
    editor->setTopLeftPosition(0, 0);
    editor->addToDesktop(0);
    editor->setVisible(true);
    pumpMessages(100);
    QuillmereEditorTestAccess access { *editor };
    auto& overlay = access.clipCharOverlay();
    ASSERT_TRUE(overlay.isVisible());

    auto mouse = juce::Desktop::getInstance().getMainMouseSource();
    // The editor's ticks run by hand until the window system has moved the
    // pointer (late on a loaded machine), then long enough for the fade. A
    // pointer warped there before the window was mapped on a loaded server
    // sends no motion to it, so the pointer keeps moving by a pixel within
    // the overlay until the editor sees it.
    const auto centre = editor->localPointToGlobal(overlay.getBounds().getCentre()).toFloat();
    int moves = 0;
    pumpMessagesUntil(
        [&] {
            mouse.setScreenPosition(centre.translated(static_cast<float>(moves++ % 2), 0.0f));
            editor->timerCallback();
            return access.helpTarget() == &overlay;
        },
        5000);
    for (int tick = 0; tick < 16; ++tick)
        editor->timerCallback();
    EXPECT_EQ(access.helpTarget(), &overlay);
    EXPECT_TRUE(access.helpLabel().isVisible());
    EXPECT_EQ(access.helpLabel().getText(), getHelpTexts().at("clipCharOverlay"));

    mouse.setScreenPosition(editor->localPointToGlobal(juce::Point<int> { editor->getWidth() + 200, 10 }).toFloat());
    pumpMessagesUntil(
        [&] {
            editor->timerCallback();
            return access.helpTarget() == nullptr;
        },
        5000);
    EXPECT_EQ(access.helpTarget(), nullptr);
    editor.reset();
}

// The editor draws the box over its children from the same layout that sized
// the help label: the text lies inside the box's text area.
TEST_F(HelpEditorFixture, EditorDrawsTheBoxFromItsLayout)
{
    auto editor = openEditor(true);
    editor->setSize(1617, 885); // 150 %: whole-pixel rounding differs from the design units
    QuillmereEditorTestAccess access { *editor };
    access.setHoveredHelpControl(&access.undoButton());
    ticks(*editor, 21);
    ASSERT_TRUE(access.helpLabel().isVisible());
    ASSERT_FLOAT_EQ(access.helpAlpha(), 1.0f);
    const auto& layout = access.helpLayout();
    const auto label = access.helpLabel().getBounds();
    EXPECT_EQ(label.getWidth(), layout.label.getWidth());
    EXPECT_EQ(label.getHeight(), layout.label.getHeight());
    EXPECT_EQ(label.getCentreX(), editor->getWidth() / 2);

    juce::Image image(juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
    {
        juce::Graphics g(image);
        editor->paintOverChildren(g);
    }
    const auto textArea = layout.textArea.translated(label.getX(), label.getY()).expanded(1);
    int bright = 0;
    for (int y = label.getY(); y < label.getBottom(); ++y)
        for (int x = label.getX(); x < label.getRight(); ++x)
        {
            const auto c = image.getPixelAt(x, y);
            if (c.getAlpha() > 200 && c.getRed() > 150 && c.getGreen() > 150 && c.getBlue() > 150)
            {
                EXPECT_TRUE(textArea.contains(x, y)) << x << ", " << y;
                ++bright;
            }
        }
    EXPECT_GT(bright, 100);
}

// Without the embedded faces the default font of the same heights stands in.
TEST(HelpMode, MissingFacesFallBackToTheDefaultFont)
{
    const auto layout = helpmode::layoutHelpText(getHelpTexts().at("tubeDrive"), 1078, helpmode::HelpFonts {});
    ASSERT_GE(layout.lines.size(), 4u);
    EXPECT_NEAR(layout.lines[0].height, 13.0f, 1.0e-3f);
    EXPECT_NEAR(layout.lines.back().height, 15.0f, 1.0e-3f);
    for (const auto& line : layout.lines)
        EXPECT_LE(line.width, (float) layout.textWidth) << line.text;
}

// A label given its text and place some other way than by the tick: the box
// fills the label's bounds and the text, laid out for it, lies inside.
TEST_F(HelpEditorFixture, LabelPlacedByHandIsDrawnInItsBounds)
{
    auto editor = openEditor(true);
    QuillmereEditorTestAccess access { *editor };
    auto& label = access.helpLabel();
    label.setText(getHelpTexts().at("undo"), juce::dontSendNotification);
    label.setBounds(160, 60, 300, 150);
    label.setVisible(true);
    access.setHelpAlpha(1.0f);
    juce::Image image(juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
    {
        juce::Graphics g(image);
        editor->paintOverChildren(g);
    }
    const auto box = label.getBounds().reduced(18);
    EXPECT_GT(image.getPixelAt(box.getRight() - 20, box.getBottom() - 5).getAlpha(), 200); // fill
    EXPECT_EQ(image.getPixelAt(box.getRight() + 12, box.getY() - 12).getAlpha(), 0);       // beyond the shadow
    int bright = 0;
    for (int y = label.getY(); y < label.getBottom(); ++y)
        for (int x = label.getX(); x < label.getRight(); ++x)
        {
            const auto c = image.getPixelAt(x, y);
            if (c.getAlpha() > 200 && c.getRed() > 150 && c.getGreen() > 150 && c.getBlue() > 150)
            {
                EXPECT_TRUE(box.reduced(11, 7).contains(x, y)) << x << ", " << y;
                ++bright;
            }
        }
    EXPECT_GT(bright, 100);
    EXPECT_EQ(label.getBounds(), juce::Rectangle<int>(160, 60, 300, 150)); // painting moved nothing
}
