// The clipper and filter overlays: the harmonic levels against Fourier series
// of the clip curve, the filter responses against the designs' closed forms,
// the change thresholds, and rendered images.

#include "SnapshotSupport.h"
#include "editor/components/ClipCharOverlay.h"
#include "editor/components/EQResponseOverlay.h"
#include "editor/components/LevelColours.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace
{
constexpr double pi = 3.14159265358979323846;

// Magnitude of the k-th Fourier coefficient of f over one period of theta,
// by composite Simpson on 2^16 intervals (continuous series, not the
// overlay's 256-point sum).
double fourierMagnitude(const std::function<double(double)>& f, int k)
{
    const int n = 1 << 16;
    const double h = 2.0 * pi / n;
    double re = 0.0, im = 0.0;
    for (int i = 0; i <= n; ++i)
    {
        const double w = (i == 0 || i == n) ? 1.0 : (i % 2 == 1 ? 4.0 : 2.0);
        const double theta = i * h, v = f(theta);
        re += w * v * std::cos(k * theta);
        im += w * v * std::sin(k * theta);
    }
    return std::hypot(re, im) * h / 3.0 / pi;
}

// The clipper's static curve written out afresh: identity inside the knee,
// a tanh knee that approaches 1, the negative half scaled by 1/q.
double referenceCurve(double x, double knee, double q)
{
    double y;
    if (std::abs(x) <= knee)
        y = std::abs(x);
    else if (knee > 1.0 - 1e-6)
        y = 1.0;
    else
        y = knee + (1.0 - knee) * std::tanh((std::abs(x) - knee) / (1.0 - knee));
    return x < 0.0 ? -y / q : y;
}

bool takesClicks(const juce::Component& c)
{
    bool self = true, children = true;
    c.getInterceptsMouseClicks(self, children);
    return self || children;
}

float levelDb(double harmonic, double fundamental)
{
    const double ratio = harmonic / fundamental;
    return ratio > 1e-10 ? (float) std::max(20.0 * std::log10(ratio), -60.0) : -60.0f;
}

// Sine coefficient of harmonic n (odd) of a sine of amplitude A > 1 clipped
// hard at +-1: quarter-wave symmetry gives
// b_n = 4/pi [ A/2 (sin((n-1)a)/(n-1) - sin((n+1)a)/(n+1)) + cos(n a)/n ], a = asin(1/A),
// with the first term A/2 (a - sin(2a)/2) for n = 1.
double hardClipCoefficient(double A, int n)
{
    const double a = std::asin(1.0 / A);
    const double inside = n == 1 ? A / 2.0 * (a - std::sin(2.0 * a) / 2.0)
                                 : A / 2.0 * (std::sin((n - 1) * a) / (n - 1) - std::sin((n + 1) * a) / (n + 1));
    return 4.0 / pi * (inside + std::cos(n * a) / n);
}
} // namespace

TEST(ClipCharOverlay, CurveParameters)
{
    auto p = clipCurveParameters(-1.0f, 0.0f, 100.0f, 0.0f);
    EXPECT_FLOAT_EQ(p.knee, (float) std::pow(10.0, -0.3));
    EXPECT_NEAR(p.driveGain, 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(p.asymmetry, 1.0f);
    p = clipCurveParameters(5.0f, 10.0f, 50.0f, 100.0f);
    EXPECT_NEAR(p.knee, std::pow(10.0, -0.15), 1e-6);
    EXPECT_NEAR(p.driveGain, std::pow(10.0, 0.8), 1e-5);
    EXPECT_NEAR(p.asymmetry, 1.09433997, 1e-6);
    // 0.6 x 10 passes 5.99: knee 1, the identity clipped at +-1.
    p = clipCurveParameters(10.0f, 0.0f, 100.0f, 100.0f);
    EXPECT_EQ(p.knee, 1.0f);
    EXPECT_DOUBLE_EQ(clipCurve(0.7, p.knee, p.asymmetry), 0.7);
    EXPECT_DOUBLE_EQ(clipCurve(1.5, p.knee, p.asymmetry), 1.0);
    EXPECT_NEAR(clipCurve(-1.5, p.knee, p.asymmetry), -1.0 / 1.09433997, 1e-6);
}

TEST(ClipCharOverlay, HarmonicsMatchTheFourierSeriesOfTheCurve)
{
    struct Case
    {
        const char* what;
        float character, drive, ceiling, symmetry;
    } cases[] = {
        { "hard clip", 10.0f, 10.0f, 100.0f, 0.0f },
        { "hard clip, asymmetric", 10.0f, 10.0f, 100.0f, 100.0f },
        { "soft knee, symmetric", 3.0f, 0.0f, 100.0f, 0.0f },
        { "soft knee, asymmetric", 3.0f, 6.0f, 100.0f, 60.0f },
        { "amplitude held at 4", 0.0f, 40.0f, 100.0f, 30.0f },
        { "below the knee", 5.0f, 0.0f, 150.0f, 100.0f },
    };
    for (const auto& c : cases)
    {
        const auto p = clipCurveParameters(c.character, c.drive, c.ceiling, c.symmetry);
        const double A = std::min((double) p.driveGain, 4.0);
        const auto f = [&](double theta) { return referenceCurve(A * std::sin(theta), p.knee, p.asymmetry); };
        const double fundamental = fourierMagnitude(f, 1);
        const auto levels = clipHarmonicLevelsDb(p);
        for (int k = 2; k <= 5; ++k)
        {
            const float expected = levelDb(fourierMagnitude(f, k), fundamental);
            // Levels near the -60 floor only need to read as the floor.
            if (expected < -58.0f)
                EXPECT_LT(levels[(size_t) (k - 2)], -57.0f) << c.what << " H" << k;
            else
                EXPECT_NEAR(levels[(size_t) (k - 2)], expected, 0.05f) << c.what << " H" << k;
        }
    }
}

TEST(ClipCharOverlay, HardClipMatchesTheClosedForm)
{
    const auto p = clipCurveParameters(10.0f, 10.0f, 100.0f, 0.0f);
    const double A = p.driveGain;
    ASSERT_GT(A, 1.0);
    ASSERT_LT(A, 4.0);
    const auto levels = clipHarmonicLevelsDb(p);
    const double b1 = hardClipCoefficient(A, 1);
    EXPECT_NEAR(levels[1], 20.0 * std::log10(std::abs(hardClipCoefficient(A, 3)) / b1), 0.05);
    EXPECT_NEAR(levels[3], 20.0 * std::log10(std::abs(hardClipCoefficient(A, 5)) / b1), 0.05);
    // A symmetric curve makes no even harmonics.
    EXPECT_EQ(levels[0], -60.0f);
    EXPECT_EQ(levels[2], -60.0f);
}

TEST(ClipCharOverlay, TinyDriveReadsTheFloor)
{
    const auto p = clipCurveParameters(5.0f, 0.0f, 500.0f, 100.0f); // gain 10^-2.4
    ASSERT_LT(p.driveGain, 0.01f);
    for (const float level : clipHarmonicLevelsDb(p))
        EXPECT_EQ(level, -60.0f);
}

TEST(ClipCharOverlay, EveryKnobChangeRecomputesTheHarmonics)
{
    ClipCharOverlay overlay;
    EXPECT_FALSE(takesClicks(overlay));
    EXPECT_EQ(overlay.changeCount, 2);
    for (const float level : overlay.harmonicDb)
        EXPECT_EQ(level, -60.0f);

    const float drives[] = { 10.0f, 12.0f, 14.0f, 16.0f };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_TRUE(overlay.setValues(3.0f, drives[i], 100.0f, 50.0f, 0.0f));
        EXPECT_EQ(overlay.changeCount, 3 + i);
        EXPECT_EQ(overlay.harmonicDb, clipHarmonicLevelsDb(clipCurveParameters(3.0f, drives[i], 100.0f, 50.0f))) << i;
    }

    // Below every threshold: nothing stored.
    EXPECT_FALSE(overlay.setValues(3.0009f, 16.009f, 100.009f, 50.009f, 0.05f));
    EXPECT_EQ(overlay.character, 3.0f);
    EXPECT_EQ(overlay.gainReductionDb, 0.0f);
    // A reduction step of 0.1 dB alone is stored without counting a change.
    EXPECT_TRUE(overlay.setValues(3.0f, 16.0f, 100.0f, 50.0f, 0.1f));
    EXPECT_EQ(overlay.gainReductionDb, 0.1f);
    EXPECT_EQ(overlay.changeCount, 6);

    // A value that is not finite is ignored; the finite ones still count.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(overlay.setValues(nan, 18.0f, std::numeric_limits<float>::infinity(), 50.0f, nan));
    EXPECT_EQ(overlay.character, 3.0f);
    EXPECT_EQ(overlay.ceiling, 100.0f);
    EXPECT_EQ(overlay.gainReductionDb, 0.1f);
    EXPECT_EQ(overlay.drive, 18.0f);
    for (const float level : overlay.harmonicDb)
        EXPECT_TRUE(std::isfinite(level));
}

TEST(ClipCharOverlay, Snapshot)
{
    struct Gallery : juce::Component
    {
        ClipCharOverlay fresh, driven;
        Gallery()
        {
            addAndMakeVisible(fresh);
            addAndMakeVisible(driven);
            driven.setValues(4.0f, 14.0f, 100.0f, 60.0f, 4.5f);
            // As wide as the editor at 100 %: the overlays scale with it.
            setSize(1078, 258);
        }
        void resized() override
        {
            fresh.setBounds(0, 0, 322, 258);
            driven.setBounds(322, 0, 322, 258);
        }
    } gallery;
    editortest::expectSnapshotsMatch(gallery, "ClipCharOverlay");
}

TEST(EQResponseOverlay, ResonantFiltersPeakAtQ)
{
    struct Case
    {
        double f0, q, fs;
    } cases[] = { { 18975.78, 1.19863, 48000.0 }, { 18975.78, 0.707, 44100.0 }, { 1000.0, 4.0, 96000.0 },
                  { 5.0, 1.25492, 192000.0 },      { 5.46875, 1.22234, 48000.0 } };
    for (const auto& c : cases)
    {
        EXPECT_NEAR(displayBiquadDb(displayLowPass(c.f0, c.q, c.fs), c.f0, c.fs), 20.0 * std::log10(c.q), 1e-6) << c.f0;
        EXPECT_NEAR(displayBiquadDb(displayHighPass(c.f0, c.q, c.fs), c.f0, c.fs), 20.0 * std::log10(c.q), 1e-6) << c.f0;
        // Far from the corner the pass band is flat.
        EXPECT_NEAR(displayBiquadDb(displayLowPass(c.f0, c.q, c.fs), 0.0, c.fs), 0.0, 1e-6);
        EXPECT_NEAR(displayBiquadDb(displayHighPass(c.f0, c.q, c.fs), c.fs / 2.0, c.fs), 0.0, 1e-6);
    }
}

TEST(EQResponseOverlay, ShelvesReadTheirGainAndHalfAtTheCorner)
{
    EXPECT_DOUBLE_EQ(lowShelfCornerHz(6.0), 125.8 / 4.0);
    EXPECT_DOUBLE_EQ(lowShelfCornerHz(-6.0), 125.8 / 4.0);
    EXPECT_DOUBLE_EQ(lowShelfCornerHz(0.05), 125.8);
    EXPECT_DOUBLE_EQ(highShelfCornerHz(6.0), 2212.5 * 4.0);
    for (const double fs : { 48000.0, 96000.0 })
        for (const double gain : { 6.0, -6.0, 3.0 })
        {
            const auto low = displayLowShelf(lowShelfCornerHz(gain), gain, 0.603, fs);
            EXPECT_NEAR(displayBiquadDb(low, 0.0, fs), gain, 1e-9);
            EXPECT_NEAR(displayBiquadDb(low, lowShelfCornerHz(gain), fs), gain / 2.0, 1e-9);
            EXPECT_NEAR(displayBiquadDb(low, fs / 2.0, fs), 0.0, 1e-9);
            const auto high = displayHighShelf(highShelfCornerHz(gain), gain, 0.352, fs);
            EXPECT_NEAR(displayBiquadDb(high, fs / 2.0, fs), gain, 1e-9);
            EXPECT_NEAR(displayBiquadDb(high, highShelfCornerHz(gain), fs), gain / 2.0, 1e-9);
            EXPECT_NEAR(displayBiquadDb(high, 0.0, fs), 0.0, 1e-9);
        }

    // Through the overlay's own curve: near 6 dB at the bottom of the axis,
    // 3 Hz, a tenth of the corner.
    EQFilterSettings s;
    s.lowShelfDb = 6.0;
    const auto r = computeEQResponse(s);
    EXPECT_NEAR(r.lowShelf[0], 6.0f, 0.05f);
    EXPECT_EQ(r.sum[0], r.lowShelf[0]);
    EXPECT_EQ(r.highShelf[0], 0.0f);
}

TEST(EQResponseOverlay, AxisRange)
{
    struct Case
    {
        double baseRate, top;
    } cases[] = { { 48000.0, 20000.0 }, { 32000.0, 18375.0 }, { 0.0, 18375.0 }, { 96000.0, 40000.0 } };
    for (const auto& c : cases)
    {
        EXPECT_DOUBLE_EQ(eqAxisTopHz(c.baseRate), c.top);
        EQFilterSettings s;
        s.baseRate = c.baseRate;
        const auto r = computeEQResponse(s);
        EXPECT_NEAR(r.frequencies[0], 3.0f, 1e-5f);
        EXPECT_NEAR(r.frequencies[127], (float) c.top, (float) c.top * 1e-5f);
        // Evenly spaced in log frequency.
        EXPECT_NEAR(std::log(r.frequencies[64] / r.frequencies[63]), std::log(c.top / 3.0) / 127.0, 1e-4);
        for (const float v : r.sum)
            EXPECT_EQ(v, 0.0f);
    }
}

TEST(EQResponseOverlay, LowPassIsDrawnAtTheRateItRunsAt)
{
    // 4x oversampling at 48 kHz: the low-pass runs at 48 kHz whatever the
    // oversampled rate.
    EQFilterSettings s;
    s.lowPassOn = true;
    s.lowPassHz = 18975.78;
    s.lowPassQ = 1.19863;
    s.designRate = 192000.0;
    s.baseRate = 48000.0;
    const auto r = computeEQResponse(s);
    const auto atBase = displayLowPass(18975.78, 1.19863, 48000.0);
    const auto atOversampled = displayLowPass(18975.78, 1.19863, 192000.0);
    for (int i = 0; i < eqResponsePoints; ++i)
        EXPECT_NEAR(r.lowPass[(size_t) i], displayBiquadDb(atBase, r.frequencies[(size_t) i], 48000.0), 1e-3) << i;
    // The two designs part visibly at the top of the axis.
    EXPECT_GT(std::abs(displayBiquadDb(atBase, 20000.0, 48000.0) - displayBiquadDb(atOversampled, 20000.0, 192000.0)),
              0.5);

    // The high-pass is designed at the oversampled rate; none given reads as
    // 96 kHz.
    s.highPassOn = true;
    s.highPassHz = 5.0;
    s.highPassQ = 1.25492;
    for (const double rate : { 192000.0, 0.0 })
    {
        s.designRate = rate;
        const auto withHighPass = computeEQResponse(s);
        const double fs = rate > 0.0 ? rate : 96000.0;
        const auto design = displayHighPass(5.0, 1.25492, fs);
        for (int i = 0; i < eqResponsePoints; ++i)
            EXPECT_NEAR(withHighPass.highPass[(size_t) i], displayBiquadDb(design, withHighPass.frequencies[(size_t) i], fs),
                        1e-3)
                << i;
    }
    s.highPassOn = false;

    // A corner given for the oversampled rate is held at 0.45 of the base
    // rate, as the processor holds it.
    s.baseRate = 32000.0;
    s.designRate = 128000.0;
    const auto held = computeEQResponse(s);
    const auto at14k = displayLowPass(14400.0, 1.19863, 32000.0);
    for (int i = 0; i < eqResponsePoints; ++i)
        EXPECT_NEAR(held.lowPass[(size_t) i], displayBiquadDb(at14k, held.frequencies[(size_t) i], 32000.0), 1e-3) << i;
}

TEST(EQResponseOverlay, ChangeThresholdsAndColours)
{
    EQResponseOverlay overlay;
    EXPECT_FALSE(takesClicks(overlay));
    // The first call always recomputes, even with everything flat.
    EXPECT_TRUE(overlay.setFilterState(0, 0, false, false, false, 18975.78f, 1.0f, false, 5.0f, 1.0f, 0, 0, 48000, 48000));
    for (const auto c : eqPointColours(overlay.getResponse(), overlay.getFilterColours()))
        EXPECT_EQ(c.getARGB(), 0x60ffffffu);
    EXPECT_FALSE(overlay.setFilterState(0.04f, -0.04f, false, false, false, 18975.85f, 1.0009f, false, 5.009f, 1.0009f,
                                        0.09f, 0.09f, 48000.9f, 48000.9f));
    // A bypassed shelf counts 0 dB and takes the colour of proportion 0.
    EXPECT_TRUE(overlay.setFilterState(6, 6, true, false, false, 18975.78f, 1.0f, false, 5.0f, 1.0f, 0, 0, 48000, 48000));
    EXPECT_EQ(overlay.getFilterColours()[0].getARGB(), 0xff4fc3f7u);
    EXPECT_EQ(overlay.getFilterColours()[1].getARGB(), levelColourForProportion(1.0f).getARGB());
    EXPECT_EQ(overlay.getResponse().lowShelf, EQResponse::Curve {});
    EXPECT_NEAR(overlay.getResponse().highShelf[127], 6.0f, 0.5f);
    // The high shelf alone colours the top of the axis.
    const auto colours = eqPointColours(overlay.getResponse(), overlay.getFilterColours());
    EXPECT_EQ(colours[127].getARGB(), levelColourForProportion(1.0f).getARGB());
    EXPECT_EQ(colours[0].getARGB(), 0x60ffffffu);

    // Values that are not finite are ignored; a zero Q draws flat, never NaN.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(overlay.setFilterState(nan, 3, false, false, true, nan, 0.0f, true, 5.0f, nan, nan, 0, nan, 48000));
    for (const auto* curve : { &overlay.getResponse().lowShelf, &overlay.getResponse().lowPass,
                               &overlay.getResponse().highPass, &overlay.getResponse().sum })
        for (const float v : *curve)
            EXPECT_TRUE(std::isfinite(v));
}

TEST(EQResponseOverlay, Snapshot)
{
    struct Gallery : juce::Component
    {
        EQResponseOverlay flat, shaped;
        Gallery()
        {
            addAndMakeVisible(flat);
            addAndMakeVisible(shaped);
            flat.setFilterState(0, 0, false, false, false, 18975.78f, 0.707f, false, 5.0f, 0.707f, 0, 0, 96000, 48000);
            shaped.setFilterState(4.5f, -3.0f, false, false, true, 18975.78f, 1.19863f, true, 5.46875f, 1.22234f, 100.0f,
                                  60.0f, 96000, 48000);
            // As wide as the editor at 100 %: the overlays scale with it.
            setSize(1078, 258);
        }
        void resized() override
        {
            flat.setBounds(0, 0, 322, 258);
            shaped.setBounds(322, 0, 322, 258);
        }
    } gallery;
    editortest::expectSnapshotsMatch(gallery, "EQResponseOverlay");
}
