#pragma once

#include "editor/components/DropShadow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <unordered_map>

/** True at the first code point of the text (walked as UTF-8) in kana
    (U+3040..U+30FF), the CJK ideographs (U+4E00..U+9FAF) or the full- and
    half-width forms (U+FF00..U+FFEF). */
bool containsCjkCharacters(const juce::String& text);

/** True when the component's own enabled flag is off or its parent is not
    enabled; otherwise its "visuallyDisabled" property (false when absent). */
bool isVisuallyDisabled(const juce::Component& component);

/** The editor's look-and-feel: the embedded Play face for Latin text and IBM
    Plex Sans JP for text with Japanese in it, every font scaled with the
    editor, the dark knobs, buttons, combo box and pop-up menus, and the
    component that hosts pop-up menus.

    Fonts are built on the first request after construction or after
    setScale. Knob shadows are blurred once per whole-pixel diameter and kept
    until the look-and-feel goes. Message thread only. */
class CustomLookAndFeel : public juce::LookAndFeel_V4
{
public:
    CustomLookAndFeel();
    ~CustomLookAndFeel() override;

    /** The Play face, with IBM Plex Sans JP behind it for the characters
        Play lacks (Japanese among them); null when Play's resource is
        missing. Every font built on it shows Japanese that a user or the
        system puts into its text. */
    juce::Typeface::Ptr getLatinTypeface() const { return latinTypeface; }
    /** The IBM Plex Sans JP face; null when its resource is missing. */
    juce::Typeface::Ptr getCjkTypeface() const { return cjkTypeface; }

    void setUseDefaultMenuParent(bool shouldUseDefault) { useDefaultMenuParent = shouldUseDefault; }
    void setMenuParent(juce::Component* parent) { menuParent = parent; }

    /** The editor's scale factor (window width / 1078); the fonts follow on
        their next request. */
    void setScale(float newScale);
    float getScale() const { return scale; }

    void rebuildFonts();

    /** True when the text needs the Japanese face: it holds CJK characters, or
        a character the Latin face lacks and the Japanese face has. */
    bool needsCjkFont(const juce::String& text) const;

    /** Latin (0) or Japanese (1) label font at 13 x scale. */
    juce::Font getLatinFont();
    juce::Font getCjkFont();

    /** Number of knob shadows rendered so far (one per whole-pixel diameter). */
    size_t getNumCachedKnobShadows() const { return knobShadowCache.size(); }

    //==========================================================================
    void drawButtonBackground(juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont(juce::TextButton&, int buttonHeight) override;
    void drawToggleButton(juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted,
                          bool shouldDrawButtonAsDown) override;

    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;

    void drawPopupMenuBackground(juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem(juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                           bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                           const juce::String& shortcutKeyText, const juce::Drawable* icon,
                           const juce::Colour* textColour) override;
    juce::Font getPopupMenuFont() override;
    /** The pop-up menu font for a row's text: the Japanese face for text that
        needs it, as labels choose. */
    juce::Font getPopupMenuFontFor(const juce::String& text);
    void getIdealPopupMenuItemSize(const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                   int& idealWidth, int& idealHeight) override;
    juce::Component* getParentComponentForMenuOptions(const juce::PopupMenu::Options& options) override;

    void drawComboBox(juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                      int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont(juce::ComboBox&) override;

    juce::Font getLabelFont(juce::Label&) override;

    /** The framework's own file dialog and the alerts it asks: its header,
        rows and file name box in the Play face with Japanese behind it, and
        an alert in this look. */
    juce::AttributedString createFileChooserHeaderText(const juce::String& title,
                                                       const juce::String& instructions) override;
    void drawFileBrowserRow(juce::Graphics&, int width, int height, const juce::File& file,
                            const juce::String& filename, juce::Image* icon, const juce::String& fileSizeDescription,
                            const juce::String& fileTimeDescription, bool isDirectory, bool isItemSelected,
                            int itemIndex, juce::DirectoryContentsDisplayComponent&) override;
    void layoutFileBrowserComponent(juce::FileBrowserComponent&, juce::DirectoryContentsDisplayComponent*,
                                    juce::FilePreviewComponent*, juce::ComboBox* currentPathBox,
                                    juce::TextEditor* filenameBox, juce::Button* goUpButton) override;
    juce::AlertWindow* createAlertWindow(const juce::String& title, const juce::String& message,
                                         const juce::String& button1, const juce::String& button2,
                                         const juce::String& button3, juce::MessageBoxIconType iconType,
                                         int numButtons, juce::Component* associatedComponent) override;

    void drawRotarySlider(juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    /** The knob colour drawRotarySlider uses: the "levelColour" property, else
        the level ramp for "knobType" 1, else cyan; dimmed when visually
        disabled. */
    static juce::Colour knobColourFor(const juce::Slider& slider, float position);

private:
    juce::Font makeFont(const juce::Typeface::Ptr& typeface, float height, bool boldFallback = false) const;
    void ensureFonts();
    void drawButtonBox(juce::Graphics&, juce::Rectangle<float> bounds) const;
    static void drawActiveLook(juce::Graphics&, juce::Rectangle<float> bounds, juce::Colour accent);

    quillmere::DropShadow knobShadow;
    std::unordered_map<int, juce::Image> knobShadowCache;
    bool useDefaultMenuParent = false;
    juce::Component* menuParent = nullptr;
    juce::Typeface::Ptr latinTypeface, cjkTypeface;
    const char* latinFontData = nullptr;
    const char* cjkFontData = nullptr;
    int latinFontSize = 0, cjkFontSize = 0;
    juce::Font labelFont[2], buttonFont[2], comboFont[2];
    bool fontsBuilt = false;
    float scale = 1.0f;
};
