#pragma once

#include "dsp/SampleHistory.h"

#include <array>

// The band-limiting FIR that follows every nonlinear stage of the oversampled
// chain. It is linear-phase with a group delay of taps/2 - 0.5 oversampled
// samples; behind a first-order antiderivative stage (half a sample) each
// band-limited stage therefore delays by exactly taps/2 samples, and every idle
// stage is replaced by a plain delay of that length so that the chain's latency
// never depends on what is switched on.

inline constexpr int bandLimitCoefficientCount = 32; // first half of the longest (64-tap) filter
inline constexpr int bandLimitHistoryLength = 64;    // the current input plus 63 past inputs
inline constexpr int bandLimitAlignCapacity = 32;    // longest stage delay: taps/2 at 2x
inline constexpr int bandLimitFinalAlignCapacity = 8;

struct BandLimitDesign
{
    // First half of a symmetric even-length FIR; entries from taps/2 on are 0.
    std::array<double, bandLimitCoefficientCount> coefficients {};
    int taps = 0;      // 64 at 2x, 32 at 4x, 0 at 1x
    int alignment = 0; // extra oversampled samples (0 .. factor - 1) that make the chain's delay whole
    int latency = 0;   // latency of the band-limited oversampled chain in base-rate samples
};

// Designs the FIR of oversampling power 1 (2x) or 2 (4x) by weighted least
// squares: flat through a two-point average up to the base-rate Nyquist
// frequency, suppressed from 0.7 pi (2x) or 0.5 pi (4x) to pi. Power 0 (or below)
// gives the empty design. `oversamplerLatency` is the up-and-down latency of the
// oversampler in base-rate samples; `otherStagesDelay` is the delay of the
// chain's two other band-limited stages in oversampled samples (the tap count).
BandLimitDesign designBandLimitFir(int power, float oversamplerLatency, int otherStagesDelay) noexcept;

// The FIR of the current factor, shared read-only by the band-limited stages;
// each stage keeps its own histories and delays of the types below (both
// channels; a mono block uses channel 0 only).
struct BandLimitFir
{
    using FirHistory = std::array<SampleHistory<bandLimitHistoryLength>, 2>;
    using StageDelay = std::array<SampleHistory<bandLimitAlignCapacity>, 2>;
    using FinalDelay = std::array<SampleHistory<bandLimitFinalAlignCapacity>, 2>;

    std::array<double, bandLimitCoefficientCount> firCoefficients {};
    int firTaps = 0;
    int dryAlignLength = 0;   // firTaps / 2: the delay of one band-limited stage
    int finalAlignLength = 0; // the design's alignment

    // Takes over a design; the stages' histories and delays must then start
    // empty.
    void useDesign(const BandLimitDesign& design) noexcept;

    // One FIR step on `history` with the current input; the input passes
    // unchanged when no FIR is designed (1x).
    double filter(SampleHistory<bandLimitHistoryLength>& history, double input) const noexcept;
};
