#pragma once

#include <cmath>
#include <complex>

// The cookbook shelf (A = 10^(dB/40), alpha = sin(w0)/2Q): its magnitude at
// one frequency, computed directly from the coefficients as an independent
// reference for the shelf stages.
inline double cookbookShelfGain(bool low, double rate, double f0, double q, double gainDb, double hz)
{
    constexpr double pi = 3.14159265358979323846;
    const double a = std::pow(10.0, gainDb / 40.0);
    const double w0 = 2.0 * pi * f0 / rate;
    const double cw = std::cos(w0);
    const double r = 2.0 * std::sqrt(a) * std::sin(w0) / (2.0 * q);
    const double s = low ? -1.0 : 1.0;
    const double b0 = a * ((a + 1) + s * (a - 1) * cw + r);
    const double b1 = -2 * s * a * ((a - 1) + s * (a + 1) * cw);
    const double b2 = a * ((a + 1) + s * (a - 1) * cw - r);
    const double a0 = (a + 1) - s * (a - 1) * cw + r;
    const double a1 = 2 * s * ((a - 1) - s * (a + 1) * cw);
    const double a2 = (a + 1) - s * (a - 1) * cw - r;
    const std::complex<double> z1 = std::polar(1.0, -2.0 * pi * hz / rate);
    const std::complex<double> z2 = z1 * z1;
    return std::abs((b0 + b1 * z1 + b2 * z2) / (a0 + a1 * z1 + a2 * z2));
}
