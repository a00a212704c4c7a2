#pragma once

#include "dsp/GlidingBiquadPair.h"

#include <array>
#include <cmath>
#include <cstddef>

// Corner and Q values of the resonant filters. The loader of the embedded
// filter document replaces the defaults; the three base values are its copies
// of the document's Q, reached at full resonance.
struct ResonantFilterSettings
{
    float tubeLpfQ = 0.707f;     // working low-pass Q
    float tubeLpfBaseQ = 0.707f; // low-pass Q at full resonance
    float xfmrHpfFreq = 5.0f;    // normal high-pass corner, Hz
    float xfmrHpfQ = 0.707f;
    float xfmrHpfBaseQ = 0.707f;
    float tubeHpfFreq = 24.0f; // tight high-pass corner, Hz
    float tubeHpfQ = 0.707f;
    float tubeHpfBaseQ = 0.707f;
};

// The resonant low-pass (always at the base rate) and the high-pass, which
// exists twice with identical settings: one pair at the oversampled rate for
// the oversampled chain and one at the base rate for sub-blocks that run no
// oversampled stage. Exactly one high-pass pair filters any sub-block.
//
// Coefficients are rebuilt only when a control moved past its threshold; a
// redesign never touches the filter states and glides to the new design over
// `glideSeconds` (a jump of the coefficients under a ringing state would click),
// except the first one after a preparation, which takes effect at once.
class ResonantFilters
{
public:
    // The low-pass corners of the "lpfScale" choices, one octave apart.
    static constexpr std::array<double, 3> lpfScaleTable { 18975.78, 37951.57, 75903.14 };
    // The low-pass corner never goes above this fraction of the sample rate.
    static constexpr double maxCornerFraction = 0.45;
    // A resonance change this small or smaller keeps the current design.
    static constexpr float resonanceThreshold = 0.01f;
    static constexpr float minimumQ = 0.707f;
    static constexpr double glideSeconds = 0.02;

    struct Controls
    {
        float lpfResonance = 0.0f; // % 0 .. 100
        float lpfScale = 0.0f;     // choice index as a plain value
        float hpfResonance = 0.0f; // % 0 .. 100
        bool hpfTight = false;
    };

    // Corner of the low-pass: the table value of the truncated choice, limited to
    // the usable choices and to 0.45 x rate.
    static double effectiveLpfCutoff(double rate, float lpfScale, int maxLpfScaleIndex) noexcept;

    // Designs all three pairs at the given rates and clears their states. The
    // remembered "lpfScale" is forgotten so that the first redesign picks up the
    // current low-pass controls.
    void prepare(double baseRate, double oversampledRate, int maxLpfScaleIndex, float lpfScale) noexcept;

    // Once per active sub-block. Returns which pairs were redesigned.
    enum Redesigned : unsigned { none = 0, lowPass = 1, highPass = 2 };
    unsigned redesign(const Controls& controls) noexcept;

    // A new oversampling factor: the oversampled pair is designed for its new
    // rate with the remembered variant and working Q; both high-pass pairs
    // start from rest, the low-pass keeps its state.
    void changeOversampledRate(double oversampledRate) noexcept;

    // Leaving the main bypass: both high-pass pairs start from rest.
    void resetHighPassStates() noexcept;

    // Base-rate filtering in place, every sample through double precision: the
    // base high-pass first (when `runHighPass`), then the low-pass.
    template <typename Sample>
    void processBase(Sample* const* channels, int numChannels, int numSamples, bool runHighPass,
                     bool runLowPass) noexcept;

    // A block of one or two channels through the oversampled high-pass pair,
    // in place (a channel whose last output is not finite restarts).
    void processOversampledHighPass(double* const* channels, int numChannels, int numSamples) noexcept
    {
        highPassOversampled.processBlock(channels, numChannels, numSamples);
    }
    // A block that does not run the oversampled high-pass: a glide it was on
    // ends, so that it never resumes from a stale point.
    void skipOversampledHighPass() noexcept { highPassOversampled.finishGlide(); }
    // Once per oversampled block, with each channel's last output after the
    // return to the block's precision.
    void checkOversampledHighPass(int channel, double lastOutput) noexcept
    {
        highPassOversampled.restartIfNonFinite(channel, lastOutput);
    }

    ResonantFilterSettings settings;

    const GlidingBiquadPair& lowPassPair() const noexcept { return lowPassFilters; }
    const GlidingBiquadPair& highPassOversampledPair() const noexcept { return highPassOversampled; }
    const GlidingBiquadPair& highPassBasePair() const noexcept { return highPassBase; }
    double highPassCorner() const noexcept;
    double highPassQ() const noexcept;
    bool tight() const noexcept { return lastHpfTight; }

private:
    void designLowPassPair(float lpfScale, bool glide) noexcept;
    void designHighPassPairs(bool glide) noexcept;
    int glideSamples(double rate) const noexcept;

    double baseRate = 44100.0;
    double oversampledRate = 44100.0;
    int maxLpfScaleIndex = 2;

    GlidingBiquadPair lowPassFilters;
    GlidingBiquadPair highPassOversampled;
    GlidingBiquadPair highPassBase;

    // False from a preparation to the first redesign, which then takes
    // effect at once.
    bool glideOnRedesign = false;
    float lastLpfResonance = -1.0f;
    int lastLpfScale = -1;
    float lastHpfResonance = -1.0f;
    bool lastHpfTight = false;
};
