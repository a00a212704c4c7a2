/*
 * Draws two analog meters: a static face of coloured dB arcs, ticks, numbers and captions,
 * rendered into a cached image, and four needles painted over it on every paint. rmsMeterLayout
 * derives all geometry from the component's width and height, so drawFace and paint agree on
 * pivots and radius without sharing state. setLevels only sets smoothing targets, and each paint
 * takes one smoothed step per channel, so a needle reaches its level only if paint keeps running
 * while isMoving is true. resized marks the face stale and reads the display's pixel scale for the
 * next paint.
 */
#include "editor/components/RmsMeter.h"

#include "editor/components/LevelColours.h"
#include "editor/components/ThemeColours.h"

#include <cmath>

namespace
{
float roundHalfEven(float x)
{
    return std::nearbyint(x);
}

int roundi(float x)
{
    return (int) std::nearbyint(x);
}

// Angles run clockwise from straight up. Angle 0 puts the point radius above the pivot, and a
// positive angle moves it right, because screen y grows downward.
juce::Point<float> onCircle(juce::Point<float> pivot, float radius, float angle)
{
    return { pivot.x + radius * std::sin(angle), pivot.y - radius * std::cos(angle) };
}

// NaN, infinities, zero and negative levels all become 0, so none of them reaches a smoother.
float silenceIfInvalid(float level)
{
    return std::isfinite(level) && level > 0.0f ? level : 0.0f;
}

void drawScale(juce::Graphics& g, juce::Point<float> pivot, float s, float radius, const juce::String& caption)
{
    // The arc is 50 segments of 0.72 dB each, covering -36 to 0 dB. Each segment takes the colour
    // of its midpoint: i = 0 spans -36 to -35.28 and is coloured for -35.64 dB.
    for (int i = 0; i < 50; ++i)
    {
        const float from = -36.0f + 0.72f * (float) i, to = -36.0f + 0.72f * (float) (i + 1);
        juce::Path arc;
        arc.addCentredArc(pivot.x, pivot.y, radius, radius, 0.0f, meterAngleForDb(from), meterAngleForDb(to), true);
        g.setColour(levelColourForDb(-36.0f + 0.36f * (float) (2 * i + 1)).withAlpha((juce::uint8) 242));
        g.strokePath(arc, juce::PathStrokeType(2.5f * s, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }

    // There is one tick per dB. Every third tick is longer (10 s against 4 s) and thicker, and
    // every sixth gets a number, giving -36, -30, ..., 0.
    for (int dB = -36; dB <= 0; ++dB)
    {
        const bool major = dB % 3 == 0;
        const float a = meterAngleForDb((float) dB);
        const float outer = radius + (major ? 10.0f : 4.0f) * s;
        g.setColour(levelColourForDb((float) dB).withAlpha((juce::uint8) (major ? 242 : 178)));
        g.drawLine(juce::Line<float>(onCircle(pivot, radius, a), onCircle(pivot, outer, a)), (major ? 0.8f : 0.4f) * s);

        if (dB % 6 == 0)
        {
            g.setColour(levelColourForDb((float) dB));
            const float textHeight = scaleNumberHeight(s);
            g.setFont(juce::Font(textHeight));
            // The numbers at the top of the scale come down as far as needed
            // for the whole text to lie inside the component.
            const int boxHeight = roundi(16.0f * s);
            // The box is 32 s wide, centred on the tick's direction 8 s beyond its tip. The jmax
            // floor keeps its top at round((textHeight - boxHeight) / 2), where centred text
            // starts at y 0. With s = 2: text 15, box 32, floor round(-8.5) = -8.
            const juce::Rectangle<int> box(roundi(pivot.x + std::sin(a) * (outer + 8.0f * s) - 16.0f * s),
                                           juce::jmax(roundi(pivot.y - std::cos(a) * (outer + 8.0f * s) - 8.0f * s),
                                                      roundi(0.5f * (textHeight - (float) boxHeight))),
                                           roundi(32.0f * s), boxHeight);
            g.drawText(juce::String(dB), box, juce::Justification::centred, true);
        }
    }

    // An empty caption draws nothing. Otherwise the caption sits in a 40 s by 14 s box starting 2
    // s below the pivot.
    if (caption.isNotEmpty())
    {
        g.setFont(juce::Font(scaleNumberHeight(s)));
        g.setColour(ThemeColours::text.withAlpha((juce::uint8) 153));
        g.drawText(caption,
                   juce::Rectangle<int>(roundi(pivot.x - 20.0f * s), roundi(pivot.y + 2.0f * s), roundi(40.0f * s), roundi(14.0f * s)),
                   juce::Justification::centred, true);
    }
}

void drawNeedle(juce::Graphics& g, juce::Point<float> pivot, float length, float s, float level)
{
    const float dB = meterDbForLevel(level);
    juce::Path needle;
    needle.startNewSubPath(pivot);
    needle.lineTo(onCircle(pivot, length, meterAngleForDb(dB)));

    const auto colour = levelColourForDb(dB);
    // Two strokes go over the same path: a wider, translucent one lightened 20 % toward white,
    // then a narrower one lightened 50 %, giving a pale core inside a softer edge.
    g.setColour(colour.interpolatedWith(juce::Colours::white, 0.2f).withAlpha((juce::uint8) 204));
    g.strokePath(needle, juce::PathStrokeType(1.6f * s, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setColour(colour.interpolatedWith(juce::Colours::white, 0.5f));
    g.strokePath(needle, juce::PathStrokeType(1.2f * s, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
} // namespace

float scaleNumberHeight(float unit)
{
    // With s = 2 (width 800) this gives 15; the 9 floor takes over below s = 1.2.
    return juce::jmax(9.0f, 7.5f * unit);
}

RmsMeterLayout rmsMeterLayout(float width, float height)
{
    RmsMeterLayout l;
    // Everything scales with s. For width 800: s = 2, gap 32, meterWidth (800 - 16 - 32) / 2 =
    // 376, radius 338.4.
    const float s = width * 0.0025f;
    const float gap = 16.0f * s;
    l.unit = s;
    l.meterWidth = (width - 8.0f * s - gap) / 2.0f;
    l.radius = 0.9f * l.meterWidth;
    // Each area starts 0.85 h down and is almost h tall, so its pivot, 4 s above its bottom, lands
    // at 1.85 h - 8 s. With h = 200 and s = 2 that is y 354, below the component.
    const float v = height - 8.0f * s, y = 4.0f * s + 0.85f * height;
    l.inArea = { 4.0f * s, y, l.meterWidth, v };
    l.outArea = { 4.0f * s + l.meterWidth + gap, y, l.meterWidth, v };
    l.inPivot = { l.inArea.getCentreX(), l.inArea.getBottom() - 4.0f * s };
    l.outPivot = { l.outArea.getCentreX(), l.outArea.getBottom() - 4.0f * s };
    return l;
}

RmsMeter::RmsMeter()
{
    // Two smoothing steps per target. paint takes one step per channel, which is where the
    // two-paint ramp comes from.
    for (auto* v : { &inLeft, &inRight, &outLeft, &outRight })
        v->reset(2);
}

RmsMeter::~RmsMeter() = default;

void RmsMeter::setLevels(float inputLeft, float inputRight, float outputLeft, float outputRight)
{
    inLeft.setTargetValue(silenceIfInvalid(inputLeft));
    inRight.setTargetValue(silenceIfInvalid(inputRight));
    outLeft.setTargetValue(silenceIfInvalid(outputLeft));
    outRight.setTargetValue(silenceIfInvalid(outputRight));
}

bool RmsMeter::isMoving() const
{
    return inLeft.isSmoothing() || inRight.isSmoothing() || outLeft.isSmoothing() || outRight.isSmoothing();
}

void RmsMeter::resized()
{
    faceDirty = true;
    // The display under the component's centre sets the image density; if no display is found, the
    // scale is 1.
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForPoint(getScreenBounds().getCentre());
    displayScale = display != nullptr ? (float) display->scale : 1.0f;
}

void RmsMeter::drawFace(juce::Graphics& g, float width, float height) const
{
    const auto l = rmsMeterLayout(width, height);
    drawScale(g, l.inPivot, l.unit, l.radius, "IN");
    drawScale(g, l.outPivot, l.unit, l.radius, "OUT");
}

void RmsMeter::paint(juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    // Image size is in physical pixels, at least 1 so an empty component still gets a valid image:
    // width 300 at scale 1.5 gives 450.
    const int iw = juce::jmax(1, (int) roundHalfEven(w * displayScale));
    const int ih = juce::jmax(1, (int) roundHalfEven(h * displayScale));

    // The face is rebuilt when marked dirty, when the image was never made, or when its pixel size
    // no longer matches the component at the current scale.
    if (faceDirty || ! faceImage.isValid() || faceImage.getWidth() != iw || faceImage.getHeight() != ih)
    {
        faceImage = juce::Image(juce::Image::ARGB, iw, ih, true);
        juce::Graphics fg(faceImage);
        // Scaling the image's Graphics lets drawFace work in component units while filling every
        // physical pixel; drawImage then fits the image back into the local bounds.
        fg.addTransform(juce::AffineTransform::scale(displayScale));
        drawFace(fg, w, h);
        faceDirty = false;
    }
    g.drawImage(faceImage, getLocalBounds().toFloat());

    const auto l = rmsMeterLayout(w, h);
    // Each getNextValue advances its smoother one step, so every paint moves the needles. Both
    // channels of a meter share one pivot and length.
    drawNeedle(g, l.inPivot, l.radius, l.unit, inLeft.getNextValue());
    drawNeedle(g, l.inPivot, l.radius, l.unit, inRight.getNextValue());
    drawNeedle(g, l.outPivot, l.radius, l.unit, outLeft.getNextValue());
    drawNeedle(g, l.outPivot, l.radius, l.unit, outRight.getNextValue());
}
