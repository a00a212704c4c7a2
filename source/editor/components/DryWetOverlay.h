#pragma once

#include "editor/components/DropShadow.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** Where the overlay's knob and value label go inside local bounds: a panel
    inset by 18 px, margins proportional to the panel's width, the label a
    strip along the bottom and the knob above it. */
struct DryWetOverlayLayout
{
    juce::Rectangle<int> panel, knob, label;
};
DryWetOverlayLayout dryWetOverlayLayout(juce::Rectangle<int> localBounds);

/** A translucent reveal panel with a drop shadow that hosts a knob and its
    value label (the editor owns two: Dry/Wet and Clip Ceiling). It takes
    clicks itself and lets its children take theirs; the editor's timer reads
    isHovered to keep a revealed overlay up while the pointer is over it. The
    shadow is rendered once per size. */
class DryWetOverlay : public juce::Component
{
public:
    DryWetOverlay();
    ~DryWetOverlay() override;

    /** Non-owning; each one that is not null is made visible and added on top. */
    void setContent(juce::Component* knobComponent, juce::Component* labelComponent);

    bool isHovered() const { return hovered; }

    void resized() override;
    void paint(juce::Graphics& g) override;
    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;

private:
    juce::Component* knob = nullptr;
    juce::Component* valueLabel = nullptr;
    bool hovered = false;
    quillmere::DropShadow shadow;
    juce::Image shadowImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(DryWetOverlay)
};
