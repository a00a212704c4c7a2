/*
 * Draws and runs a two- or three-position segmented switch. paint draws a box, a knob one segment
 * wide at the fractional knobPosition, dividers and labels. setSelectedIndex either jumps the knob
 * to the new index or starts a 16 ms timer whose callbacks move it with slideToggleStep until it
 * lands. A click is mapped to a position with slideTogglePositionAt and reported through one
 * callback; the selection changes only when the owner calls setSelectedIndex.
 */
#include "editor/components/SlideToggle.h"

#include <cmath>

namespace
{
// round(fraction x 255), halves to even; 255 at or above 1, 0 at or below 0.
juce::uint8 alphaOf(float fraction)
{
    if (fraction >= 1.0f)
        return 255;
    if (fraction <= 0.0f)
        return 0;
    return (juce::uint8) std::nearbyint(fraction * 255.0f);
}

// A 1 px stroke is centred on the outline, so moving the outline in by half a pixel keeps the
// whole line inside r. Width and height never go negative.
juce::Rectangle<float> halfPixelInset(juce::Rectangle<float> r)
{
    return { r.getX() + 0.5f, r.getY() + 0.5f, juce::jmax(0.0f, r.getWidth() - 1.0f), juce::jmax(0.0f, r.getHeight() - 1.0f) };
}
} // namespace

// Gliding from 0 toward 1, the distance shrinks by a factor of 0.72 per step. 0.72^16 is about
// 0.0052, still above 0.005, so 17 glide steps run before the landing step: 18 ticks in all.
SlideToggleStep slideToggleStep(float knobPosition, float target)
{
    if (std::abs(target - knobPosition) > 0.005f)
        return { knobPosition + (target - knobPosition) * 0.28f, false };
    return { target, true };
}

int slideTogglePositionAt(float x, float width, int numPositions)
{
    // A non-positive or NaN width, or fewer than one position, gives 0. A NaN product also gives
    // 0, and clicks beyond either end clamp to the end positions. Example: width 90, three
    // positions, x 45 gives trunc(1.5) = 1.
    if (! (width > 0.0f) || numPositions < 1)
        return 0;
    const double p = std::trunc((double) numPositions * (double) x / (double) width);
    return (int) juce::jlimit(0.0, (double) (numPositions - 1), std::isnan(p) ? 0.0 : p);
}

SlideToggle::SlideToggle() = default;

SlideToggle::~SlideToggle()
{
    // Stops the glide so no timer step runs on a toggle that is being destroyed.
    stopTimer();
}

void SlideToggle::setLabels(const juce::String& first, const juce::String& second)
{
    labels[0] = first;
    labels[1] = second;
    // The two-label form clears the third label and always sets two positions.
    labels[2] = {};
    numPositions = 2;
    repaint();
}

void SlideToggle::setLabels(const juce::String& first, const juce::String& second, const juce::String& third)
{
    labels[0] = first;
    labels[1] = second;
    labels[2] = third;
    // An empty third label keeps the toggle at two positions.
    numPositions = third.isNotEmpty() ? 3 : 2;
    repaint();
}

void SlideToggle::setPositionColours(juce::Colour first, juce::Colour second, juce::Colour third)
{
    positionColours[0] = first;
    positionColours[1] = second;
    positionColours[2] = third;
    repaint();
}

void SlideToggle::setTextColour(juce::Colour colour)
{
    textColour = colour;
    repaint();
}

void SlideToggle::setPositionEnabled(int position, bool enabled)
{
    // Positions outside 0..3 are ignored, but the repaint still happens.
    if (position >= 0 && position < 4)
        positionEnabled[position] = enabled;
    repaint();
}

void SlideToggle::setTypeface(juce::Typeface::Ptr newTypeface)
{
    typeface = std::move(newTypeface);
    repaint();
}

void SlideToggle::setFontHeight(float height)
{
    labelFontHeight = height;
    repaint();
}

void SlideToggle::setSelectedIndex(int index, bool animate)
{
    // The index is clamped to the current positions. An unchanged index returns early, so a glide
    // already under way keeps going.
    index = juce::jlimit(0, numPositions - 1, index);
    if (index == selectedIndex)
        return;
    selectedIndex = index;
    // When animated, the timer steps knobPosition toward selectedIndex. Otherwise the knob jumps,
    // and a timer still running lands on its next tick because the distance is already 0.
    if (animate)
        startTimer(16);
    else
    {
        knobPosition = (float) index;
        repaint();
    }
}

void SlideToggle::mouseDown(const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;
    const int p = slideTogglePositionAt(e.position.x, (float) getWidth(), numPositions);
    // Clicks on a disabled position, like clicks on a disabled toggle, are dropped before any
    // callback runs.
    if (! positionEnabled[p])
        return;
    // The right button or Ctrl sets the flag, which only the modifier-aware callback receives.
    const bool flag = e.mods.isRightButtonDown() || e.mods.isCtrlDown();

    if (onSegmentClickWithModifiers)
        onSegmentClickWithModifiers(p, flag);
    else if (onSegmentClick)
        onSegmentClick(p);
    else if (onClick)
        onClick();
}

void SlideToggle::enablementChanged()
{
    repaint();
}

void SlideToggle::timerCallback()
{
    const auto step = slideToggleStep(knobPosition, (float) selectedIndex);
    knobPosition = step.position;
    if (step.arrived)
        stopTimer();
    repaint();
}

void SlideToggle::paint(juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    // k dims every alpha below to 30 % while the component is disabled.
    const float k = isEnabled() ? 1.0f : 0.3f;

    g.setColour(juce::Colour(0xff1a1c24u));
    g.fillRoundedRectangle(b, 4.0f);
    g.setColour(juce::Colour(0xff2a2c36u));
    g.drawRoundedRectangle(halfPixelInset(b), 4.0f, 1.0f);

    const float w = b.getWidth() / (float) numPositions;
    // The knob is one segment wide and sits knobPosition segments from the left, a fractional
    // position while gliding.
    const juce::Rectangle<float> knob(b.getX() + w * knobPosition, b.getY(), w, b.getHeight());

    // The knob's colour blends between neighbouring position colours: with three positions and
    // knobPosition 1.5 it is halfway between the second and third.
    const auto c = (numPositions == 2 || knobPosition <= 1.0f)
                       ? positionColours[0].interpolatedWith(positionColours[1], juce::jlimit(0.0f, 1.0f, knobPosition))
                       : positionColours[1].interpolatedWith(positionColours[2], juce::jlimit(0.0f, 1.0f, knobPosition - 1.0f));

    g.setColour(c.withAlpha(alphaOf(0.18f * k)));
    g.fillRoundedRectangle(knob, 4.0f);
    g.setColour(c.withAlpha(alphaOf(0.7f * k)));
    g.drawRoundedRectangle(halfPixelInset(knob), 4.0f, 1.0f);
    // A highlight over the knob's top 40 %, fading from 10 % alpha to transparent.
    const auto strip = knob.withHeight(knob.getHeight() * 0.4f);
    g.setGradientFill(juce::ColourGradient(c.withAlpha(alphaOf(0.1f * k)), strip.getCentreX(), strip.getY(),
                                           c.withAlpha((juce::uint8) 0), strip.getCentreX(), strip.getBottom(), false));
    g.fillRoundedRectangle(strip, 4.0f);

    g.setColour(juce::Colour(0x802a2c36u));
    // Dividers go between segments, stopping 4 px short of the top and bottom.
    for (int i = 1; i < numPositions; ++i)
    {
        const float x = b.getX() + (float) i * w;
        g.drawLine(x, b.getY() + 4.0f, x, b.getBottom() - 4.0f, 1.0f);
    }

    g.setFont(typeface != nullptr ? juce::Font(typeface).withHeight(labelFontHeight) : juce::Font(labelFontHeight));
    for (int i = 0; i < numPositions; ++i)
    {
        // The label within half a segment of the knob takes its position colour; the others take a
        // faint text colour. A knob at 0.4 lights label 0; at 0.6 it lights label 1.
        auto colour = std::abs(knobPosition - (float) i) < 0.5f ? positionColours[i] : textColour.withAlpha((juce::uint8) 89);
        // Alpha is scaled by k, and by a further 0.2 for a disabled position, then rounded: alpha
        // 89 on a disabled component gives 26.7, drawn as 27.
        float alpha = (float) colour.getAlpha() * k;
        if (! positionEnabled[i])
            alpha *= 0.2f;
        colour = colour.withAlpha((juce::uint8) juce::jmin(255.0f, std::nearbyint(alpha)));
        g.setColour(colour);
        g.drawText(labels[i], juce::Rectangle<float>(b.getX() + (float) i * w, b.getY(), w, b.getHeight()),
                   juce::Justification::centred, false);
    }
}
