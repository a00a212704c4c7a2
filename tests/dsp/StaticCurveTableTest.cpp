// Lookups, drive interpolation, normalisation and the anti-aliased quotient of
// the curve tables, against curve families whose values and antiderivatives
// are known in closed form.

#include "dsp/StaticCurveTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace
{
using Curve = std::function<double(double)>;

// C(x) = a tanh(k x): antiderivative over u = (x + 1) / 2 from x = -1 is
// a / (2k) (log cosh(k x) - log cosh(k)).
struct TanhCurve
{
    double a;
    double k;
    double value(double x) const { return a * std::tanh(k * x); }
    double antiderivative(double x) const { return a / (2.0 * k) * (std::log(std::cosh(k * x)) - std::log(std::cosh(k))); }
};

// A table whose curves are sampled from closed forms; the antiderivative too
// comes from its closed form, not from summing the samples.
StaticCurveTable tanhTable(const std::vector<TanhCurve>& family, const std::vector<float>& gainNorms, int size = 2048)
{
    StaticCurveTable table;
    table.tableSize = size;
    for (size_t k = 0; k < family.size(); ++k)
    {
        StaticCurve curve;
        curve.gainNorm = gainNorms[k];
        for (int i = 0; i < size; ++i)
        {
            const double x = -1.0 + 2.0 * i / (size - 1);
            curve.curve.push_back(static_cast<float>(family[k].value(x)));
            curve.curveF1.push_back(static_cast<float>(family[k].antiderivative(x)));
        }
        table.curves.push_back(std::move(curve));
    }
    table.loaded = true;
    table.hasAntiderivative = true;
    table.deriveIntegrals();
    return table;
}

StaticCurveTable linearTable(double slope, int size = 64)
{
    // A tanh with a tiny k is a straight line to well within float precision;
    // build it directly instead: C = slope x, F1 = slope (x^2 - 1) / 4.
    StaticCurveTable table;
    table.tableSize = size;
    StaticCurve curve;
    curve.gainNorm = 0.5f;
    for (int i = 0; i < size; ++i)
    {
        const double x = -1.0 + 2.0 * i / (size - 1);
        curve.curve.push_back(static_cast<float>(slope * x));
        curve.curveF1.push_back(static_cast<float>(slope * (x * x - 1.0) / 4.0));
    }
    table.curves.push_back(std::move(curve));
    table.loaded = true;
    table.hasAntiderivative = true;
    table.deriveIntegrals();
    return table;
}

// The mean of the curve, held at its end values beyond -1 .. 1, over the
// interval between two inputs: what the anti-aliased output approximates.
// Simpson's rule on a fine grid, independent of the table.
double meanOfClampedCurve(const Curve& curve, double x0, double x1)
{
    const int steps = 20000;
    const double h = (x0 - x1) / steps;
    double sum = 0.0;
    for (int i = 0; i <= steps; ++i)
    {
        const double x = std::clamp(x1 + i * h, -1.0, 1.0);
        const double w = (i == 0 || i == steps) ? 1.0 : (i % 2 == 1 ? 4.0 : 2.0);
        sum += w * curve(x);
    }
    return sum * h / 3.0 / (x0 - x1);
}

const std::vector<TanhCurve> family { { 1.0, 0.5 }, { 0.9, 1.5 }, { 0.8, 3.0 } };
const std::vector<float> familyGains { 0.0f, 0.5f, 1.0f };
} // namespace

TEST(StaticCurveTable, ValueAtFollowsTheClosedFormOfEachCurve)
{
    const auto table = tanhTable(family, familyGains);
    for (size_t k = 0; k < family.size(); ++k)
        for (double x : { -1.0, -0.73, -0.2, 0.0, 0.0001, 0.31, 0.99, 1.0 })
            EXPECT_NEAR(table.valueAt(static_cast<float>(x), familyGains[k]), family[k].value(x), 2e-6)
                << "curve " << k << ", x " << x;
}

TEST(StaticCurveTable, EndsAndOutsideTheRangeReadTheEndSamples)
{
    const auto table = tanhTable(family, familyGains, 16);
    const auto& c = table.curves[1].curve;
    EXPECT_EQ(table.valueAt(-1.0f, 0.5f), c.front());
    EXPECT_EQ(table.valueAt(1.0f, 0.5f), c.back());
    EXPECT_EQ(table.valueAt(-7.0f, 0.5f), c.front());
    EXPECT_EQ(table.valueAt(3.0f, 0.5f), c.back());
    EXPECT_EQ(table.valueAt(std::numeric_limits<float>::infinity(), 0.5f), c.back());
    // Not a number reads as 0.
    EXPECT_EQ(table.valueAt(std::nanf(""), 0.5f), table.valueAt(0.0f, 0.5f));
}

TEST(StaticCurveTable, DriveBlendsTheBracketingCurves)
{
    const auto table = tanhTable(family, familyGains);
    const double x = 0.4;
    struct Case
    {
        float g;
        double expected;
    };
    const Case cases[] = {
        { 0.0f, family[0].value(x) },
        { 0.25f, 0.5 * family[0].value(x) + 0.5 * family[1].value(x) },
        { 0.5f, family[1].value(x) },
        { 0.875f, 0.25 * family[1].value(x) + 0.75 * family[2].value(x) },
        { 1.0f, family[2].value(x) },
        { 1.7f, family[2].value(x) },                                        // above the last: the last curve
        { -0.25f, 1.5 * family[0].value(x) - 0.5 * family[1].value(x) },    // below the first: extrapolated
    };
    for (const auto& c : cases)
        EXPECT_NEAR(table.valueAt(static_cast<float>(x), c.g), c.expected, 3e-6) << "g " << c.g;
}

TEST(StaticCurveTable, AntiAliasedOutputIsTheMeanOfTheCurveBetweenInputs)
{
    const auto table = tanhTable(family, familyGains);
    struct Case
    {
        double x0;
        double x1;
        size_t curve;
    };
    const Case cases[] = {
        { 0.3, 0.1, 1 },  { -0.8, 0.6, 2 }, { 0.02, 0.0, 0 }, { 0.95, 0.9, 2 },  { -0.5, -0.55, 1 },
        // Beyond the table the curve holds its end value.
        { 1.5, 1.3, 2 },  { -4.0, -1.2, 1 }, { 1.4, 0.5, 2 }, { 2.5, -2.5, 1 }, { 30.0, 29.0, 0 },
    };
    for (const auto& c : cases)
    {
        const auto& curve = family[c.curve];
        const double expected = meanOfClampedCurve([&curve](double x) { return curve.value(x); }, c.x0, c.x1);
        const float got = table.processAdaa(static_cast<float>(c.x0), static_cast<float>(c.x1), familyGains[c.curve]);
        // The antiderivative is the exact integral of the linearly
        // interpolated curve, summed in double: what remains is the distance
        // between the interpolated and the closed-form curve, whatever the step.
        const double tolerance = 2e-6;
        EXPECT_NEAR(got, expected, tolerance) << "x0 " << c.x0 << ", x1 " << c.x1;
    }
}

TEST(StaticCurveTable, AntiAliasedOutputBeyondTheRangeTendsToTheClippedValue)
{
    const auto table = tanhTable(family, familyGains);
    for (float x : { 1.05f, 1.5f, 4.0f, 100.0f })
    {
        EXPECT_NEAR(table.processAdaa(x, x * 0.99f, 1.0f), table.valueAt(1.0f, 1.0f), 1e-5) << x;
        EXPECT_NEAR(table.processAdaa(-x, -x * 0.99f, 1.0f), table.valueAt(-1.0f, 1.0f), 1e-5) << x;
    }
}

TEST(StaticCurveTable, CloseInputsUseTheMidpointValueAndFarOnesTheQuotient)
{
    const auto table = tanhTable(family, familyGains);
    EXPECT_EQ(table.processAdaa(0.3f, 0.3f, 0.5f), table.valueAt(0.3f, 0.5f));
    EXPECT_NEAR(table.processAdaa(0.300004f, 0.3f, 0.5f), table.valueAt(0.300002f, 0.5f), 1e-6);

    // 2e-5 apart and inside one sample interval: the mean of a straight
    // segment is its value at the midpoint of the two inputs.
    const float x1 = 0.50002f;
    const float x0 = x1 + 2e-5f;
    const double h = 2.0 / 2047.0;
    const auto i = static_cast<size_t>((x1 + 1.0) / h);
    ASSERT_EQ(i, static_cast<size_t>((x0 + 1.0) / h)) << "both inputs must share one interval";
    const auto& c = table.curves[1].curve;
    const double f = ((static_cast<double>(x0) + x1) * 0.5 + 1.0) / h - static_cast<double>(i);
    const double midpoint = (1.0 - f) * c[i] + f * c[i + 1];
    EXPECT_NEAR(table.processAdaa(x0, x1, 0.5f), midpoint, 1e-7);
}

// The mean between two inputs of the curve drawn straight between its samples,
// segment by segment in double: the reference for small steps.
double meanOfInterpolatedCurve(const std::vector<float>& c, double x0, double x1)
{
    const double h = 2.0 / static_cast<double>(c.size() - 1);
    const auto at = [&](double x) {
        const double p = std::clamp((x + 1.0) / h, 0.0, static_cast<double>(c.size() - 1));
        const auto i = std::min(static_cast<size_t>(p), c.size() - 2);
        const double f = p - static_cast<double>(i);
        return (1.0 - f) * c[i] + f * c[i + 1];
    };
    const double lo = std::min(x0, x1);
    const double hi = std::max(x0, x1);
    double sum = 0.0;
    for (double a = lo; a < hi;)
    {
        const double next = std::min(hi, (std::floor((a + 1.0) / h + 1e-9) + 1.0) * h - 1.0);
        const double b = next > a ? next : hi;
        sum += (b - a) * 0.5 * (at(a) + at(b)); // exact on a straight piece
        a = b;
    }
    return sum / (hi - lo);
}

TEST(StaticCurveTable, QuietSignalsSeeTheSmoothCurveAcrossSampleIntervals)
{
    // Steps of a -60 dBFS tone at 2x and 4x cross sample intervals of the
    // table. A linearly interpolated antiderivative gives the slope of one
    // interval there (a staircase); the output must be the mean of the curve
    // itself between the two inputs.
    const auto table = tanhTable(family, familyGains);
    const auto& c = table.curves[2].curve;
    double worst = 0.0;
    for (double step : { 1.2e-5, 3.3e-5, 6.5e-5, 4e-4, 3e-3 })
        for (double x1 = -0.0123; x1 < 0.0123; x1 += 7.1e-5)
        {
            const auto a = static_cast<float>(x1);
            const auto b = static_cast<float>(x1 + step);
            const double expected = meanOfInterpolatedCurve(c, b, a);
            worst = std::max(worst, std::abs(table.processAdaa(b, a, 1.0f) - expected));
        }
    // Against samples of about 1e-2 the worst error stays below -120 dB of full scale.
    EXPECT_LT(worst, 1e-6);
}

TEST(StaticCurveTable, LoudSignalsKeepTheirAntiAliasedValues)
{
    // Large steps between inputs read the antiderivative far apart, where the
    // interpolation inside a sample interval hardly matters: the output stays
    // that of the stored antiderivative read linearly.
    const auto table = tanhTable(family, familyGains);
    const auto& curve = table.curves[1];
    const auto linear = [&](double x) {
        const double p = std::clamp((x + 1.0) * 0.5 * 2047.0, 0.0, 2047.0);
        const auto i = std::min(static_cast<size_t>(p), size_t { 2046 });
        const double f = p - static_cast<double>(i);
        return (1.0 - f) * curve.curveF1[i] + f * curve.curveF1[i + 1];
    };
    double worst = 0.0;
    for (int n = 0; n < 2000; ++n)
    {
        // Full-scale 5 kHz at 192 kHz: steps of up to 0.16.
        const double x0 = std::sin(2.0 * 3.141592653589793 * 5000.0 * n / 192000.0);
        const double x1 = std::sin(2.0 * 3.141592653589793 * 5000.0 * (n - 1) / 192000.0);
        const auto a = static_cast<float>(x0);
        const auto b = static_cast<float>(x1);
        if (std::abs(x0 - x1) < 0.01)
            continue; // near the peaks the steps are not large
        const double stored = (linear(a) - linear(b)) * 2.0 / (static_cast<double>(a) - b);
        worst = std::max(worst, std::abs(table.processAdaa(a, b, 0.5f) - stored));
    }
    EXPECT_LT(worst, 1e-4); // below -80 dB of full scale
}

TEST(StaticCurveTable, NonFiniteInputsFallBackToTheCurve)
{
    const auto table = tanhTable(family, familyGains, 32);
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_TRUE(std::isfinite(table.processAdaa(inf, 0.0f, 0.5f)));
    EXPECT_TRUE(std::isfinite(table.processAdaa(0.2f, -inf, 0.5f)));
    EXPECT_TRUE(std::isfinite(table.processAdaa(std::nanf(""), 0.1f, 0.5f)));
}

TEST(StaticCurveTable, WithoutAntiderivativeTheCurveIsUsedDirectly)
{
    auto table = tanhTable(family, familyGains, 64);
    table.hasAntiderivative = false;
    EXPECT_EQ(table.processAdaa(0.7f, -0.2f, 0.3f), table.valueAt(0.7f, 0.3f));
}

TEST(StaticCurveTable, EmptyTableIsTheIdentity)
{
    const StaticCurveTable table;
    EXPECT_EQ(table.valueAt(0.37f, 0.5f), 0.37f);
    EXPECT_EQ(table.valueAt(-3.0f, 0.5f), -3.0f);
    EXPECT_EQ(table.antiderivativeAt(0.5f, 0.5f), 0.0);
    EXPECT_EQ(table.processAdaa(0.5f, 0.1f, 0.5f), 0.5f);

    std::vector<float> norms { 7.0f };
    table.computeNormalisation(norms);
    EXPECT_TRUE(norms.empty());
    EXPECT_EQ(StaticCurveTable::interpolateByGain(table, norms, 0.5f), 1.0f);
}

TEST(StaticCurveTable, NormalisationOfALinearCurveIsItsInverseSlope)
{
    for (double a : { 0.25, 0.5, 1.0, 2.0, 3.7 })
    {
        std::vector<float> norms;
        linearTable(a).computeNormalisation(norms);
        ASSERT_EQ(norms.size(), 1u);
        EXPECT_NEAR(norms[0], 1.0 / a, 1e-5 / a) << a;
    }
    std::vector<float> norms;
    linearTable(0.0).computeNormalisation(norms);
    EXPECT_EQ(norms, std::vector<float> { 1.0f }); // a flat curve is left alone
}

TEST(StaticCurveTable, InterpolateByGainBlendsPerCurveValues)
{
    const auto table = tanhTable(family, familyGains, 8);
    const std::vector<float> v { 2.0f, 4.0f, 10.0f };
    struct Case
    {
        float g;
        float expected;
    };
    for (const Case c : { Case { 0.0f, 2.0f }, Case { 0.25f, 3.0f }, Case { 0.5f, 4.0f }, Case { 0.75f, 7.0f },
                          Case { 1.0f, 10.0f }, Case { 3.0f, 10.0f }, Case { -0.5f, 0.0f } })
        EXPECT_NEAR(StaticCurveTable::interpolateByGain(table, v, c.g), c.expected, 1e-6f) << c.g;

    auto single = tanhTable({ family[0] }, { 0.3f }, 8);
    EXPECT_EQ(StaticCurveTable::interpolateByGain(single, { 5.0f }, 0.9f), 5.0f);
}
