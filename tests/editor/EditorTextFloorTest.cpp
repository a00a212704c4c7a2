// The editor's own small texts (the bottom bar, the title, the value popup,
// the switches' labels) grow with the editor and keep a legible floor at
// 75 %: 9 px for Latin text, 10 px for Japanese. Measured on rendered pixels
// where the text is drawn into a component that could cut it.

#include "EditorFixtureSupport.h"
#include "EditorTestAccess.h"

#include <gtest/gtest.h>

namespace
{
// Rows with a visibly drawn pixel.
int inkRows(const juce::Image& image)
{
    int first = -1, last = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getAlpha() > 60)
            {
                first = first < 0 ? y : first;
                last = y;
                break;
            }
    return first < 0 ? 0 : last - first + 1;
}

// The text drawn freely, with room all round: what the label should show.
int freeInkRows(const juce::String& text, const juce::Font& font)
{
    juce::Image image(juce::Image::ARGB, 600, 80, true);
    juce::Graphics g(image);
    g.setColour(juce::Colours::white);
    g.setFont(font);
    g.drawText(text, image.getBounds(), juce::Justification::centred, false);
    return inkRows(image);
}
} // namespace

TEST_F(EditorTestFixture, SmallTextsGrowWithTheEditorAndKeepTheirFloor)
{
    std::map<int, std::map<juce::String, int>> rows;
    for (int percent : { 75, 100, 150 })
    {
        SCOPED_TRACE(percent);
        processor->editorScale.exchange(percent);
        auto editor = openEditor();
        QuillmereEditorTestAccess access { *editor };
        const float s = static_cast<float>(editor->getWidth()) / 1078.0f;
        for (auto* label : access.barLabels())
        {
            if (label->getText().isEmpty())
                continue;
            SCOPED_TRACE(label->getText());
            const auto font = label->getFont();
            EXPECT_GE(font.getHeight(), 9.0f);
            auto shown = label->createComponentSnapshot(label->getLocalBounds());
            const int drawn = inkRows(shown);
            EXPECT_GE(drawn, freeInkRows(label->getText(), font) - 2) << "the label cuts its text";
            EXPECT_GE(drawn, 6) << "a 9 px text has at least 6 rows of ink";
            rows[percent][label->getText()] = drawn;
        }
        EXPECT_GE(access.valuePopupFont().getHeight(), 9.0f);
        EXPECT_NEAR(access.valuePopupFont().getHeight(), static_cast<float>(juce::roundToInt(std::max(9.0f, 11.0f * s))), 0.5f);
        for (auto* toggle : access.slideToggles())
            EXPECT_GE(toggle->labelFontHeight, 9.0f - 1.0e-4f);
        EXPECT_GE(access.helpLabel().getFont().getHeight(), 10.0f) << "the help label's face is the Japanese one";
        juce::Label japanese;
        japanese.setText(juce::CharPointer_UTF8(u8"日本語のプリセット"), juce::dontSendNotification);
        EXPECT_GE(access.lookAndFeel().getLabelFont(japanese).getHeight(), 10.0f);
    }
    for (const auto& [text, at75] : rows[75])
    {
        EXPECT_GE(rows[100][text], at75) << text;
        EXPECT_GT(rows[150][text], rows[100][text]) << text << " grows with the editor";
    }
}
