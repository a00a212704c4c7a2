/*
 * Draws the summed magnitude response of four tone filters as a coloured curve on a translucent
 * panel. setFilterState screens each incoming value and stores the inputs only when some input
 * moves past its threshold. It then derives the four filter colours from the shelf gains and
 * resonance knobs and calls computeResponse, which packs the stored inputs into EQFilterSettings
 * for computeEQResponse. That function designs one cookbook biquad per filter and samples each at
 * 128 log-spaced frequencies through displayBiquadDb. paint maps the summed curve onto the panel
 * and colours each segment with eqPointColours, which blends the filter colours by how far each
 * filter departs from flat.
 */
#include "editor/components/EQResponseOverlay.h"

#include "editor/components/LevelColours.h"
#include "editor/components/OverlayPanel.h"

#include <cmath>
#include <complex>

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;

// Divides every coefficient by a0 so the denominator's leading term is 1, the form DisplayBiquad
// and displayBiquadDb assume; a0 itself is not stored.
DisplayBiquad normalised(double b0, double b1, double b2, double a0, double a1, double a2)
{
    return { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
}

// Zero, a negative rate or NaN (which fails the comparison) all become 96000 Hz, so no design
// divides by a zero rate.
double rateOrDefault(double rate)
{
    return rate > 0.0 ? rate : 96000.0;
}
} // namespace

// A = 10^(gainDb / 40), so 6 dB gives A ≈ 1.413; k = 2 sqrt(A) alpha is the term the b0/b2 and
// a0/a2 pairs add and subtract. A negative gain makes A fall below 1, and the same formulas then
// cut instead of boost.
DisplayBiquad displayLowShelf(double cornerHz, double gainDb, double q, double fs)
{
    const double A = std::pow(10.0, gainDb / 40.0), w0 = 2.0 * pi * cornerHz / fs;
    const double c = std::cos(w0), alpha = std::sin(w0) / (2.0 * q), k = 2.0 * std::sqrt(A) * alpha;
    return normalised(A * ((A + 1.0) - (A - 1.0) * c + k), 2.0 * A * ((A - 1.0) - (A + 1.0) * c),
                      A * ((A + 1.0) - (A - 1.0) * c - k), (A + 1.0) + (A - 1.0) * c + k,
                      -2.0 * ((A - 1.0) + (A + 1.0) * c), (A + 1.0) + (A - 1.0) * c - k);
}

// The cookbook high shelf; its coefficients differ from the low shelf's only in signs, which puts
// the gain above the corner instead of below it.
DisplayBiquad displayHighShelf(double cornerHz, double gainDb, double q, double fs)
{
    const double A = std::pow(10.0, gainDb / 40.0), w0 = 2.0 * pi * cornerHz / fs;
    const double c = std::cos(w0), alpha = std::sin(w0) / (2.0 * q), k = 2.0 * std::sqrt(A) * alpha;
    return normalised(A * ((A + 1.0) + (A - 1.0) * c + k), -2.0 * A * ((A - 1.0) + (A + 1.0) * c),
                      A * ((A + 1.0) + (A - 1.0) * c - k), (A + 1.0) - (A - 1.0) * c + k,
                      2.0 * ((A - 1.0) - (A + 1.0) * c), (A + 1.0) - (A - 1.0) * c - k);
}

// Before normalising, b0 + b1 + b2 and 1 + a1 + a2 both equal 2 - 2c, so the gain at 0 Hz is
// exactly 0 dB for any corner and Q.
DisplayBiquad displayLowPass(double cornerHz, double q, double fs)
{
    const double w0 = 2.0 * pi * cornerHz / fs, c = std::cos(w0), alpha = std::sin(w0) / (2.0 * q);
    return normalised((1.0 - c) / 2.0, 1.0 - c, (1.0 - c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

// The b coefficients sum to zero ((1 + c)/2 - (1 + c) + (1 + c)/2), so the gain at 0 Hz is zero
// and the curve falls steeply toward the 3 Hz end.
DisplayBiquad displayHighPass(double cornerHz, double q, double fs)
{
    const double w0 = 2.0 * pi * cornerHz / fs, c = std::cos(w0), alpha = std::sin(w0) / (2.0 * q);
    return normalised((1.0 + c) / 2.0, -(1.0 + c), (1.0 + c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

// Evaluates H at z^-1 = e^(-jw). fs must be the rate the biquad was designed at, or the curve
// shifts along the axis. Because n and d are squared magnitudes (power), 10 log10 gives the same
// dB as 20 log10 of the magnitude.
double displayBiquadDb(const DisplayBiquad& f, double frequencyHz, double fs)
{
    // A degenerate design (zero Q or corner, no rate) has no response to draw: flat.
    const double w = 2.0 * pi * frequencyHz / fs;
    const std::complex<double> z1 = std::polar(1.0, -w), z2 = z1 * z1;
    const double n = std::norm(f.b0 + f.b1 * z1 + f.b2 * z2);
    const double d = std::norm(1.0 + f.a1 * z1 + f.a2 * z2);
    // The floors keep the division and the log away from zero: a null gives 10 log10(1e-40) = -400
    // dB, which paint then clamps to -12 dB.
    const double dB = 10.0 * std::log10(std::max(n / std::max(d, 1e-40), 1e-40));
    return std::isfinite(dB) ? dB : 0.0;
}

double lowShelfCornerHz(double gainDb)
{
    // Moves one third of an octave per dB: a gain of 6 dB (or -6 dB) gives 125.8 x 2^-2 = 31.45
    // Hz.
    return std::abs(gainDb) > 0.05 ? 125.8 * std::pow(2.0, -std::abs(gainDb) / 3.0) : 125.8;
}

double highShelfCornerHz(double gainDb)
{
    // A gain of 6 dB either way gives 2212.5 x 2^2 = 8850 Hz; only the size of the gain matters,
    // not its sign.
    return std::abs(gainDb) > 0.05 ? 2212.5 * std::pow(2.0, std::abs(gainDb) / 3.0) : 2212.5;
}

double eqAxisTopHz(double axisRate)
{
    // At 48000 Hz this is 20000 Hz and at 96000 Hz 40000 Hz; any rate below 44100 Hz, including 0,
    // gives 18375 Hz.
    return std::max(axisRate, 44100.0) / 2.4;
}

EQResponse computeEQResponse(const EQFilterSettings& s)
{
    const double fs = rateOrDefault(s.designRate);
    // A missing base rate falls back to the design rate, so the low-pass still gets a usable rate.
    const double baseRate = s.baseRate > 0.0 ? s.baseRate : fs;
    // The base-rate low-pass cannot sit above 0.45 of its rate.
    const double lowPassCorner = std::min(s.lowPassHz, 0.45 * baseRate);
    // The points run from 3 Hz to 3 x axisBase, the axis top. eqAxisTopHz floors the rate, so a
    // zero baseRate still gives a finite axis.
    const double axisBase = eqAxisTopHz(s.baseRate) / 3.0;

    // A shelf within 0.05 dB of flat, including a bypassed shelf stored as 0, skips evaluation and
    // reads exactly 0 dB, matching the corner functions' dead band.
    const bool lowShelfOn = std::abs(s.lowShelfDb) > 0.05, highShelfOn = std::abs(s.highShelfDb) > 0.05;
    const auto lowShelf = displayLowShelf(lowShelfCornerHz(s.lowShelfDb), s.lowShelfDb, 0.603, fs);
    const auto highShelf = displayHighShelf(highShelfCornerHz(s.highShelfDb), s.highShelfDb, 0.352, fs);
    // Only the low-pass is designed and later evaluated at baseRate; at 48000 Hz its corner is
    // capped at 21600 Hz.
    const auto lowPass = displayLowPass(lowPassCorner, s.lowPassQ, baseRate);
    const auto highPass = displayHighPass(s.highPassHz, s.highPassQ, fs);

    EQResponse r;
    for (int i = 0; i < eqResponsePoints; ++i)
    {
        const auto k = (size_t) i;
        // Point i sits at 3 x axisBase^(i / 127): i = 0 is 3 Hz and i = 127 is the axis top. At
        // 48000 Hz axisBase is 6666.7, so i / 127 = 0.5 lands near 245 Hz.
        const double f = 3.0 * std::pow(axisBase, i / 127.0);
        r.frequencies[k] = (float) f;
        r.lowShelf[k] = lowShelfOn ? (float) displayBiquadDb(lowShelf, f, fs) : 0.0f;
        r.highShelf[k] = highShelfOn ? (float) displayBiquadDb(highShelf, f, fs) : 0.0f;
        r.lowPass[k] = s.lowPassOn ? (float) displayBiquadDb(lowPass, f, baseRate) : 0.0f;
        r.highPass[k] = s.highPassOn ? (float) displayBiquadDb(highPass, f, fs) : 0.0f;
        // Adding the dB values is the dB of the product of the four responses, which is what the
        // filters pass when run in a chain.
        r.sum[k] = r.lowShelf[k] + r.highShelf[k] + r.lowPass[k] + r.highPass[k];
    }
    return r;
}

std::array<juce::Colour, eqResponsePoints> eqPointColours(const EQResponse& response,
                                                          const std::array<juce::Colour, 4>& filterColours)
{
    const EQResponse::Curve* curves[4] = { &response.lowShelf, &response.highShelf, &response.lowPass,
                                           &response.highPass };
    double weight[4][eqResponsePoints];
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < eqResponsePoints; ++i)
        {
            // The weight grows with the square of how far a filter departs from flat beyond 0.3
            // dB, capped at 6: |dB| = 3.3 gives 9, and any |dB| of 6.3 or more gives 36.
            const double w = std::min(std::max(std::abs((double) (*curves[k])[(size_t) i]) - 0.3, 0.0), 6.0);
            weight[k][i] = w * w;
        }

    std::array<juce::Colour, eqResponsePoints> colours;
    for (int i = 0; i < eqResponsePoints; ++i)
    {
        // A five-point moving window clipped at the ends: point 0 averages points 0 to 2, so the
        // edge points average only three values.
        const int lo = std::max(i - 2, 0), hi = std::min(i + 2, eqResponsePoints - 1);
        double smoothed[4], total = 0.0;
        for (int k = 0; k < 4; ++k)
        {
            double sum = 0.0;
            for (int j = lo; j <= hi; ++j)
                sum += weight[k][j];
            smoothed[k] = sum / (hi - lo + 1);
            total += smoothed[k];
        }
        // When no filter moves the curve measurably, the point gets a fixed translucent white
        // instead of a mix divided by a near-zero total.
        if (total < 0.01)
        {
            colours[(size_t) i] = juce::Colour(0x60ffffffu);
            continue;
        }
        double red = 0.0, green = 0.0, blue = 0.0;
        for (int k = 0; k < 4; ++k)
        {
            const auto c = filterColours[(size_t) k];
            red += smoothed[k] * c.getRed();
            green += smoothed[k] * c.getGreen();
            blue += smoothed[k] * c.getBlue();
        }
        // Each channel is the weight-averaged channel of the four filter colours, and the filter
        // colours' alpha is dropped. Weights of 3 on pure red and 1 on pure blue give (191, 0,
        // 64).
        colours[(size_t) i] = juce::Colour((juce::uint8) juce::roundToInt(red / total),
                                           (juce::uint8) juce::roundToInt(green / total),
                                           (juce::uint8) juce::roundToInt(blue / total));
    }
    return colours;
}

EQResponseOverlay::EQResponseOverlay() : shadow(overlayPanelShadow())
{
    // Clicks pass through the overlay and its children to the controls beneath the panel.
    setInterceptsMouseClicks(false, false);
}

EQResponseOverlay::~EQResponseOverlay() = default;

bool EQResponseOverlay::setFilterState(float lowShelfGainDb, float highShelfGainDb, bool lowShelfBypassed,
                                       bool highShelfBypassed, bool lowPassEnabled, float lowPassFrequency,
                                       float lowPassQuality, bool highPassEnabled, float highPassFrequency,
                                       float highPassQuality, float lpfResonance, float hpfResonance,
                                       float oversampledRate, float hostRate)
{
    // A value that is not finite keeps the stored one.
    auto finiteOr = [](float v, float old) { return std::isfinite(v) ? v : old; };
    lowShelfGainDb = finiteOr(lowShelfGainDb, lowShelfDb);
    highShelfGainDb = finiteOr(highShelfGainDb, highShelfDb);
    lowPassFrequency = finiteOr(lowPassFrequency, lowPassHz);
    lowPassQuality = finiteOr(lowPassQuality, lowPassQ);
    highPassFrequency = finiteOr(highPassFrequency, highPassHz);
    highPassQuality = finiteOr(highPassQuality, highPassQ);
    lpfResonance = finiteOr(lpfResonance, lowPassResonance);
    hpfResonance = finiteOr(hpfResonance, highPassResonance);
    oversampledRate = finiteOr(oversampledRate, designRate);
    hostRate = finiteOr(hostRate, axisRate);

    // A bypassed shelf is stored as 0 dB, so toggling bypass counts as a change whenever the gain
    // is 0.05 dB or more away from 0.
    const float low = lowShelfBypassed ? 0.0f : lowShelfGainDb;
    const float high = highShelfBypassed ? 0.0f : highShelfGainDb;

    // Each input is compared with its stored value, not with the previous call's input. A drift
    // below the threshold on each tick therefore still adds up and eventually triggers a
    // recompute. The header's starting values of -999 dB and -1 resonance lie far from real
    // settings, so a first call with real values counts as a change.
    const bool changed = std::abs(low - lowShelfDb) >= 0.05f || std::abs(high - highShelfDb) >= 0.05f
                         || lowPassEnabled != lowPassOn || highPassEnabled != highPassOn
                         || std::abs(lowPassFrequency - lowPassHz) >= 0.1f || std::abs(lowPassQuality - lowPassQ) >= 0.001f
                         || std::abs(highPassFrequency - highPassHz) >= 0.01f
                         || std::abs(highPassQuality - highPassQ) >= 0.001f
                         || std::abs(lpfResonance - lowPassResonance) >= 0.1f
                         || std::abs(hpfResonance - highPassResonance) >= 0.1f
                         || std::abs(oversampledRate - designRate) >= 1.0f || std::abs(hostRate - axisRate) >= 1.0f;
    if (! changed)
        return false;

    // All inputs are stored together, including those that moved less than their threshold, so the
    // next comparison starts from the values just used.
    lowShelfDb = low;
    highShelfDb = high;
    lowPassOn = lowPassEnabled;
    highPassOn = highPassEnabled;
    lowPassHz = lowPassFrequency;
    lowPassQ = lowPassQuality;
    highPassHz = highPassFrequency;
    highPassQ = highPassQuality;
    lowPassResonance = lpfResonance;
    highPassResonance = hpfResonance;
    designRate = oversampledRate;
    axisRate = hostRate;

    // Shelf colours scale with gain, reaching proportion 1 at 6 dB; the resonance knobs' 0..100
    // maps to 0..1, so a knob at 50 gives 0.5. The resonances only colour the curve, because
    // computeResponse does not pass them on.
    lowShelfColour = levelColourForProportion(std::abs(low) / 6.0f);
    highShelfColour = levelColourForProportion(std::abs(high) / 6.0f);
    lowPassColour = levelColourForProportion(lpfResonance * 0.01f);
    highPassColour = levelColourForProportion(hpfResonance * 0.01f);

    // The curves are recomputed before repaint so that paint draws the new ones.
    computeResponse();
    repaint();
    return true;
}

void EQResponseOverlay::computeResponse()
{
    // The stored floats widen to doubles; the host rate becomes baseRate, which sets both the axis
    // and the low-pass's rate.
    EQFilterSettings s;
    s.lowShelfDb = lowShelfDb;
    s.highShelfDb = highShelfDb;
    s.lowPassOn = lowPassOn;
    s.highPassOn = highPassOn;
    s.lowPassHz = lowPassHz;
    s.lowPassQ = lowPassQ;
    s.highPassHz = highPassHz;
    s.highPassQ = highPassQ;
    s.designRate = designRate;
    s.baseRate = axisRate;
    response = computeEQResponse(s);
}

void EQResponseOverlay::paint(juce::Graphics& g)
{
    // paintOverlayPanel is handed the shadow and shadowImage and returns the panel's rectangle.
    // The saved state and translation below make every later coordinate relative to that rectangle
    // until paint returns.
    const auto panel = paintOverlayPanel(g, *this, shadow, shadowImage);
    const float W = panel.getWidth(), H = panel.getHeight();

    juce::Graphics::ScopedSaveState saved(g);
    g.addTransform(juce::AffineTransform::translation(panel.getX(), panel.getY()));

    // Lengths are design units times the editor's scale s; texts never go
    // below the legible floor.
    const float s = editorScaleOf(*this);
    const float left = 6.0f * s, top = 16.0f * s, pw = W - 12.0f * s, ph = H - 22.0f * s;
    // Clamps to ±12 dB and maps +12 to top, 0 to the middle and -12 to top + ph, so the -400 dB
    // floor draws on the bottom edge.
    auto Y = [&](float dB) { return top + ph - ph * (juce::jlimit(-12.0f, 12.0f, dB) + 12.0f) / 24.0f; };

    drawOverlayText(g, "EQ Response", scaledTextHeight(9.0f, s), juce::Colour(0xaaddddeeu), 6.0f * s, 6.0f * s, pw, 10.0f * s);
    g.setColour(juce::Colour(0x40ffffffu));
    g.drawLine(left, Y(0.0f), left + pw, Y(0.0f), 0.5f);

    // Grid lines on the curve's own axis (3 Hz to the axis top), so each
    // line sits at the frequency it names. The lines end above the labels'
    // band, so no line runs through a label.
    const double axisTop = eqAxisTopHz(axisRate);
    const std::pair<double, const char*> grid[] = { { 10.0, "10" },      { 100.0, "100" },   { 1000.0, "1k" },
                                                    { 10000.0, "10k" }, { 20000.0, "20k" }, { 40000.0, "40k" } };
    for (const auto& [frequency, label] : grid)
    {
        // The list is ascending, so the first frequency past 95% of the axis top ends the loop; at
        // 48000 Hz the top is 20000 Hz, so 20k and 40k are skipped.
        if (frequency > 0.95 * axisTop)
            break;
        // Uses the same log mapping as the points, where frequency 3 x (top / 3)^t sits at
        // fraction t; on a 20000 Hz axis, 100 Hz lands at about 0.40 of the width.
        const float x = left + pw * (float) juce::jlimit(0.0, 1.0, std::log(frequency / 3.0) / std::log(axisTop / 3.0));
        const float labelHeight = scaledTextHeight(9.0f, s), labelTop = H - 6.0f * s - labelHeight;
        g.setColour(juce::Colour(0x20ffffffu));
        g.drawLine(x, top, x, labelTop - 1.0f, 0.5f);
        // The label box is 24s + 2 x labelHeight wide and centred on the grid line's x.
        drawOverlayText(g, label, labelHeight, juce::Colour(0x90ddddeeu), x - 12.0f * s - labelHeight, labelTop,
                        24.0f * s + 2.0f * labelHeight, labelHeight);
    }

    const auto colours = eqPointColours(response, getFilterColours());
    const float zero = Y(0.0f);
    // Each of the 127 segments between neighbouring points is drawn as a translucent area down to
    // the 0 dB line plus a 2-unit stroke. The segment's colour lies midway between its two end
    // colours. x advances by pw / 127 per point, matching the frequency spacing of the points.
    for (int j = 0; j + 1 < eqResponsePoints; ++j)
    {
        const float x0 = left + pw * (float) j / 127.0f, x1 = left + pw * (float) (j + 1) / 127.0f;
        const float y0 = Y(response.sum[(size_t) j]), y1 = Y(response.sum[(size_t) (j + 1)]);
        const auto c = colours[(size_t) j].interpolatedWith(colours[(size_t) (j + 1)], 0.5f);

        juce::Path area;
        area.startNewSubPath(x0, zero);
        area.lineTo(x0, y0);
        area.lineTo(x1, y1);
        area.lineTo(x1, zero);
        area.closeSubPath();
        // The fill under the stroke uses alpha 20 of 255.
        g.setColour(c.withAlpha((juce::uint8) 20));
        g.fillPath(area);
        g.setColour(c);
        g.drawLine(x0, y0, x1, y1, 2.0f);
    }
}
