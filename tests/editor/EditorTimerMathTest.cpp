/*
 * Tests the editor's timer arithmetic in editortimer directly, with no editor or timer running. It
 * covers dB texts of levels, peak-hold decay and meter position, CPU readout clamping, the section
 * bit mask, the second-row animation, the reveal and help wait counters, and the auto-level
 * caption and clip reduction scale. Stateful helpers are stepped by hand, one call per tick.
 */
#include "editor/EditorTimerMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace editortimer;

TEST(EditorTimerMath, LevelTexts)
{
    const struct
    {
        float gain;
        const char* text;
    } cases[] = {
        { 0.0f, "-inf dB" },   { -1.0f, "-inf dB" },  { 0.001f, "-60.0 dB" }, { 1.0f, "0.0 dB" },
        { 0.5f, "-6.0 dB" },   { 2.0f, "6.0 dB" },    { 1.0e-5f, "-inf dB" }, // -100 dB
        { std::numeric_limits<float>::quiet_NaN(), "-inf dB" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatLevelDb(c.gain), juce::String(c.text)) << c.gain;
    // Zero gain maps to the -100 dB floor instead of minus infinity; 0.1 gives 20·log10(0.1) =
    // -20.
    EXPECT_FLOAT_EQ(levelDbOrFloor(0.0f), -100.0f);
    EXPECT_FLOAT_EQ(levelDbOrFloor(0.1f), -20.0f);
}

TEST(EditorTimerMath, PeakHoldFallsByFixedStepsAndNeverBelowZero)
{
    float hold = 0.0f;
    // A louder input raises the hold at once: from 0 to 0.5.
    hold = decayPeakHold(hold, 0.5f);
    EXPECT_FLOAT_EQ(hold, 0.5f);
    for (int tick = 1; tick <= 10; ++tick)
    {
        hold = decayPeakHold(hold, 0.0f);
        // With silence the hold drops by a fixed 0.015 per tick, so after 10 ticks it is 0.5 -
        // 0.15 = 0.35.
        EXPECT_NEAR(hold, 0.5f - 0.015f * static_cast<float>(tick), 1.0e-6f);
    }
    // A hold below one step (0.01 < 0.015) lands on 0, not below.
    EXPECT_FLOAT_EQ(decayPeakHold(0.01f, 0.0f), 0.0f);
    EXPECT_FLOAT_EQ(decayPeakHold(0.3f, 0.3f), 0.3f);
    EXPECT_FLOAT_EQ(levelToMeterPosition(1.0f), 1.0f);
    EXPECT_FLOAT_EQ(levelToMeterPosition(0.0f), 0.0f);
    // -18 dB sits at the middle of the meter, 0 dB at the top and silence at the bottom.
    EXPECT_NEAR(levelToMeterPosition(std::pow(10.0f, -18.0f / 20.0f)), 0.5f, 1.0e-6f);
}

TEST(EditorTimerMath, CpuReadoutClampsBeforeConverting)
{
    const struct
    {
        float load;
        int percent;
        float proportion;
    } cases[] = {
        { 0.125f, 12, 0.125f },
        { 25.0f, 999, 1.0f },
        { -0.3f, 0, 0.0f },
        { 1.0e30f, 999, 1.0f }, // would overflow an int before clamping
        { std::numeric_limits<float>::infinity(), 999, 1.0f },
        { -std::numeric_limits<float>::infinity(), 0, 0.0f },
        { std::numeric_limits<float>::quiet_NaN(), 0, 0.0f },
    };
    for (const auto& c : cases)
    {
        // 0.125 gives 12, not 13; anything at or above the cap reads 999 with a full bar, and NaN
        // reads as 0.
        EXPECT_EQ(cpuPercent(c.load), c.percent) << c.load;
        EXPECT_FLOAT_EQ(cpuProportion(c.load), c.proportion) << c.load;
    }
}

TEST(EditorTimerMath, SectionMaskTable)
{
    const SectionInputs allOn { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 100.0f, false };
    // With nothing bypassed and dry/wet at 100, the 11 low bits are set.
    EXPECT_EQ(sectionMask(allOn), 0x7ff);

    struct Case
    {
        const char* what;
        SectionInputs inputs;
        int mask;
    };
    auto with = [&](auto change) {
        SectionInputs in = allOn;
        change(in);
        return in;
    };
    const Case cases[] = {
        { "main bypass clears every section", with([](auto& in) { in.bypass = 1.0f; }), 0 },
        { "bypass at exactly 0.5 counts as on", with([](auto& in) { in.bypass = 0.5f; }), 0 },
        { "tube bypass also stops the expansion", with([](auto& in) { in.tubeBypass = 1.0f; }), 0x7ff & ~0x0a },
        { "transformer bypass stops hysteresis and bloom", with([](auto& in) { in.transBypass = 1.0f; }),
          0x7ff & ~0x64 },
        { "hysteresis bypass stops both hysteresis bits", with([](auto& in) { in.hysteresisBypass = 1.0f; }),
          0x7ff & ~0x60 },
        { "clipper", with([](auto& in) { in.clipBypass = 1.0f; }), 0x7ff & ~0x10 },
        { "LPF", with([](auto& in) { in.lpfBypass = 1.0f; }), 0x7ff & ~0x80 },
        { "HPF", with([](auto& in) { in.hpfBypass = 1.0f; }), 0x7ff & ~0x100 },
        { "shelves", with([](auto& in) { in.lowShelfBypass = in.highShelfBypass = 1.0f; }), 0x7ff & ~0x600 },
        { "dry/wet below 99.5 mixes", with([](auto& in) { in.dryWet = 99.0f; }), 0xfff },
        { "dry/wet at 99.5 does not", with([](auto& in) { in.dryWet = 99.5f; }), 0x7ff },
        { "delta monitor mixes", with([](auto& in) { in.deltaMonitor = 1.0f; }), 0xfff },
        { "edit while bypassed", with([](auto& in) { in.editWhileBypassed = true; }), 0x17ff },
    };
    for (const auto& c : cases)
        EXPECT_EQ(sectionMask(c.inputs), c.mask) << c.what;
}

TEST(EditorTimerMath, SecondRowOpensInNineTicks)
{
    RowAnimation row;
    row.target = 1.0f;
    row.animating = true;
    int ticks = 0;
    bool snapped = false;
    // The 100-tick cap stops the loop if step never reports a snap.
    while (!snapped && ticks < 100)
    {
        snapped = row.step();
        ++ticks;
        if (!snapped)
        {
            // Each tick closes 45 % of the gap, leaving 0.55^ticks of it until the snap.
            EXPECT_NEAR(1.0f - row.position, std::pow(0.55f, static_cast<float>(ticks)), 1.0e-5f);
        }
    }
    // The ninth step snaps to the target and returns true.
    EXPECT_EQ(ticks, 9);
    EXPECT_FLOAT_EQ(row.position, 1.0f);
    EXPECT_FLOAT_EQ(row.designHeight(), 850.0f);
    // Once at rest, step reports nothing more.
    EXPECT_FALSE(row.step());
}

TEST(EditorTimerMath, RevealOverlayTimings)
{
    RevealOverlay overlay;
    for (int tick = 1; tick <= 44; ++tick)
    {
        overlay.tick(false, true);
        overlay.fade();
        EXPECT_FALSE(overlay.shown) << tick;
    }
    // The 45th tick of this kind shows the overlay.
    overlay.tick(false, true);
    EXPECT_TRUE(overlay.shown);
    for (int tick = 1; tick <= 6; ++tick)
    {
        overlay.fade();
        // Each fade call adds 1/6 of alpha, reaching full after 6 calls.
        EXPECT_NEAR(overlay.alpha, std::min(1.0f, static_cast<float>(tick) / 6.0f), 1.0e-5f);
    }
    // Leaving: hidden 45 ticks later; the mouse on the overlay keeps it.
    overlay.tick(true, false);
    for (int tick = 1; tick <= 44; ++tick)
    {
        overlay.tick(false, false);
        EXPECT_TRUE(overlay.shown) << tick;
    }
    // The 45th tick after leaving hides it.
    overlay.tick(false, false);
    EXPECT_FALSE(overlay.shown);

    RevealOverlay clicked;
    // showNow skips the 45-tick wait.
    clicked.showNow();
    EXPECT_TRUE(clicked.shown);
}

TEST(EditorTimerMath, HelpWaitsFifteenTicks)
{
    HelpWait wait;
    for (int tick = 1; tick <= 15; ++tick)
        EXPECT_FALSE(wait.textPresent(true)) << tick;
    // The 16th consecutive call with text present reports it.
    EXPECT_TRUE(wait.textPresent(true));
    EXPECT_TRUE(wait.textPresent(true)); // another text without a gap shows at once
    EXPECT_FALSE(wait.textPresent(false));
    // One call without text resets the count, so the next text waits 15 ticks again.
    EXPECT_FALSE(wait.textPresent(true)); // a gap restarts the wait
}

TEST(EditorTimerMath, AutoLevelCaptionAndClipReduction)
{
    EXPECT_EQ(autoLevelCaption(0, 3.0f), "AUTO LEVEL");
    EXPECT_EQ(autoLevelCaption(1, 3.0f), "Capturing...");
    // The gain is shown with a sign and one decimal: 2.34 reads "+2.3 dB".
    EXPECT_EQ(autoLevelCaption(2, 2.34f), "+2.3 dB");
    EXPECT_EQ(autoLevelCaption(2, 0.0f), "+0.0 dB");
    EXPECT_EQ(autoLevelCaption(2, -1.25f), "-1.2 dB");
    EXPECT_FLOAT_EQ(clipReductionProportion(0.0f), 0.0f);
    // 6 dB of reduction fills the scale.
    EXPECT_NEAR(clipReductionProportion(1.0f - std::pow(10.0f, -6.0f / 20.0f)), 1.0f, 1.0e-5f);
    EXPECT_NEAR(clipReductionDb(1.0f - std::pow(10.0f, -3.0f / 20.0f)), 3.0f, 1.0e-4f);
    // A full reduction of 1.0 reads as 60 dB.
    EXPECT_NEAR(clipReductionDb(1.0f), 60.0f, 1.0e-4f);
}
