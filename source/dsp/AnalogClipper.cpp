/*
 * Implements the clipper's curve and its antiderivative, turns plain control values into a block's
 * target ClipperShape, and runs one sample at a time. The caller smooths each shape and passes it
 * to AnalogClipper::process. That step drives the input and applies the curve; when the FIR has
 * taps it uses the antiderivative quotient followed by the FIR. It then scales the result by the
 * branch's output scale and reports gain reduction. The only state held here is each channel's
 * previous driven input.
 */
#include "dsp/AnalogClipper.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double ln2 = 0.6931471805599453;
constexpr double logCoshAsymptoteFrom = 20.0;
constexpr double hardLimitWidth = 1e-10;
// Below this input difference the antiderivative quotient would cancel away;
// the curve at the midpoint is its limit.
constexpr double adaaMinDifference = 1e-5;
constexpr float silentInput = 1e-6f;

constexpr float ceilingLowDb = -12.0f;
constexpr float ceilingHighDb = 0.0f;
constexpr float widestKneeDb = 6.0f;
// The single-precision value of 1.1 - 1.0: a full symmetry lowers the negative
// side by a factor 1.1.
constexpr float symmetrySpan = 0.100000024f;

float clampFinite(float value, float low, float high) noexcept
{
    // A non-finite value falls to the low bound.
    return std::isfinite(value) ? std::clamp(value, low, high) : low;
}

float decibelsToGain(float db) noexcept
{
    // At or below -100 dB the gain is exactly 0.
    return db > -100.0f ? std::pow(10.0f, db * 0.05f) : 0.0f;
}
} // namespace

double logCosh(double x) noexcept
{
    const double magnitude = std::abs(x);
    if (magnitude > logCoshAsymptoteFrom)
        return magnitude - ln2;
    return std::log(std::cosh(x));
}

double analogClipCurve(double x, double knee, double negKnee, double negCeiling) noexcept
{
    if (x >= 0.0)
    {
        if (x <= knee)
            return x;
        const double w = 1.0 - knee;
        if (w < hardLimitWidth)
            return 1.0;
        // With knee 0.5 and x = 1.5: w = 0.5 and tanh(2) ≈ 0.964, so the result is 0.5 + 0.482 =
        // 0.982.
        return knee + w * std::tanh((x - knee) / w);
    }

    if (-x <= negKnee)
        return x;
    const double w = negCeiling - negKnee;
    if (w < hardLimitWidth)
        return -negCeiling;
    return -(negKnee + w * std::tanh((-x - negKnee) / w));
}

double analogClipCurveIntegral(double x, double knee, double negKnee, double negCeiling) noexcept
{
    if (x >= 0.0)
    {
        if (x <= knee)
            return x * x / 2.0;
        const double w = 1.0 - knee;
        if (w < hardLimitWidth)
            return knee * knee / 2.0 + x - knee;
        // The w² log cosh term differentiates to w·tanh, and the -knee²/2 constant makes this
        // match x²/2 at x = knee.
        return logCosh((x - knee) / w) * w * w + x * knee - knee * knee / 2.0;
    }

    if (-x <= negKnee)
        return x * x / 2.0;
    const double w = negCeiling - negKnee;
    if (w < hardLimitWidth)
        return -x * negCeiling + negKnee * negKnee / 2.0 - negKnee * negCeiling;
    // The negative side is the positive formula evaluated at -x with the negative branch's knee
    // and width.
    return logCosh((-x - negKnee) / w) * w * w + (-x) * negKnee - negKnee * negKnee / 2.0;
}

ClipPlace clipPlace(float clipBypass, float clipPostOutput, float clipperPos) noexcept
{
    if (clipBypass > 0.5f)
        return ClipPlace::bypassed;
    if (clipPostOutput > 0.5f)
        return ClipPlace::afterOutputTrim;
    return clipperPos > 0.5f ? ClipPlace::afterHighPass : ClipPlace::beforeHighPass;
}

ClipperShape analogClipTargets(const ClipperControls& controls) noexcept
{
    const float ceilParam = clampFinite(controls.analogClipCeil, 0.0f, 100.0f);
    const float toneDb = clampFinite(controls.analogClipTone, 0.0f, 24.0f);
    const float character = controls.muteCharacter ? 0.0f : clampFinite(controls.analogClipChar, 0.0f, 10.0f);
    const float symmetry = controls.muteSymmetry ? 0.0f : clampFinite(controls.clipSymmetry, 0.0f, 100.0f);

    const float ceilingDb = ceilingLowDb + ceilParam * (ceilingHighDb - ceilingLowDb) / 100.0f;
    const float ceiling = decibelsToGain(ceilingDb);

    const float kneeWidthDb = (1.0f - character / 10.0f) * widestKneeDb;
    // Character 0 gives a 6 dB knee, about 0.501; character 10 gives knee 1, which the curve
    // treats as a hard limit.
    const float knee = kneeWidthDb < 0.01f ? 1.0f : std::pow(10.0f, -kneeWidthDb * 0.05f);

    // Full symmetry gives s = 1.1.
    const float s = 1.0f + symmetry / 100.0f * symmetrySpan;

    ClipperShape shape;
    if (controls.biasMode)
    {
        shape.negScale = static_cast<double>(ceiling) / static_cast<double>(s);
        shape.negCeiling = 1.0;
        shape.negKnee = knee;
    }
    else
    {
        shape.negScale = ceiling;
        shape.negCeiling = 1.0 / static_cast<double>(s);
        // The knee is capped at 1/s so the negative width negCeiling - negKnee cannot go below 0.
        shape.negKnee = std::min(knee, 1.0f / s);
    }

    // The input is divided by the ceiling and the output multiplied by it, so the level saturates
    // at the ceiling while small signals keep the tone's gain.
    shape.drive = std::pow(10.0, static_cast<double>(toneDb) * 0.05) / static_cast<double>(ceiling);
    shape.ceiling = ceiling;
    shape.knee = knee;
    return shape;
}

ClipResult AnalogClipper::process(int channel, double x, const ClipperShape& shape, const BandLimitFir& fir,
                                  BandLimitFir::FirHistory& histories) noexcept
{
    // Any channel other than 0 uses the second slot.
    const std::size_t c = channel != 0 ? 1 : 0;
    double xd = x * shape.drive;
    if (!std::isfinite(xd))
        xd = 0.0;

    const double plain = analogClipCurve(xd, shape.knee, shape.negKnee, shape.negCeiling);
    double v = plain;
    if (fir.firTaps >= 1)
    {
        const double p = previousInputs[c];
        const double d = xd - p;
        // The antiderivative quotient averages the curve over the step from the previous input,
        // which adds half a sample of delay.
        if (std::abs(d) > adaaMinDifference)
            v = (analogClipCurveIntegral(xd, shape.knee, shape.negKnee, shape.negCeiling)
                 - analogClipCurveIntegral(p, shape.knee, shape.negKnee, shape.negCeiling))
                / d;
        else
            v = analogClipCurve((p + xd) * 0.5, shape.knee, shape.negKnee, shape.negCeiling);
        v = fir.filter(histories[c], v);
    }

    ClipResult result;
    // The output scale is chosen by the sign of the curve's output.
    result.sample = v >= 0.0 ? v * shape.ceiling : v * shape.negScale;

    const auto a = static_cast<float>(std::abs(xd));
    // With xd = 1.5 and the plain output 0.982, the reduction is (1.5 - 0.982) / 1.5 ≈ 0.345.
    if (a > silentInput)
        result.gainReduction = std::max(0.0f, (a - std::abs(static_cast<float>(plain))) / a);

    previousInputs[c] = xd;
    return result;
}
