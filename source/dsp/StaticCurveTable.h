#pragma once

// The measured waveshaping curves of the "Standard" mode (one table per
// device: the tube, transformer pattern A, transformer pattern B) and the
// expansion document's norm factor. Loaded once at construction on the
// constructing thread and read-only afterwards, so the audio thread reads them
// without locks.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <vector>

// One drive setting: output samples over the input range -1 .. 1.
struct StaticCurve
{
    float gainDb = 0.0f;
    float gainNorm = 0.5f;        // drive position 0 .. 1 at which the curve applies
    std::vector<float> curve;     // tableSize samples at x = -1 + 2i / (tableSize - 1)
    std::vector<float> curveF1;   // antiderivative samples at the same positions; may be empty
    // The exact integral over u = (x + 1) / 2 of the linearly interpolated
    // curve at the sample positions, summed in double from `curve` (see
    // StaticCurveTable::deriveIntegrals); empty where `curveF1` is.
    std::vector<double> integral;
};

struct StaticCurveTable
{
    // Reads a static-curve document. A document that is not an object or has
    // no "curves" changes nothing. Any malformed member (a wrong kind, a value
    // not finite as a float, a curve or antiderivative whose length is not
    // "table_size", drive positions out of ascending order) ends the load with
    // the table empty and not loaded, so that no lookup can index past a
    // curve. An empty "curve_f1" counts as missing: the table then shapes
    // without anti-aliasing rather than reading a zero antiderivative.
    void loadFromJson(const nlohmann::json& document);

    // Fills every curve's `integral` from its samples; loadFromJson calls it,
    // a table filled by hand must call it before its antiderivative is read.
    // The documents' "curve_f1" holds the same trapezoidal sums, rounded to
    // float: read between two nearby inputs, that rounding divided by the
    // input step would be a distortion floor of quiet signals, so only the
    // presence of "curve_f1" is taken from the document.
    void deriveIntegrals();

    // One value per curve: the inverse of the curve's small-signal slope,
    // measured at +-0.12589 (-18 dBFS); 1 where the slope is about 0. Empty
    // for a table that did not load.
    void computeNormalisation(std::vector<float>& out) const;

    // A per-curve vector (as from computeNormalisation) interpolated at drive g
    // between the bracketing curves; 1 when there is nothing to interpolate.
    static float interpolateByGain(const StaticCurveTable& table, const std::vector<float>& values,
                                   float g) noexcept;

    // The curve at input x and drive g, linear in both, the position and the
    // blend in double. Inputs beyond -1 .. 1 give the end samples; with no
    // curves the input passes unchanged.
    float valueAt(float x, float g) const noexcept;

    // The antiderivative over u = (x + 1) / 2 at x and drive g, in double: the
    // exact integral of the curve as valueAt interpolates it, so piecewise
    // quadratic between samples. The quotient of two inputs inside one sample
    // interval is then the curve at their midpoint, and quiet signals are
    // shaped by the same smooth curve as loud ones (interpolating the
    // antiderivative linearly would make it the slope of one interval: a
    // staircase). Past the ends it goes on linearly with the end value of the
    // curve, so the anti-aliased quotient of two inputs beyond the range gives
    // the end value (a flat antiderivative would give 0 there).
    double antiderivativeAt(float x, float g) const noexcept;

    // First-order antiderivative anti-aliasing of the curve between the
    // previous input x1 and the current input x0. It delays the signal by half
    // a sample. The quotient is formed in double: in single precision the
    // difference of two nearby antiderivative values leaves a noise floor.
    float processAdaa(float x0, float x1, float g) const noexcept;

    std::vector<StaticCurve> curves; // document order, ascending gainNorm
    std::int32_t tableSize = 0;
    bool loaded = false;            // at least one curve was read
    bool hasAntiderivative = false; // loaded, and every curve carried "curve_f1"
};

struct ExpansionDiffTable
{
    // Takes "norm_factor_R" (default 1.0) from an expansion document that holds
    // a "diff_curve" of finite numbers. The factor divides the signal
    // downstream, so a value that is not finite and above 0 leaves the table
    // unchanged, as does any malformed member.
    void loadFromJson(const nlohmann::json& document);

    float normFactorR = 1.0f;
};
