/*
 * Designs and runs the linear-phase FIR that band-limits each nonlinear stage of the oversampled
 * chain. designBandLimitFir samples a passband and a stopband at 64 frequencies each, and
 * fillBasis and accumulate sum each sample into weighted least-squares normal equations. solve
 * turns those equations into the first half of the symmetric taps, and designBandLimitFir also
 * works out the alignment and the latency of the whole chain. BandLimitFir takes a finished design
 * through useDesign, and filter then folds the mirror taps so that only the stored half-set is
 * multiplied.
 */
#include "dsp/BandLimitFir.h"

#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr int designPoints = 64;
constexpr double stopBandWeight = 5.0;
constexpr double singularPivot = 1e-30;

struct NormalEquations
{
    std::array<std::array<double, bandLimitCoefficientCount>, bandLimitCoefficientCount> a {};
    std::array<double, bandLimitCoefficientCount> b {};
};

// Basis of a symmetric filter of 2*half taps, seen from its centre: tap j and its
// mirror image contribute 2 cos((half - 0.5 - j) w).
void fillBasis(int half, double w, std::array<double, bandLimitCoefficientCount>& basis) noexcept
{
    for (int j = 0; j < half; ++j)
        basis[static_cast<std::size_t>(j)] = 2.0 * std::cos((half - 0.5 - j) * w);
}

// Adds one frequency sample's weight * basis * basisᵀ to the matrix and weight * target * basis to
// the right side. Summed over every sample this gives the normal equations that minimise the
// weighted squared error between the response and the target. Only the first `half` rows and
// columns are touched.
void accumulate(NormalEquations& eq, int half, const std::array<double, bandLimitCoefficientCount>& basis,
                double weight, double target) noexcept
{
    for (int r = 0; r < half; ++r)
    {
        for (int c = 0; c < half; ++c)
            eq.a[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] +=
                weight * basis[static_cast<std::size_t>(r)] * basis[static_cast<std::size_t>(c)];
        eq.b[static_cast<std::size_t>(r)] += weight * target * basis[static_cast<std::size_t>(r)];
    }
}

// Gaussian elimination with partial pivoting; false when a pivot vanishes.
bool solve(NormalEquations& eq, int n, std::array<double, bandLimitCoefficientCount>& x) noexcept
{
    auto& a = eq.a;
    auto& b = eq.b;
    for (int k = 0; k < n; ++k)
    {
        // Partial pivoting swaps whole rows of both the matrix and b, so the system stays the same
        // while the largest remaining entry becomes the divisor.
        int pivot = k;
        for (int r = k + 1; r < n; ++r)
            if (std::abs(a[static_cast<std::size_t>(r)][static_cast<std::size_t>(k)])
                > std::abs(a[static_cast<std::size_t>(pivot)][static_cast<std::size_t>(k)]))
                pivot = r;
        std::swap(a[static_cast<std::size_t>(k)], a[static_cast<std::size_t>(pivot)]);
        std::swap(b[static_cast<std::size_t>(k)], b[static_cast<std::size_t>(pivot)]);

        const double diagonal = a[static_cast<std::size_t>(k)][static_cast<std::size_t>(k)];
        if (std::abs(diagonal) < singularPivot)
            return false;

        for (int r = k + 1; r < n; ++r)
        {
            // f is the multiple of the pivot row that clears column k in row r. Columns before k
            // are already zero, so the inner loop starts at k.
            const double f = a[static_cast<std::size_t>(r)][static_cast<std::size_t>(k)] / diagonal;
            for (int j = k; j < n; ++j)
                a[static_cast<std::size_t>(r)][static_cast<std::size_t>(j)] -= f * a[static_cast<std::size_t>(k)][static_cast<std::size_t>(j)];
            b[static_cast<std::size_t>(r)] -= f * b[static_cast<std::size_t>(k)];
        }
    }

    // Back substitution runs from the last row up, because row k needs x of every later row.
    for (int k = n - 1; k >= 0; --k)
    {
        const double diagonal = a[static_cast<std::size_t>(k)][static_cast<std::size_t>(k)];
        if (std::abs(diagonal) < singularPivot)
        {
            x[static_cast<std::size_t>(k)] = 0.0;
            continue;
        }
        double sum = b[static_cast<std::size_t>(k)];
        for (int j = k + 1; j < n; ++j)
            sum -= a[static_cast<std::size_t>(k)][static_cast<std::size_t>(j)] * x[static_cast<std::size_t>(j)];
        x[static_cast<std::size_t>(k)] = sum / diagonal;
    }
    return true;
}
} // namespace

BandLimitDesign designBandLimitFir(int power, float oversamplerLatency, int otherStagesDelay) noexcept
{
    BandLimitDesign design;
    // With power 0 or below, taps stays 0, and filter then passes its input unchanged.
    if (power < 1)
        return design;
    power = power > 2 ? 2 : power;

    const int factor = 1 << power;
    // The oversampler's latency in oversampled samples; a latency the framework
    // cannot state as a finite, non-negative number counts as none.
    const float scaled = oversamplerLatency * static_cast<float>(factor);
    const int upDownDelay = std::isfinite(scaled) && scaled > 0.0f ? static_cast<int>(std::round(scaled)) : 0;
    // 2x uses 32 stored taps (64 in all) and 4x uses 16 (32 in all), both within
    // bandLimitCoefficientCount.
    const int half = power == 1 ? 32 : 16;
    const int other = otherStagesDelay > 0 ? otherStagesDelay : 0;

    design.taps = 2 * half;
    // Pads the oversampled delay up to a multiple of factor. Example: 2x, latency 1.5 gives
    // upDownDelay 3, and other 64 gives (2 - 99 % 2) % 2 = 1.
    design.alignment = (factor - (half + upDownDelay + other) % factor) % factor;

    const double stopEdge = power == 1 ? 0.7 * pi : 0.5 * pi;
    // The base-rate Nyquist frequency in oversampled radians: pi/2 at 2x and pi/4 at 4x.
    const double passEdge = pi / factor;

    NormalEquations eq;
    std::array<double, bandLimitCoefficientCount> basis {};
    for (int i = 0; i < designPoints; ++i)
    {
        // The target undoes the two-point average of an antiderivative stage.
        const double w = (i + 0.5) * passEdge / designPoints;
        fillBasis(half, w, basis);
        accumulate(eq, half, basis, 1.0, 1.0 / std::cos(w / 2.0));
    }
    for (int i = 0; i < designPoints; ++i)
    {
        const double w = stopEdge + (i + 0.5) * (pi - stopEdge) / designPoints;
        fillBasis(half, w, basis);
        // The stopband error counts five times as much as the passband error, with zero as its
        // target.
        accumulate(eq, half, basis, stopBandWeight, 0.0);
    }

    std::array<double, bandLimitCoefficientCount> x {};
    if (solve(eq, half, x))
    {
        for (int j = 0; j < half; ++j)
            design.coefficients[static_cast<std::size_t>(j)] = x[static_cast<std::size_t>(j)];
    }
    else
    {
        // Never met with these design points; a unit tap keeps the chain sounding.
        design.coefficients.fill(0.0);
        design.coefficients[0] = 1.0;
    }

    // Exact division, since the alignment made the sum a multiple of factor: (1 + 32 + 3 + 64) / 2
    // = 50 base-rate samples.
    design.latency = (design.alignment + half + upDownDelay + other) / factor;
    return design;
}

void BandLimitFir::useDesign(const BandLimitDesign& design) noexcept
{
    firCoefficients = design.coefficients;
    firTaps = design.taps;
    // One band-limited stage delays by taps/2 oversampled samples, so an idle stage's plain delay
    // must match it.
    dryAlignLength = design.taps / 2;
    finalAlignLength = design.alignment;
}

double BandLimitFir::filter(SampleHistory<bandLimitHistoryLength>& history, double input) const noexcept
{
    if (firTaps < 1)
        return input;

    // The input is pushed before reading, so the window includes it.
    history.push(input);
    const double* x = history.window();
    const int last = firTaps - 1;
    double sum = 0.0;
    for (int k = 0; k < firTaps / 2; ++k)
        sum += firCoefficients[static_cast<std::size_t>(k)] * (x[k] + x[last - k]);
    return sum;
}
