/*
 * Checks designBandLimitFir and the filter that runs its taps. Designs are asked for 2 ×
 * halfLength taps at a power-of-two oversampling factor, and the tests check several things: the
 * alignment and latency arithmetic, the empty design at factor one or below, that unused
 * coefficients are exactly zero, and that the frequency response matches a separate long-double
 * Householder QR fit. fullTaps mirrors the half-tap arrays and responseOf evaluates them.
 * BandLimitFir and SampleHistory are then checked sample by sample.
 */
#include "dsp/BandLimitFir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

// Half tap count: 32 at power 1, which is a 64-tap filter, and 16 for any other power.
int halfLength(int power)
{
    return power == 1 ? 32 : 16;
}

// Frequency response of the full symmetric filter at w (radians per oversampled
// sample), evaluated directly from its 2*half taps: H(w) = sum h[k] e^{-jwk}
// rotated to the centre, which is real for a symmetric filter.
double responseOf(const std::vector<double>& taps, double w)
{
    // For 64 taps the centre is 31.5, so each tap sits a half-integer distance from it. Pairing
    // each tap with its mirror cancels the sine parts and leaves this cosine sum.
    const double centre = (static_cast<double>(taps.size()) - 1.0) / 2.0;
    double sum = 0.0;
    for (size_t k = 0; k < taps.size(); ++k)
        sum += taps[k] * std::cos((static_cast<double>(k) - centre) * w);
    return sum;
}

// Half entry j goes to position j and to 2 × halfCount - 1 - j, so {a, b} becomes {a, b, b, a},
// and entry 0 is the outermost tap.
std::vector<double> fullTaps(const double* half, int halfCount)
{
    std::vector<double> taps(static_cast<size_t>(2 * halfCount));
    for (int j = 0; j < halfCount; ++j)
    {
        taps[static_cast<size_t>(j)] = half[j];
        taps[static_cast<size_t>(2 * halfCount - 1 - j)] = half[j];
    }
    return taps;
}

// A second solution of the same weighted least-squares problem: Householder QR
// of the weighted design matrix in long double, which never forms the normal
// equations. Rows are the sampled full filter's response at each design point.
std::vector<double> referenceDesign(int power)
{
    const int half = halfLength(power);
    const int factor = 1 << power;
    const long double passEdge = static_cast<long double>(pi) / factor;
    const long double stopEdge = (power == 1 ? 0.7L : 0.5L) * static_cast<long double>(pi);

    std::vector<std::vector<long double>> rows;
    std::vector<long double> rhs;
    // The row and its target are both scaled by sqrt(weight), so each squared residual counts
    // weight times. The factor 2 folds each tap's mirror into its column.
    auto addRow = [&](long double w, long double weight, long double target) {
        std::vector<long double> row(static_cast<size_t>(half));
        const long double root = std::sqrt(weight);
        // Tap j sits (half - 0.5 - j) samples from the centre, with its mirror.
        for (int j = 0; j < half; ++j)
            row[static_cast<size_t>(j)] = root * 2.0L * std::cos((half - 0.5L - j) * w);
        rows.push_back(row);
        rhs.push_back(root * target);
    };
    // Pass-band targets are 1 / cos(w / 2), so the response times the two-point average's cos(w /
    // 2) is one. At power 1 the first midpoint is 0.5 × (pi / 2) / 64, about 0.0123.
    for (int i = 0; i < 64; ++i)
    {
        const long double w = (i + 0.5L) * passEdge / 64.0L;
        addRow(w, 1.0L, 1.0L / std::cos(w / 2.0L));
    }
    for (int i = 0; i < 64; ++i)
        addRow(stopEdge + (i + 0.5L) * (static_cast<long double>(pi) - stopEdge) / 64.0L, 5.0L, 0.0L);

    const size_t m = rows.size();
    const auto n = static_cast<size_t>(half);
    // Householder QR in place: step k zeroes column k below row k and applies the same reflection
    // to the later columns and to rhs, so the normal equations are never formed.
    for (size_t k = 0; k < n; ++k)
    {
        long double norm = 0.0L;
        for (size_t r = k; r < m; ++r)
            norm += rows[r][k] * rows[r][k];
        norm = std::sqrt(norm);
        // alpha takes the sign opposite the diagonal, so v[k] - alpha adds magnitudes instead of
        // cancelling, which keeps vv away from zero.
        const long double alpha = rows[k][k] > 0 ? -norm : norm;
        std::vector<long double> v(m, 0.0L);
        for (size_t r = k; r < m; ++r)
            v[r] = rows[r][k];
        v[k] -= alpha;
        long double vv = 0.0L;
        for (size_t r = k; r < m; ++r)
            vv += v[r] * v[r];
        for (size_t c = k; c < n; ++c)
        {
            long double dot = 0.0L;
            for (size_t r = k; r < m; ++r)
                dot += v[r] * rows[r][c];
            for (size_t r = k; r < m; ++r)
                rows[r][c] -= 2.0L * dot / vv * v[r];
        }
        long double dot = 0.0L;
        for (size_t r = k; r < m; ++r)
            dot += v[r] * rhs[r];
        for (size_t r = k; r < m; ++r)
            rhs[r] -= 2.0L * dot / vv * v[r];
    }
    // Back substitution on the first n rows. The rhs entries from n onward hold only the residual
    // and are never read.
    std::vector<long double> x(n, 0.0L);
    for (size_t k = n; k-- > 0;)
    {
        long double sum = rhs[k];
        for (size_t c = k + 1; c < n; ++c)
            sum -= rows[k][c] * x[c];
        x[k] = sum / rows[k][k];
    }
    return std::vector<double>(x.begin(), x.end());
}

struct AlignmentCase
{
    int power;
    float oversamplerLatency;
    int expectedAlignment;
    int expectedLatency;
};

// Worked by hand: m0 = round(L * factor), m = (factor - (o + m0 + d) mod factor)
// mod factor, latency = (m + o + m0 + d) / factor, with o = taps/2 and d = taps.
const AlignmentCase alignmentCases[] = {
    { 1, 0.0f, 0, 48 },     // 32 + 0 + 64 = 96
    { 1, 10.0f, 0, 58 },    // m0 20: 116
    { 1, 10.25f, 1, 59 },   // m0 20.5 -> 21: 117, one more to 118
    { 1, 10.75f, 0, 59 },   // m0 21.5 -> 22 (half away from zero): 118
    { 2, 0.0f, 0, 12 },     // 16 + 0 + 32 = 48
    { 2, 10.25f, 3, 23 },   // m0 41: 89 -> 92
    { 2, 10.5f, 2, 23 },    // m0 42: 90 -> 92
    { 2, 10.125f, 3, 23 },  // m0 40.5 -> 41
    { 2, 0.375f, 2, 13 },   // m0 1.5 -> 2: 50 -> 52
};
} // namespace

// Checks that alignment lies in [0, factor), that it pads the oversampled total to a multiple of
// factor, and that latency is that total divided by factor.
TEST(BandLimitFir, AlignmentMakesEveryLatencyWhole)
{
    for (const auto& c : alignmentCases)
    {
        SCOPED_TRACE(testing::Message() << "power " << c.power << ", oversampler latency " << c.oversamplerLatency);
        const auto design = designBandLimitFir(c.power, c.oversamplerLatency, 2 * halfLength(c.power));
        const int factor = 1 << c.power;
        // Halves round away from zero: 10.75 × 2 = 21.5 gives 22, and 10.125 × 4 = 40.5 gives 41.
        const int upDown = static_cast<int>(std::round(c.oversamplerLatency * static_cast<float>(factor)));
        EXPECT_EQ(design.taps, 2 * halfLength(c.power));
        EXPECT_GE(design.alignment, 0);
        EXPECT_LT(design.alignment, factor);
        // Power 2 at 10.25: 16 + 41 + 32 = 89, alignment 3 makes 92, and the latency is 92 / 4 =
        // 23.
        EXPECT_EQ((design.alignment + halfLength(c.power) + upDown + design.taps) % factor, 0);
        EXPECT_EQ(design.latency * factor, design.alignment + halfLength(c.power) + upDown + design.taps);
        EXPECT_EQ(design.alignment, c.expectedAlignment);
        EXPECT_EQ(design.latency, c.expectedLatency);
    }
}

TEST(BandLimitFir, OneTimesHasNoFilter)
{
    for (int power : { 0, -1 })
    {
        const auto design = designBandLimitFir(power, 3.5f, 64);
        EXPECT_EQ(design.taps, 0);
        EXPECT_EQ(design.alignment, 0);
        EXPECT_EQ(design.latency, 0);
        for (double c : design.coefficients)
            EXPECT_EQ(c, 0.0);
    }
}

// At power 2 only the first 16 of the 32 stored half coefficients are used, and the rest must be
// exactly zero.
TEST(BandLimitFir, UnusedCoefficientsAreExactlyZero)
{
    const auto twoTimes = designBandLimitFir(1, 0.0f, 64);
    const auto fourTimes = designBandLimitFir(2, 0.0f, 32);
    for (int j = 0; j < 32; ++j)
        EXPECT_NE(twoTimes.coefficients[static_cast<size_t>(j)], 0.0) << j;
    for (int j = 16; j < 32; ++j)
        EXPECT_EQ(fourTimes.coefficients[static_cast<size_t>(j)], 0.0) << j;
}

// Compares responses rather than taps, at 2001 frequencies over [0, pi]. The worst difference must
// stay under 1e-6.
TEST(BandLimitFir, ResponseMatchesAnIndependentLeastSquaresSolution)
{
    for (int power : { 1, 2 })
    {
        SCOPED_TRACE(testing::Message() << "power " << power);
        const int half = halfLength(power);
        const auto design = designBandLimitFir(power, 0.0f, 2 * half);
        const auto reference = referenceDesign(power);

        const auto designed = fullTaps(design.coefficients.data(), half);
        const auto expected = fullTaps(reference.data(), half);
        double worst = 0.0;
        for (int i = 0; i <= 2000; ++i)
        {
            const double w = pi * i / 2000.0;
            worst = std::max(worst, std::abs(responseOf(designed, w) - responseOf(expected, w)));
        }
        // Forming the normal equations squares the condition number, so the
        // double-precision design agrees with the QR solution to about 1e-8.
        EXPECT_LT(worst, 1e-6);
    }
}

TEST(BandLimitFir, FlatThroughATwoPointAverageAndQuietInTheStopBand)
{
    struct Case
    {
        int power;
        double stopEdge;
    };
    for (const Case c : { Case { 1, 0.7 * pi }, Case { 2, 0.5 * pi } })
    {
        SCOPED_TRACE(testing::Message() << "power " << c.power);
        const int half = halfLength(c.power);
        const auto taps = fullTaps(designBandLimitFir(c.power, 0.0f, 2 * half).coefficients.data(), half);
        const double passEdge = pi / (1 << c.power);

        // Through the antiderivative stage's two-point average (cos(w/2)) the
        // pass band is flat; the design has no exact zero there, so allow the
        // least-squares ripple.
        for (int i = 0; i <= 200; ++i)
        {
            const double w = passEdge * i / 200.0 * 0.9;
            EXPECT_NEAR(responseOf(taps, w) * std::cos(w / 2.0), 1.0, 0.01) << w;
        }
        for (int i = 0; i <= 200; ++i)
        {
            const double w = c.stopEdge + (pi - c.stopEdge) * i / 200.0;
            EXPECT_LT(std::abs(responseOf(taps, w)), 0.01) << w;
        }
    }
}

// An impulse in must give each full tap in turn and then zeros. This shows filter runs both
// mirrored halves, and dryAlignLength must be half the tap count.
TEST(BandLimitFir, FilterStepRunsTheFullSymmetricImpulseResponse)
{
    for (int power : { 1, 2 })
    {
        const auto design = designBandLimitFir(power, 0.0f, 64);
        BandLimitFir fir;
        fir.useDesign(design);
        EXPECT_EQ(fir.dryAlignLength, design.taps / 2);

        const auto expected = fullTaps(design.coefficients.data(), design.taps / 2);
        SampleHistory<bandLimitHistoryLength> history;
        for (int k = 0; k < design.taps + 4; ++k)
        {
            const double y = fir.filter(history, k == 0 ? 1.0 : 0.0);
            const double want = k < design.taps ? expected[static_cast<size_t>(k)] : 0.0;
            EXPECT_DOUBLE_EQ(y, want) << "power " << power << ", sample " << k;
        }
    }
}

TEST(BandLimitFir, FilterPassesTheInputWithoutADesign)
{
    BandLimitFir fir;
    fir.useDesign(designBandLimitFir(0, 0.0f, 0));
    SampleHistory<bandLimitHistoryLength> history;
    for (double v : { 0.25, -1.0, 3.0 })
        EXPECT_EQ(fir.filter(history, v), v);
}

// With length 7 the eighth call, whose input is 8, returns 1, and every earlier call returns 0.
// The 96 samples wrap the 32-slot history three times.
TEST(SampleHistory, DelayReturnsTheInputOfLengthCallsAgo)
{
    for (int length : { 1, 2, 7, 16, 32 })
    {
        SampleHistory<32> line;
        for (int k = 0; k < 3 * 32; ++k)
        {
            const double y = line.delay(length, static_cast<double>(k + 1));
            EXPECT_EQ(y, k >= length ? static_cast<double>(k + 1 - length) : 0.0) << length << " " << k;
        }
    }
}

// Zero or negative lengths return the input at once, with no buffering.
TEST(SampleHistory, ZeroLengthPassesAtOnce)
{
    SampleHistory<8> line;
    EXPECT_EQ(line.delay(0, 5.0), 5.0);
    EXPECT_EQ(line.delay(-3, 6.0), 6.0);
}
