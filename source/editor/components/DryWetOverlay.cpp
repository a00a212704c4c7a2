/*
 * Lays out and paints the overlay panel. dryWetOverlayLayout insets the panel, then splits it into
 * the knob area and a label strip using margins proportional to the panel width. resized applies
 * that layout once both children are set. paint draws a shadow image cached per component size,
 * then the translucent surface and its accent border. The mouse handlers only track the hover
 * flag.
 */
#include "editor/components/DryWetOverlay.h"

#include "editor/components/ThemeColours.h"

#include <cmath>

namespace
{
juce::Rectangle<int> panelOf(juce::Rectangle<int> local)
{
    // Each side is inset by 18 px; bounds narrower or shorter than 36 px give an empty panel.
    return { local.getX() + 18, local.getY() + 18, juce::jmax(0, local.getWidth() - 36), juce::jmax(0, local.getHeight() - 36) };
}

// W x n / 65, rounded to the nearest integer with halves to even.
int share(int width, int n)
{
    return (int) std::nearbyint((double) width * n / 65.0);
}
} // namespace

DryWetOverlayLayout dryWetOverlayLayout(juce::Rectangle<int> local)
{
    DryWetOverlayLayout l;
    l.panel = panelOf(local);
    const int W = l.panel.getWidth();
    // For a panel 260 px wide: c = 16, t = 20, e = 12 and f = 36, so the label is 36 px tall and
    // sits 12 px above the bottom.
    const int c = share(W, 4), t = share(W, 5), e = share(W, 3), f = share(W, 9);

    // removeFrom* never takes more than there is.
    auto content = l.panel;
    content.removeFromLeft(c);
    content.removeFromRight(c);
    content.removeFromTop(t);
    content.removeFromBottom(e);
    l.label = content.removeFromBottom(f);
    content.removeFromBottom(c);
    l.knob = content;
    return l;
}

DryWetOverlay::DryWetOverlay()
    : shadow(juce::Colours::black.withAlpha((juce::uint8) 76), 12, { 0, 6 }, 0)
{
}

DryWetOverlay::~DryWetOverlay() = default;

void DryWetOverlay::setContent(juce::Component* knobComponent, juce::Component* labelComponent)
{
    knob = knobComponent;
    valueLabel = labelComponent;
    for (auto* child : { knob, valueLabel })
        if (child != nullptr)
            addAndMakeVisible(*child);
}

void DryWetOverlay::resized()
{
    // Until both children are set, nothing is placed; a later resize places them.
    if (knob == nullptr || valueLabel == nullptr)
        return;
    const auto l = dryWetOverlayLayout(getLocalBounds());
    knob->setBounds(l.knob);
    valueLabel->setBounds(l.label);
}

void DryWetOverlay::paint(juce::Graphics& g)
{
    const auto panel = panelOf(getLocalBounds()).toFloat();

    // The shadow is rebuilt only when the size changes. The image covers the whole component, so
    // the blur spills into the 18 px margin around the panel. jmax avoids a zero-sized image.
    if (! shadowImage.isValid() || shadowImage.getWidth() != getWidth() || shadowImage.getHeight() != getHeight())
    {
        shadowImage = juce::Image(juce::Image::ARGB, juce::jmax(1, getWidth()), juce::jmax(1, getHeight()), true);
        juce::Graphics sg(shadowImage);
        juce::Path shape;
        shape.addRoundedRectangle(panel, 6.0f);
        shadow.render(sg, shape);
    }
    g.drawImageAt(shadowImage, 0, 0);

    g.setColour(ThemeColours::surface.withAlpha((juce::uint8) 235));
    g.fillRoundedRectangle(panel, 6.0f);
    g.setColour(ThemeColours::accent.withAlpha((juce::uint8) 76));
    // The half-pixel inset keeps the 1 px stroke inside the panel's edges.
    g.drawRoundedRectangle(panel.getX() + 0.5f, panel.getY() + 0.5f, juce::jmax(0.0f, panel.getWidth() - 1.0f),
                           juce::jmax(0.0f, panel.getHeight() - 1.0f), 6.0f, 1.0f);
}

void DryWetOverlay::mouseEnter(const juce::MouseEvent&)
{
    // Only the flag changes; nothing is repainted.
    hovered = true;
}

void DryWetOverlay::mouseExit(const juce::MouseEvent&)
{
    hovered = false;
}
