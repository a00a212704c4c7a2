// The level colour ramp and the needle angle against second implementations
// written here from their definitions.

#include "editor/components/LevelColours.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// Unpacked 8-bit channels of a packed ARGB colour, so the reference ramp can be compared with the
// real one channel by channel, with a tolerance.
struct Rgb
{
    int r, g, b;
};

// Red comes from bits 16 to 23, green from 8 to 15 and blue from 0 to 7. Alpha is dropped because
// the ramp test checks alpha on its own.
Rgb rgbOf(juce::uint32 argb)
{
    return { (int) (argb >> 16 & 0xff), (int) (argb >> 8 & 0xff), (int) (argb & 0xff) };
}

// The framework's blend is an integer tween: amount = round(p x 255), each
// channel a + (b - a) x amount / 256 (truncated, in packed arithmetic that can
// borrow one unit): the comparison allows one unit per channel.
Rgb blend(juce::uint32 from, juce::uint32 to, double p)
{
    // The ends return the endpoint colours exactly, so a p outside 0..1 clamps instead of
    // extrapolating.
    if (p <= 0.0)
        return rgbOf(from);
    if (p >= 1.0)
        return rgbOf(to);
    const int amount = (int) std::lround(p * 255.0);
    const Rgb a = rgbOf(from), b = rgbOf(to);
    // Example: x = 0, y = 255, p = 0.5 gives amount = lround(127.5) = 128, and 0 + floor(255 × 128
    // / 256) = 127. When the channel falls (y < x), floor rounds down where integer division would
    // round toward zero.
    auto mix = [&](int x, int y) { return x + (int) std::floor((double) (y - x) * amount / 256.0); };
    return { mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b) };
}

Rgb referenceLevelColour(double dB)
{
    // Clamped to the ramp's span of -36 to +3 dB. Above 0 dB the last piece has p ≥ 1, so every
    // level from 0 to 3 dB gives its final colour.
    dB = std::min(3.0, std::max(-36.0, dB));
    // There are three pieces, each eased with an exponent of 2.5 so the colour stays near the
    // piece's start for most of its length. Example: -24 dB gives p = (12/24)^2.5 ≈ 0.177, so
    // amount = 45.
    if (dB < -12.0)
        return blend(0xff4fc3f7, 0xfffdd835, std::pow((dB + 36.0) / 24.0, 2.5));
    // Example: -9 dB gives p = (3/6)^2.5 ≈ 0.177 of the way from the second colour to the third.
    if (dB < -6.0)
        return blend(0xfffdd835, 0xffe53935, std::pow((dB + 12.0) / 6.0, 2.5));
    return blend(0xffe53935, 0xffff4444, std::pow((dB + 6.0) / 6.0, 2.5));
}
} // namespace

TEST(LevelColours, RampAgainstSecondImplementation)
{
    // -40 lies below the clamp. The boundaries -36, -12, -6 and 0 are sampled together with points
    // inside each piece.
    for (const float dB : { -40.0f, -36.0f, -30.0f, -24.0f, -18.0f, -12.0f, -9.0f, -7.5f, -6.0f, -3.0f, 0.0f, 3.0f })
    {
        const auto c = levelColourForDb(dB);
        const auto expected = referenceLevelColour(dB);
        // Adds the dB to any failure message from the four checks below.
        SCOPED_TRACE(dB);
        EXPECT_EQ(c.getAlpha(), 255);
        EXPECT_NEAR(c.getRed(), expected.r, 1);
        EXPECT_NEAR(c.getGreen(), expected.g, 1);
        EXPECT_NEAR(c.getBlue(), expected.b, 1);
    }
}

TEST(LevelColours, PieceEndsAreTheRampColours)
{
    // Exact equality holds because at each boundary p is 0 or 1, which the blend returns
    // unchanged. -60 clamps to -36, and 3 clamps onto the top colour.
    EXPECT_EQ(levelColourForDb(-60.0f).getARGB(), 0xff4fc3f7u);
    EXPECT_EQ(levelColourForDb(-36.0f).getARGB(), 0xff4fc3f7u);
    EXPECT_EQ(levelColourForDb(-12.0f).getARGB(), 0xfffdd835u);
    EXPECT_EQ(levelColourForDb(-6.0f).getARGB(), 0xffe53935u);
    EXPECT_EQ(levelColourForDb(0.0f).getARGB(), 0xffff4444u);
    EXPECT_EQ(levelColourForDb(3.0f).getARGB(), 0xffff4444u);
    // Proportion 0.5 gives the same colour as -18 dB, halfway along -36..0, so proportions map
    // linearly onto that span.
    EXPECT_EQ(levelColourForProportion(0.5f).getARGB(), levelColourForDb(-18.0f).getARGB());
    EXPECT_EQ(levelColourForProportion(0.0f).getARGB(), 0xff4fc3f7u);
    EXPECT_EQ(levelColourForProportion(1.0f).getARGB(), 0xffff4444u);
}

TEST(LevelColours, NotANumberIsSilence)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN reads as silence: the lowest colour and the lowest angle.
    EXPECT_EQ(levelColourForDb(nan).getARGB(), 0xff4fc3f7u);
    EXPECT_EQ(levelColourForProportion(nan).getARGB(), 0xff4fc3f7u);
    EXPECT_FLOAT_EQ(meterAngleForDb(nan), -0.5f);
}

TEST(LevelColours, MeterAngleClosedForm)
{
    for (const float dB : { -100.0f, -36.0f, -30.0f, -18.0f, -9.0f, -1.0f, 0.0f, 6.0f })
    {
        // The angle is linear in dB: -36 → -0.5, -18 → 0, 0 → +0.5. Inputs outside that span
        // clamp, so -100 gives -0.5 and +6 gives +0.5.
        const double clamped = std::min(0.0, std::max(-36.0, (double) dB));
        EXPECT_NEAR(meterAngleForDb(dB), clamped / 36.0 + 0.5, 1e-6) << dB;
    }
    EXPECT_FLOAT_EQ(meterAngleForDb(-36.0f), -0.5f);
    EXPECT_FLOAT_EQ(meterAngleForDb(0.0f), 0.5f);
}

TEST(LevelColours, MeterDbForLinearLevels)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        // The expected dB is 20·log10(level) floored at -60. So 0.001 gives exactly -60, 0.5 gives
        // -6.0206, and zero, negative, NaN and infinite levels all give -60.
        float level, dB;
    } cases[] = { { 0.0f, -60.0f }, { -0.5f, -60.0f }, { 1e-9f, -60.0f }, { 0.001f, -60.0f },
                  { 0.01f, -40.0f }, { 0.5f, -6.0206f }, { 1.0f, 0.0f }, { 2.0f, 6.0206f },
                  { std::numeric_limits<float>::quiet_NaN(), -60.0f }, { inf, -60.0f }, { -inf, -60.0f } };
    for (const auto& c : cases)
        EXPECT_NEAR(meterDbForLevel(c.level), c.dB, 1e-3) << c.level;
}

TEST(LevelArc, ShorterThanOneStepLightsNothing)
{
    // The arc has 256 steps over proportions 0..1. 0.0039 is just below 1/256 (0.00390625), so it
    // lights nothing, and neither do negative or NaN values.
    for (const float p : { 0.0f, -0.2f, 0.001f, 0.0039f, std::numeric_limits<float>::quiet_NaN() })
    {
        EXPECT_TRUE(levelArcRuns(p).empty()) << p;
        EXPECT_TRUE(levelArcGlowRuns(p).empty()) << p;
    }
    // Exactly 1/256 lights one step, the half-open run [0, 1).
    const auto one = levelArcRuns(1.0f / 256.0f);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].firstStep, 0);
    EXPECT_EQ(one[0].endStep, 1);
    EXPECT_EQ(levelArcGlowRuns(1.0f / 256.0f).size(), 1u);
}

TEST(LevelArc, RunsCoverTheLitStepsInColoursCloseToTheirFirst)
{
    for (const float p : { 0.05f, 0.4f, 0.77f, 1.0f, 1.5f })
    {
        // Lit steps are floor(256 × p) with p capped at 1, e.g. 0.4 → 102 and 1.5 → 256.
        const int n = (int) (256.0f * std::min(p, 1.0f));
        const auto runs = levelArcRuns(p);
        ASSERT_FALSE(runs.empty());
        EXPECT_EQ(runs.front().firstStep, 0);
        EXPECT_EQ(runs.back().endStep, n);
        for (size_t r = 0; r < runs.size(); ++r)
        {
            if (r > 0)
            {
                EXPECT_EQ(runs[r].firstStep, runs[r - 1].endStep);
            }
            // Every step of a run is within 1.5/255 (one 8-bit unit) of the
            // run's colour, and the step after it is not.
            for (int i = runs[r].firstStep; i <= runs[r].endStep && i < n; ++i)
            {
                // Each step is sampled at its midpoint (i + 0.5 steps) and mapped onto -36..0 dB.
                // The min keeps the top step at 0 dB. Example: step 128 → 36 × (0.5 + 1/512) − 36
                // ≈ -17.93 dB.
                const auto c = levelColourForDb(36.0f * std::min(1.0f, i / 256.0f + 1.0f / 512.0f) - 36.0f);
                const int d = std::max({ std::abs(c.getRed() - runs[r].colour.getRed()),
                                         std::abs(c.getGreen() - runs[r].colour.getGreen()),
                                         std::abs(c.getBlue() - runs[r].colour.getBlue()) });
                // The loop goes one step past the run's end, while still below n, so the next
                // run's first step can be checked to differ by more than one unit.
                if (i < runs[r].endStep)
                {
                    EXPECT_LE(d, 1) << p << " step " << i;
                }
                else
                {
                    EXPECT_GT(d, 1) << p << " step " << i;
                }
            }
        }
        const auto glow = levelArcGlowRuns(p);
        // One glow run per four lit steps, at least one and at most four. For example n = 12 gives
        // 3 runs and n = 102 gives 4.
        EXPECT_EQ((int) glow.size(), std::min(4, std::max(1, n / 4)));
        EXPECT_EQ(glow.back().endStep, n);
    }
}
