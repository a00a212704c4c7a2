#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

/** One row of the options and preset menus. Copied and moved whole, callback
    included. */
struct OptionsPanelItem
{
    enum Kind
    {
        action = 0,
        toggle = 1,
        radio = 2,
        separator = 3,
        submenu = 4
    };

    juce::String label;
    int kind = action;
    bool ticked = false;
    bool enabled = true;
    int radioGroup = 0;     // radio rows of one group exclude each other, across submenus too
    juce::String key;       // submenu row: its submenu; other rows: the submenu they belong to, empty at top level
    std::function<void()> callback;
};

//==============================================================================
// Geometry of a panel, in pixels at the panel's scale. Rows of kinds 0, 1, 2
// and 4 are 26 units high, separators 10, with a 6-unit margin above and below.

/** A row shows in a panel when it is a submenu row or belongs to no submenu. */
bool isShownInOptionsPanel(const OptionsPanelItem& item);

/** round((12 + heights of the shown rows) x scale). */
int optionsPanelContentHeight(const std::vector<OptionsPanelItem>& items, float scale);

/** Index of the shown, non-separator row covering y once scrolled, or -1. */
int optionsPanelItemIndexAt(const std::vector<OptionsPanelItem>& items, float scale, float scrollOffset, float y);

/** Top of row index inside the panel: 6 x scale + heights of the shown rows
    above it - scrollOffset. */
float optionsPanelRowTop(const std::vector<OptionsPanelItem>& items, float scale, float scrollOffset, int index);

/** Bounds a panel takes when shown with its right edge at anchorX and its top
    at anchorY, above bottomLimit: width round((widthOverride or 200) x
    scale), height min(bottomLimit - round(6 x scale), contentHeight), moved
    up to end at the limit when it would pass it, never left of or above 0. */
juce::Rectangle<int> optionsPanelBounds(int anchorX, int anchorY, int bottomLimit, float widthOverride, float scale,
                                        int contentHeight);

/** Bounds a panel takes when it must open below its anchor (a box it
    belongs to): as optionsPanelBounds, but its top stays at anchorY and a
    content taller than the room down to bottomLimit - round(6 x scale) is
    cut to that room (the panel scrolls) instead of moving up over the anchor. */
juce::Rectangle<int> optionsPanelBoundsBelow(int anchorX, int anchorY, int bottomLimit, float widthOverride,
                                             float scale, int contentHeight);

/** Scroll offset after a wheel move of deltaY: 78 x scale per unit, kept in
    0..contentHeight - panelHeight; unchanged when everything fits. */
float optionsPanelScrolled(float scrollOffset, float deltaY, float scale, int contentHeight, int panelHeight);

/** Which scroll hints a panel shows: only when the content is taller than the
    panel, up while more lies above, down while more lies below. */
struct OptionsPanelHints
{
    bool up = false, down = false;
};
OptionsPanelHints optionsPanelHints(int contentHeight, int panelHeight, float scrollOffset);

//==============================================================================
/** The editor's own pop-up menu, drawn inside the editor window: a scrollable
    list of rows, with the rows of a submenu shown in one child panel that
    opens beside the hovered submenu row. It closes on a click outside, on
    Escape, after an action row, and when keyboard focus moves elsewhere.

    The child panel works on copies of the rows; a click on a toggle or radio
    row there writes the new state back to this panel's rows, so reopening
    the submenu shows it. Message thread only. */
class OptionsPanel : public juce::Component
{
public:
    OptionsPanel();
    ~OptionsPanel() override;

    // Set by the owner before showAt.
    float scale = 1.0f;
    float widthOverride = 0.0f; // design units; 0 means 200

    void setScale(float newScale) { scale = newScale; }
    void setOnHide(std::function<void()> callback) { onHide = std::move(callback); }
    void setTypeface(juce::Typeface::Ptr newTypeface) { typeface = std::move(newTypeface); }

    void clearItems();
    void addItem(OptionsPanelItem item);
    void addSeparator(const juce::String& key);
    void addSubmenu(const juce::String& label, const juce::String& key);
    void setSubmenuOnLeft() { submenuOnRight = false; }

    int getContentHeight() const;
    void showAt(int x, int y, int bottom);
    // Shown as showAt does, but kept below y (optionsPanelBoundsBelow).
    void showBelow(int x, int y, int bottom);
    void hide();
    int getItemIndexAt(int y) const;
    void openSubmenu(int index);

    /** Whether keyboard focus on that component keeps the panel open: the
        panel itself, anything inside it, or its child panel and anything
        inside that. No focus at all closes it. */
    bool keepsOpenWithFocusOn(const juce::Component* focused) const;

    const std::vector<OptionsPanelItem>& getItems() const { return items; }
    OptionsPanel* getSubPanel() const { return subPanel.get(); }
    const juce::String& getOpenSubmenuKey() const { return openSubmenuKey; }
    float getScrollOffset() const { return scrollOffset; }
    int getHoveredIndex() const { return hoveredIndex; }

    void mouseMove(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent&) override;
    void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint(juce::Graphics&) override;
    bool keyPressed(const juce::KeyPress&) override;
    void focusLost(FocusChangeType) override;

private:
    void setRowState(int index, bool ticked);
    void showWithin(juce::Rectangle<int> bounds);
    int panelWidth() const;

    juce::Typeface::Ptr typeface;
    bool submenuOnRight = true;
    float scrollOffset = 0.0f;
    int contentHeight = 0;
    int hoveredIndex = -1;
    std::vector<OptionsPanelItem> items;
    std::function<void()> onHide;
    std::unique_ptr<OptionsPanel> subPanel;
    juce::String openSubmenuKey;

    // In a child panel: the panel whose submenu it shows and, per row, the
    // index of the row it copies there.
    OptionsPanel* owner = nullptr;
    std::vector<int> sourceRows;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(OptionsPanel)
};
