/*
 * Computes each shelf's corner from its gain, decides where a shelf runs in the chain, and keeps
 * one gliding design per shelf that is rebuilt only when the gain moves past a threshold. prepare
 * installs a flat design and forgets the gain, so the next setGain designs at once; later designs
 * glide over 20 ms.
 */
#include "dsp/ShelvingFilter.h"
#include "dsp/SwitchValue.h"

#include <cmath>

namespace
{
// A third of an octave of corner movement per dB of gain, either way.
double cornerShiftOctaves(float gainDb) noexcept
{
    // Example: +-6 dB gives 2 octaves; a non-finite gain shifts nothing.
    return std::isfinite(gainDb) ? std::abs(static_cast<double>(gainDb)) / 3.0 : 0.0;
}

double gainFactor(float gainDb) noexcept
{
    // dB to amplitude: -6 dB gives 0.501, and -100 dB or lower, or NaN, gives 0.
    return gainDb > -100.0f ? std::pow(10.0, static_cast<double>(gainDb) * 0.05) : 0.0;
}
} // namespace

double lowShelfCornerHz(float gainDb) noexcept
{
    return ShelvingFilter::lowShelfRestHz * std::exp2(-cornerShiftOctaves(gainDb));
}

double highShelfCornerHz(float gainDb) noexcept
{
    return ShelvingFilter::highShelfRestHz * std::exp2(cornerShiftOctaves(gainDb));
}

ShelfPlace shelfPlace(float bypass, float preTrans) noexcept
{
    // Bypass is checked first, so it wins over the pre-transformer switch.
    if (isOn(bypass))
        return ShelfPlace::off;
    return isOn(preTrans) ? ShelfPlace::beforeTransformer : ShelfPlace::afterTransformer;
}

void ShelvingFilter::prepare(double sampleRate) noexcept
{
    BiquadCoefficients<double> flat;
    if (shelfKind == ShelfKind::low)
        designLowShelf(flat, sampleRate, lowShelfRestHz, lowShelfQ, 1.0);
    else
        designHighShelf(flat, sampleRate, highShelfRestHz, highShelfQ, 1.0);
    pair.setDesign(flat, 0);
    lastGainDb = noDesign;
    reset();
}

void ShelvingFilter::reset() noexcept
{
    pair.reset();
}

void ShelvingFilter::setGain(float gainDb, double sampleRate) noexcept
{
    // The negated comparison also rejects a NaN difference; a design made at 3.0 dB is kept for
    // 3.04 and rebuilt for 3.06.
    if (!std::isfinite(gainDb) || !(std::abs(gainDb - lastGainDb) > redesignThresholdDb))
        return;
    // Only a design that setGain made earlier is glided from; 0.02 s at 176400 Hz is 3528 samples.
    const bool glide = lastGainDb != noDesign;
    lastGainDb = gainDb;
    BiquadCoefficients<double> design;
    if (shelfKind == ShelfKind::low)
        designLowShelf(design, sampleRate, lowShelfCornerHz(gainDb), lowShelfQ, gainFactor(gainDb));
    else
        designHighShelf(design, sampleRate, highShelfCornerHz(gainDb), highShelfQ, gainFactor(gainDb));
    pair.setDesign(design, glide ? static_cast<int>(std::lround(sampleRate * glideSeconds)) : 0);
}
