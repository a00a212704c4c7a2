// Text the user has to read: Japanese that a user or the system puts into any
// text shows (its glyphs are drawn, not left blank), and the small texts of
// the meters and overlays grow with the editor and stay legible at 75 %.
// Both are measured on rendered pixels.

#include "editor/EditorLayout.h"
#include "editor/components/ClipCharOverlay.h"
#include "editor/components/CustomLookAndFeel.h"
#include "editor/components/EQResponseOverlay.h"
#include "editor/components/LevelColours.h"
#include "editor/components/OptionsPanel.h"
#include "editor/components/RmsMeter.h"
#include "processor/EmbeddedResources.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
const juce::String japanese = juce::CharPointer_UTF8(u8"日本語のプリセット温かい声");

bool lit(juce::Colour c)
{
    return c.getAlpha() > 40 && c.getBrightness() > 0.35f;
}

// Lit pixels inside the rectangle of the image.
int countLit(const juce::Image& image, juce::Rectangle<int> area)
{
    area = area.getIntersection(image.getBounds());
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += lit(image.getPixelAt(x, y)) ? 1 : 0;
    return count;
}

// Rows from the first to the last one with a lit pixel inside the rectangle.
int litHeight(const juce::Image& image, juce::Rectangle<int> area)
{
    area = area.getIntersection(image.getBounds());
    int first = -1, last = -1;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (lit(image.getPixelAt(x, y)))
            {
                if (first < 0)
                    first = y;
                last = y;
                break;
            }
    return first < 0 ? 0 : last - first + 1;
}

juce::Image render(int width, int height, const std::function<void(juce::Graphics&)>& draw)
{
    juce::Image image(juce::Image::ARGB, width, height, true);
    juce::Graphics g(image);
    g.fillAll(juce::Colours::black);
    draw(g);
    return image;
}

// The lit pixels of the text drawn on one line in the Japanese face.
int japaneseInk(CustomLookAndFeel& lnf, const juce::String& text, float height)
{
    const auto image = render(1200, 80, [&](juce::Graphics& g) {
        g.setColour(juce::Colours::white);
        g.setFont(juce::Font(lnf.getCjkTypeface()).withHeight(height));
        g.drawSingleLineText(text, 4, 50);
    });
    return countLit(image, image.getBounds());
}

juce::Image snapshotOf(juce::Component& component)
{
    return component.createComponentSnapshot(component.getLocalBounds(), true, 1.0f);
}
} // namespace

// Each place that draws text a user or the system fills, once with a Japanese
// text and once without text: the difference in lit pixels is the ink of
// the Japanese glyphs, and it matches the ink of the same text in the
// Japanese face (a blank or a row of boxes would not).
TEST(JapaneseText, ShowsWhereverTextCanHoldIt)
{
    CustomLookAndFeel lnf;
    struct Place
    {
        const char* name;
        float fontHeight;
        std::function<juce::Image(const juce::String&)> draw;
    };
    const Place places[] = {
        // Laid out and drawn as the framework's alert window does with the
        // look-and-feel's fonts (a window of its own needs a display).
        { "alert title and message", 14.0f,
          [&](const juce::String& text) {
              return render(900, 300, [&](juce::Graphics& g) {
                  juce::AttributedString attributed;
                  attributed.append("Warning", lnf.getAlertWindowTitleFont());
                  attributed.append("\n\n" + text, lnf.getAlertWindowMessageFont());
                  attributed.setColour(juce::Colours::white);
                  attributed.setJustification(juce::Justification::centredTop);
                  juce::TextLayout layout;
                  layout.createLayoutWithBalancedLineLengths(attributed, 300.0f);
                  layout.draw(g, { 0.0f, 0.0f, 900.0f, 300.0f });
              });
          } },
        { "options panel row", 13.0f,
          [&](const juce::String& text) {
              juce::Component editor;
              editor.setSize(600, 200);
              OptionsPanel panel;
              editor.addChildComponent(panel);
              panel.setTypeface(lnf.getLatinTypeface());
              panel.widthOverride = 400.0f;
              OptionsPanelItem item;
              item.label = text;
              panel.addItem(item);
              panel.showAt(500, 10, 190);
              return snapshotOf(panel);
          } },
        { "pop-up menu row (the combo box's drop-down too)", 13.0f,
          [&](const juce::String& text) {
              return render(500, 40, [&](juce::Graphics& g) {
                  lnf.drawPopupMenuItem(g, { 0, 0, 500, 40 }, false, true, false, false, false, text, {}, nullptr, nullptr);
              });
          } },
        { "combo box", 13.0f,
          [&](const juce::String& text) {
              juce::ComboBox box;
              box.setLookAndFeel(&lnf);
              box.setColour(juce::ComboBox::textColourId, juce::Colours::white);
              box.setSize(400, 30);
              box.addItem(text.isEmpty() ? " " : text, 1);
              box.setSelectedId(1, juce::dontSendNotification);
              auto image = snapshotOf(box);
              box.setLookAndFeel(nullptr);
              return image;
          } },
        { "label set up for Latin text, then given a Japanese one", 13.0f,
          [&](const juce::String& text) {
              juce::Label label;
              label.setLookAndFeel(&lnf);
              label.setColour(juce::Label::textColourId, juce::Colours::white);
              label.setText("Default", juce::dontSendNotification);
              label.setFont(lnf.getLabelFont(label));
              label.setText(text, juce::dontSendNotification);
              label.setSize(400, 30);
              auto image = snapshotOf(label);
              label.setLookAndFeel(nullptr);
              return image;
          } },
    };
    for (const auto& place : places)
    {
        SCOPED_TRACE(place.name);
        const auto withText = place.draw(japanese), without = place.draw({});
        const int ink = countLit(withText, withText.getBounds()) - countLit(without, without.getBounds());
        const int expected = japaneseInk(lnf, japanese, place.fontHeight);
        EXPECT_GT(ink, expected * 7 / 10) << "expected about " << expected;
        EXPECT_LT(ink, expected * 13 / 10) << "expected about " << expected;
    }
}

// Latin text keeps the exact pixels of the Play face: the Japanese face only
// stands in for the characters Play lacks, with its own advances.
TEST(JapaneseText, LatinTextDrawsAsInThePlayFace)
{
    CustomLookAndFeel lnf;
    int size = 0;
    const auto* data = quillmere::findEmbeddedResource("PlayRegular_ttf", size);
    ASSERT_NE(data, nullptr);
    const auto play = juce::Font(juce::Typeface::createSystemTypefaceFor(data, (size_t) size)).withHeight(13.0f);
    const auto withFallback = juce::Font(lnf.getLatinTypeface()).withHeight(13.0f);
    const juce::String text = "Vocal Chain AV To -18 dBFS";
    EXPECT_FLOAT_EQ(withFallback.getStringWidthFloat(text), play.getStringWidthFloat(text));
    const auto draw = [&text](const juce::Font& font) {
        return render(300, 30, [&](juce::Graphics& g) {
            g.setColour(juce::Colours::white);
            g.setFont(font);
            g.drawSingleLineText(text, 3, 20);
        });
    };
    const auto a = draw(play), b = draw(withFallback);
    int differing = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            differing += a.getPixelAt(x, y) != b.getPixelAt(x, y) ? 1 : 0;
    EXPECT_EQ(differing, 0);

    const auto cjk = juce::Font(lnf.getCjkTypeface()).withHeight(13.0f);
    EXPECT_NEAR(withFallback.getStringWidthFloat("Vocal/" + japanese),
                play.getStringWidthFloat("Vocal/") + cjk.getStringWidthFloat(japanese), 0.01f);
}

namespace
{
struct EditorAtScale
{
    float s;
    juce::Component editor;
    editorlayout::Layout layout;

    explicit EditorAtScale(float scale) : s(scale)
    {
        const int width = juce::roundToInt(1078.0f * s), height = juce::roundToInt(850.0f * s);
        editor.setSize(width, height);
        layout = editorlayout::compute(width, height, 1.0f);
    }
};

// Rendered heights of a text at 75, 100 and 150 %.
struct Heights
{
    int at75, at100, at150;
};

// The rendered height of the text at the smallest legible size, 9 px, in
// the same colour over the overlays' panel colour.
int heightAtFloor(const juce::String& text, juce::Colour colour)
{
    const auto image = render(200, 40, [&](juce::Graphics& g) {
        g.fillAll(juce::Colour(0xeb101020u));
        g.setColour(colour);
        g.setFont(juce::Font(9.0f));
        g.drawText(text, juce::Rectangle<int>(0, 10, 200, 20), juce::Justification::centred, false);
    });
    return litHeight(image, image.getBounds());
}

void expectScaledAndLegible(const Heights& h, const char* what, int floor)
{
    SCOPED_TRACE(what);
    EXPECT_GE(h.at75, floor - 1) << "legible at 75 %";
    EXPECT_GE(h.at100, floor - 1);
    EXPECT_LE(h.at75, h.at100);
    EXPECT_GE(h.at150 * 10, h.at100 * 13) << "grows with the editor: " << h.at100 << " -> " << h.at150;
}
} // namespace

TEST(TextHeights, MeterNumbersGrowWithTheEditorAndKeepTheirTop)
{
    const auto measure = [](float s) {
        EditorAtScale e(s);
        RmsMeter meter;
        e.editor.addAndMakeVisible(meter);
        meter.setBounds(e.layout.rmsMeter);
        const auto image = snapshotOf(meter);
        const auto l = rmsMeterLayout((float) meter.getWidth(), (float) meter.getHeight());
        // The "-18" at the top of the input meter: the box above the top
        // tick, which ends at the box's bottom edge.
        const float outer = l.radius + 10.0f * l.unit;
        const juce::Rectangle<int> box(juce::roundToInt(l.inPivot.x - 12.0f * l.unit), 0, juce::roundToInt(24.0f * l.unit),
                                       juce::roundToInt(l.inPivot.y - outer) - 1);
        for (int x = box.getX(); x < box.getRight(); ++x)
            EXPECT_FALSE(lit(image.getPixelAt(x, 0))) << "the number is cut at the meter's top at " << s;
        return litHeight(image, box);
    };
    expectScaledAndLegible({ measure(0.75f), measure(1.0f), measure(1.5f) }, "-18",
                           heightAtFloor("-18", levelColourForDb(-18.0f)));
}

TEST(TextHeights, OverlayTitlesAndLabelsGrowWithTheEditor)
{
    // Title band: from the panel's top to the plot's top (16 units); label
    // band: the bottom 6 units and one label height above them.
    const auto titleHeight = [](float s, bool eq) {
        EditorAtScale e(s);
        std::unique_ptr<juce::Component> overlay;
        if (eq)
            overlay = std::make_unique<EQResponseOverlay>();
        else
            overlay = std::make_unique<ClipCharOverlay>();
        e.editor.addAndMakeVisible(*overlay);
        overlay->setBounds(eq ? e.layout.eqResponseOverlay : e.layout.clipCharOverlay);
        const auto image = snapshotOf(*overlay);
        const auto panel = overlay->getLocalBounds().reduced(18);
        return litHeight(image, panel.withHeight(juce::roundToInt(16.0f * s)).reduced(2, 0));
    };
    expectScaledAndLegible({ titleHeight(0.75f, true), titleHeight(1.0f, true), titleHeight(1.5f, true) }, "EQ Response",
                           heightAtFloor("EQ Response", juce::Colour(0xaaddddeeu)));
    expectScaledAndLegible({ titleHeight(0.75f, false), titleHeight(1.0f, false), titleHeight(1.5f, false) },
                           "Transfer, GR, Harmonics", heightAtFloor("Transfer GR Harmonics", juce::Colour(0xaaddddeeu)));

    const auto axisLabelHeight = [](float s) {
        EditorAtScale e(s);
        EQResponseOverlay overlay;
        e.editor.addAndMakeVisible(overlay);
        overlay.setBounds(e.layout.eqResponseOverlay);
        const auto image = snapshotOf(overlay);
        const auto panel = overlay.getLocalBounds().reduced(18);
        const int band = juce::roundToInt(6.0f * s + juce::jmax(9.0f, 9.0f * s));
        return litHeight(image, panel.withTop(panel.getBottom() - band).reduced(2, 0));
    };
    expectScaledAndLegible({ axisLabelHeight(0.75f), axisLabelHeight(1.0f), axisLabelHeight(1.5f) }, "10 100 1k 10k",
                           heightAtFloor("10 100 1k 10k", juce::Colour(0x90ddddeeu)));
}

// The peak readouts above the peak meter hold their longest usual text in the
// label font without squeezing it, at every editor size (a label keeps 5 px
// of border at each side).
TEST(TextHeights, PeakReadoutsFitTheirBoxes)
{
    for (const float s : { 0.75f, 1.0f, 1.25f, 1.5f })
    {
        CustomLookAndFeel lnf;
        lnf.setScale(s);
        const auto layout = editorlayout::compute(juce::roundToInt(1078.0f * s), juce::roundToInt(590.0f * s), 0.0f);
        for (const char* text : { "-12.0 dB", "-inf dB", "+0.0 dB" })
        {
            const float width = lnf.getLatinFont().getStringWidthFloat(text);
            EXPECT_LE(width, (float) layout.inputPeakLabel.getWidth() - 10.0f) << text << " at " << s;
            EXPECT_LE(width, (float) layout.outputPeakLabel.getWidth() - 10.0f) << text << " at " << s;
        }
    }
}
