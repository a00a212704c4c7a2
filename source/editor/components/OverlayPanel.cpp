/*
 * Shared drawing helpers for the overlays. They give the editor scale from the parent's width,
 * text heights held above a floor, a panel body whose drop shadow is cached in an image, and
 * centred text. paintOverlayPanel redraws its shadow only when the cached image is missing or no
 * longer matches the component's size.
 */
#include "editor/components/OverlayPanel.h"

float editorScaleOf(const juce::Component& component)
{
    const auto* parent = component.getParentComponent();
    // Example: a parent 539 px wide gives 0.5. A parent of zero width gives 1.
    return parent != nullptr && parent->getWidth() > 0 ? (float) parent->getWidth() / 1078.0f : 1.0f;
}

float scaledTextHeight(float designHeight, float s)
{
    // Example: a 12-unit height at s = 0.5 is 6, which the floor raises to 9.
    return juce::jmax(minimumLatinTextHeight, designHeight * s);
}

float scaledJapaneseTextHeight(float designHeight, float s)
{
    return juce::jmax(minimumJapaneseTextHeight, designHeight * s);
}

quillmere::DropShadow overlayPanelShadow()
{
    return quillmere::DropShadow(juce::Colours::black.withAlpha((juce::uint8) 76), 12, { 0, 6 }, 0);
}

juce::Rectangle<float> paintOverlayPanel(juce::Graphics& g, const juce::Component& component,
                                         const quillmere::DropShadow& shadow, juce::Image& cache)
{
    const auto panel = component.getLocalBounds().reduced(18).toFloat();
    const int w = component.getWidth(), h = component.getHeight();

    // The cache is keyed only on size; the shadow argument is not compared. jmax(1, …) keeps the
    // image non-empty for a zero-sized component.
    if (! cache.isValid() || cache.getWidth() != juce::jmax(1, w) || cache.getHeight() != juce::jmax(1, h))
    {
        cache = juce::Image(juce::Image::ARGB, juce::jmax(1, w), juce::jmax(1, h), true);
        juce::Graphics sg(cache);
        juce::Path shape;
        shape.addRoundedRectangle(panel, 6.0f);
        shadow.render(sg, shape);
    }
    g.drawImageAt(cache, 0, 0);

    g.setColour(juce::Colour(0xeb101020u));
    g.fillRoundedRectangle(panel, 6.0f);
    g.setColour(juce::Colour(0x40ffffffu));
    g.drawRoundedRectangle(panel.reduced(0.5f), 6.0f, 1.0f);
    return panel;
}

void drawOverlayText(juce::Graphics& g, const juce::String& text, float height, juce::Colour colour, float x, float y,
                     float w, float h)
{
    g.setFont(juce::Font(height));
    g.setColour(colour);
    g.drawText(text, juce::Rectangle<int>((int) x, (int) y, (int) w, (int) h), juce::Justification::centred, false);
}
