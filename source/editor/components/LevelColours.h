#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

// The level colour ramp shared by the meters, knob rings and overlays, and the
// needle angle of the analog meters. Plain functions: no drawing, no state.

/** Colour of a level in dB: clamped to -36..+3 dB, cyan up to yellow at
    -12 dB, red at -6 dB and a lighter red from 0 dB up. Each of the three
    pieces blends with p = t^2.5 on its normalised position t, so the colour
    stays near the lower end for most of each piece. A value that is not a
    number reads as -36 dB (silence). */
juce::Colour levelColourForDb(float dB);

/** levelColourForDb of clamp(x, 0, 1) * 36 - 36: 0 is -36 dB, 1 is 0 dB. */
juce::Colour levelColourForProportion(float x);

/** Needle angle in radians from straight up, clockwise positive:
    (clamp(dB, -36, 0) + 36) / 36 - 0.5, so -36 dB is -0.5 and 0 dB is +0.5.
    A value that is not a number reads as -36 dB. */
float meterAngleForDb(float dB);

/** dB value a meter shows for a linear level: 20 log10 L floored at -60 dB;
    zero, negative and non-finite levels (NaN, either infinity) are silence,
    -60 dB. A published level that is not finite must never reach the
    colour tween, whose integer rounding of NaN is undefined. */
float meterDbForLevel(float linearLevel);

/** One stretch of a knob's lit level arc drawn in one colour: steps
    [firstStep, endStep) of the 256 steps of the knob's range. */
struct LevelArcRun
{
    int firstStep = 0;
    int endStep = 0;
    juce::Colour colour;
};

/** The body of the lit arc over the fraction p of a knob's range, in n =
    int(256 p) steps: step i takes the ramp colour of (i / 256 + 1 / 512) of
    the range, and a run grows while every channel stays within 1.5 / 255 of
    its first colour. An arc shorter than one step (n = 0, including p below
    1/256, negative or not a number) has no runs: nothing is lit. */
std::vector<LevelArcRun> levelArcRuns(float p);

/** The glow under the same arc: k = clamp(n / 4, 1, 4) equal parts, part j
    covering steps [j n / k, (j + 1) n / k) in the ramp colour of its middle.
    Empty when n = 0. */
std::vector<LevelArcRun> levelArcGlowRuns(float p);
