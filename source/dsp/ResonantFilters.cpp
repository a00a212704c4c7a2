/*
 * Builds and runs the resonant low-pass and the two high-pass pairs declared in the header.
 * prepare designs all three at once and clears their states. redesign, called once per sub-block,
 * compares the controls with the values it last acted on and rebuilds only the pairs whose
 * controls moved, with a glide after its first call. The remembered tightness then chooses the
 * corner and Q that changeOversampledRate and the high-pass designs reuse.
 */
#include "dsp/ResonantFilters.h"

#include <algorithm>
#include <cmath>

namespace
{
// NaN or infinite choices read as 0; the cast truncates toward zero, so 1.9 gives 1 and -0.5 gives
// 0.
int truncatedChoice(float value) noexcept
{
    if (!std::isfinite(value))
        return 0;
    // Beyond any table index either way; keeps the cast defined.
    return static_cast<int>(std::clamp(value, -1000.0f, 1000.0f));
}

// Percent to a fraction: 50 gives 0.5, 150 gives 1, and a negative value gives 0.
float clampedFraction(float percent) noexcept
{
    return std::clamp(percent / 100.0f, 0.0f, 1.0f);
}

// The resonance scales Q from 0.707 at 0 % up to the document's Q at 100 %.
float workingQ(float resonance, float baseQ) noexcept
{
    // Example: a resonance of 50 % with a base Q of 2.0 gives 0.707 + 0.5 x 1.293 = 1.3535.
    return ResonantFilters::minimumQ + clampedFraction(resonance) * (baseQ - ResonantFilters::minimumQ);
}
} // namespace

//==============================================================================
double ResonantFilters::effectiveLpfCutoff(double rate, float lpfScale, int maxLpfScaleIndex) noexcept
{
    // Example at 44100 Hz: choice 0 gives 18975.78 Hz, under the cap of 0.45 x 44100 = 19845 Hz,
    // while choice 1 is capped at 19845 Hz.
    const int highest = std::clamp(maxLpfScaleIndex, 0, static_cast<int>(lpfScaleTable.size()) - 1);
    const int index = std::clamp(truncatedChoice(lpfScale), 0, highest);
    const double table = lpfScaleTable[static_cast<std::size_t>(index)];
    return std::min(table, maxCornerFraction * rate);
}

void ResonantFilters::prepare(double newBaseRate, double newOversampledRate, int newMaxLpfScaleIndex,
                              float lpfScale) noexcept
{
    baseRate = newBaseRate;
    oversampledRate = newOversampledRate;
    maxLpfScaleIndex = newMaxLpfScaleIndex;

    // Uses the working low-pass Q already in settings, with a glide length of 0 so it takes effect
    // at once.
    designLowPassPair(lpfScale, false);
    // Any non-negative truncated choice differs from -1, so the next redesign rebuilds the
    // low-pass.
    lastLpfScale = -1;
    glideOnRedesign = false;
    designHighPassPairs(false);

    // The states are cleared after the designs, so every pair starts from rest.
    lowPassFilters.reset();
    highPassOversampled.reset();
    highPassBase.reset();
}

unsigned ResonantFilters::redesign(const Controls& controls) noexcept
{
    unsigned done = none;

    const float r = controls.lpfResonance;
    const int s = truncatedChoice(controls.lpfScale);
    // A move of exactly 0.01 or less keeps the design; the remembered resonance starts at -1, so
    // the first comparison sees at least a move of 1.
    if (std::abs(r - lastLpfResonance) > resonanceThreshold || s != lastLpfScale)
    {
        lastLpfResonance = r;
        lastLpfScale = s;
        // The working Q must be set before designLowPassPair reads it from settings.
        settings.tubeLpfQ = workingQ(r, settings.tubeLpfBaseQ);
        designLowPassPair(controls.lpfScale, glideOnRedesign);
        done |= lowPass;
    }

    const float h = controls.hpfResonance;
    const bool t = controls.hpfTight;
    if (std::abs(h - lastHpfResonance) > resonanceThreshold || t != lastHpfTight)
    {
        lastHpfResonance = h;
        lastHpfTight = t;
        // Only the working Q of the selected variant moves.
        if (t)
            settings.tubeHpfQ = workingQ(h, settings.tubeHpfBaseQ);
        else
            settings.xfmrHpfQ = workingQ(h, settings.xfmrHpfBaseQ);
        // One corner and Q go to both high-pass pairs, so either pair can filter a sub-block with
        // the same response.
        designHighPassPairs(glideOnRedesign);
        done |= highPass;
    }
    // Every redesign after the first one following a preparation glides.
    glideOnRedesign = true;
    // A bitmask: both pairs redesigned gives 3.
    return done;
}

void ResonantFilters::changeOversampledRate(double newOversampledRate) noexcept
{
    oversampledRate = newOversampledRate;
    BiquadCoefficients<double> design;
    // No glide, because both high-pass states are reset right after; the base pair keeps its
    // design, but its state is cleared as well.
    designHighPass(design, oversampledRate, highPassCorner(), highPassQ());
    highPassOversampled.setDesign(design, 0);
    resetHighPassStates();
}

void ResonantFilters::resetHighPassStates() noexcept
{
    highPassOversampled.reset();
    highPassBase.reset();
}

template <typename Sample>
void ResonantFilters::processBase(Sample* const* channels, int numChannels, int numSamples, bool runHighPass,
                                  bool runLowPass) noexcept
{
    // A pair that does not run ends its glide.
    if (runHighPass)
        highPassBase.processBlock(channels, numChannels, numSamples);
    else
        highPassBase.finishGlide();
    // The low-pass runs after the base high-pass on the same buffer.
    if (runLowPass)
        lowPassFilters.processBlock(channels, numChannels, numSamples);
    else
        lowPassFilters.finishGlide();
}

double ResonantFilters::highPassCorner() const noexcept
{
    // Tight picks tubeHpfFreq (24 Hz by default); otherwise xfmrHpfFreq (5 Hz by default) is used.
    return lastHpfTight ? settings.tubeHpfFreq : settings.xfmrHpfFreq;
}

double ResonantFilters::highPassQ() const noexcept
{
    return lastHpfTight ? settings.tubeHpfQ : settings.xfmrHpfQ;
}

int ResonantFilters::glideSamples(double rate) const noexcept
{
    // 0.02 s rounds to 882 samples at 44100 Hz and to 3528 at 176400 Hz, so pairs at different
    // rates glide for the same time.
    return static_cast<int>(std::lround(rate * glideSeconds));
}

void ResonantFilters::designLowPassPair(float lpfScale, bool glide) noexcept
{
    BiquadCoefficients<double> design;
    designLowPass(design, baseRate, effectiveLpfCutoff(baseRate, lpfScale, maxLpfScaleIndex),
                  static_cast<double>(settings.tubeLpfQ));
    lowPassFilters.setDesign(design, glide ? glideSamples(baseRate) : 0);
}

void ResonantFilters::designHighPassPairs(bool glide) noexcept
{
    const double corner = highPassCorner();
    const double q = highPassQ();
    BiquadCoefficients<double> design;
    designHighPass(design, oversampledRate, corner, q);
    highPassOversampled.setDesign(design, glide ? glideSamples(oversampledRate) : 0);
    designHighPass(design, baseRate, corner, q);
    highPassBase.setDesign(design, glide ? glideSamples(baseRate) : 0);
}

// The template body exists only in this file, so float and double are the only sample types other
// files can use.
template void ResonantFilters::processBase<float>(float* const*, int, int, bool, bool) noexcept;
template void ResonantFilters::processBase<double>(double* const*, int, int, bool, bool) noexcept;
