/*
 * Turns the clipper's knob values into curve parameters, evaluates that curve, and estimates its
 * harmonics with a small DFT over one sine period; the overlay paints the results. setValues
 * filters the knob and gain-reduction values by thresholds and recomputes harmonicDb only when the
 * curve itself changed, so paint reads the stored harmonics and recomputes only the cheap curve
 * parameters. paint puts the transfer plot on the left and five bars on the right: gain reduction,
 * then H2 to H5. Every length is a design unit times the editor's scale.
 */
#include "editor/components/ClipCharOverlay.h"

#include "editor/components/LevelColours.h"
#include "editor/components/OverlayPanel.h"

#include <cmath>

ClipCurveParameters clipCurveParameters(float character, float drive, float ceiling, float symmetry)
{
    ClipCurveParameters p;
    // A negative character (the -1 the overlay holds before any value) gives the base knee of
    // about 0.501. Character 5 gives 10^-0.15, about 0.708. From about 9.99 up (0.6 c > 5.99) the
    // knee is exactly 1, which clipCurve treats as a hard clip.
    if (character < 0.0f)
        p.knee = std::pow(10.0f, -0.3f);
    else if (0.6f * character > 5.99f)
        p.knee = 1.0f;
    else
        p.knee = std::pow(10.0f, -0.3f + 0.03f * character);
    // Example: drive 0 with ceiling 100 gives 10^(0 - 0.6 + 0.6) = 1. Drive 12 with the same
    // ceiling gives 10^0.6, about 3.98. Symmetry 0 leaves the asymmetry at 1, so both halves are
    // equal.
    p.driveGain = std::pow(10.0f, 0.05f * drive - 0.006f * ceiling + 0.6f);
    p.asymmetry = 1.0f + 0.0009433997f * symmetry;
    return p;
}

double clipCurve(double x, double knee, double asymmetry)
{
    // The curve works on |x| and restores the sign afterwards. The positive output rises towards 1
    // and never passes it.
    const double a = std::abs(x);
    double y;
    // Example with knee 0.5: x = 0.4 is returned as 0.4. x = 0.8 gives 0.5 + 0.5 tanh(0.6), about
    // 0.769. The 1e-6 test keeps the tanh branch from dividing by a zero width when the knee is 1.
    if (a <= knee)
        y = a;
    else if (1.0 - knee >= 1e-6)
        y = knee + (1.0 - knee) * std::tanh((a - knee) / (1.0 - knee));
    else
        y = 1.0;
    // Only the negative half is scaled, so its ceiling sits at -1/asymmetry. With asymmetry 1.2
    // that is about -0.833.
    if (x < 0.0)
        y = -y / asymmetry;
    return y;
}

std::array<float, 4> clipHarmonicLevelsDb(const ClipCurveParameters& p)
{
    std::array<float, 4> levels { -60.0f, -60.0f, -60.0f, -60.0f };
    // The amplitude is capped at 4, so a large drive gain cannot push the test sine further into
    // saturation. The negated test also returns the -60 floor when the gain is NaN.
    const double amplitude = std::min((double) p.driveGain, 4.0);
    if (! (amplitude >= 0.01))
        return levels;

    constexpr int n = 256;
    const double twoPi = juce::MathConstants<double>::twoPi;
    // The 256 samples cover exactly one sine period, so harmonic k falls exactly on DFT bin k and
    // needs no window.
    double s[n];
    for (int i = 0; i < n; ++i)
        s[i] = clipCurve(amplitude * std::sin(twoPi * i / n), p.knee, p.asymmetry);

    double magnitude[6] = {};
    // Only bins 1 to 5 are computed, and magnitude[0] stays unused. A plain correlation with cos
    // and sin at frequency k is enough for five bins.
    for (int k = 1; k <= 5; ++k)
    {
        double re = 0.0, im = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const double phase = twoPi * k * i / n;
            re += s[i] * std::cos(phase);
            im += s[i] * std::sin(phase);
        }
        magnitude[k] = std::sqrt(re * re + im * im);
    }

    // The 1e-10 floor keeps the division finite if the fundamental vanishes.
    const double reference = std::max(magnitude[1], 1e-10);
    // Harmonic k goes to levels[k - 2], so levels[0] is H2. Example: a ratio of 0.01 gives -40 dB.
    // Anything under 1e-10, or below -60 dB, is stored as -60.
    for (int k = 2; k <= 5; ++k)
    {
        const double ratio = magnitude[k] / reference;
        const double level = ratio > 1e-10 ? 20.0 * std::log10(ratio) : -60.0;
        levels[(size_t) (k - 2)] = (float) std::max(level, -60.0);
    }
    return levels;
}

ClipCharOverlay::ClipCharOverlay() : shadow(overlayPanelShadow())
{
    // Clicks pass through to the controls beneath. The editor tests the pointer against this
    // overlay itself.
    setInterceptsMouseClicks(false, false);
}

ClipCharOverlay::~ClipCharOverlay() = default;

bool ClipCharOverlay::setValues(float newCharacter, float newDrive, float newCeiling, float newSymmetry,
                                float newGainReductionDb)
{
    // A value that is not finite keeps the stored one.
    auto finiteOr = [](float v, float old) { return std::isfinite(v) ? v : old; };
    newCharacter = finiteOr(newCharacter, character);
    newDrive = finiteOr(newDrive, drive);
    newCeiling = finiteOr(newCeiling, ceiling);
    newSymmetry = finiteOr(newSymmetry, symmetry);
    newGainReductionDb = finiteOr(newGainReductionDb, gainReductionDb);

    // Each value is compared with the stored value, not with the previous call's. A slow drift
    // below the threshold per tick is therefore still stored once it adds up to the threshold.
    const bool curveChanged = std::abs(newCharacter - character) >= 0.001f || std::abs(newDrive - drive) >= 0.01f
                              || std::abs(newCeiling - ceiling) >= 0.01f || std::abs(newSymmetry - symmetry) >= 0.01f;
    const bool reductionChanged = std::abs(newGainReductionDb - gainReductionDb) >= 0.1f;
    if (! curveChanged && ! reductionChanged)
        return false;

    character = newCharacter;
    drive = newDrive;
    ceiling = newCeiling;
    symmetry = newSymmetry;
    gainReductionDb = newGainReductionDb;
    // A change only in gain reduction repaints without touching changeCount or the harmonics,
    // since the curve is the same.
    if (curveChanged)
    {
        ++changeCount;
        updateHarmonics();
    }
    repaint();
    return true;
}

ClipCurveParameters ClipCharOverlay::getCurveParameters() const
{
    return clipCurveParameters(character, drive, ceiling, symmetry);
}

void ClipCharOverlay::updateHarmonics()
{
    harmonicDb = clipHarmonicLevelsDb(getCurveParameters());
}

void ClipCharOverlay::paint(juce::Graphics& g)
{
    // paintOverlayPanel draws the panel and its cached shadow and returns the panel area.
    // Everything after the translation below is drawn relative to that area.
    const auto panel = paintOverlayPanel(g, *this, shadow, shadowImage);
    const float W = panel.getWidth(), H = panel.getHeight();
    const juce::Colour titleColour(0xaaddddeeu), smallTextColour(0x90ddddeeu), trackColour(0x20ffffffu);

    juce::Graphics::ScopedSaveState saved(g);
    g.addTransform(juce::AffineTransform::translation(panel.getX(), panel.getY()));

    // Lengths are design units times the editor's scale s; texts never go
    // below the legible floor.
    const float s = editorScaleOf(*this);
    // 18 s of padding is removed, then 42% of the rest goes to the bars and 58% to the plot. The
    // five bars share the bar area less 8 s of gaps. Example: W = 300 and s = 1 give available
    // 282, hw 118.44, tw 163.56, bw about 22.09 and gx 175.56. The harmonic bars then end near
    // 294, inside the panel.
    const float available = W - 18.0f * s;
    const float hw = 0.42f * available, tw = available - hw;
    const float bw = (hw - 8.0f * s) * 0.2f;
    const float gx = tw + 12.0f * s, hx = gx + bw + 2.0f * s;
    const float titleHeight = scaledTextHeight(9.0f, s), smallHeight = scaledTextHeight(9.0f, s);
    const float gr = gainReductionDb;
    const auto p = getCurveParameters();
    const float t = p.knee, gain = p.driveGain, q = p.asymmetry;

    // Transfer plot: input and output both span -2..2.
    drawOverlayText(g, "Transfer", titleHeight, titleColour, 6.0f * s, 6.0f * s, tw, 10.0f * s);
    const float left = 8.0f * s, top = 16.0f * s, pw = tw - 4.0f * s, ph = H - 22.0f * s;
    // X maps input -2..2 across the plot width. Y maps +2 to the top and -2 to the bottom, so 0
    // sits on the middle line.
    auto X = [&](float x) { return left + pw * (x / 4.0f + 0.5f); };
    auto Y = [&](float y) { return top + ph / 2.0f - ph * y / 4.0f; };

    g.setColour(juce::Colour(0x10ffcc00u));
    auto fillInputRange = [&](float lo, float hi) {
        if (hi > lo)
            g.fillRect(juce::Rectangle<float>(X(lo), top, X(hi) - X(lo), ph));
    };
    // The shaded bands run from the knee to 2 - t on each side. When t is 1 or more the band is
    // empty and fillInputRange skips it.
    fillInputRange(t, std::min(2.0f - t, 2.0f));
    fillInputRange(std::max(t - 2.0f, -2.0f), -t);

    // The lines drawn here are the two axes, the unity diagonal and the positive ceiling at y = 1.
    // The dashed negative ceiling at -1/q is drawn only when the asymmetry is visibly above 1.
    g.setColour(juce::Colour(0x20ffffffu));
    g.drawLine(left, Y(0.0f), left + pw, Y(0.0f), 0.5f);
    g.drawLine(X(0.0f), top, X(0.0f), top + ph, 0.5f);
    g.setColour(juce::Colour(0x18ffffffu));
    g.drawLine(X(-2.0f), Y(-2.0f), X(2.0f), Y(2.0f), 0.5f);
    g.setColour(juce::Colour(0x30ff6060u));
    g.drawLine(left, Y(1.0f), left + pw, Y(1.0f), 0.5f);
    if (q > 1.001f)
    {
        const float dashes[] = { 3.0f, 3.0f };
        g.drawDashedLine(juce::Line<float>(left, Y(-1.0f / q), left + pw, Y(-1.0f / q)), dashes, 2, 0.5f);
    }

    juce::Path curve;
    const double curveAsymmetry = q > 1.001f ? q : 1.0;
    // 129 points at steps of 1/32 span -2 to 2 inclusive. The curve's colour follows the gain
    // reduction, reaching the ramp's full proportion at 6 dB.
    for (int i = 0; i <= 128; ++i)
    {
        const float x = -2.0f + (float) i / 32.0f;
        const float y = (float) clipCurve(x, t, curveAsymmetry);
        if (i == 0)
            curve.startNewSubPath(X(x), Y(y));
        else
            curve.lineTo(X(x), Y(y));
    }
    g.setColour(levelColourForProportion(gr / 6.0f));
    g.strokePath(curve, juce::PathStrokeType(1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));

    // The drive marks at plus and minus the gain, clamped to the plot edge, are drawn only for
    // gains from 0.01 to 4. That is the same range in which clipHarmonicLevelsDb drives the sine
    // without clamping or returning the floor.
    if (gain > 0.01f && gain < 4.0f)
    {
        const float dots[] = { 2.0f, 2.0f };
        g.setColour(juce::Colour(0x60ffffffu));
        for (const float x : { X(std::min(gain, 2.0f)), X(std::max(-gain, -2.0f)) })
            g.drawDashedLine(juce::Line<float>(x, top, x, top + ph), dots, 2, 0.5f);
    }

    // Gain-reduction bar: full at 12 dB.
    const float bh = H - 34.0f * s;
    drawOverlayText(g, "GR", titleHeight, titleColour, gx, 6.0f * s, bw, 10.0f * s);
    g.setColour(trackColour);
    g.fillRect(juce::Rectangle<float>(gx, top, bw, bh));
    if (gr > 0.01f)
    {
        // The bar is full at 12 dB. Example: 3 dB fills a quarter of bh, and its colour uses 3 / 6
        // = 0.5 of the ramp.
        const float fill = juce::jlimit(0.0f, 1.0f, gr / 12.0f) * bh;
        g.setColour(levelColourForProportion(gr / 6.0f).withAlpha((juce::uint8) 217));
        g.fillRect(juce::Rectangle<float>(gx, top + bh - fill, bw, fill));
    }
    if (gr > 0.1f)
        drawOverlayText(g, juce::String(gr, 1), smallHeight, smallTextColour, gx - 2.0f * s, bh + 17.0f * s, bw + 4.0f * s,
                        10.0f * s);

    // Harmonic bars: empty at -60 dB, full at 0 dB.
    drawOverlayText(g, "Harmonics", titleHeight, titleColour, hx, 6.0f * s, 4.0f * bw + 6.0f * s, 10.0f * s);
    for (int i = 0; i < 4; ++i)
    {
        const float x = hx + (float) i * (bw + 2.0f * s);
        const float level = harmonicDb[(size_t) i];
        g.setColour(trackColour);
        g.fillRect(juce::Rectangle<float>(x, top, bw, bh));
        // The fill is 1 + dB / 60. Example: -60 dB is empty, -30 dB is half and 0 dB is full.
        const float fill = juce::jlimit(0.0f, 1.0f, 1.0f + level / 60.0f) * bh;
        g.setColour(levelColourForDb(level).withAlpha((juce::uint8) 217));
        g.fillRect(juce::Rectangle<float>(x, top + bh - fill, bw, fill));
        drawOverlayText(g, "H" + juce::String(i + 2), smallHeight, smallTextColour, x, bh + 17.0f * s, bw, 10.0f * s);
    }
}
