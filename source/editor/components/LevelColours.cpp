/*
 * Maps audio levels to colours on one ramp, and to analog needle angles, and splits a knob's lit
 * arc into single-colour runs. levelColourForDb does the colour work. levelColourForProportion and
 * the arc helpers, through rampAtFraction, first turn their input into -36..0 dB and then call it.
 * levelArcRuns merges neighbouring steps into one run while their colours stay close.
 * levelArcGlowRuns cuts the same lit length into at most four equal parts.
 */
#include "editor/components/LevelColours.h"

#include <cmath>

namespace
{
// t^2.5 as sqrt(t) * t^2: the ramp pieces ease in.
float easeIn(float t)
{
    // For t in 0..1 this gives 0..1, staying low for most of it: t = 0.5 gives about 0.177.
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

    // Example: -24 dB gives t = (−24 + 36) / 24 = 0.5, so the colour is cyan blended about 18%
    // toward yellow.
    if (dB < -12.0f)
        return rampCyan.interpolatedWith(rampYellow, easeIn((dB + 36.0f) / 24.0f));
    if (dB < -6.0f)
        return rampYellow.interpolatedWith(rampRed, easeIn((dB + 12.0f) / 6.0f));
    // t reaches 1 at 0 dB and goes up to 1.5 at +3 dB.
    return rampRed.interpolatedWith(rampHot, easeIn((dB + 6.0f) / 6.0f));
}

juce::Colour levelColourForProportion(float x)
{
    if (std::isnan(x))
        x = 0.0f;
    // Example: x = 0.5 maps to -18 dB.
    return levelColourForDb(juce::jlimit(0.0f, 1.0f, x) * 36.0f - 36.0f);
}

float meterAngleForDb(float dB)
{
    if (std::isnan(dB))
        dB = -36.0f;
    // Example: -18 dB gives 0.5 - 0.5 = 0, so the needle points straight up.
    return (juce::jlimit(-36.0f, 0.0f, dB) + 36.0f) / 36.0f - 0.5f;
}

float meterDbForLevel(float linearLevel)
{
    if (! std::isfinite(linearLevel) || linearLevel <= 0.0f)
        return -60.0f;
    // Example: 0.5 gives about -6.02 dB, and 0.0005 is floored to -60.
    return std::max(-60.0f, 20.0f * std::log10(linearLevel));
}

namespace
{
int litSteps(float p)
{
    // The negated comparison also catches NaN, because any comparison with NaN is false.
    if (! (p > 0.0f))
        return 0;
    // The value is truncated: p = 0.5 gives 128 steps and p = 1 gives 256.
    return (int) (256.0f * juce::jmin(p, 1.0f));
}

juce::Colour rampAtFraction(float f)
{
    return levelColourForDb(36.0f * juce::jlimit(0.0f, 1.0f, f) - 36.0f);
}

bool withinOneAndAHalf(juce::Colour a, juce::Colour b)
{
    constexpr float limit = 1.5f / 255.0f;
    return std::abs(a.getFloatRed() - b.getFloatRed()) <= limit && std::abs(a.getFloatGreen() - b.getFloatGreen()) <= limit
           && std::abs(a.getFloatBlue() - b.getFloatBlue()) <= limit;
}
} // namespace

std::vector<LevelArcRun> levelArcRuns(float p)
{
    std::vector<LevelArcRun> runs;
    const int n = litSteps(p);
    if (n == 0)
        return runs;

    // Each step is sampled at its centre, (i + 0.5) / 256 of the range.
    LevelArcRun run { 0, 0, rampAtFraction(1.0f / 512.0f) };
    for (int i = 1; i < n; ++i)
    {
        const auto c = rampAtFraction((float) i / 256.0f + 1.0f / 512.0f);
        // The comparison is against the run's first colour, not the previous step, so slow drift
        // still ends a run.
        if (! withinOneAndAHalf(c, run.colour))
        {
            run.endStep = i;
            runs.push_back(run);
            run = { i, 0, c };
        }
    }
    run.endStep = n;
    runs.push_back(run);
    return runs;
}

std::vector<LevelArcRun> levelArcGlowRuns(float p)
{
    std::vector<LevelArcRun> runs;
    const int n = litSteps(p);
    if (n == 0)
        return runs;
    // Example: n = 10 gives k = 2, with parts [0, 5) and [5, 10). Any n from 1 to 7 gives a single
    // part.
    const int k = juce::jlimit(1, 4, n / 4);
    for (int j = 0; j < k; ++j)
    {
        const int a = j * n / k, b = (j + 1) * n / k;
        // (a + b) / 512 is the midpoint (a + b) / 2 expressed as a fraction of the 256 steps.
        runs.push_back({ a, b, rampAtFraction((float) (a + b) / 512.0f) });
    }
    return runs;
}
