// DryWetOverlay, CpuBar and the icons: layout, hover, drawing limits and
// rendered images.

#include "SnapshotSupport.h"
#include "editor/components/CpuBar.h"
#include "editor/components/CustomLookAndFeel.h"
#include "editor/components/DryWetOverlay.h"
#include "editor/components/Icons.h"
#include "editor/components/LevelColours.h"

#include <gtest/gtest.h>

namespace
{
using R = juce::Rectangle<int>;

// Returns true only when every pixel has zero alpha, so any drawing at all makes it false.
bool isBlank(const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getAlpha() != 0)
                return false;
    return true;
}

using IconFunction = void (*)(juce::Graphics&, const juce::Component&, const juce::Button&, juce::Rectangle<int>, float, bool);
// Entry i draws button i of IconRow, so this order must stay in step with the buttons it paints.
const IconFunction iconFunctions[] = { drawPowerIcon, drawPolarityIcon, drawUndoIcon, drawRedoIcon,
                                       drawSaveIcon,  drawLoadIcon,     drawHomeIcon, drawSettingsIcon };

// A row of icon buttons as the editor paints them over its children.
struct IconRow : juce::Component
{
    // There are ten buttons: the eight icons in array order, then a second power icon on a
    // toggled-on button, then a save icon drawn with the last flag set.
    juce::TextButton buttons[10];
    float scale = 1.0f;

    IconRow()
    {
        for (auto& b : buttons)
            addAndMakeVisible(b);
        buttons[8].setToggleState(true, juce::dontSendNotification); // power, switched on
        // Ten 32-pixel slots after a 4-pixel left margin make the row 324 wide. Each 28-pixel
        // button sits 4 pixels down in the 36-high row.
        setSize(10 * 32 + 4, 36);
    }

    void resized() override
    {
        for (int i = 0; i < 10; ++i)
            buttons[i].setBounds(4 + 32 * i, 4, 28, 28);
    }

    // The whole component is passed as the area to repaint, so every button's icon is drawn.
    void paintOverChildren(juce::Graphics& g) override
    {
        for (int i = 0; i < 8; ++i)
            iconFunctions[i](g, *this, buttons[i], getLocalBounds(), scale, false);
        drawPowerIcon(g, *this, buttons[8], getLocalBounds(), scale, false);
        drawSaveIcon(g, *this, buttons[9], getLocalBounds(), scale, true);
    }
};
} // namespace

TEST(DryWetOverlay, Layout)
{
    struct Case
    {
        R bounds, panel, knob, label;
    } cases[] = {
        { { 0, 0, 100, 100 }, { 18, 18, 64, 64 }, { 22, 23, 56, 43 }, { 22, 70, 56, 9 } },
        { { 0, 0, 137, 160 }, { 18, 18, 101, 124 }, { 24, 26, 89, 91 }, { 24, 123, 89, 14 } },
        // Short: the label takes what is left, the knob nothing.
        { { 0, 0, 137, 60 }, { 18, 18, 101, 24 }, { 24, 26, 89, 0 }, { 24, 26, 89, 11 } },
        // Smaller than 36 px: an empty panel, zero-sized children.
        { { 0, 0, 30, 80 }, { 18, 18, 0, 44 }, { 18, 18, 0, 44 }, { 18, 62, 0, 0 } },
    };
    for (const auto& c : cases)
    {
        // The panel is inset 18 on each side, so 100 x 100 gives 64 x 64 and 137 x 160 gives 101 x
        // 124. The knob and label are placed inside the panel.
        const auto l = dryWetOverlayLayout(c.bounds);
        EXPECT_EQ(l.panel, c.panel) << c.bounds.toString();
        EXPECT_EQ(l.knob, c.knob) << c.bounds.toString();
        EXPECT_EQ(l.label, c.label) << c.bounds.toString();
    }
}

TEST(DryWetOverlay, ChildrenPlacedOnlyOnceBothAreSet)
{
    DryWetOverlay overlay;
    juce::Slider knob;
    juce::Label label;
    overlay.setSize(100, 100);
    // setContent makes both children visible children of the overlay but does not lay them out at
    // the current size. The next resize places them with the numbers of the 137 x 160 layout case.
    overlay.setContent(&knob, &label);
    EXPECT_TRUE(knob.isVisible());
    EXPECT_EQ(knob.getParentComponent(), &overlay);
    EXPECT_EQ(knob.getBounds(), R());
    overlay.setSize(137, 160);
    EXPECT_EQ(knob.getBounds(), R(24, 26, 89, 91));
    EXPECT_EQ(label.getBounds(), R(24, 123, 89, 14));

    EXPECT_FALSE(overlay.isHovered());
    const auto now = juce::Time::getCurrentTime();
    // This builds an event on the main mouse source with the overlay as both event and origin
    // component. Only enter and exit are driven with it.
    const juce::MouseEvent e(juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0, 0, 0, 0, &overlay,
                             &overlay, now, {}, now, 0, false);
    overlay.mouseEnter(e);
    EXPECT_TRUE(overlay.isHovered());
    overlay.mouseExit(e);
    EXPECT_FALSE(overlay.isHovered());
}

// A value of 0 leaves the translucent track at mid-height, and 1 paints the middle in the 0 dB
// level colour. A value of 0.25 fills from the bottom, so y 35 of 40 lies inside the fill while y
// 20 still shows the track.
TEST(CpuBar, EmptyAndFull)
{
    CpuBar bar;
    bar.setSize(6, 40);
    auto image = bar.createComponentSnapshot(bar.getLocalBounds());
    EXPECT_EQ(image.getPixelAt(3, 20).getARGB(), juce::Colour(0x20ffffffu).getARGB());
    bar.value = 1.0f;
    image = bar.createComponentSnapshot(bar.getLocalBounds());
    EXPECT_EQ(image.getPixelAt(3, 20).getARGB(), levelColourForDb(0.0f).getARGB());
    bar.value = 0.25f;
    image = bar.createComponentSnapshot(bar.getLocalBounds());
    EXPECT_EQ(image.getPixelAt(3, 35).getARGB(), levelColourForProportion(0.25f).getARGB());
    EXPECT_EQ(image.getPixelAt(3, 20).getARGB(), juce::Colour(0x20ffffffu).getARGB());
}

TEST(Icons, NothingOutsideTheRepaintedArea)
{
    // Button 0 spans x 4 to 32. An area at x 200 misses it and a zero-width area covers nothing,
    // so every icon must leave the image untouched. A 4 x 6 area at x 20 overlaps the button and
    // must draw.
    IconRow row;
    juce::Image image(juce::Image::ARGB, row.getWidth(), row.getHeight(), true);
    for (const auto draw : iconFunctions)
    {
        // Each Graphics is scoped so it is finished with before the image is read.
        juce::Graphics g(image);
        draw(g, row, row.buttons[0], R(200, 0, 50, 36), 1.0f, false); // elsewhere
        draw(g, row, row.buttons[0], R(0, 0, 0, 36), 1.0f, false);    // empty area
    }
    EXPECT_TRUE(isBlank(image));
    {
        juce::Graphics g(image);
        drawHomeIcon(g, row, row.buttons[0], R(20, 0, 4, 6), 1.0f, false); // overlaps the button
    }
    EXPECT_FALSE(isBlank(image));
}

TEST(Icons, PathsStayInTheirSquare)
{
    // The square is centred in the 40 x 30 area: centre (30, 35), side 28, so it spans 16 to 44
    // across and 21 to 49 down.
    const auto square = editorIconSquare(R(10, 20, 40, 30), 2.0f);
    EXPECT_EQ(square, juce::Rectangle<float>(16.0f, 21.0f, 28.0f, 28.0f));
    for (int i = 0; i <= (int) EditorIcon::settings; ++i)
    {
        const auto path = editorIconPath((EditorIcon) i, square);
        EXPECT_FALSE(path.isEmpty()) << i;
        // Only the undo arrow's head reaches past the square, by under 0.08 S.
        EXPECT_TRUE(square.expanded(0.08f * square.getWidth()).contains(path.getBounds())) << i;
    }
}

TEST(Overlays, Snapshot)
{
    CustomLookAndFeel lnf;
    struct Gallery : juce::Component
    {
        DryWetOverlay overlay;
        juce::Slider knob;
        juce::Label label;
        CpuBar bars[3];

        explicit Gallery(CustomLookAndFeel& lnf)
        {
            // The look-and-feel is set on the parent so the children draw with it. The destructor
            // clears it again while lnf is still alive.
            setLookAndFeel(&lnf);
            knob.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
            knob.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
            // The rotary sweep runs from 1.25 pi to 2.75 pi, 1.5 pi in all, and stops at the end.
            knob.setRotaryParameters(juce::MathConstants<float>::pi * 1.25f, juce::MathConstants<float>::pi * 2.75f, true);
            knob.setValue(0.7, juce::dontSendNotification);
            label.setText("70 %", juce::dontSendNotification);
            label.setJustificationType(juce::Justification::centred);
            overlay.setContent(&knob, &label);
            addAndMakeVisible(overlay);
            bars[0].value = 0.0f;
            bars[1].value = 0.45f;
            bars[2].value = 1.0f;
            for (auto& b : bars)
                addAndMakeVisible(b);
            setSize(220, 170);
        }
        ~Gallery() override { setLookAndFeel(nullptr); }
        void resized() override
        {
            // The overlay gets the 137 x 160 size of the layout table. The three bars stand to its
            // right, 18 pixels apart.
            overlay.setBounds(0, 0, 137, 160);
            for (int i = 0; i < 3; ++i)
                bars[i].setBounds(160 + 18 * i, 20, 8, 120);
        }
    } gallery(lnf);
    editortest::expectSnapshotsMatch(gallery, "Overlays");

    IconRow icons;
    editortest::expectSnapshotsMatch(icons, "Icons");
}
