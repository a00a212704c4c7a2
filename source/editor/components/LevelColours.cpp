#include "editor/components/LevelColours.h"

#include <cmath>

namespace
{
// t^2.5 as sqrt(t) * t^2: the ramp pieces ease in.
float easeIn(float t)
{
    return std::sqrt(t) * t * t;
}

const juce::Colour rampCyan { 0xff4fc3f7u };
const juce::Colour rampYellow { 0xfffdd835u };
const juce::Colour rampRed { 0xffe53935u };
const juce::Colour rampHot { 0xffff4444u };
} // namespace

juce::Colour levelColourForDb(float dB)
{
    if (std::isnan(dB))
        dB = -36.0f;
    dB = juce::jlimit(-36.0f, 3.0f, dB);

    if (dB < -12.0f)
        return rampCyan.interpolatedWith(rampYellow, easeIn((dB + 36.0f) / 24.0f));
    if (dB < -6.0f)
        return rampYellow.interpolatedWith(rampRed, easeIn((dB + 12.0f) / 6.0f));
    return rampRed.interpolatedWith(rampHot, easeIn((dB + 6.0f) / 6.0f));
}

juce::Colour levelColourForProportion(float x)
{
    if (std::isnan(x))
        x = 0.0f;
    return levelColourForDb(juce::jlimit(0.0f, 1.0f, x) * 36.0f - 36.0f);
}

float meterAngleForDb(float dB)
{
    if (std::isnan(dB))
        dB = -36.0f;
    return (juce::jlimit(-36.0f, 0.0f, dB) + 36.0f) / 36.0f - 0.5f;
}

float meterDbForLevel(float linearLevel)
{
    if (! std::isfinite(linearLevel) || linearLevel <= 0.0f)
        return -60.0f;
    return std::max(-60.0f, 20.0f * std::log10(linearLevel));
}
