#pragma once

#include "dsp/BandLimitFir.h"

#include <array>

// The analog clipper: an asymmetric soft-knee limiter with a linear middle part
// and tanh knees. At 2x and 4x it runs with first-order antiderivative
// anti-aliasing (half a sample of delay) followed by the band-limiting FIR, so
// it delays by exactly one band-limited stage; at 1x it is the plain curve with
// no delay.

// log(cosh(x)); above |x| = 20 the asymptote |x| - ln 2, where cosh would
// overflow long before the two differ in double precision.
double logCosh(double x) noexcept;

// The static curve: x up to the knee, then a tanh knee of width 1 - knee that
// saturates at 1 (positive side) or at -negCeiling (negative side). A width
// below 1e-10 (also a negative one while the settings move) is a hard limit.
double analogClipCurve(double x, double knee, double negKnee, double negCeiling) noexcept;

// Antiderivative of analogClipCurve, 0 at x = 0.
double analogClipCurveIntegral(double x, double knee, double negKnee, double negCeiling) noexcept;

// The six settings of one sample, smoothed by the caller.
struct ClipperShape
{
    double drive = 1.0;      // input gain of the curve
    double ceiling = 1.0;    // output scale of non-negative curve outputs
    double negScale = 1.0;   // output scale of negative curve outputs
    double negCeiling = 1.0; // limit of the negative branch
    double knee = 0.501;
    double negKnee = 0.501;
};

// Where the clipper runs in the chain. Before and after the high-pass share one
// state set (moving between them keeps it); after the output trim has its own.
enum class ClipPlace
{
    bypassed, // at 2x and 4x a delay of one band-limited stage stands in
    beforeHighPass,
    afterHighPass,
    afterOutputTrim
};

// From the switches as plain parameter values (on above 0.5).
ClipPlace clipPlace(float clipBypass, float clipPostOutput, float clipperPos) noexcept;

// The block's controls as plain parameter values.
struct ClipperControls
{
    float analogClipCeil = 100.0f; // 0 .. 100, onto -12 .. 0 dB
    float analogClipTone = 0.0f;   // drive, 0 .. 24 dB
    float analogClipChar = 0.0f;   // knee softness, 0 "Cold" .. 10 "Hot"
    float clipSymmetry = 0.0f;     // 0 .. 100 %
    bool muteCharacter = false;    // character taken as 0
    bool muteSymmetry = false;     // symmetry taken as 0
    // On: the negative branch keeps the positive shape and is scaled down.
    // Off: the negative branch limits lower, at ceiling / S.
    bool biasMode = false;
};

// The targets of the six settings for a block.
ClipperShape analogClipTargets(const ClipperControls& controls) noexcept;

struct ClipResult
{
    double sample = 0.0;
    // Fraction of the driven input the plain curve took away, 0 .. 1.
    float gainReduction = 0.0f;
};

// One place of the clipper in the chain: the previous driven input of each
// channel. Its FIR histories live with the band-limiting FIR.
class AnalogClipper
{
public:
    // A move between places that are not interchangeable must start again here.
    void reset() noexcept { previousInputs = { 0.0, 0.0 }; }

    // One sample of channel 0 or 1. The anti-aliased path and the FIR run when
    // `fir` has taps (2x, 4x); otherwise the plain curve.
    ClipResult process(int channel, double x, const ClipperShape& shape, const BandLimitFir& fir,
                       BandLimitFir::FirHistory& histories) noexcept;

    double previousInput(int channel) const noexcept { return previousInputs[channel != 0 ? 1 : 0]; }

private:
    std::array<double, 2> previousInputs {};
};
