#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <vector>

class DryWetOverlay;
class OptionsPanel;

// The editor's background: the glows and the grain rendered once per width
// and display scale at the full design height, and the top part of that
// render at the current height, which every repaint draws (EditorPainting.cpp).
class BackgroundCache
{
public:
    explicit BackgroundCache(juce::Image grain) : noise(std::move(grain)) {}

    // The next paint builds the image again (a resize, a new height).
    void invalidate() noexcept { dirty = true; }
    // Draws the background and the top and bottom bars of the editor at
    // scale s.
    void paint(juce::Graphics& g, const juce::Component& editor, float s);

    const juce::Image& grain() const noexcept { return noise; }
    int builds() const noexcept { return builtCount; }
    int renders() const noexcept { return renderedCount; }
    juce::Point<int> size() const { return { cache.getWidth(), cache.getHeight() }; }

private:
    void render(juce::Point<int> deviceSize, float displayScale, float width, float s);
    void rebuild(juce::Point<int> deviceSize, float displayScale, int width, float s);

    juce::Image noise, rendered, cache;
    float renderedScale = 0.0f;
    bool dirty = true;
    int builtCount = 0, renderedCount = 0;
};

// What the editor draws over its children, gathered from its control table:
// the icon glyphs on their buttons, the knobs held by the reveal overlays,
// the knobs' value arcs and level rings, and the segmented peak meter. The
// open panels are kept clear.
struct Decorations
{
    using IconDrawer = void (*)(juce::Graphics&, const juce::Component&, const juce::Button&, juce::Rectangle<int>,
                                float, bool);
    struct Icon
    {
        IconDrawer draw;
        const juce::Button* button;
    };
    // A knob inside a reveal overlay, faded with it: the value arc, or the
    // clipper's reduction arc from the end of the range.
    struct OverlayKnob
    {
        const DryWetOverlay* overlay;
        const juce::Slider* knob;
        float alpha;
        bool reductionArc;
    };
    struct Ring
    {
        const juce::Slider* knob;
        juce::Colour colour;
        bool belowTopBar; // kept out of the top bar, which its glow would reach into
    };

    std::vector<const OptionsPanel*> panels;
    std::vector<Icon> icons;
    std::vector<OverlayKnob> overlayKnobs;
    std::vector<const juce::Slider*> levelArcs;
    // The clipper's drive knob: its arc shows the gain reduction.
    const juce::Slider* reductionKnob = nullptr;
    float clipGainReduction = 0.0f;
    std::vector<Ring> rings;
    juce::Rectangle<int> peakMeterArea, rmsMeterBounds;
    std::array<float, 4> peakHold {};
};

// Draws the decorations of an editor at scale s inside the graphics' clip.
void paintDecorations(juce::Graphics& g, const juce::Component& editor, float s, const Decorations& d);
