#pragma once

#include "dsp/GlidingBiquadPair.h"

// The low and high shelves of the oversampled chain (+-6 dB). The corner moves
// away from the middle of the spectrum as the boost or cut grows: the low corner
// from 125.8 Hz at 0 dB down to 31.45 Hz at +-6 dB, the high corner from 2212.5 Hz
// up to 8850 Hz. Both run in double precision whatever the chain's sample type.
enum class ShelfKind
{
    low,
    high
};

// The corner rule, shared with whatever draws the response.
double lowShelfCornerHz(float gainDb) noexcept;
double highShelfCornerHz(float gainDb) noexcept;

// Where a shelf runs in the chain: nowhere, before the transformer, or after the
// hysteresis stage; never in two places.
enum class ShelfPlace
{
    off,
    beforeTransformer,
    afterTransformer
};

ShelfPlace shelfPlace(float bypass, float preTrans) noexcept;

class ShelvingFilter
{
public:
    static constexpr double lowShelfRestHz = 125.8;
    static constexpr double lowShelfQ = 0.603;
    static constexpr double highShelfRestHz = 2212.5;
    static constexpr double highShelfQ = 0.352;
    // A gain move of this much or less keeps the current design.
    static constexpr float redesignThresholdDb = 0.05f;
    // A new design is reached by a glide of the coefficients over this time,
    // not between two samples: a jump under the state would click.
    static constexpr double glideSeconds = 0.02;
    static constexpr float noDesign = -999.0f;

    explicit ShelvingFilter(ShelfKind kind) noexcept : shelfKind(kind) {}

    // A flat design at the rest corner, cleared state, and the next setGain
    // redesigns whatever the gain.
    void prepare(double sampleRate) noexcept;
    void reset() noexcept;
    // After a change of rate: the next setGain designs at the new rate.
    void forgetDesign() noexcept { lastGainDb = noDesign; }

    // Once per block. Redesigns when the gain moved by more than the
    // threshold, gliding from the current coefficients (at once for the first
    // design after a preparation or a change of rate); the filter states are
    // left alone.
    void setGain(float gainDb, double sampleRate) noexcept;

    double process(int channel, double x) noexcept { return pair.process(channel, x); }
    // After each sample, both channels done.
    void advance() noexcept
    {
        if (pair.isGliding())
            pair.advanceGlide();
    }
    // A block that does not run the shelf: a glide it was on ends.
    void finishGlide() noexcept { pair.finishGlide(); }

    const BiquadCoefficients<double>& design() const noexcept { return pair.coefficients; }
    bool isGliding() const noexcept { return pair.isGliding(); }
    float designedGainDb() const noexcept { return lastGainDb; }

private:
    ShelfKind shelfKind;
    // One design shared by both channels.
    GlidingBiquadPair pair;
    float lastGainDb = noDesign;
};
