/*
 * Builds second-order filter coefficients with the bilinear cookbook forms: low pass, high pass,
 * low shelf and high shelf. Each design first cleans its inputs; the corner goes through
 * limitBiquadCorner, and q and gain through floors. It then does all the arithmetic in double and
 * writes the five normalised values once through assign. The two shelves share their terms through
 * ShelfTerms. The explicit instantiations at the end provide the float and double versions that
 * the header declares.
 */
#include "dsp/Biquad.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846;

template <typename T>
void assign(BiquadCoefficients<T>& out, double b0, double b1, double b2, double a1, double a2) noexcept
{
    // The only place the double results are rounded into T.
    out.c = { static_cast<T>(b0), static_cast<T>(b1), static_cast<T>(b2), static_cast<T>(a1), static_cast<T>(a2) };
}

template <typename T>
double usableCorner(double sampleRate, T cornerHz) noexcept
{
    return limitBiquadCorner(sampleRate, static_cast<double>(cornerHz));
}

template <typename T>
double usableQ(T q) noexcept
{
    const auto value = static_cast<double>(q);
    // A NaN, infinite or tiny Q becomes 1e-3, which keeps 1 / Q finite.
    return std::isfinite(value) && value > 1e-3 ? value : 1e-3;
}

template <typename T>
double usableGain(T gainFactor) noexcept
{
    const auto value = static_cast<double>(gainFactor);
    // A gain that is NaN or not positive becomes 0, so sqrt stays defined; the shelf's A is then
    // 0.
    return std::isfinite(value) && value > 0.0 ? value : 0.0;
}

// The terms both cookbook shelves share (A = sqrt(gain), cos w0, beta = sin w0 sqrt(A) / Q).
struct ShelfTerms
{
    double a, aMinus1, aPlus1, cosOmega, beta, aMinus1Cos;

    template <typename T>
    static ShelfTerms of(double sampleRate, T cornerHz, T q, T gainFactor) noexcept
    {
        const double a = std::sqrt(usableGain(gainFactor));
        const double omega = 2.0 * pi * usableCorner(sampleRate, cornerHz) / sampleRate;
        const double cosOmega = std::cos(omega);
        // Fields are in declaration order: a, aMinus1, aPlus1, cosOmega, beta, aMinus1Cos.
        return { a, a - 1.0, a + 1.0, cosOmega, std::sin(omega) * std::sqrt(a) / usableQ(q), (a - 1.0) * cosOmega };
    }
};
} // namespace

double limitBiquadCorner(double sampleRate, double cornerHz) noexcept
{
    const double highest = biquadMaxCornerFraction * sampleRate;
    if (!(cornerHz >= biquadMinCornerHz)) // also catches NaN
        cornerHz = biquadMinCornerHz;
    // The max with 0 keeps a negative rate from giving a negative corner. At 48000 Hz the ceiling
    // is 21600 Hz, so a 30000 Hz request yields 21600. At very low rates the ceiling can fall
    // below the 2 Hz floor, and the ceiling wins.
    return std::min(cornerHz, std::max(highest, 0.0));
}

// The designs are evaluated in double precision and rounded once into T: a
// single-precision evaluation of tan() and of the a0 division shifts the
// response of a low corner by about a percent at high rates.
template <typename T>
void designLowPass(BiquadCoefficients<T>& out, double sampleRate, T cornerHz, T q) noexcept
{
    // A non-positive or NaN rate leaves `out` as it was.
    if (!(sampleRate > 0.0))
        return;
    // n = cot(pi fc / fs). Example: fs 48000, fc 12000, Butterworth Q gives n = 1 and c1 = 1 / (2
    // + 1.414) ≈ 0.293. That makes b = 0.293, 0.586, 0.293, a1 = 0 and a2 ≈ 0.172.
    const double n = 1.0 / std::tan(pi * usableCorner(sampleRate, cornerHz) / sampleRate);
    const double nSquared = n * n;
    const double invQ = 1.0 / usableQ(q);
    const double c1 = 1.0 / (1.0 + invQ * n + nSquared);
    assign(out, c1, c1 * 2.0, c1, c1 * 2.0 * (1.0 - nSquared), c1 * (1.0 - invQ * n + nSquared));
}

template <typename T>
void designHighPass(BiquadCoefficients<T>& out, double sampleRate, T cornerHz, T q) noexcept
{
    if (!(sampleRate > 0.0))
        return;
    // Uses tan instead of cot, which mirrors the low-pass design; the numerator's middle term and
    // a1 change sign.
    const double n = std::tan(pi * usableCorner(sampleRate, cornerHz) / sampleRate);
    const double nSquared = n * n;
    const double invQ = 1.0 / usableQ(q);
    const double c1 = 1.0 / (1.0 + invQ * n + nSquared);
    assign(out, c1, c1 * -2.0, c1, c1 * 2.0 * (nSquared - 1.0), c1 * (1.0 - invQ * n + nSquared));
}

template <typename T>
void designLowShelf(BiquadCoefficients<T>& out, double sampleRate, T cornerHz, T q, T gainFactor) noexcept
{
    if (!(sampleRate > 0.0))
        return;
    const auto [a, aMinus1, aPlus1, cosOmega, beta, aMinus1Cos] = ShelfTerms::of(sampleRate, cornerHz, q, gainFactor);

    // Every coefficient is divided by a0, so the stored set has a0 = 1.
    const double a0 = aPlus1 + aMinus1Cos + beta;
    const double inverse = 1.0 / a0;
    assign(out, a * (aPlus1 - aMinus1Cos + beta) * inverse, a * 2.0 * (aMinus1 - aPlus1 * cosOmega) * inverse,
           a * (aPlus1 - aMinus1Cos - beta) * inverse, -2.0 * (aMinus1 + aPlus1 * cosOmega) * inverse,
           (aPlus1 + aMinus1Cos - beta) * inverse);
}

template <typename T>
void designHighShelf(BiquadCoefficients<T>& out, double sampleRate, T cornerHz, T q, T gainFactor) noexcept
{
    if (!(sampleRate > 0.0))
        return;
    const auto [a, aMinus1, aPlus1, cosOmega, beta, aMinus1Cos] = ShelfTerms::of(sampleRate, cornerHz, q, gainFactor);

    // The high shelf's a0 uses the opposite sign on (A - 1) cos w0 from the low shelf's.
    const double a0 = aPlus1 - aMinus1Cos + beta;
    const double inverse = 1.0 / a0;
    assign(out, a * (aPlus1 + aMinus1Cos + beta) * inverse, a * -2.0 * (aMinus1 + aPlus1 * cosOmega) * inverse,
           a * (aPlus1 + aMinus1Cos - beta) * inverse, 2.0 * (aMinus1 - aPlus1 * cosOmega) * inverse,
           (aPlus1 - aMinus1Cos - beta) * inverse);
}

// These instantiations let the templates stay defined in this file while callers link against the
// float and double versions.
template void designLowPass<float>(BiquadCoefficients<float>&, double, float, float) noexcept;
template void designLowPass<double>(BiquadCoefficients<double>&, double, double, double) noexcept;
template void designHighPass<float>(BiquadCoefficients<float>&, double, float, float) noexcept;
template void designHighPass<double>(BiquadCoefficients<double>&, double, double, double) noexcept;
template void designLowShelf<float>(BiquadCoefficients<float>&, double, float, float, float) noexcept;
template void designLowShelf<double>(BiquadCoefficients<double>&, double, double, double, double) noexcept;
template void designHighShelf<float>(BiquadCoefficients<float>&, double, float, float, float) noexcept;
template void designHighShelf<double>(BiquadCoefficients<double>&, double, double, double, double) noexcept;
