#pragma once

#include "dsp/Declick.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

// Blending the processed signal with the latency-aligned dry copy, and the
// delta monitor that plays only the difference the processing makes.
//
// The mix fraction m comes from a linear smoother (anything with getNextValue,
// skip, isSmoothing and getTargetValue). The dry part receives the output trim
// gain as well, so that the trims act on both parts alike.
namespace DryWetMix
{
// Whether this sub-block needs a dry copy and a mix. Besides a fraction below
// 100 % or the delta monitor, a smoother that is still moving, or that is about
// to move to a new fraction, keeps the mix running: otherwise leaving 100 %
// would skip the mix, freeze the smoother at a stale fraction and make the next
// move start from there with a jump.
template <typename Smoother>
bool needsDryCopy(float dryWet, bool deltaMonitor, const Smoother& mix) noexcept
{
    return dryWet < 1.0f || deltaMonitor || mix.isSmoothing() || mix.getTargetValue() != dryWet;
}

// wet[i] = (1 - m) x outGain x dry[i] + m x wet[i], one smoother step per
// sample shared by the channels. dryGain, where not whole, fades the dry part
// along with the processed signal (a switch that moves the dry part in time).
template <typename Sample, typename Smoother>
void mix(Sample* const* wet, const Sample* const* dry, int numChannels, int numSamples, float outGain,
         Smoother& mixSmoother, const DeclickGain& dryGain = {}) noexcept
{
    const bool whole = dryGain.isWhole();
    for (int i = 0; i < numSamples; ++i)
    {
        const float m = mixSmoother.getNextValue();
        const float dryPart = whole ? (1.0f - m) * outGain : (1.0f - m) * outGain * dryGain.at(i);
        for (int c = 0; c < numChannels; ++c)
            wet[c][i] = static_cast<Sample>(dryPart * dry[c][i] + m * wet[c][i]);
    }
}

// The wet scale of the delta: the clipper's drive gain is taken out of the
// difference while the clipper is in use. A drive at or below the -100 dB floor
// would divide by zero; the difference is then left unscaled.
inline float wetScale(float analogClipToneDb, bool clipperInUse) noexcept
{
    if (!clipperInUse || !(analogClipToneDb > -100.0f))
        return 1.0f;
    return 1.0f / std::pow(10.0f, analogClipToneDb * 0.05f);
}

// One bit per monitored stage; a change restarts the delta's fade-in.
struct DeltaStages
{
    float tubeBypass = 0.0f;
    float transBypass = 0.0f;
    float clipBypass = 0.0f;
    float hysteresisBypass = 0.0f;
    float lowShelfBypass = 0.0f;
    float highShelfBypass = 0.0f;
    float hpfBypass = 0.0f;
    float lpfBypass = 0.0f;
};

inline std::int32_t deltaStageWord(const DeltaStages& s) noexcept
{
    const auto on = [](float v) { return v > 0.5f; };
    std::int32_t word = 0;
    word |= on(s.tubeBypass) ? 1 << 0 : 0;
    word |= on(s.transBypass) ? 1 << 1 : 0;
    word |= on(s.clipBypass) ? 1 << 2 : 0;
    word |= on(s.hysteresisBypass) ? 1 << 3 : 0;
    word |= on(s.lowShelfBypass) ? 1 << 4 : 0;
    word |= on(s.highShelfBypass) ? 1 << 5 : 0;
    word |= s.hpfBypass < 0.5f ? 1 << 6 : 0;
    word |= s.lpfBypass < 0.5f ? 1 << 7 : 0;
    return word;
}

// Where a delta sub-block stands to the dry/wet mix around it.
enum class DeltaEdge
{
    within,       // the monitor was on before and stays on
    switchedOn,   // the first sub-block with the monitor on
    lastBeforeOff // the last one before it goes off; its processed signal fades out to zero
};

// The delta monitor: wet[i] = p x (L x wet[i] - outGain x dry[i]), where p fades
// from 0 to 1 over one ramp length (a duration, across sub-blocks) after a
// change of the monitored stages and after the monitor goes on. Its state is
// touched only while the monitor is on.
//
// A switch crosses over as the plain output does: the de-click and the
// fade-out before the switch act on the processed signal only, and the dry term
// takes the same gain, so that the delta fades out to silence, stays silent
// and fades in again. Were the dry term left whole, the output would rest at
// -outGain x dry while the processed signal is silent, and p starting again
// from 0, or a sub-block that a factor change clears, would then drop it to
// silence between two samples.
//
// At the monitor's edges the output meets the mix's, (1 - m) x outGain x dry
// plus the processed part that the de-click silences, instead of jumping: the
// ramp after the monitor goes on starts at the mix's dry part, and while the
// processed signal fades out before the monitor goes off, the dry term goes
// over to the mix's dry part along the same fade. mixDryPart is 1 - m of the
// mix there.
class DeltaMonitor
{
public:
    void prepare(int rampSamples) noexcept
    {
        deltaFlags = 0;
        deltaRamp = 1.0f;
        rampLength = rampSamples > 1 ? rampSamples : 1;
    }

    template <typename Sample, typename Smoother>
    void process(Sample* const* wet, const Sample* const* dry, int numChannels, int numSamples, float wetScaleL,
                 float outGain, std::int32_t stageWord, Smoother& mixSmoother, DeltaEdge edge = DeltaEdge::within,
                 float mixDryPart = 0.0f, DeclickGain processedGain = {}) noexcept
    {
        if (stageWord != deltaFlags || edge == DeltaEdge::switchedOn)
        {
            deltaRamp = 0.0f;
            meetingTheMix = edge == DeltaEdge::switchedOn && mixDryPart != 0.0f;
            rampDryPart = mixDryPart;
        }
        deltaFlags = stageWord;

        // Within a ramp that started at the mix, the mix's dry part as it was then.
        const bool startsAtTheMix = meetingTheMix && deltaRamp < 1.0f;
        const bool leaving = edge == DeltaEdge::lastBeforeOff && processedGain.fadeOutLeft >= 0;
        const float step = 1.0f / static_cast<float>(rampLength > 1 ? rampLength - 1 : 1);
        const bool whole = processedGain.isWhole();
        float p = deltaRamp;
        for (int c = 0; c < numChannels; ++c)
        {
            p = deltaRamp;
            for (int i = 0; i < numSamples; ++i)
            {
                const float pi = p < 1.0f ? p : 1.0f;
                const float g = whole ? 1.0f : processedGain.at(i);
                if (leaving || startsAtTheMix)
                {
                    float dryWeight = -pi * g;
                    if (leaving)
                    {
                        // The weights of the processed signal's fade-out.
                        const auto f = static_cast<float>(processedGain.fadeOutAt(i));
                        dryWeight += (1.0f - f) * mixDryPart;
                    }
                    else
                    {
                        dryWeight += (1.0f - pi) * rampDryPart;
                    }
                    wet[c][i] = static_cast<Sample>(pi * wetScaleL * wet[c][i] + dryWeight * outGain * dry[c][i]);
                }
                else
                {
                    wet[c][i] = static_cast<Sample>(pi * (wetScaleL * wet[c][i] - g * outGain * dry[c][i]));
                }
                p += step;
            }
        }
        deltaRamp = p < 1.0f ? p : 1.0f;
        // The mix smoother stays in time while the monitor replaces the mix.
        mixSmoother.skip(numSamples);
    }

    std::int32_t flags() const noexcept { return deltaFlags; }
    float ramp() const noexcept { return deltaRamp; }

private:
    std::int32_t deltaFlags = -1;
    float deltaRamp = 1.0f;
    int rampLength = 512;
    // Whether the running ramp started where the mix left off, and the mix's
    // dry part it started from.
    bool meetingTheMix = false;
    float rampDryPart = 0.0f;
};
} // namespace DryWetMix
