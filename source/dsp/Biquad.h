#pragma once

#include <array>

// One second-order section, normalised so that a0 = 1: b0, b1, b2, a1, a2 (the
// order the framework's IIR coefficient objects keep). Every designer below
// overwrites an existing set in place, so redesigning while audio runs never
// allocates; filters that share a design keep one set and take it per call.
template <typename T>
struct BiquadCoefficients
{
    std::array<T, 5> c { T(1), T(0), T(0), T(0), T(0) };

    T b0() const noexcept { return c[0]; }
    T b1() const noexcept { return c[1]; }
    T b2() const noexcept { return c[2]; }
    T a1() const noexcept { return c[3]; }
    T a2() const noexcept { return c[4]; }
};

// A designed corner at or past Nyquist folds the bilinear transform over (tan
// passes its pole) and the section can become unstable, so every designer keeps
// its corner between these bounds. The upper one is 90 % of Nyquist; the lower
// one matches the framework's shelf designers.
inline constexpr double biquadMaxCornerFraction = 0.45; // of the sample rate
inline constexpr double biquadMinCornerHz = 2.0;

// The corner a designer really uses at `sampleRate`.
double limitBiquadCorner(double sampleRate, double cornerHz) noexcept;

// Bilinear-transform designs (the RBJ cookbook forms the framework's designers
// use), evaluated in double precision and rounded once into T. `gainFactor` is
// linear: the shelf's gain at DC (low shelf) or at Nyquist (high shelf).
template <typename T>
void designLowPass(BiquadCoefficients<T>& out, double sampleRate, T cornerHz, T q) noexcept;
template <typename T>
void designHighPass(BiquadCoefficients<T>& out, double sampleRate, T cornerHz, T q) noexcept;
template <typename T>
void designLowShelf(BiquadCoefficients<T>& out, double sampleRate, T cornerHz, T q, T gainFactor) noexcept;
template <typename T>
void designHighShelf(BiquadCoefficients<T>& out, double sampleRate, T cornerHz, T q, T gainFactor) noexcept;

inline constexpr float butterworthQ = 0.70710678118654752440f;

// The state of one section in transposed direct form II, the structure of the
// framework's IIR filter, so a chain of these sounds like a chain of those.
template <typename T>
class Biquad
{
public:
    void reset() noexcept
    {
        s1 = T(0);
        s2 = T(0);
    }

    T process(const BiquadCoefficients<T>& k, T x) noexcept
    {
        const T y = k.c[0] * x + s1;
        s1 = k.c[1] * x - k.c[3] * y + s2;
        s2 = k.c[2] * x - k.c[4] * y;
        return y;
    }

private:
    T s1 = T(0);
    T s2 = T(0);
};
