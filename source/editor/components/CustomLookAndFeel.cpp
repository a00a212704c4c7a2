/*
 * Supplies the editor's look: fonts, buttons, toggles, menus, combo boxes, file dialogs, alerts
 * and rotary knobs. The constructor loads two embedded fonts and, when both load, joins them so
 * Japanese characters the Latin file lacks come from the Japanese file. Fonts are built lazily for
 * the current scale and invalidated by setScale. Each text-bearing draw chooses the Latin or
 * Japanese font from the text itself through needsCjkFont. Knob shadows are rendered once per
 * rounded diameter and kept in knobShadowCache.
 */
#include "editor/components/CustomLookAndFeel.h"
#include "editor/components/OverlayPanel.h"

#include "editor/components/FontCoverage.h"
#include "editor/components/LevelColours.h"
#include "editor/components/ThemeColours.h"
#include "processor/EmbeddedResources.h"

#include <cmath>
#include <optional>

// The loop walks code points and returns true at the first one inside any of the three ranges. An
// empty string returns false. needsCjkFont runs this cheap test before any font-file lookup.
bool containsCjkCharacters(const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = (juce::uint32) p.getAndAdvance();
        if ((c >= 0x3040 && c <= 0x30ff) || (c >= 0x4e00 && c <= 0x9faf) || (c >= 0xff00 && c <= 0xffef))
            return true;
    }
    return false;
}

// Only the direct parent's enabled state is checked, not further ancestors. The "visuallyDisabled"
// property lets an enabled control draw greyed while it still takes input.
bool isVisuallyDisabled(const juce::Component& component)
{
    if (! component.isEnabled())
        return true;
    if (auto* parent = component.getParentComponent(); parent != nullptr && ! parent->isEnabled())
        return true;
    return (bool) component.getProperties().getWithDefault("visuallyDisabled", false);
}

namespace
{
const juce::Colour boxFill { 0xff1a1c24u };
const juce::Colour boxOutline { 0xff2a2c36u };
const juce::Colour menuFill { 0xff1a1d21u };
const juce::Colour menuOutline { 0xff32373eu };
const juce::Colour menuHighlight { 0xffff9000u };
const juce::Colour dimText { 0xff808080u };
const juce::Colour fixedKnobColour { 0xff00e5ffu };
const juce::Colour disabledGrey { 0xff555555u };

// data and size are written even when loading fails, so callers can see a null pointer. The raw
// bytes are kept because later glyph-coverage checks read the font file directly.
juce::Typeface::Ptr typefaceFromResource(const char* name, const char*& data, int& size)
{
    data = quillmere::findEmbeddedResource(name, size);
    if (data == nullptr || size <= 0)
        return {};
    return juce::Typeface::createSystemTypefaceFor(data, (size_t) size);
}

// The Latin face with the Japanese face behind it: a character the Latin font
// file lacks and the Japanese one has is drawn from the Japanese face, on the
// Latin baseline, everything else exactly as the Latin face draws it (same
// outlines, advances and kerning). JUCE on Linux has no font fallback of its
// own, so without this any text that a user or the system fills (a preset or
// folder name, an alert, a menu row) would show blank where it is Japanese.
class LatinWithJapaneseTypeface : public juce::CustomTypeface
{
public:
    LatinWithJapaneseTypeface(juce::Typeface::Ptr latinFace, juce::Typeface::Ptr japaneseFace, const char* latinData,
                              int latinSize, const char* japaneseData, int japaneseSize)
        : latin(std::move(latinFace)), japanese(std::move(japaneseFace)), latinFile(latinData), japaneseFile(japaneseData),
          latinFileSize((size_t) latinSize), japaneseFileSize((size_t) japaneseSize)
    {
        // The combined face copies the Latin face's name, style and ascent, so Japanese glyphs sit
        // on the Latin baseline. The space character is the default.
        setCharacteristics(latin->getName(), latin->getStyle(), latin->getAscent(), L' ');
    }

protected:
    bool loadGlyphIfPossible(juce::juce_wchar c) override
    {
        // A character goes to the Japanese face only when the Latin file lacks it and the Japanese
        // file has it. A character that neither file has stays with Latin. Example: 'A' comes from
        // Latin. A kanji absent from the Latin file comes from the Japanese file.
        const bool fromLatin = fontFileHasGlyph(latinFile, latinFileSize, (std::uint32_t) c)
                               || ! fontFileHasGlyph(japaneseFile, japaneseFileSize, (std::uint32_t) c);
        auto& face = fromLatin ? *latin : *japanese;
        juce::Path outline;
        if (! face.getOutlineForGlyph((int) c, outline))
            return false;
        const auto single = juce::String::charToString(c);
        const float advance = face.getStringWidth(single);
        addGlyph(c, outline, advance);
        // For each ASCII Latin glyph, the kerning against every printable ASCII successor is
        // recovered by measuring the pair's width minus both single widths. That is 95
        // measurements per glyph, done once when the glyph is first loaded. Only nonzero results
        // are stored.
        if (fromLatin && c < 0x80)
            for (juce::juce_wchar next = 0x20; next < 0x7f; ++next)
            {
                const float kerning = latin->getStringWidth(single + juce::String::charToString(next)) - advance
                                      - latin->getStringWidth(juce::String::charToString(next));
                if (kerning != 0.0f)
                    addKerningPair(c, next, kerning);
            }
        return true;
    }

private:
    juce::Typeface::Ptr latin, japanese;
    const char* latinFile;
    const char* japaneseFile;
    size_t latinFileSize, japaneseFileSize;
};

// Moving each edge half a pixel inwards centres a 1-pixel stroke on pixel rows so it stays inside
// the bounds. The width and height are floored at 0 for tiny rectangles.
juce::Rectangle<float> halfPixelInset(juce::Rectangle<float> r)
{
    return { r.getX() + 0.5f, r.getY() + 0.5f, juce::jmax(0.0f, r.getWidth() - 1.0f), juce::jmax(0.0f, r.getHeight() - 1.0f) };
}
} // namespace

CustomLookAndFeel::CustomLookAndFeel()
    : knobShadow(juce::Colours::black.withAlpha((juce::uint8) 140), 4, { 0, 8 }, 0)
{
    latinTypeface = typefaceFromResource("PlayRegular_ttf", latinFontData, latinFontSize);
    cjkTypeface = typefaceFromResource("IBMPlexSansJPRegular_ttf", cjkFontData, cjkFontSize);
    // If only the Latin font loads, it is used alone and needsCjkFont skips its file lookup. If
    // the Latin font fails, makeFont falls back to the default sans-serif face.
    if (latinTypeface != nullptr && cjkTypeface != nullptr)
        latinTypeface = new LatinWithJapaneseTypeface(latinTypeface, cjkTypeface, latinFontData, latinFontSize,
                                                      cjkFontData, cjkFontSize);

    setColour(juce::ResizableWindow::backgroundColourId, juce::Colour(0xff181a1du));
    setColour(juce::Slider::thumbColourId, juce::Colour(0xffe2e4e9u));
    setColour(juce::Slider::rotarySliderFillColourId, juce::Colour(0xffff9500u));
    setColour(juce::Slider::rotarySliderOutlineColourId, juce::Colour(0xff2d3139u));
    setColour(juce::Label::textColourId, juce::Colour(0xffa1a6b4u));
}

CustomLookAndFeel::~CustomLookAndFeel() = default;

void CustomLookAndFeel::setScale(float newScale)
{
    scale = newScale;
    // Fonts are only marked stale here. The next ensureFonts rebuilds them, so several scale
    // changes before a paint cost one rebuild.
    fontsBuilt = false;
}

juce::Font CustomLookAndFeel::makeFont(const juce::Typeface::Ptr& typeface, float height, bool boldFallback) const
{
    // A null typeface falls back to the default sans-serif face. That fallback is bold only when
    // boldFallback is set, as it is for the alert title and the file-dialog title.
    if (typeface != nullptr)
        return juce::Font(typeface).withHeight(height);
    if (boldFallback)
        return juce::Font(juce::Font::getDefaultSansSerifFontName(), height, juce::Font::bold);
    return juce::Font(juce::Font::getDefaultSansSerifFontName(), juce::String(), height);
}

void CustomLookAndFeel::rebuildFonts()
{
    // Index 0 is the Latin font and index 1 the Japanese font. Example: scale 1.5 gives a 19.5 px
    // Latin font. The button and combo fonts are copies of the label fonts.
    const float h = 13.0f * scale;
    labelFont[0] = makeFont(latinTypeface, h);
    // Japanese (preset and folder names, menus) keeps a legible floor.
    labelFont[1] = makeFont(cjkTypeface, scaledJapaneseTextHeight(13.0f, scale));
    for (int i = 0; i < 2; ++i)
    {
        buttonFont[i] = labelFont[i];
        comboFont[i] = labelFont[i];
    }
    fontsBuilt = true;
}

void CustomLookAndFeel::ensureFonts()
{
    if (! fontsBuilt)
        rebuildFonts();
}

bool CustomLookAndFeel::needsCjkFont(const juce::String& text) const
{
    // Beyond the range test, a code point at or above 0x80 needs the Japanese font only when the
    // Latin file lacks it and the Japanese file has it. Plain ASCII text always stays Latin. The
    // file test is skipped unless both fonts loaded.
    if (containsCjkCharacters(text))
        return true;
    if (latinFontData == nullptr || cjkFontData == nullptr)
        return false;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = (std::uint32_t) p.getAndAdvance();
        if (c >= 0x80 && ! fontFileHasGlyph(latinFontData, (size_t) latinFontSize, c)
            && fontFileHasGlyph(cjkFontData, (size_t) cjkFontSize, c))
            return true;
    }
    return false;
}

juce::Font CustomLookAndFeel::getLatinFont()
{
    ensureFonts();
    return labelFont[0];
}

juce::Font CustomLookAndFeel::getCjkFont()
{
    ensureFonts();
    return labelFont[1];
}

//==============================================================================
void CustomLookAndFeel::drawButtonBox(juce::Graphics& g, juce::Rectangle<float> bounds) const
{
    // Every button starts from this dark rounded box. drawActiveLook may then tint it.
    g.setColour(boxFill);
    g.fillRoundedRectangle(bounds, 4.0f);
    g.setColour(boxOutline);
    g.drawRoundedRectangle(halfPixelInset(bounds), 4.0f, 1.0f);
}

void CustomLookAndFeel::drawActiveLook(juce::Graphics& g, juce::Rectangle<float> bounds, juce::Colour accent)
{
    // The accent is laid on as a light fill (alpha 46) and a strong outline (alpha 178). A sheen
    // fades out over the top 40% of the height.
    g.setColour(accent.withAlpha((juce::uint8) 46));
    g.fillRoundedRectangle(bounds, 4.0f);
    g.setColour(accent.withAlpha((juce::uint8) 178));
    g.drawRoundedRectangle(halfPixelInset(bounds), 4.0f, 1.0f);

    const auto strip = bounds.withHeight(bounds.getHeight() * 0.4f);
    g.setGradientFill(juce::ColourGradient(accent.withAlpha((juce::uint8) 26), strip.getCentreX(), strip.getY(),
                                           accent.withAlpha((juce::uint8) 0), strip.getCentreX(), strip.getBottom(), false));
    g.fillRoundedRectangle(strip, 4.0f);
}

void CustomLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& background,
                                             bool, bool shouldDrawButtonAsDown)
{
    const auto bounds = button.getLocalBounds().toFloat();
    drawButtonBox(g, bounds);

    // The accent is chosen in order. A toggled-on button uses its on-colour, or the theme accent
    // if that colour is transparent. Next, a bright background colour (brightness above 0.4)
    // becomes the accent. Next, a pressed button takes the theme accent. Otherwise only the plain
    // box is drawn, and the hover flag is ignored.
    std::optional<juce::Colour> accent;
    if (button.getToggleState())
    {
        auto on = button.findColour(juce::TextButton::buttonOnColourId);
        accent = on.isTransparent() ? ThemeColours::accent : on;
    }
    else if (background.getBrightness() > 0.4f)
        accent = background;
    else if (shouldDrawButtonAsDown)
        accent = ThemeColours::accent;

    if (accent)
        drawActiveLook(g, bounds, *accent);
}

juce::Font CustomLookAndFeel::getTextButtonFont(juce::TextButton& button, int)
{
    ensureFonts();
    // The face follows the button's own text. A "fontHeight" property, when set, overrides the
    // scaled height.
    auto font = buttonFont[needsCjkFont(button.getButtonText()) ? 1 : 0];
    if (button.getProperties().contains("fontHeight"))
        font = font.withHeight((float) (double) button.getProperties()["fontHeight"]);
    return font;
}

void CustomLookAndFeel::drawToggleButton(juce::Graphics& g, juce::ToggleButton& button, bool, bool shouldDrawButtonAsDown)
{
    const auto bounds = button.getLocalBounds().toFloat();
    drawButtonBox(g, bounds);

    // The active look shows while the toggle is on or while it is held down. The text is dimmed
    // whenever isVisuallyDisabled holds, and keeps the context's current face at 13 px times the
    // scale.
    if (button.getToggleState() || shouldDrawButtonAsDown)
    {
        auto tick = button.findColour(juce::ToggleButton::tickColourId);
        drawActiveLook(g, bounds, tick.isTransparent() ? ThemeColours::accent : tick);
    }

    g.setColour(isVisuallyDisabled(button) ? dimText : button.findColour(juce::ToggleButton::textColourId));
    g.setFont(g.getCurrentFont().withHeight(13.0f * scale));
    g.drawText(button.getButtonText(), button.getLocalBounds().reduced(2, 0), juce::Justification::centred, true);
}

juce::Font CustomLookAndFeel::getAlertWindowTitleFont()
{
    // The three alert fonts all scale with the editor's scale. Only the title asks for a bold
    // fallback.
    return makeFont(latinTypeface, 16.0f * scale, true);
}

juce::Font CustomLookAndFeel::getAlertWindowMessageFont()
{
    return makeFont(latinTypeface, 14.0f * scale);
}

juce::Font CustomLookAndFeel::getAlertWindowFont()
{
    return makeFont(latinTypeface, 13.0f * scale);
}

//==============================================================================
void CustomLookAndFeel::drawPopupMenuBackground(juce::Graphics& g, int width, int height)
{
    g.fillAll(menuFill);
    g.setColour(menuOutline);
    g.drawRect(0, 0, width, height, 1);
}

void CustomLookAndFeel::drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                          bool isActive, bool isHighlighted, bool, bool, const juce::String& text,
                                          const juce::String&, const juce::Drawable*, const juce::Colour*)
{
    // A separator is a 1-pixel line across the middle of its row. Highlighted rows get a
    // translucent fill and a solid outline in the highlight colour.
    if (isSeparator)
    {
        g.setColour(menuOutline);
        g.fillRect(area.getX(), area.getY() + area.getHeight() / 2, area.getWidth(), 1);
        return;
    }
    if (isHighlighted)
    {
        g.setColour(menuHighlight.withAlpha((juce::uint8) 51));
        g.fillRect(area);
        g.setColour(menuHighlight);
        g.drawRect(area, 1);
    }
    // Inactive items are dimmed. The text is inset 10 px on both sides and truncated to fit.
    g.setColour(isActive ? juce::Colours::white : dimText);
    g.setFont(getPopupMenuFontFor(text));
    g.drawText(text, juce::Rectangle<int>(area.getX() + 10, area.getY(), juce::jmax(0, area.getWidth() - 20), area.getHeight()),
               juce::Justification::centredLeft, true);
}

juce::Font CustomLookAndFeel::getPopupMenuFont()
{
    // With no text to inspect this always returns the Latin font. getPopupMenuFontFor below
    // chooses a face per item.
    ensureFonts();
    return labelFont[0];
}

juce::Font CustomLookAndFeel::getPopupMenuFontFor(const juce::String& text)
{
    ensureFonts();
    return labelFont[needsCjkFont(text) ? 1 : 0];
}

void CustomLookAndFeel::getIdealPopupMenuItemSize(const juce::String& text, bool isSeparator, int, int& idealWidth,
                                                  int& idealHeight)
{
    // A separator asks for 50 by 8 px. A text row asks for its text width plus 32 px, and 1.6
    // times the font height. Example: a 13 px font gives 20.8, rounded to 21.
    if (isSeparator)
    {
        idealWidth = 50;
        idealHeight = 8;
        return;
    }
    const auto font = getPopupMenuFontFor(text);
    idealWidth = (int) std::ceil(font.getStringWidthFloat(text)) + 32;
    idealHeight = juce::roundToInt(font.getHeight() * 1.6f);
}

juce::Component* CustomLookAndFeel::getParentComponentForMenuOptions(const juce::PopupMenu::Options& options)
{
    // When a menu parent is set and the default is not forced, menus open inside that component's
    // top-level window instead of the parent the options name.
    if (! useDefaultMenuParent && menuParent != nullptr)
        return menuParent->getTopLevelComponent();
    return options.getParentComponent();
}

//==============================================================================
void CustomLookAndFeel::drawComboBox(juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox&)
{
    // The box is inset 1 px on each side, with its size floored at 0. The chevron is fixed in
    // pixels, 20 to 12 px from the right edge and centred vertically.
    const juce::Rectangle<float> box(1.0f, 1.0f, (float) juce::jmax(0, width - 2), (float) juce::jmax(0, height - 2));
    g.setColour(menuFill);
    g.fillRect(box);
    g.setColour(menuOutline);
    g.drawRect(box, 1.0f);

    const float w = (float) width, h = (float) height;
    juce::Path chevron;
    chevron.startNewSubPath(w - 20.0f, h / 2.0f - 2.0f);
    chevron.lineTo(w - 16.0f, h / 2.0f + 3.0f);
    chevron.lineTo(w - 12.0f, h / 2.0f - 2.0f);
    g.setColour(juce::Colours::white.withAlpha((juce::uint8) 153));
    g.strokePath(chevron, juce::PathStrokeType(1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

juce::Font CustomLookAndFeel::getComboBoxFont(juce::ComboBox& box)
{
    ensureFonts();
    // The face follows the combo box's current text, so a Japanese preset name is shown in the
    // Japanese font.
    return comboFont[needsCjkFont(box.getText()) ? 1 : 0];
}

juce::Font CustomLookAndFeel::getLabelFont(juce::Label& label)
{
    ensureFonts();
    return labelFont[needsCjkFont(label.getText()) ? 1 : 0];
}

//==============================================================================
// The framework's versions of these name no face: their text would come out in
// the system's default face, which has no Japanese.
juce::AttributedString CustomLookAndFeel::createFileChooserHeaderText(const juce::String& title,
                                                                      const juce::String& instructions)
{
    juce::AttributedString text;
    text.setJustification(juce::Justification::centred);
    const auto colour = findColour(juce::FileChooserDialogBox::titleTextColourId);
    // These heights are fixed and do not follow the editor's scale.
    text.append(title + "\n\n", makeFont(latinTypeface, 17.0f, true), colour);
    text.append(instructions, makeFont(latinTypeface, 14.0f), colour);
    return text;
}

void CustomLookAndFeel::drawFileBrowserRow(juce::Graphics& g, int width, int height, const juce::File& file,
                                           const juce::String& filename, juce::Image* icon,
                                           const juce::String& fileSizeDescription,
                                           const juce::String& fileTimeDescription, bool isDirectory,
                                           bool isItemSelected, int itemIndex,
                                           juce::DirectoryContentsDisplayComponent& list)
{
    // The framework's row sets only heights on the context's font: the face
    // set here draws the name, size and date.
    g.setFont(makeFont(latinTypeface, (float) height * 0.7f));
    LookAndFeel_V4::drawFileBrowserRow(g, width, height, file, filename, icon, fileSizeDescription,
                                       fileTimeDescription, isDirectory, isItemSelected, itemIndex, list);
}

void CustomLookAndFeel::layoutFileBrowserComponent(juce::FileBrowserComponent& browser,
                                                   juce::DirectoryContentsDisplayComponent* list,
                                                   juce::FilePreviewComponent* preview, juce::ComboBox* currentPathBox,
                                                   juce::TextEditor* filenameBox, juce::Button* goUpButton)
{
    LookAndFeel_V4::layoutFileBrowserComponent(browser, list, preview, currentPathBox, filenameBox, goUpButton);
    // A text editor keeps the font it was made with: the typed name and the
    // name of a chosen file take this one.
    if (filenameBox != nullptr)
        filenameBox->applyFontToAllText(makeFont(latinTypeface, filenameBox->getFont().getHeight()));
}

juce::AlertWindow* CustomLookAndFeel::createAlertWindow(const juce::String& title, const juce::String& message,
                                                        const juce::String& button1, const juce::String& button2,
                                                        const juce::String& button3, juce::MessageBoxIconType iconType,
                                                        int numButtons, juce::Component* associatedComponent)
{
    // Asked through a window in this look (the file dialog, before it
    // replaces a file whose name may be Japanese): the alert takes the look
    // too, not the framework's default.
    auto* window = LookAndFeel_V4::createAlertWindow(title, message, button1, button2, button3, iconType, numButtons,
                                                     associatedComponent);
    // Setting the look here makes the alert's own text take these fonts as well.
    if (window != nullptr)
        window->setLookAndFeel(this);
    return window;
}

//==============================================================================
juce::Colour CustomLookAndFeel::knobColourFor(const juce::Slider& slider, float position)
{
    const auto& props = slider.getProperties();
    juce::Colour c = fixedKnobColour;
    // The colour is chosen in order. An explicit "levelColour" property (an ARGB integer) comes
    // first. Next, knob type 1 maps the position onto -36..0 dB of the level ramp, so position 0.5
    // gives -18 dB. Otherwise the fixed colour is used.
    if (props.contains("levelColour"))
        c = juce::Colour((juce::uint32) (juce::int64) props["levelColour"]);
    else if ((int) props.getWithDefault("knobType", 0) == 1)
        c = levelColourForDb(juce::jlimit(0.0f, 1.0f, position) * 36.0f - 36.0f);

    if (isVisuallyDisabled(slider))
    {
        // Disabled knobs are pulled 80% towards grey, then each colour channel is scaled by 5/6,
        // keeping the alpha.
        const auto grey = c.interpolatedWith(disabledGrey, 0.8f);
        const auto dim = [](juce::uint8 v) { return (juce::uint8) ((float) v * 0.8333333f); };
        c = juce::Colour(dim(grey.getRed()), dim(grey.getGreen()), dim(grey.getBlue()), grey.getAlpha());
    }
    return c;
}

void CustomLookAndFeel::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float pos,
                                         float startAngle, float endAngle, juce::Slider& slider)
{
    const float angle = startAngle + pos * (endAngle - startAngle);
    const bool disabled = isVisuallyDisabled(slider);
    const auto colour = knobColourFor(slider, pos);

    // The knob is drawn as the largest square that fits after a 10-pixel (times the scale) inset.
    // Nothing is drawn when that square has no size.
    const auto area = juce::Rectangle<int>(x, y, width, height).toFloat().reduced(10.0f * scale);
    const float d = juce::jmin(area.getWidth(), area.getHeight());
    if (d <= 0.0f)
        return;
    const auto square = juce::Rectangle<float>(d, d).withCentre(area.getCentre());
    const float r = d / 2.0f, cx = square.getCentreX(), cy = square.getCentreY();

    // Shadows are cached by rounded diameter. Each image has a 12 px margin all round so the blur
    // and the 8 px drop fit inside it. It is then drawn 12 px up and left of the square. The cache
    // keeps one entry per distinct size and is never cleared here.
    const int key = juce::roundToInt(d);
    auto cached = knobShadowCache.find(key);
    if (cached == knobShadowCache.end())
    {
        juce::Image shadow(juce::Image::ARGB, key + 24, key + 24, true);
        {
            juce::Graphics sg(shadow);
            juce::Path ellipse;
            ellipse.addEllipse(12.0f, 12.0f, (float) key, (float) key);
            knobShadow.render(sg, ellipse);
        }
        cached = knobShadowCache.emplace(key, shadow).first;
    }
    g.drawImageAt(cached->second, juce::roundToInt(square.getX()) - 12, juce::roundToInt(square.getY()) - 12);

    // The body shades from light at the top to dark at the bottom, with darker colours when the
    // knob is disabled. A dark rim, a white highlight fading out by the centre and a shadow stroke
    // over the lower part follow.
    g.setGradientFill(juce::ColourGradient(juce::Colour(disabled ? 0xff313540u : 0xff4a5060u), cx, cy - r,
                                           juce::Colour(disabled ? 0xff0d0f11u : 0xff181b20u), cx, cy + r, false));
    g.fillEllipse(square);

    g.setColour(juce::Colour(0xff2a2e36u));
    g.drawEllipse(square, 1.2f * scale);

    const auto inset = square.reduced(0.5f * scale);
    g.setGradientFill(juce::ColourGradient(juce::Colours::white.withAlpha((juce::uint8) 46), cx, cy - r,
                                           juce::Colours::white.withAlpha((juce::uint8) 0), cx, cy, false));
    g.drawEllipse(inset, 1.0f * scale);
    g.setGradientFill(juce::ColourGradient(juce::Colours::black.withAlpha((juce::uint8) 0), cx, cy - 0.2f * r,
                                           juce::Colours::black.withAlpha((juce::uint8) 64), cx, cy + r, false));
    g.drawEllipse(inset, 1.5f * scale);

    juce::Path pointer;
    // The pointer is built pointing straight up from the origin: 3.5 px wide (times the scale),
    // 0.7 of the radius long and starting 4 px (times the scale) inside the rim. It is then
    // rotated by the value's angle and moved to the centre.
    pointer.addRoundedRectangle(-1.75f * scale, 4.0f * scale - r, 3.5f * scale, 0.7f * r, 1.5f * scale);
    pointer.applyTransform(juce::AffineTransform::rotation(angle).translated(cx, cy));
    // A disabled pointer is grey at alpha 153. An enabled one ends up in the knob colour mixed 85%
    // towards white.
    if (disabled)
    {
        g.setColour(disabledGrey.withAlpha((juce::uint8) 153));
        g.fillPath(pointer);
    }
    else
    {
        g.setColour(colour.withAlpha((juce::uint8) 64));
        g.fillPath(pointer);
        g.setColour(colour.interpolatedWith(juce::Colours::white, 0.85f));
        g.fillPath(pointer);
    }
}
