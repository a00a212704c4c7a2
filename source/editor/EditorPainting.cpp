// The editor's own drawing: the cached background with the top and bottom
// bars (paint), and above the child controls the icon glyphs, the knobs' value
// arcs and level rings, the segmented peak meter and the help box
// (paintOverChildren).
//
// Painting reads the editor's controls and the values the timer stored; it
// never moves, resizes, shows or hides a component (a repaint that changed
// bounds would queue another repaint and relayout children mid-paint).

#include "editor/EditorPainting.h"
#include "editor/EditorDecorations.h"

#include "editor/EditorLayout.h"
#include "editor/EditorTimerMath.h"
#include "editor/components/DryWetOverlay.h"
#include "editor/components/OptionsPanel.h"
#include "editor/components/CustomLookAndFeel.h"
#include "editor/components/DropShadow.h"
#include "editor/components/Icons.h"
#include "editor/components/LevelColours.h"
#include "editor/components/RmsMeter.h"
#include "editor/components/ThemeColours.h"

#include <cmath>
#include <limits>
#include <vector>

namespace editorpaint
{
KnobGeometry knobGeometry(juce::Rectangle<int> boundsInEditor, float s)
{
    const auto inner = boundsInEditor.toFloat().reduced(10.0f * s);
    const float w = juce::jmax(0.0f, inner.getWidth()), h = juce::jmax(0.0f, inner.getHeight());
    KnobGeometry k;
    k.radius = juce::jmin(w, h) * 0.5f;
    // A reduction larger than the bounds leaves the centre where the bounds'
    // centre is.
    k.centre = boundsInEditor.toFloat().getCentre();
    k.decorationRadius = k.radius + 8.0f * s;
    return k;
}

float valueAngle(double value, double minimum, double maximum, float startAngle, float endAngle)
{
    const double span = maximum - minimum;
    if (!(span > 0.0) || !std::isfinite(value))
        return startAngle;
    const double proportion = (value - minimum) / span;
    return startAngle + static_cast<float>(static_cast<double>(endAngle - startAngle) * proportion);
}

juce::Colour dimmed(juce::Colour colour)
{
    const auto grey = colour.interpolatedWith(juce::Colour(0xff808080), 0.9f);
    const auto scale = [](juce::uint8 v) { return static_cast<juce::uint8>(static_cast<float>(v) * 0.8333333f); };
    return juce::Colour(scale(grey.getRed()), scale(grey.getGreen()), scale(grey.getBlue()), colour.getAlpha());
}

juce::Colour clipReductionColour(float gainReduction)
{
    return levelColourForProportion(editortimer::clipReductionProportion(gainReduction));
}

juce::Colour shelfGainColour(float gainDb)
{
    const float x = std::isfinite(gainDb) ? juce::jlimit(0.0f, 1.0f, std::abs(gainDb) / 6.0f) : 0.0f;
    return levelColourForProportion(x);
}

PeakMeterGeometry peakMeterGeometry(juce::Rectangle<int> area, float s)
{
    PeakMeterGeometry m;
    if (area.getHeight() < 1 || !(s > 0.0f))
        return m;
    m.segmentHeight = 1.5f * s;
    m.pitch = 2.5f * s;
    m.segments = juce::jmax(1, static_cast<int>(static_cast<float>(area.getHeight()) / m.pitch));
    m.columnWidth = juce::jmin(22.5f * s, 0.18f * static_cast<float>(area.getWidth()));
    const float cx = static_cast<float>(area.getX()) + static_cast<float>(area.getWidth()) * 0.5f;
    const float cw = m.columnWidth;
    m.columnX = { cx - 4.0f * s - 2.0f * cw, cx - 3.0f * s - cw, cx + 3.0f * s, cx + 4.0f * s + cw };
    m.bottom = static_cast<float>(area.getBottom());
    return m;
}

juce::Rectangle<int> peakColumnsArea(juce::Rectangle<int> area, juce::Rectangle<int> meterBounds, int gap)
{
    if (area.isEmpty() || meterBounds.isEmpty())
        return area;
    const auto l = rmsMeterLayout(static_cast<float>(meterBounds.getWidth()), static_cast<float>(meterBounds.getHeight()));
    const auto origin = meterBounds.getPosition().toFloat();
    const float endAngle = 0.5f; // the scales end at +-0.5 rad from straight up
    // Horizontally a scale's end reaches half a number's width (16 units)
    // past its arc; vertically its lowest point is the inner corner of the
    // arc's butt end, 1.25 units inside the radius.
    const float reach = 16.0f * l.unit;
    const float innerRadius = l.radius - 1.25f * l.unit;
    float lowest = -std::numeric_limits<float>::max();
    for (const auto& [pivot, side] : { std::pair { l.inPivot, 1.0f }, std::pair { l.outPivot, -1.0f } })
    {
        const float endX = origin.x + pivot.x + side * l.radius * std::sin(endAngle);
        if (endX + reach < static_cast<float>(area.getX()) || endX - reach > static_cast<float>(area.getRight()))
            continue;
        lowest = juce::jmax(lowest, origin.y + pivot.y - innerRadius * std::cos(endAngle));
    }
    if (lowest == -std::numeric_limits<float>::max())
        return area;
    const int top = juce::jlimit(area.getY(), area.getBottom(), static_cast<int>(std::ceil(lowest)) + gap);
    return area.withTop(top);
}

int litSegments(int segments, float hold)
{
    const float dB = hold > 0.0f && std::isfinite(hold) ? juce::jmax(-36.0f, 20.0f * std::log10(hold)) : -36.0f;
    return static_cast<int>(static_cast<float>(segments) * juce::jlimit(0.0f, 1.0f, dB / 36.0f + 1.0f));
}

juce::Colour segmentColour(int index, int segments, bool lit)
{
    const float dB = 36.0f * static_cast<float>(index) / static_cast<float>(juce::jmax(segments - 1, 1)) - 36.0f;
    return levelColourForDb(dB).withAlpha(static_cast<juce::uint8>(lit ? 230 : 31));
}

juce::Point<int> backgroundDeviceSize(int width, int height, float displayScale)
{
    return { juce::jmax(1, juce::roundToInt(static_cast<float>(width) * displayScale)),
             juce::jmax(1, juce::roundToInt(static_cast<float>(height) * displayScale)) };
}

juce::uint8 alphaByte(float fraction)
{
    if (!(fraction > 0.0f))
        return 0;
    if (fraction >= 1.0f)
        return 255;
    return static_cast<juce::uint8>(juce::roundToInt(fraction * 255.0f));
}
} // namespace editorpaint

//==============================================================================
namespace
{
using namespace editorpaint;

const juce::Colour trackColour { 0xff0a0a14 };

juce::PathStrokeType roundStroke(float thickness)
{
    return juce::PathStrokeType(thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
}

juce::Path arc(juce::Point<float> centre, float radius, float from, float to)
{
    juce::Path p;
    p.addCentredArc(centre.x, centre.y, radius, radius, 0.0f, from, to, true);
    return p;
}

// Glow, core and body of a lit stroke; the glow is left out for a control
// that counts as visually disabled.
void strokeThreePass(juce::Graphics& g, const juce::Path& path, juce::Colour c, float s, bool glow = true)
{
    if (glow)
    {
        g.setColour(c.withAlpha(static_cast<juce::uint8>(31)));
        g.strokePath(path, roundStroke(10.0f * s));
    }
    g.setColour(c.interpolatedWith(juce::Colours::white, 0.75f));
    g.strokePath(path, roundStroke(1.8f * s));
    g.setColour(c.withAlpha(static_cast<juce::uint8>(230)));
    g.strokePath(path, roundStroke(4.0f * s));
}

void strokeArcWithGlow(juce::Graphics& g, const KnobGeometry& k, float angle, juce::Colour c, float s,
                       bool glow = true)
{
    strokeThreePass(g, arc(k.centre, k.decorationRadius, angle - 0.018f, angle + 0.018f), c, s, glow);
}

void strokeValueArc(juce::Graphics& g, const KnobGeometry& k, float angle, bool enabled, float s)
{
    if (enabled)
    {
        strokeArcWithGlow(g, k, angle, ThemeColours::value, s);
        return;
    }
    const auto tick = arc(k.centre, k.decorationRadius, angle - 0.018f, angle + 0.018f);
    const auto c = dimmed(ThemeColours::value);
    g.setColour(c.withAlpha(static_cast<juce::uint8>(128)));
    g.strokePath(tick, roundStroke(1.8f * s));
    g.setColour(c.withAlpha(static_cast<juce::uint8>(76)));
    g.strokePath(tick, roundStroke(4.0f * s));
}

void fillKnobBase(juce::Graphics& g, const KnobGeometry& k, const juce::Slider& knob, float s)
{
    const auto rotary = knob.getRotaryParameters();
    g.setColour(trackColour);
    g.strokePath(arc(k.centre, k.decorationRadius, rotary.startAngleRadians, rotary.endAngleRadians),
                 roundStroke(4.0f * s));
}

float knobAngle(const juce::Slider& knob)
{
    const auto rotary = knob.getRotaryParameters();
    return valueAngle(knob.getValue(), knob.getMinimum(), knob.getMaximum(), rotary.startAngleRadians,
                      rotary.endAngleRadians);
}

float knobProportion(const juce::Slider& knob)
{
    const double span = knob.getMaximum() - knob.getMinimum();
    return span > 0.0 ? static_cast<float>((knob.getValue() - knob.getMinimum()) / span) : 0.0f;
}

// The level arc of a knob: the lit part of the range in the ramp colours,
// merged into runs of near-equal colour so a full arc takes a few strokes.
void drawLevelArc(juce::Graphics& g, const juce::Slider& knob, const KnobGeometry& k, float s)
{
    fillKnobBase(g, k, knob, s);
    const bool disabled = isVisuallyDisabled(knob);
    const float p = knobProportion(knob);
    const auto rotary = knob.getRotaryParameters();
    const float start = rotary.startAngleRadians, span = rotary.endAngleRadians - rotary.startAngleRadians;
    const auto stepAngle = [&](int step) { return start + span * static_cast<float>(step) / 256.0f; };

    if (p > 0.0f)
    {
        if (!disabled)
            for (const auto& run : levelArcGlowRuns(p))
            {
                g.setColour(run.colour.withAlpha(static_cast<juce::uint8>(31)));
                g.strokePath(arc(k.centre, k.decorationRadius, stepAngle(run.firstStep), stepAngle(run.endStep)),
                             roundStroke(10.0f * s));
            }
        for (const auto& run : levelArcRuns(p))
        {
            const auto c = disabled ? dimmed(run.colour) : run.colour;
            const auto path = arc(k.centre, k.decorationRadius, stepAngle(run.firstStep), stepAngle(run.endStep));
            g.setColour(c.interpolatedWith(juce::Colours::white, 0.75f));
            g.strokePath(path, roundStroke(1.8f * s));
            g.setColour(c.withAlpha(static_cast<juce::uint8>(230)));
            g.strokePath(path, roundStroke(4.0f * s));
        }
    }
    if (p < 0.004f)
        strokeValueArc(g, k, start, !disabled, s);
}

// A ring that grows from the middle of the range towards the value's angle,
// in one colour, with the tick at the value.
void drawMiddleRing(juce::Graphics& g, const juce::Slider& knob, const KnobGeometry& k, juce::Colour colour, float s)
{
    fillKnobBase(g, k, knob, s);
    const bool disabled = isVisuallyDisabled(knob);
    const auto c = disabled ? dimmed(colour) : colour;
    const auto rotary = knob.getRotaryParameters();
    const float middle = rotary.startAngleRadians + (rotary.endAngleRadians - rotary.startAngleRadians) * 0.5f;
    const float theta = knobAngle(knob);
    if (std::abs(theta - middle) < 0.001f)
    {
        strokeArcWithGlow(g, k, middle, c, s);
        return;
    }
    strokeThreePass(g, arc(k.centre, k.decorationRadius, juce::jmin(middle, theta), juce::jmax(middle, theta)), c, s);
    strokeArcWithGlow(g, k, theta, c, s);
}
} // namespace

namespace
{
// Enlarges an RGB image by a whole factor with bilinear filtering into the
// top-left of another RGB image (pixel centres aligned, edges held), in
// integer steps: the framework's general transformed drawing costs several
// times as much for this one case.
template <int factor>
void stretchBilinear(const juce::Image& small, juce::Image& big)
{
    const juce::Image::BitmapData from(small, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData to(big, juce::Image::BitmapData::writeOnly);
    const int sw = small.getWidth(), sh = small.getHeight(), bw = big.getWidth();
    const int inStride = from.pixelStride, outStride = to.pixelStride;
    constexpr int channels = 3;
    constexpr int twoF = 2 * factor;
    // Source position of a target pixel centre, in units of 1 / (2 factor):
    // (2 t + 1) - factor, split into a whole pixel and a weight.
    const auto split = [&](int t, int size, int& index, int& weight) {
        const int position = juce::jmax(0, 2 * t + 1 - factor);
        index = juce::jmin(position / twoF, size - 1);
        weight = index + 1 < size ? position % twoF : 0;
    };
    std::vector<int> xIndex(static_cast<size_t>(bw)), xWeight(xIndex.size());
    for (int x = 0; x < bw; ++x)
        split(x, sw, xIndex[static_cast<size_t>(x)], xWeight[static_cast<size_t>(x)]);

    // Source rows widened to the target width (times 2 factor), two at a
    // time; each is widened once and serves the 2 factor rows around it.
    std::vector<juce::uint16> widenedRows[2] = { std::vector<juce::uint16>(static_cast<size_t>(bw * channels)),
                                                 std::vector<juce::uint16>(static_cast<size_t>(bw * channels)) };
    int widenedIndex[2] = { -1, -1 };
    const auto widened = [&](int row) -> const juce::uint16* {
        for (int k = 0; k < 2; ++k)
            if (widenedIndex[k] == row)
                return widenedRows[k].data();
        const int k = widenedIndex[0] < widenedIndex[1] ? 0 : 1; // the older row goes
        widenedIndex[k] = row;
        const juce::uint8* line = from.getLinePointer(row);
        juce::uint16* w = widenedRows[k].data();
        for (int x = 0; x < bw; ++x)
        {
            const int i = xIndex[static_cast<size_t>(x)], wx = xWeight[static_cast<size_t>(x)];
            const juce::uint8* a = line + i * inStride;
            const juce::uint8* b = line + juce::jmin(i + 1, sw - 1) * inStride;
            for (int c = 0; c < channels; ++c)
                w[x * channels + c] = static_cast<juce::uint16>(a[c] * (twoF - wx) + b[c] * wx);
        }
        return w;
    };

    constexpr int scale = twoF * twoF;
    for (int y = 0; y < big.getHeight(); ++y)
    {
        int row = 0, wy = 0;
        split(y, sh, row, wy);
        const juce::uint16* upper = widened(row);
        const juce::uint16* lower = widened(juce::jmin(row + 1, sh - 1));
        juce::uint8* out = to.getLinePointer(y);
        for (int x = 0; x < bw; ++x)
            for (int c = 0; c < channels; ++c)
            {
                const int v = upper[x * channels + c] * (twoF - wy) + lower[x * channels + c] * wy;
                out[x * outStride + c] = static_cast<juce::uint8>((v + scale / 2) / scale);
            }
    }
}
} // namespace

//==============================================================================
namespace
{
// The background's coloured glows over an area W x H (the full design
// height), each a radial gradient sized by the larger side.
void drawGlows(juce::Graphics& bg, float W, float H)
{
    const float R = juce::jmax(W, H);
    struct Glow
    {
        float x, y, radius;
        juce::uint32 centre;
        float stop;
        juce::uint32 stopColour, edge;
    };
    static constexpr Glow glows[] = {
        { 0.22f, 0.55f, 0.50f, 0xa6b03030, 0.25f, 0x73c04535, 0x00000000 },
        { 0.42f, 0.40f, 0.45f, 0x99203080, -1.0f, 0, 0x00000000 },
        { 0.65f, 0.38f, 0.50f, 0x9918a070, 0.25f, 0x6630a878, 0x00000000 },
        { 0.60f, 0.35f, 0.22f, 0x4c98c840, -1.0f, 0, 0x00000000 },
        { 0.82f, 0.45f, 0.38f, 0x8c2060c0, -1.0f, 0, 0x00000000 },
        { 0.48f, 0.50f, 0.28f, 0x330c0a1a, -1.0f, 0, 0x00000000 },
        { 0.50f, 0.45f, 0.65f, 0x00000000, 0.70f, 0x00000000, 0x33050508 },
    };
    const juce::Rectangle<int> area(0, 0, static_cast<int>(W), static_cast<int>(H));
    for (const auto& glow : glows)
    {
        const juce::Point<float> centre(glow.x * W, glow.y * H);
        juce::ColourGradient gradient(juce::Colour(glow.centre), centre, juce::Colour(glow.edge),
                                      centre.translated(glow.radius * R, 0.0f), true);
        if (glow.stop >= 0.0f)
            gradient.addColour(glow.stop, juce::Colour(glow.stopColour));
        bg.setGradientFill(gradient);
        bg.fillRect(area);
    }
}

float displayScaleOf(const juce::Component& c)
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto* display = displays.getDisplayForPoint(c.getScreenBounds().getCentre());
    return display != nullptr ? static_cast<float>(display->scale) : 2.0f;
}
} // namespace

// Renders the background for the current width at the full design height
// (the glows are laid out over that height whatever the row's state), so
// that the second row's animation, which changes only the height, crops the
// same render instead of drawing the gradients again on every tick.
void BackgroundCache::render(juce::Point<int> deviceSize, float displayScale, float width, float s)
{
    const float W = width;
    const float H = 850.0f * s;
    // The glows are wide and smooth: they are drawn at a quarter of the
    // device resolution (a sixteenth of the pixels) and stretched with
    // bilinear filtering, which leaves no visible difference and makes a
    // resize several times cheaper. The grain goes on at full resolution.
    constexpr int decimation = 4;
    const float glowScale = displayScale / static_cast<float>(decimation);
    // One spare pixel on each far side, so the stretched edge is never
    // blended with what lies outside the small image.
    juce::Image glowImage(juce::Image::RGB, deviceSize.x / decimation + 2, deviceSize.y / decimation + 2, false);
    juce::Graphics bg(glowImage);
    bg.addTransform(juce::AffineTransform::scale(glowScale));
    bg.setColour(juce::Colour(0xff101018));
    bg.fillRect(0.0f, 0.0f, static_cast<float>(glowImage.getWidth()) / glowScale + 1.0f,
                static_cast<float>(glowImage.getHeight()) / glowScale + 1.0f);

    drawGlows(bg, W, H);
    const juce::Rectangle<int> area(0, 0, static_cast<int>(W), static_cast<int>(H));
    juce::Image image(juce::Image::RGB, deviceSize.x, deviceSize.y, false);
    stretchBilinear<decimation>(glowImage, image);
    juce::Graphics full(image);
    if (noise.isValid())
    {
        // On a display of whole-numbered scale the grain is enlarged once
        // and tiled pixel for pixel, which is far cheaper than tiling
        // through a scaling transform.
        const int whole = juce::roundToInt(displayScale);
        if (whole > 1 && std::abs(displayScale - static_cast<float>(whole)) < 1.0e-4f)
        {
            const auto grain = noise.rescaled(noise.getWidth() * whole, noise.getHeight() * whole,
                                              juce::Graphics::lowResamplingQuality);
            full.setTiledImageFill(grain, 0, 0, 1.0f);
            full.fillRect(area * whole);
        }
        else
        {
            full.addTransform(juce::AffineTransform::scale(displayScale));
            full.setTiledImageFill(noise, 0, 0, 1.0f);
            full.fillRect(area);
        }
    }
    rendered = image;
    renderedScale = displayScale;
    ++renderedCount;
}

void BackgroundCache::rebuild(juce::Point<int> deviceSize, float displayScale, int width, float s)
{
    const auto full = backgroundDeviceSize(width, juce::roundToInt(850.0f * s), displayScale);
    const juce::Point<int> renderSize { deviceSize.x, juce::jmax(deviceSize.y, full.y) };
    if (!rendered.isValid() || renderedScale != displayScale || rendered.getWidth() != renderSize.x
        || rendered.getHeight() < deviceSize.y)
        render(renderSize, displayScale, static_cast<float>(width), s);
    // The top part of the render, sharing its pixels.
    cache = rendered.getClippedImage({ 0, 0, deviceSize.x, deviceSize.y });
    dirty = false;
    ++builtCount;
}

void BackgroundCache::paint(juce::Graphics& g, const juce::Component& editor, float s)
{
    const float displayScale = displayScaleOf(editor);
    const int width = editor.getWidth(), height = editor.getHeight();
    const auto size = backgroundDeviceSize(width, height, displayScale);
    if (dirty || !cache.isValid() || cache.getWidth() != size.x || cache.getHeight() != size.y)
        rebuild(size, displayScale, width, s);
    g.drawImage(cache, editor.getLocalBounds().toFloat());

    const int bar = juce::roundToInt(40.0f * s), line = juce::roundToInt(s);
    const auto accentLine = ThemeColours::accent.withAlpha(static_cast<juce::uint8>(64));
    g.setColour(ThemeColours::surface);
    g.fillRect(0, 0, width, bar);
    g.setColour(accentLine);
    g.fillRect(0, bar, width, line);
    g.fillRect(0, height - bar, width, line);
    g.setColour(ThemeColours::surface);
    g.fillRect(0, height - bar + line, width, bar);
}

//==============================================================================
namespace
{
// The drawing steps of the decorations.
struct DecorationPainter
{
    const juce::Component& e;
    const Decorations& d;
    juce::Graphics& g;
    float s;
    juce::Rectangle<int> clip;

    int margin() const { return juce::roundToInt(14.0f * s); }
    bool reaches(juce::Rectangle<int> bounds) const { return bounds.expanded(margin()).intersects(clip); }

    void excludeOpenPanels()
    {
        for (auto* panel : d.panels)
        {
            if (!panel->isVisible())
                continue;
            g.excludeClipRegion(panel->getBounds());
            if (auto* sub = panel->getSubPanel(); sub != nullptr && sub->isVisible() && !sub->getBounds().isEmpty())
                g.excludeClipRegion(e.getLocalArea(sub->getParentComponent(), sub->getBounds()));
        }
    }

    void drawIcons()
    {
        for (const auto& [draw, button] : d.icons)
            if (button->isVisible())
                draw(g, e, *button, clip, s, isVisuallyDisabled(*button));
    }

    // A knob inside a reveal overlay, decorated where the overlay shows it
    // and faded with the overlay.
    template <typename Decorate>
    void drawOverlayKnob(const DryWetOverlay& overlay, const juce::Slider& knob, float alpha, Decorate&& decorate)
    {
        const auto bounds = knob.getBounds() + overlay.getPosition();
        const auto grown = bounds.expanded(margin());
        if (!grown.intersects(clip))
            return;
        juce::Graphics::ScopedSaveState saved(g);
        g.reduceClipRegion(grown);
        const bool layer = alpha < 0.999f;
        if (layer)
            g.beginTransparencyLayer(alpha);
        decorate(knobGeometry(bounds, s));
        if (layer)
            g.endTransparencyLayer();
    }

    // The clipper's reduction colour, dimmed on a knob that looks inactive.
    juce::Colour reductionColour(bool disabled) const
    {
        const auto c = clipReductionColour(d.clipGainReduction);
        return disabled ? dimmed(c) : c;
    }

    void drawReductionFromEnd(const KnobGeometry& k, const juce::Slider& knob)
    {
        fillKnobBase(g, k, knob, s);
        const bool disabled = isVisuallyDisabled(knob);
        const auto c = reductionColour(disabled);
        const auto end = knob.getRotaryParameters().endAngleRadians;
        if (knobProportion(knob) > 0.996f)
            strokeArcWithGlow(g, k, end, c, s);
        else
            strokeThreePass(g, arc(k.centre, k.decorationRadius, knobAngle(knob), end), c, s, !disabled);
    }

    void drawOverlayKnobs()
    {
        for (const auto& o : d.overlayKnobs)
        {
            const auto& knob = *o.knob;
            // A fully faded overlay draws nothing (the value arc's overlay
            // from 0.001 up, the reduction's above it).
            if (!o.overlay->isVisible() || (o.reductionArc ? !(o.alpha > 0.001f) : o.alpha < 0.001f))
                continue;
            drawOverlayKnob(*o.overlay, knob, o.alpha, [this, &o, &knob](const KnobGeometry& k) {
                if (o.reductionArc)
                    return drawReductionFromEnd(k, knob);
                fillKnobBase(g, k, knob, s);
                strokeValueArc(g, k, knobAngle(knob), !isVisuallyDisabled(knob), s);
            });
        }
    }

    void drawLevelArcs()
    {
        for (auto* knob : d.levelArcs)
            if (knob->isVisible() && reaches(knob->getBounds()))
                drawLevelArc(g, *knob, knobGeometry(knob->getBounds(), s), s);
    }

    void drawReductionArc()
    {
        if (d.reductionKnob == nullptr)
            return;
        const auto& knob = *d.reductionKnob;
        if (!knob.isVisible() || !reaches(knob.getBounds()))
            return;
        const auto k = knobGeometry(knob.getBounds(), s);
        fillKnobBase(g, k, knob, s);
        const bool disabled = isVisuallyDisabled(knob);
        const auto c = reductionColour(disabled);
        const auto start = knob.getRotaryParameters().startAngleRadians;
        if (knobProportion(knob) >= 0.004f)
            strokeThreePass(g, arc(k.centre, k.decorationRadius, start, knobAngle(knob)), c, s, !disabled);
        else
            strokeArcWithGlow(g, k, start, c, s);
    }

    void drawRings()
    {
        for (const auto& ring : d.rings)
        {
            const auto& knob = *ring.knob;
            if (!reaches(knob.getBounds()))
                continue;
            juce::Graphics::ScopedSaveState saved(g);
            if (ring.belowTopBar)
            {
                const int bar = juce::roundToInt(40.0f * s);
                g.reduceClipRegion(0, bar, e.getWidth(), e.getHeight() - bar);
            }
            drawMiddleRing(g, knob, knobGeometry(knob.getBounds(), s), ring.colour, s);
        }
    }

    void drawPeakMeter()
    {
        if (!d.peakMeterArea.intersects(clip))
            return;
        const auto columns = peakColumnsArea(d.peakMeterArea, d.rmsMeterBounds, juce::roundToInt(6.0f * s));
        const auto m = peakMeterGeometry(columns, s);
        for (size_t column = 0; column < 4; ++column)
        {
            const int lit = litSegments(m.segments, d.peakHold[column]);
            for (int i = 0; i < m.segments; ++i)
            {
                g.setColour(segmentColour(i, m.segments, i < lit));
                g.fillRect(m.segment(column, i));
            }
        }
    }
};
} // namespace

void paintDecorations(juce::Graphics& g, const juce::Component& editor, float s, const Decorations& d)
{
    DecorationPainter painter { editor, d, g, s, g.getClipBounds() };
    juce::Graphics::ScopedSaveState saved(g);
    painter.excludeOpenPanels();
    painter.drawIcons();
    painter.drawOverlayKnobs();
    painter.drawLevelArcs();
    painter.drawReductionArc();
    painter.drawRings();
    painter.drawPeakMeter();
}
