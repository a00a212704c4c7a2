// CustomLookAndFeel: typeface choice, scaled fonts, knob colours, the shared
// knob shadow, the menu parent, and a rendered gallery of its controls.

#include "SnapshotSupport.h"
#include "editor/components/CustomLookAndFeel.h"
#include "editor/components/LevelColours.h"

#include <gtest/gtest.h>

namespace
{
// Surrounds one character with Latin text, so detection must find it among non-CJK characters.
juce::String withCharacter(juce::juce_wchar c)
{
    return "Level " + juce::String::charToString(c) + " dB";
}

// A few controls drawn by the look-and-feel, as the editor places them.
struct Gallery : juce::Component
{
    // The look-and-feel is set only on the gallery, and the children inherit it from their parent.
    // The three knobs share one rotary setup. levelKnob gets knobType 1 and dimmedKnob gets
    // visuallyDisabled, the properties knobColourFor reads, so one snapshot shows each knob colour
    // case.
    explicit Gallery(CustomLookAndFeel& lnf)
    {
        setLookAndFeel(&lnf);
        for (auto* s : { &plain, &levelKnob, &dimmedKnob })
        {
            s->setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
            s->setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
            // Start at 1.25π and end at 2.75π: 1.5π of travel, stopping at the ends.
            s->setRotaryParameters(juce::MathConstants<float>::pi * 1.25f, juce::MathConstants<float>::pi * 2.75f, true);
            s->setRange(0.0, 1.0);
            addAndMakeVisible(*s);
        }
        plain.setValue(0.3, juce::dontSendNotification);
        levelKnob.getProperties().set("knobType", 1);
        levelKnob.setValue(0.8, juce::dontSendNotification);
        dimmedKnob.getProperties().set("visuallyDisabled", true);
        dimmedKnob.setValue(0.6, juce::dontSendNotification);

        onButton.setToggleState(true, juce::dontSendNotification);
        onButton.setColour(juce::TextButton::buttonColourId, juce::Colour(0xff12122au));
        onButton.setColour(juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack); // accent cyan
        brightButton.setColour(juce::TextButton::buttonColourId, juce::Colour(0xffff9800u));  // bright: its own accent
        offButton.setColour(juce::TextButton::buttonColourId, juce::Colour(0xff12122au));
        toggle.setToggleState(true, juce::dontSendNotification);
        toggle.setColour(juce::ToggleButton::textColourId, juce::Colour(0xffddddeeu));
        combo.addItem("Professional+", 1);
        combo.setSelectedId(1, juce::dontSendNotification);
        latinLabel.setText("Tube Drive", juce::dontSendNotification);
        japaneseLabel.setText(juce::CharPointer_UTF8("\xe5\x85\xa5\xe5\x8a\x9b \xe3\x83\xac\xe3\x83\x99\xe3\x83\xab"),
                              juce::dontSendNotification);
        for (auto* c : std::initializer_list<juce::Component*> { &onButton, &offButton, &brightButton, &toggle, &combo, &latinLabel, &japaneseLabel })
            addAndMakeVisible(*c);
        setSize(360, 140);
    }

    // Clears the look-and-feel before the members go. The gallery only holds a reference to lnf,
    // which its creator destroys.
    ~Gallery() override { setLookAndFeel(nullptr); }

    // Fixed positions for the 360 × 140 size: three 80 px knobs along the top left, buttons
    // stacked at x = 250, the combo and labels below the knobs.
    void resized() override
    {
        plain.setBounds(0, 0, 80, 80);
        levelKnob.setBounds(80, 0, 80, 80);
        dimmedKnob.setBounds(160, 0, 80, 80);
        onButton.setBounds(250, 8, 100, 24);
        offButton.setBounds(250, 40, 100, 24);
        brightButton.setBounds(250, 72, 100, 24);
        toggle.setBounds(250, 104, 100, 24);
        combo.setBounds(10, 90, 150, 24);
        latinLabel.setBounds(170, 90, 80, 24);
        japaneseLabel.setBounds(170, 118, 120, 24);
    }

    juce::Slider plain, levelKnob, dimmedKnob;
    juce::TextButton onButton { "ON" }, offButton { "OFF" }, brightButton { "Auto" };
    juce::ToggleButton toggle { "Delta" };
    juce::ComboBox combo;
    juce::Label latinLabel, japaneseLabel;
};

// Paints one rotary knob of the given diameter into a throwaway image. It is used only for its
// effect on the look-and-feel's shadow cache.
void paintSlider(CustomLookAndFeel& lnf, int size)
{
    juce::Slider s;
    s.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    juce::Image image(juce::Image::ARGB, size, size, true);
    juce::Graphics g(image);
    // Proportion 0.5 between angles -2.4 and 2.4 radians.
    lnf.drawRotarySlider(g, 0, 0, size, size, 0.5f, -2.4f, 2.4f, s);
}
} // namespace

TEST(CjkDetection, RangeBoundaries)
{
    // Each case sits just inside or just outside a range. 0x3040–0x30ff, 0x4e00–0x9faf and
    // 0xff00–0xffef count as CJK; the neighbouring code points do not.
    struct Case
    {
        juce::juce_wchar c;
        bool cjk;
    } cases[] = { { 0x303f, false }, { 0x3040, true }, { 0x30ff, true }, { 0x3100, false },
                  { 0x4dff, false }, { 0x4e00, true }, { 0x9faf, true }, { 0x9fb0, false },
                  { 0xfeff, false }, { 0xff00, true }, { 0xffef, true }, { 0xfff0, false } };
    for (const auto& c : cases)
        EXPECT_EQ(containsCjkCharacters(withCharacter(c.c)), c.cjk) << std::hex << (int) c.c;
    // Empty text and plain Latin text contain no CJK character.
    EXPECT_FALSE(containsCjkCharacters({}));
    EXPECT_FALSE(containsCjkCharacters("Tube Drive"));
}

TEST(CustomLookAndFeel, LabelTypefaceFollowsTheText)
{
    CustomLookAndFeel lnf;
    // Both typefaces must exist, or the pointer comparisons below would compare nulls.
    ASSERT_NE(lnf.getLatinTypeface(), nullptr);
    ASSERT_NE(lnf.getCjkTypeface(), nullptr);

    juce::Label label;
    label.setText("Tube Drive", juce::dontSendNotification);
    // One CJK character anywhere switches the whole label to the CJK typeface. The popup-menu font
    // stays on the Latin one.
    EXPECT_EQ(lnf.getLabelFont(label).getTypefacePtr(), lnf.getLatinTypeface());
    label.setText(juce::String(juce::CharPointer_UTF8("Tube \xe3\x81\x82")), juce::dontSendNotification);
    EXPECT_EQ(lnf.getLabelFont(label).getTypefacePtr(), lnf.getCjkTypeface());
    EXPECT_EQ(lnf.getPopupMenuFont().getTypefacePtr(), lnf.getLatinTypeface());
}

TEST(CustomLookAndFeel, FontsAreRebuiltAfterAScaleChange)
{
    CustomLookAndFeel lnf;
    juce::Label label;
    juce::ComboBox box;
    juce::TextButton button("Save");
    // The base height is 13 at scale 1. setScale(1.5) rebuilds the fonts, so labels, combo boxes
    // and buttons become 13 × 1.5 = 19.5, and the alert fonts grow too.
    EXPECT_FLOAT_EQ(lnf.getLabelFont(label).getHeight(), 13.0f);
    lnf.setScale(1.5f);
    EXPECT_FLOAT_EQ(lnf.getLabelFont(label).getHeight(), 19.5f);
    EXPECT_FLOAT_EQ(lnf.getComboBoxFont(box).getHeight(), 19.5f);
    EXPECT_FLOAT_EQ(lnf.getTextButtonFont(button, 20).getHeight(), 19.5f);
    EXPECT_FLOAT_EQ(lnf.getAlertWindowTitleFont().getHeight(), 24.0f);
    EXPECT_FLOAT_EQ(lnf.getAlertWindowMessageFont().getHeight(), 21.0f);
    // A button's "fontHeight" property overrides the scaled height and is used as given, without
    // the 1.5 scale.
    button.getProperties().set("fontHeight", 11.0);
    EXPECT_FLOAT_EQ(lnf.getTextButtonFont(button, 20).getHeight(), 11.0f);
}

TEST(CustomLookAndFeel, KnobColours)
{
    juce::Slider slider;
    // A slider without knobType gets one fixed colour whatever its value. knobType 1 follows the
    // level ramp: proportion 0 gives its bottom and 1 its 0 dB colour.
    EXPECT_EQ(CustomLookAndFeel::knobColourFor(slider, 0.4f).getARGB(), 0xff00e5ffu);
    slider.getProperties().set("knobType", 1);
    EXPECT_EQ(CustomLookAndFeel::knobColourFor(slider, 0.0f).getARGB(), 0xff4fc3f7u);
    EXPECT_EQ(CustomLookAndFeel::knobColourFor(slider, 1.0f).getARGB(), levelColourForDb(0.0f).getARGB());
    // "levelColour", stored as a 64-bit integer ARGB value, takes precedence over the ramp.
    slider.getProperties().set("levelColour", (juce::int64) 0xff123456);
    EXPECT_EQ(CustomLookAndFeel::knobColourFor(slider, 1.0f).getARGB(), 0xff123456u);

    // Dimmed: 0.8 of the way to grey 0x55, then each channel x 0.8333333 (single precision) truncated.
    slider.getProperties().set("visuallyDisabled", true);
    // The grey is recomputed with the framework's interpolation. Only the scaling by 0.8333333 in
    // float and the truncation are spelled out, and alpha must stay opaque.
    const auto grey = juce::Colour(0xff123456u).interpolatedWith(juce::Colour(0xff555555u), 0.8f);
    const auto dimmed = CustomLookAndFeel::knobColourFor(slider, 1.0f);
    EXPECT_EQ(dimmed.getRed(), (int) (grey.getRed() * 0.8333333f));
    EXPECT_EQ(dimmed.getGreen(), (int) (grey.getGreen() * 0.8333333f));
    EXPECT_EQ(dimmed.getBlue(), (int) (grey.getBlue() * 0.8333333f));
    EXPECT_EQ(dimmed.getAlpha(), 255);
}

TEST(CustomLookAndFeel, VisuallyDisabled)
{
    // A disabled parent makes the child count as visually disabled even after the property is
    // removed.
    juce::Component parent, child;
    parent.addChildComponent(child);
    EXPECT_FALSE(isVisuallyDisabled(child));
    child.getProperties().set("visuallyDisabled", true);
    EXPECT_TRUE(isVisuallyDisabled(child));
    child.getProperties().remove("visuallyDisabled");
    parent.setEnabled(false);
    EXPECT_TRUE(isVisuallyDisabled(child));
}

TEST(CustomLookAndFeel, KnobsOfOneDiameterShareOneShadow)
{
    CustomLookAndFeel lnf;
    // Two paints at diameter 60 leave one cached shadow, and a third at 61 adds another, so the
    // cache is keyed on diameter.
    paintSlider(lnf, 60);
    paintSlider(lnf, 60);
    EXPECT_EQ(lnf.getNumCachedKnobShadows(), 1u);
    paintSlider(lnf, 61);
    EXPECT_EQ(lnf.getNumCachedKnobShadows(), 2u);
}

TEST(CustomLookAndFeel, MenuParent)
{
    // With no menu parent set, null is returned and menus use the framework default. After
    // setMenuParent(&editor), the editor's parent is returned. setUseDefaultMenuParent(true) goes
    // back to null, while options that name their own parent keep it.
    CustomLookAndFeel lnf;
    juce::Component top, editor;
    top.addChildComponent(editor);
    const juce::PopupMenu::Options options;
    EXPECT_EQ(lnf.getParentComponentForMenuOptions(options), nullptr);
    lnf.setMenuParent(&editor);
    EXPECT_EQ(lnf.getParentComponentForMenuOptions(options), &top);
    lnf.setUseDefaultMenuParent(true);
    EXPECT_EQ(lnf.getParentComponentForMenuOptions(options), nullptr);
    EXPECT_EQ(lnf.getParentComponentForMenuOptions(options.withParentComponent(&editor)), &editor);
}

TEST(CustomLookAndFeel, PopupMenuItemSizes)
{
    CustomLookAndFeel lnf;
    int w = 0, h = 0;
    // The second argument marks a separator: it gets a fixed 50 × 8. A normal item is its text
    // width rounded up plus 32, and 13 × 1.6 = 20.8 rounds to a height of 21.
    lnf.getIdealPopupMenuItemSize("x", true, 20, w, h);
    EXPECT_EQ(w, 50);
    EXPECT_EQ(h, 8);
    lnf.getIdealPopupMenuItemSize("Reference level", false, 20, w, h);
    EXPECT_EQ(w, (int) std::ceil(lnf.getPopupMenuFont().getStringWidthFloat("Reference level")) + 32);
    EXPECT_EQ(h, juce::roundToInt(13.0f * 1.6f));
}

TEST(CustomLookAndFeel, Snapshot)
{
    CustomLookAndFeel lnf;
    Gallery gallery(lnf);
    // Renders the gallery and compares it with the stored snapshots filed under this name.
    editortest::expectSnapshotsMatch(gallery, "CustomLookAndFeel");
}
