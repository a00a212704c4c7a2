#include "dsp/AnalogClipper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

struct Shape
{
    double knee;
    double negKnee;
    double negCeiling;
};

// Soft and hard knees on either side, as the block targets and the moving
// smoothers produce them.
const Shape shapes[] = {
    { 0.501187, 0.501187, 1.0 },       // "Cold", symmetric
    { 1.0, 1.0, 1.0 },                 // "Hot": hard limits both sides
    { 0.501187, 0.501187, 1.0 / 1.1 }, // negative side lower (bias off)
    { 0.8, 0.6, 0.909 },
    { 1.0, 0.909, 0.909 },             // hard positive, hard negative below 1
    { 0.3, 0.95, 1.0 },
};

BandLimitFir firAt(int power)
{
    BandLimitFir fir;
    fir.useDesign(designBandLimitFir(power, 0.0f, power == 1 ? 64 : 32));
    return fir;
}

// The mean of the curve between two inputs by Simpson's rule: what the
// antiderivative quotient stands for.
double meanOfCurve(double from, double to, const ClipperShape& s)
{
    constexpr int intervals = 4000;
    const double h = (to - from) / intervals;
    double sum = 0.0;
    for (int i = 0; i <= intervals; ++i)
    {
        const double weight = (i == 0 || i == intervals) ? 1.0 : (i % 2 == 1 ? 4.0 : 2.0);
        sum += weight * analogClipCurve(from + i * h, s.knee, s.negKnee, s.negCeiling);
    }
    return sum * h / 3.0 / (to - from);
}

double dftEnergy(const std::vector<double>& y, int start, int count, double w)
{
    double s = 0.0, c = 0.0;
    for (int i = 0; i < count; ++i)
    {
        s += y[static_cast<size_t>(start + i)] * std::sin(w * i);
        c += y[static_cast<size_t>(start + i)] * std::cos(w * i);
    }
    return (s * s + c * c) / (static_cast<double>(count) * count);
}
} // namespace

TEST(AnalogClipper, CentralDifferenceOfTheIntegralIsTheCurve)
{
    constexpr double h = 1e-5;
    for (const auto& s : shapes)
    {
        std::vector<double> points;
        for (int i = -400; i <= 400; ++i)
            points.push_back(i * 0.01);
        // Right at and beside the knees and ceilings, and far into saturation.
        for (double p : { s.knee, -s.negKnee, s.negCeiling, -s.negCeiling, 25.0, -25.0, 300.0, -300.0 })
            for (double e : { -3e-5, 0.0, 3e-5 })
                points.push_back(p + e);

        for (double x : points)
        {
            const double slope = (analogClipCurveIntegral(x + h, s.knee, s.negKnee, s.negCeiling)
                                  - analogClipCurveIntegral(x - h, s.knee, s.negKnee, s.negCeiling))
                                 / (2.0 * h);
            const double curve = analogClipCurve(x, s.knee, s.negKnee, s.negCeiling);
            // A hard knee bends within one step of the difference: error up to h/2.
            EXPECT_NEAR(slope, curve, 1e-5 + 1e-9 * std::abs(x)) << "x " << x << " knee " << s.knee;
        }
        EXPECT_EQ(analogClipCurveIntegral(0.0, s.knee, s.negKnee, s.negCeiling), 0.0);
    }
}

TEST(AnalogClipper, CurveIsContinuousAndSaturatesAtItsCeilings)
{
    for (const auto& s : shapes)
    {
        for (double p : { s.knee, -s.negKnee })
        {
            const double below = analogClipCurve(p - 1e-12, s.knee, s.negKnee, s.negCeiling);
            const double above = analogClipCurve(p + 1e-12, s.knee, s.negKnee, s.negCeiling);
            EXPECT_NEAR(below, above, 1e-9);
        }
        EXPECT_NEAR(analogClipCurve(1e6, s.knee, s.negKnee, s.negCeiling), 1.0, 1e-12);
        EXPECT_NEAR(analogClipCurve(-1e6, s.knee, s.negKnee, s.negCeiling), -s.negCeiling, 1e-12);
        // Never beyond the ceilings, monotone.
        double previous = -2.0;
        for (int i = -3000; i <= 3000; ++i)
        {
            const double y = analogClipCurve(i * 0.001, s.knee, s.negKnee, s.negCeiling);
            EXPECT_LE(y, 1.0);
            EXPECT_GE(y, -s.negCeiling);
            EXPECT_GE(y, previous);
            previous = y;
        }
    }
}

TEST(AnalogClipper, LogCoshIsContinuousWhereItsBranchesMeet)
{
    for (double edge : { 20.0, -20.0 })
    {
        const double inside = logCosh(std::nextafter(edge, 0.0));
        const double outside = logCosh(std::nextafter(edge, edge * 2.0));
        EXPECT_NEAR(inside, outside, 1e-12);
        EXPECT_NEAR(logCosh(edge), 20.0 - std::log(2.0), 1e-12);
    }
    // Against log(cosh) written out, where that does not overflow.
    for (double x : { 0.0, 1e-8, 0.5, -3.0, 10.0, 19.9, 25.0, 300.0, -700.0 })
        EXPECT_NEAR(logCosh(x), std::abs(x) + std::log1p(std::exp(-2.0 * std::abs(x))) - std::log(2.0), 1e-12) << x;
    EXPECT_TRUE(std::isfinite(logCosh(1e300)));
    EXPECT_EQ(logCosh(0.0), 0.0);
}

TEST(AnalogClipper, BlockTargetsFollowTheControls)
{
    struct Case
    {
        ClipperControls controls;
        ClipperShape expected;
    };
    const double kneeCold = std::pow(10.0, -0.3); // 6 dB knee
    const double halfCeil = std::pow(10.0, -0.3); // -6 dB
    const double kneeMid = std::pow(10.0, -0.15); // character 5: 3 dB knee
    const Case cases[] = {
        // Ceiling 0 dB, hot, symmetric, no drive: a hard clip at +-1.
        { { 100.0f, 0.0f, 10.0f, 0.0f, false, false, false }, { 1.0, 1.0, 1.0, 1.0, 1.0, 1.0 } },
        // Cold: the knee 6 dB below the ceiling.
        { { 100.0f, 0.0f, 0.0f, 0.0f, false, false, false }, { 1.0, 1.0, 1.0, 1.0, kneeCold, kneeCold } },
        // Ceiling -6 dB, drive 12 dB: the drive makes up for the ceiling.
        { { 50.0f, 12.0f, 5.0f, 0.0f, false, false, false },
          { std::pow(10.0, 0.6) / halfCeil, halfCeil, halfCeil, 1.0, kneeMid, kneeMid } },
        // Full symmetry, bias off: the negative branch limits at 1 / 1.1.
        { { 100.0f, 0.0f, 10.0f, 100.0f, false, false, false }, { 1.0, 1.0, 1.0, 1.0 / 1.1, 1.0, 1.0 / 1.1 } },
        // Full symmetry, bias on: same shape, the negative output scaled by 1 / 1.1.
        { { 100.0f, 0.0f, 10.0f, 100.0f, false, false, true }, { 1.0, 1.0, 1.0 / 1.1, 1.0, 1.0, 1.0 } },
        // Half symmetry, bias off, cold: the knee is below 1 / S already.
        { { 100.0f, 0.0f, 0.0f, 50.0f, false, false, false }, { 1.0, 1.0, 1.0, 1.0 / 1.05, kneeCold, kneeCold } },
        // The mutes take character and symmetry as 0.
        { { 100.0f, 0.0f, 10.0f, 100.0f, true, true, false }, { 1.0, 1.0, 1.0, 1.0, kneeCold, kneeCold } },
        // Ceiling -12 dB, drive 24 dB.
        { { 0.0f, 24.0f, 10.0f, 0.0f, false, false, true },
          { std::pow(10.0, 1.2) / std::pow(10.0, -0.6), std::pow(10.0, -0.6), std::pow(10.0, -0.6), 1.0, 1.0, 1.0 } },
    };
    for (const auto& c : cases)
    {
        const ClipperShape got = analogClipTargets(c.controls);
        const auto tolerance = [](double v) { return 2e-6 * std::max(1.0, std::abs(v)); };
        EXPECT_NEAR(got.drive, c.expected.drive, tolerance(c.expected.drive));
        EXPECT_NEAR(got.ceiling, c.expected.ceiling, tolerance(c.expected.ceiling));
        EXPECT_NEAR(got.negScale, c.expected.negScale, tolerance(c.expected.negScale));
        EXPECT_NEAR(got.negCeiling, c.expected.negCeiling, tolerance(c.expected.negCeiling));
        EXPECT_NEAR(got.knee, c.expected.knee, tolerance(c.expected.knee));
        EXPECT_NEAR(got.negKnee, c.expected.negKnee, tolerance(c.expected.negKnee));
    }
}

TEST(AnalogClipper, HardClipAtUnityCeilingWithoutOversampling)
{
    const ClipperShape shape = analogClipTargets({ 100.0f, 0.0f, 10.0f, 0.0f, false, false, false });
    BandLimitFir fir; // 1x: no taps
    BandLimitFir::FirHistory histories;
    AnalogClipper clipper;

    struct Case
    {
        double x;
        double out;
        float gainReduction;
    };
    const Case cases[] = {
        { 0.5, 0.5, 0.0f }, { 2.0, 1.0, 0.5f }, { -2.0, -1.0, 0.5f }, { -0.25, -0.25, 0.0f }, { 4.0, 1.0, 0.75f },
        { 1e-6, 1e-6, 0.0f }, { -1e-7, -1e-7, 0.0f },
    };
    for (const auto& c : cases)
    {
        const ClipResult r = clipper.process(0, c.x, shape, fir, histories);
        EXPECT_DOUBLE_EQ(r.sample, c.out) << c.x;
        EXPECT_FLOAT_EQ(r.gainReduction, c.gainReduction) << c.x;
        // The previous input is kept at every factor.
        EXPECT_EQ(clipper.previousInput(0), c.x * shape.drive);
    }
}

TEST(AnalogClipper, ColdCharacterApproachesTheCeilingAsymptotically)
{
    ClipperShape shape = analogClipTargets({ 75.0f, 0.0f, 0.0f, 0.0f, false, false, false });
    BandLimitFir fir;
    BandLimitFir::FirHistory histories;
    AnalogClipper clipper;
    double previous = 0.0;
    // Short of full tanh saturation in double precision, strictly below.
    for (double x : { 0.1, 0.3, 0.5, 0.8, 1.0, 1.5, 2.0, 3.0 })
    {
        const double y = clipper.process(0, x, shape, fir, histories).sample;
        EXPECT_LT(y, shape.ceiling);
        EXPECT_GT(y, previous);
        previous = y;
    }
    EXPECT_NEAR(clipper.process(0, 40.0, shape, fir, histories).sample, shape.ceiling, 1e-12);
    // Below the knee (6 dB under the ceiling) the curve is linear: no reduction.
    const ClipResult quiet = clipper.process(0, 0.4 * shape.ceiling, shape, fir, histories);
    EXPECT_NEAR(quiet.sample, 0.4 * shape.ceiling, 1e-12);
    EXPECT_EQ(quiet.gainReduction, 0.0f);
}

TEST(AnalogClipper, SymmetryLimitsOrScalesTheNegativeSide)
{
    BandLimitFir fir;
    BandLimitFir::FirHistory histories;
    AnalogClipper clipper;

    const ClipperShape limited = analogClipTargets({ 100.0f, 0.0f, 0.0f, 100.0f, false, false, false });
    EXPECT_NEAR(clipper.process(0, -50.0, limited, fir, histories).sample, -1.0 / 1.1, 1e-6);
    EXPECT_NEAR(clipper.process(0, 50.0, limited, fir, histories).sample, 1.0, 1e-9);

    const ClipperShape scaled = analogClipTargets({ 100.0f, 0.0f, 0.0f, 100.0f, false, false, true });
    for (double x : { 0.2, 0.7, 1.5, 6.0 })
    {
        const double positive = clipper.process(0, x, scaled, fir, histories).sample;
        const double negative = clipper.process(0, -x, scaled, fir, histories).sample;
        EXPECT_NEAR(negative, -positive / 1.1, 1e-6) << x;
    }
}

TEST(AnalogClipper, ConstantInputAtTwiceTheRateSettlesToCurveTimesCeiling)
{
    const BandLimitFir fir = firAt(1);
    for (const ClipperControls controls : { ClipperControls { 60.0f, 6.0f, 3.0f, 40.0f, false, false, false },
                                            ClipperControls { 100.0f, 18.0f, 10.0f, 100.0f, false, false, true } })
        for (double x : { 0.3, -0.3, 0.9, -0.9, 2.5, -2.5 })
        {
            const ClipperShape shape = analogClipTargets(controls);
            BandLimitFir::FirHistory histories;
            AnalogClipper clipper;
            double y = 0.0;
            for (int i = 0; i < 200; ++i)
                y = clipper.process(1, x, shape, fir, histories).sample;
            const double v = analogClipCurve(x * shape.drive, shape.knee, shape.negKnee, shape.negCeiling);
            const double expected = v * (v >= 0.0 ? shape.ceiling : shape.negScale);
            EXPECT_NEAR(y, expected, 1e-4 * std::abs(expected)) << x;
        }
}

TEST(AnalogClipper, EqualSuccessiveInputsUseTheCurveAtTheirMidpoint)
{
    // Differences at and below 1e-5 never reach the quotient: the curve at the
    // midpoint stands in. A two-tap FIR of unit taps (y = v[n] + v[n-1]) lets
    // the value before the FIR be read back.
    BandLimitFir unit;
    BandLimitDesign design;
    design.taps = 2;
    design.coefficients[0] = 1.0;
    unit.useDesign(design);
    const ClipperShape shape = analogClipTargets({ 100.0f, 0.0f, 2.0f, 0.0f, false, false, false });
    BandLimitFir::FirHistory histories;
    AnalogClipper clipper;

    double previousV = 0.0;
    for (double x : { 0.9, 0.9, 0.9 + 1e-5, 0.9 + 2e-5, 0.9 + 2e-5 + 1e-9 })
    {
        const double p = clipper.previousInput(0);
        const double out = clipper.process(0, x, shape, unit, histories).sample;
        const double v = out - previousV; // the unit FIR sums this and the last value
        if (std::abs(x - p) <= 1e-5)
            EXPECT_DOUBLE_EQ(v, analogClipCurve((p + x) * 0.5, shape.knee, shape.negKnee, shape.negCeiling)) << x;
        else
            EXPECT_NEAR(v, meanOfCurve(p, x, shape), 1e-8) << x;
        previousV = v;
    }
}

TEST(AnalogClipper, AntiderivativeFormAliasesLessThanTheNaiveCurve)
{
    // A 15 kHz tone at 2x of 44.1 kHz, driven hard: its odd harmonics fold back
    // into the base band. The period is 147 oversampled samples, so every
    // component lies on a multiple of 600 Hz; alias energy is everything in the
    // base band but the tone itself.
    constexpr double rate = 88200.0;
    constexpr int period = 147;
    const BandLimitFir fir = firAt(1);
    const ClipperShape shape = analogClipTargets({ 100.0f, 12.0f, 6.0f, 30.0f, false, false, false });

    BandLimitFir::FirHistory adaaHistories;
    BandLimitFir::FirHistory naiveHistories;
    AnalogClipper clipper;
    const int n = period * 80;
    std::vector<double> adaa(static_cast<size_t>(n));
    std::vector<double> naive(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
    {
        const double x = 0.8 * std::sin(2.0 * pi * 15000.0 * i / rate);
        adaa[static_cast<size_t>(i)] = clipper.process(0, x, shape, fir, adaaHistories).sample;
        const double v = analogClipCurve(x * shape.drive, shape.knee, shape.negKnee, shape.negCeiling);
        naive[static_cast<size_t>(i)] = fir.filter(naiveHistories[0], v) * (v >= 0.0 ? shape.ceiling : shape.negScale);
    }

    const int start = period * 20;
    const int count = period * 60;
    double adaaAlias = 0.0, naiveAlias = 0.0, adaaTone = 0.0, naiveTone = 0.0;
    for (int k = 1; k * 600.0 < rate / 4.0; ++k)
    {
        const double w = 2.0 * pi * k * 600.0 / rate;
        const double a = dftEnergy(adaa, start, count, w);
        const double b = dftEnergy(naive, start, count, w);
        if (k == 25)
        {
            adaaTone = a;
            naiveTone = b;
            continue;
        }
        adaaAlias += a;
        naiveAlias += b;
    }
    ASSERT_GT(naiveAlias, 0.0);
    // The tone itself survives (the naive path lacks the half-sample average
    // the FIR makes up for, so it comes out a little louder).
    EXPECT_NEAR(adaaTone / naiveTone, 1.0, 0.2);
    // At least 10 dB less alias energy.
    EXPECT_LT(adaaAlias, 0.1 * naiveAlias);
}

TEST(AnalogClipper, NonFiniteInputIsTakenAsSilence)
{
    const BandLimitFir fir = firAt(2);
    const ClipperShape shape = analogClipTargets({ 80.0f, 6.0f, 5.0f, 20.0f, false, false, false });
    BandLimitFir::FirHistory histories;
    AnalogClipper clipper;
    for (int i = 0; i < 100; ++i)
    {
        double x = std::sin(0.1 * i);
        if (i == 10)
            x = std::numeric_limits<double>::quiet_NaN();
        if (i == 20)
            x = -std::numeric_limits<double>::infinity();
        const ClipResult r = clipper.process(0, x, shape, fir, histories);
        ASSERT_TRUE(std::isfinite(r.sample)) << i;
        ASSERT_TRUE(std::isfinite(clipper.previousInput(0))) << i;
    }
}

TEST(AnalogClipper, ResetClearsThePreviousInputsOfBothChannels)
{
    BandLimitFir fir;
    BandLimitFir::FirHistory histories;
    AnalogClipper clipper;
    const ClipperShape shape;
    clipper.process(0, 0.4, shape, fir, histories);
    clipper.process(1, -0.3, shape, fir, histories);
    EXPECT_NE(clipper.previousInput(0), 0.0);
    EXPECT_NE(clipper.previousInput(1), 0.0);
    clipper.reset();
    EXPECT_EQ(clipper.previousInput(0), 0.0);
    EXPECT_EQ(clipper.previousInput(1), 0.0);
}

TEST(AnalogClipper, RunsInExactlyOnePlace)
{
    struct Case
    {
        float clipBypass;
        float clipPostOutput;
        float clipperPos;
        ClipPlace expected;
    };
    const Case cases[] = {
        { 0.0f, 0.0f, 0.0f, ClipPlace::beforeHighPass },  { 0.0f, 0.0f, 1.0f, ClipPlace::afterHighPass },
        { 0.0f, 1.0f, 0.0f, ClipPlace::afterOutputTrim }, { 0.0f, 1.0f, 1.0f, ClipPlace::afterOutputTrim },
        { 1.0f, 0.0f, 0.0f, ClipPlace::bypassed },        { 1.0f, 1.0f, 1.0f, ClipPlace::bypassed },
        { 0.5f, 0.5f, 0.5f, ClipPlace::beforeHighPass },  // on only above 0.5
    };
    for (const auto& c : cases)
        EXPECT_EQ(clipPlace(c.clipBypass, c.clipPostOutput, c.clipperPos), c.expected)
            << c.clipBypass << " " << c.clipPostOutput << " " << c.clipperPos;
}
