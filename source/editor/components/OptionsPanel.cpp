/*
 * Implements a pop-up menu drawn inside the editor. Free geometry functions compute content
 * height, row hit-testing, row tops, bounds and scrolling from the item list and the scale.
 * OptionsPanel uses those same functions for painting and mouse handling, so the drawn rows and
 * the clicked rows line up. Rows with a non-empty key are hidden here; when their submenu row is
 * hovered they are copied into one child OptionsPanel. That child remembers its owner and each
 * row's source index, so ticks made there are written back. Callers fill the rows and set the
 * scale, then call showAt or showBelow, which cache contentHeight for painting and scrolling.
 */
#include "editor/components/OptionsPanel.h"

#include "editor/components/SymbolGlyphs.h"
#include "editor/components/ThemeColours.h"

#include <cmath>

namespace
{
// Under the default floating-point rounding mode, halves go to the even neighbour: 2.5 gives 2 and
// 3.5 gives 4.
int roundHalfEven(float x)
{
    return (int) std::nearbyint(x);
}

float rowUnits(const OptionsPanelItem& item)
{
    return item.kind == OptionsPanelItem::separator ? 10.0f : 26.0f;
}

const juce::Colour panelFill { 0xff121220u };
const juce::Colour rowText { ThemeColours::text };
const juce::Colour hoverFill { 0x20ffffffu };
const juce::Colour unticked { 0xff888899u };
const juce::Colour separatorColour { 0xff333355u };

constexpr juce::juce_wchar arrowRight = 0x25b6, arrowLeft = 0x25c0, ticked = 0x25cf, notTicked = 0x25cb,
                           hintUp = 0x25b2, hintDown = 0x25bc;
} // namespace

bool isShownInOptionsPanel(const OptionsPanelItem& item)
{
    // A submenu row's key names its own submenu, so it is shown even though the key is non-empty.
    return item.kind == OptionsPanelItem::submenu || item.key.isEmpty();
}

int optionsPanelContentHeight(const std::vector<OptionsPanelItem>& items, float scale)
{
    // 12 units covers the 6-unit margins above and below. Example: three actions and a separator
    // give 12 + 78 + 10 = 100, which at scale 1.5 is 150 px.
    float units = 12.0f;
    for (const auto& item : items)
        if (isShownInOptionsPanel(item))
            units += rowUnits(item);
    return roundHalfEven(units * scale);
}

int optionsPanelItemIndexAt(const std::vector<OptionsPanelItem>& items, float scale, float scrollOffset, float y)
{
    float top = 6.0f * scale - scrollOffset;
    for (size_t i = 0; i < items.size(); ++i)
    {
        const auto& item = items[i];
        if (! isShownInOptionsPanel(item))
            continue;
        const float h = rowUnits(item) * scale;
        // Separators still advance top but are never hit. A y exactly on a row's bottom edge
        // belongs to the next row.
        if (item.kind != OptionsPanelItem::separator && y >= top && y < top + h)
            return (int) i;
        top += h;
    }
    return -1;
}

float optionsPanelRowTop(const std::vector<OptionsPanelItem>& items, float scale, float scrollOffset, int index)
{
    float top = 6.0f * scale - scrollOffset;
    // The row at index itself is not added, so this is its top edge. Rows hidden in a submenu add
    // no height.
    for (int i = 0; i < index && i < (int) items.size(); ++i)
        if (isShownInOptionsPanel(items[(size_t) i]))
            top += rowUnits(items[(size_t) i]) * scale;
    return top;
}

juce::Rectangle<int> optionsPanelBounds(int x, int y, int bottom, float widthOverride, float scale, int contentHeight)
{
    // Example: with no override at scale 1.25 the width is 250 px. The panel then extends leftward
    // from x.
    const int w = roundHalfEven((widthOverride > 0.0f ? widthOverride : 200.0f) * scale);
    // Example: with bottom 400 at scale 1, the height is capped at 394. Content 500 tall at y 100
    // gets h = 394, so y + h passes 400 and y moves up to 6.
    const int h = juce::jmax(0, juce::jmin(bottom - roundHalfEven(6.0f * scale), contentHeight));
    if (y + h > bottom)
        y = bottom - h;
    return { juce::jmax(0, x - w), juce::jmax(0, y), w, h };
}

juce::Rectangle<int> optionsPanelBoundsBelow(int x, int y, int bottom, float widthOverride, float scale,
                                             int contentHeight)
{
    const int w = roundHalfEven((widthOverride > 0.0f ? widthOverride : 200.0f) * scale);
    // Example: with y 300 and bottom 400 at scale 1, the room is 94. Content 200 tall gets 94 px
    // and must scroll.
    const int h = juce::jmax(0, juce::jmin(bottom - roundHalfEven(6.0f * scale) - y, contentHeight));
    return { juce::jmax(0, x - w), juce::jmax(0, y), w, h };
}

float optionsPanelScrolled(float scrollOffset, float deltaY, float scale, int contentHeight, int panelHeight)
{
    const int m = contentHeight - panelHeight;
    if (m <= 0)
        return scrollOffset;
    // A negative deltaY increases the offset. Example: deltaY -0.25 at scale 1 moves 19.5 px
    // further down the content.
    return juce::jlimit(0.0f, (float) m, scrollOffset - deltaY * 78.0f * scale);
}

OptionsPanelHints optionsPanelHints(int contentHeight, int panelHeight, float scrollOffset)
{
    if (contentHeight <= panelHeight)
        return {};
    // The 0.5 px tolerance keeps float rounding near either end from leaving a hint on. With
    // content 300 and panel 200, the down hint shows while the offset is below 99.5.
    return { scrollOffset > 0.5f, scrollOffset < (float) (contentHeight - panelHeight) - 0.5f };
}

//==============================================================================
OptionsPanel::OptionsPanel()
{
    setAlwaysOnTop(true);
    // Keyboard focus is what lets Escape reach keyPressed and lets focusLost close the panel.
    setWantsKeyboardFocus(true);
    setInterceptsMouseClicks(true, true);
}

OptionsPanel::~OptionsPanel() = default;

void OptionsPanel::clearItems()
{
    items.clear();
    // sourceRows goes with items, so a cleared child panel keeps no stale row mapping.
    sourceRows.clear();
    scrollOffset = 0.0f;
    contentHeight = 0;
}

void OptionsPanel::addItem(OptionsPanelItem item)
{
    items.push_back(std::move(item));
}

void OptionsPanel::addSeparator(const juce::String& key)
{
    OptionsPanelItem item;
    item.kind = OptionsPanelItem::separator;
    // A separator with a key belongs to that submenu and shows only in the child panel.
    item.key = key;
    items.push_back(std::move(item));
}

void OptionsPanel::addSubmenu(const juce::String& label, const juce::String& key)
{
    OptionsPanelItem item;
    item.label = label;
    item.kind = OptionsPanelItem::submenu;
    item.key = key;
    items.push_back(std::move(item));
}

int OptionsPanel::getContentHeight() const
{
    return optionsPanelContentHeight(items, scale);
}

int OptionsPanel::panelWidth() const
{
    return roundHalfEven((widthOverride > 0.0f ? widthOverride : 200.0f) * scale);
}

void OptionsPanel::showAt(int x, int y, int bottom)
{
    // contentHeight is cached here and read by paint and mouseWheelMove, so rows added after
    // showing are counted only at the next show.
    contentHeight = getContentHeight();
    showWithin(optionsPanelBounds(x, y, bottom, widthOverride, scale, contentHeight));
}

void OptionsPanel::showBelow(int x, int y, int bottom)
{
    contentHeight = getContentHeight();
    showWithin(optionsPanelBoundsBelow(x, y, bottom, widthOverride, scale, contentHeight));
}

void OptionsPanel::showWithin(juce::Rectangle<int> bounds)
{
    scrollOffset = 0.0f;
    setBounds(bounds);
    setVisible(true);
    toFront(false);
    // Only a component on screen can take focus (one in an editor that is not
    // showing yet gets it when the user clicks it).
    if (isShowing())
        grabKeyboardFocus();
    repaint();
}

void OptionsPanel::hide()
{
    // onHide fires only when a visible panel becomes hidden. Clearing the key lets the next hover
    // reopen a submenu.
    if (! isVisible())
        return;
    if (subPanel != nullptr)
        subPanel->setVisible(false);
    openSubmenuKey.clear();
    setVisible(false);
    if (onHide)
        onHide();
}

int OptionsPanel::getItemIndexAt(int y) const
{
    return optionsPanelItemIndexAt(items, scale, scrollOffset, (float) y);
}

void OptionsPanel::openSubmenu(int index)
{
    if (index < 0 || index >= (int) items.size() || items[(size_t) index].kind != OptionsPanelItem::submenu)
        return;
    const auto key = items[(size_t) index].key;

    // The child is created on the first submenu and added to this panel's parent as a sibling, so
    // its bounds below use the parent's coordinates through getY and getRight.
    if (subPanel == nullptr)
    {
        subPanel = std::make_unique<OptionsPanel>();
        subPanel->owner = this;
        subPanel->setAlwaysOnTop(true);
        if (auto* parent = getParentComponent())
            parent->addAndMakeVisible(*subPanel);
    }
    else if (subPanel->isVisible() && openSubmenuKey == key)
        return;

    // Hovering the submenu that is already open returned above, so the child is rebuilt only when
    // the key changes or the child is hidden.
    auto& sub = *subPanel;
    sub.clearItems();
    sub.scale = scale;
    sub.typeface = typeface;
    sub.widthOverride = widthOverride;
    openSubmenuKey = key;
    // Matching non-submenu rows are copied in order with their key cleared, so the child shows
    // them at its top level. Submenu rows are skipped, so the child never has a submenu of its
    // own.
    for (size_t i = 0; i < items.size(); ++i)
    {
        const auto& row = items[i];
        if (row.key != key || row.kind == OptionsPanelItem::submenu)
            continue;
        auto copy = row;
        copy.key.clear();
        sub.items.push_back(std::move(copy));
        sub.sourceRows.push_back((int) i);
    }

    const float rowTop = optionsPanelRowTop(items, scale, scrollOffset, index);
    // The hovered row's top is lined up with the child's first row. Example: at scale 1 with two
    // actions above and no scroll, rowTop is 58, so the child's top is getY() + 52 and its first
    // row lies at getY() + 58.
    int top = getY() + roundHalfEven(rowTop - 6.0f * scale);
    const int w = panelWidth();
    const int left = submenuOnRight ? getRight() : getX() - w;

    sub.scrollOffset = 0.0f;
    sub.contentHeight = sub.getContentHeight();
    int height = sub.contentHeight;
    if (auto* parent = getParentComponent())
    {
        // A child taller than the parent is cut to the parent's height and then scrolls. One that
        // would run past the bottom moves up.
        height = juce::jmin(height, parent->getHeight());
        if (top + height > parent->getHeight())
            top = parent->getHeight() - height;
    }
    sub.setBounds(juce::jmax(0, left), juce::jmax(0, top), w, height);
    sub.setVisible(true);
    // Bringing this panel forward first and then the child leaves the child on top.
    toFront(false);
    sub.toFront(false);
    repaint();
}

void OptionsPanel::setRowState(int index, bool isTicked)
{
    if (index < 0 || index >= (int) items.size())
        return;
    auto& row = items[(size_t) index];
    // All rows live in one list, so ticking a radio row unticks its whole group, including rows in
    // other submenus. Unticking a radio row leaves the others alone.
    if (row.kind == OptionsPanelItem::radio && isTicked)
        for (auto& other : items)
            if (other.kind == OptionsPanelItem::radio && other.radioGroup == row.radioGroup)
                other.ticked = false;
    row.ticked = isTicked;
}

//==============================================================================
void OptionsPanel::mouseMove(const juce::MouseEvent& e)
{
    const int index = getItemIndexAt(e.y);
    if (index != hoveredIndex)
        hoveredIndex = index;
    // Only a submenu row opens a child. Hovering another row leaves an open child in place.
    if (index >= 0 && items[(size_t) index].kind == OptionsPanelItem::submenu)
        openSubmenu(index);
    repaint();
}

void OptionsPanel::mouseExit(const juce::MouseEvent&)
{
    if (hoveredIndex != -1)
    {
        hoveredIndex = -1;
        repaint();
    }
}

void OptionsPanel::mouseDown(const juce::MouseEvent& e)
{
    if (! getLocalBounds().contains(e.getPosition()))
    {
        hide();
        return;
    }
    const int index = getItemIndexAt(e.y);
    // Clicks on disabled rows, and on gaps and separators (index -1), do nothing.
    if (index < 0 || ! items[(size_t) index].enabled)
        return;

    auto& row = items[(size_t) index];
    switch (row.kind)
    {
        case OptionsPanelItem::action:
        {
            // The callback may rebuild the rows: run a copy of it.
            const auto callback = row.callback;
            // The panel is hidden, firing onHide, before the action runs.
            hide();
            if (callback)
                callback();
            return;
        }
        case OptionsPanelItem::toggle:
            // Toggle and radio rows keep the panel open after a click.
            setRowState(index, ! row.ticked);
            break;
        case OptionsPanelItem::radio:
            setRowState(index, true);
            break;
        // Submenu rows open on hover, so a click on one does nothing.
        default:
            return;
    }

    // A child panel's rows are copies: the state goes back to the row shown
    // the next time the submenu opens (and, for radio rows, to the group's
    // rows in the other submenus).
    if (owner != nullptr && index < (int) sourceRows.size())
        owner->setRowState(sourceRows[(size_t) index], items[(size_t) index].ticked);

    // The callback is copied again, after the state change, for the same reason as for action
    // rows.
    const auto callback = items[(size_t) index].callback;
    if (callback)
        callback();
    repaint();
}

void OptionsPanel::mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    if (contentHeight - getHeight() <= 0)
        return;
    scrollOffset = optionsPanelScrolled(scrollOffset, wheel.deltaY, scale, contentHeight, getHeight());
    repaint();
}

bool OptionsPanel::keyPressed(const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // Escape with Shift, Ctrl or Alt returns false and so is left for other handlers.
    if (key.getKeyCode() == juce::KeyPress::escapeKey && ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown())
    {
        hide();
        return true;
    }
    return false;
}

void OptionsPanel::focusLost(FocusChangeType)
{
    // The check is queued and run later, once the newly focused component can be read. The
    // SafePointer turns it into a no-op if the panel is deleted first.
    juce::Component::SafePointer<OptionsPanel> self(this);
    juce::MessageManager::callAsync([self] {
        if (self == nullptr || ! self->isVisible())
            return;
        if (! self->keepsOpenWithFocusOn(juce::Component::getCurrentlyFocusedComponent()))
            self->hide();
    });
}

bool OptionsPanel::keepsOpenWithFocusOn(const juce::Component* focused) const
{
    if (focused == nullptr)
        return false;
    if (focused == this || isParentOf(focused))
        return true;
    // One level is enough here, because a child panel never holds submenu rows and so never opens
    // a child of its own.
    return subPanel != nullptr && (focused == subPanel.get() || subPanel->isParentOf(focused));
}

void OptionsPanel::paint(juce::Graphics& g)
{
    const float s = scale, W = (float) getWidth(), H = (float) getHeight();

    g.setColour(panelFill);
    g.fillRoundedRectangle(getLocalBounds().toFloat(), 6.0f * s);
    g.setColour(ThemeColours::accent.withAlpha((juce::uint8) 64));
    // A half-pixel inset puts the 1 px outline on whole pixels.
    g.drawRoundedRectangle(0.5f, 0.5f, juce::jmax(0.0f, W - 1.0f), juce::jmax(0.0f, H - 1.0f), 6.0f * s, 1.0f);

    // Without a typeface, the default font is used at the same height.
    const auto labelFont = typeface != nullptr ? juce::Font(typeface).withHeight(13.0f * s) : juce::Font(13.0f * s);
    const float markHeight = 12.0f * s;

    {
        juce::Graphics::ScopedSaveState clip(g);
        // The clip is inset by 1 px so hover fills stay inside the outline.
        g.reduceClipRegion(getLocalBounds().reduced(1));
        g.setFont(labelFont);

        // Tops build up exactly as in optionsPanelItemIndexAt, so the hover fill matches the row
        // that is hit.
        float top = 6.0f * s - scrollOffset;
        for (size_t i = 0; i < items.size(); ++i)
        {
            const auto& row = items[i];
            if (! isShownInOptionsPanel(row))
                continue;
            const float h = rowUnits(row) * s;
            // Rows fully above the view are skipped, and drawing stops at the first row starting
            // below it.
            if (top + h < 0.0f)
            {
                top += h;
                continue;
            }
            if (top > H)
                break;

            const bool hovered = (int) i == hoveredIndex;
            if (hovered && row.kind != OptionsPanelItem::separator)
            {
                g.setColour(hoverFill);
                g.fillRect(juce::Rectangle<float>(0.0f, top, W, 26.0f * s));
            }

            if (row.kind == OptionsPanelItem::submenu)
            {
                const bool open = subPanel != nullptr && subPanel->isVisible() && openSubmenuKey == row.key;
                // The arrow takes the row text colour while its submenu is open, and the accent
                // colour otherwise.
                g.setColour(open ? rowText : ThemeColours::accent);
                drawSymbol(g, submenuOnRight ? arrowRight : arrowLeft, { 12.0f * s, top, 16.0f * s, 26.0f * s }, markHeight,
                           juce::Justification::centredLeft);
                g.setColour(rowText);
                g.drawText(row.label, juce::Rectangle<float>(30.0f * s, top, W - 42.0f * s, 26.0f * s),
                           juce::Justification::centredLeft, true);
            }
            else if (row.kind == OptionsPanelItem::separator)
            {
                g.setColour(separatorColour);
                // The line sits in the middle of the 10-unit separator row.
                g.fillRect(juce::Rectangle<float>(12.0f * s, top + 5.0f * s - 0.5f, W - 24.0f * s, 1.0f));
            }
            else
            {
                // Disabled rows are drawn at 35% alpha.
                const float f = row.enabled ? 1.0f : 0.35f;
                if (row.kind == OptionsPanelItem::toggle || row.kind == OptionsPanelItem::radio)
                {
                    g.setColour((row.ticked ? ThemeColours::accent : unticked).withMultipliedAlpha(f));
                    drawSymbol(g, row.ticked ? ticked : notTicked, { 12.0f * s, top, 18.0f * s, 26.0f * s }, markHeight,
                               juce::Justification::centredLeft);
                    g.setColour(rowText.withMultipliedAlpha(f));
                    g.drawText(row.label, juce::Rectangle<float>(32.0f * s, top, W - 44.0f * s, 26.0f * s),
                               juce::Justification::centredLeft, true);
                }
                else
                {
                    g.setColour(rowText.withMultipliedAlpha(f));
                    g.drawText(row.label, juce::Rectangle<float>(12.0f * s, top, W - 24.0f * s, 26.0f * s),
                               juce::Justification::centredLeft, true);
                }
            }
            top += h;
        }
    }

    // The hints are drawn after the clip is restored. Each one is a 24-unit fade from the panel
    // fill with an arrow over it.
    const auto hints = optionsPanelHints(contentHeight, getHeight(), scrollOffset);
    if (hints.up)
    {
        g.setGradientFill(juce::ColourGradient(panelFill, 0.0f, 0.0f, panelFill.withAlpha((juce::uint8) 0), 0.0f, 24.0f * s, false));
        g.fillRect(juce::Rectangle<float>(0.0f, 0.0f, W, 24.0f * s));
        g.setColour(ThemeColours::accent);
        drawSymbol(g, hintUp, { 0.0f, 0.0f, W, 12.0f * s }, markHeight, juce::Justification::centred);
    }
    if (hints.down)
    {
        g.setGradientFill(juce::ColourGradient(panelFill.withAlpha((juce::uint8) 0), 0.0f, H - 24.0f * s, panelFill, 0.0f, H, false));
        g.fillRect(juce::Rectangle<float>(0.0f, H - 24.0f * s, W, 24.0f * s));
        g.setColour(ThemeColours::accent);
        drawSymbol(g, hintDown, { 0.0f, H - 12.0f * s, W, 12.0f * s }, markHeight, juce::Justification::centred);
    }
}
