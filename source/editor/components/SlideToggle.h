#pragma once

#include "editor/components/ThemeColours.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** One 16 ms step of the knob's glide toward target: 28 % of the remaining
    distance, or landing exactly on the target (and stopping) once the
    distance is at most 0.005. From distance d the glide takes the smallest n
    with d x 0.72^n <= 0.005, plus the landing step. */
struct SlideToggleStep
{
    float position;
    bool arrived;
};
SlideToggleStep slideToggleStep(float knobPosition, float target);

/** The position a click at x (fractional pixels) of a toggle of that width
    selects: trunc(positions x x / width), kept in 0..positions - 1. */
int slideTogglePositionAt(float x, float width, int numPositions);

/** The editor's segmented switch: two or three labelled positions in one
    rounded box with a coloured knob that glides to the selected one. A click
    reports the clicked position to the owner, which decides and sets the
    selection; the toggle never changes its own selection on a click. */
class SlideToggle : public juce::Component, private juce::Timer
{
public:
    SlideToggle();
    ~SlideToggle() override;

    // Exactly one runs per accepted click: the first that is set, in this order.
    std::function<void(int position, bool rightOrCtrl)> onSegmentClickWithModifiers;
    std::function<void(int position)> onSegmentClick;
    std::function<void()> onClick;

    void setLabels(const juce::String& first, const juce::String& second);
    void setLabels(const juce::String& first, const juce::String& second, const juce::String& third);

    void setSelectedIndex(int index, bool animate);
    int getSelectedIndex() const { return selectedIndex; }
    float getKnobPosition() const { return knobPosition; }
    int getNumPositions() const { return numPositions; }
    const juce::String& getLabel(int i) const { return labels[i]; }
    bool isAnimating() const { return isTimerRunning(); }

    // Set directly by the owner, or through these setters (which repaint).
    void setPositionColours(juce::Colour first, juce::Colour second, juce::Colour third);
    void setTextColour(juce::Colour colour);
    void setPositionEnabled(int position, bool enabled);
    void setTypeface(juce::Typeface::Ptr newTypeface);
    void setFontHeight(float height);

    bool positionEnabled[4] { true, true, true, true };
    juce::Colour positionColours[4] { juce::Colour(0xff4fc3f7u), juce::Colour(0xffff9800u), juce::Colour(0xffff8800u),
                                      juce::Colour(0xfffdd835u) };
    juce::Colour textColour { ThemeColours::text };
    float labelFontHeight = 12.0f;
    juce::Typeface::Ptr typeface;

    void mouseDown(const juce::MouseEvent& e) override;
    void enablementChanged() override;
    void paint(juce::Graphics& g) override;

    /** One step of the glide; the framework's timer calls it every 16 ms. */
    void timerCallback() override;

private:
    int selectedIndex = 0;
    float knobPosition = 0.0f;
    int numPositions = 2;
    juce::String labels[4] { "A", "B", {}, {} };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SlideToggle)
};
