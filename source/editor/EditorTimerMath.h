#pragma once

#include <juce_core/juce_core.h>

#include <cmath>

// The arithmetic of the editor's 33 ms tick, apart from the widgets it feeds:
// level texts, peak holds, the CPU readout, the section mask, the second-row
// animation, the reveal overlays and the help box's wait.
namespace editortimer
{
inline constexpr int timerPeriodMs = 33;
inline constexpr int flashTicks = 10;
inline constexpr int revealHoverTicks = 45;
inline constexpr int revealHideTicks = 45;
inline constexpr int helpWaitTicks = 15;

// "-12.3 dB", or "-inf dB" at or below -99 dB and for a gain of 0 or less.
inline juce::String formatLevelDb(float gain)
{
    if (!(gain > 0.0f))
        return "-inf dB";
    const float db = std::max(-100.0f, 20.0f * std::log10(gain));
    if (db > -99.0f)
        return juce::String(db, 1) + " dB";
    return "-inf dB";
}

// Decibels of a linear level for the level colour, -100 for silence.
inline float levelDbOrFloor(float gain)
{
    return gain > 0.0f ? std::max(-100.0f, 20.0f * std::log10(gain)) : -100.0f;
}

// A new peak at or above the hold replaces it; otherwise the hold falls by
// 0.015 per tick, not below 0.
inline float decayPeakHold(float hold, float value)
{
    if (value >= hold)
        return value;
    return std::max(0.0f, hold - 0.015f);
}

// Position 0..1 of a level on the -36..0 dB needle scale.
inline float levelToMeterPosition(float gain)
{
    const float db = gain > 0.0f ? std::max(-36.0f, 20.0f * std::log10(gain)) : -36.0f;
    return juce::jlimit(0.0f, 1.0f, db / 36.0f + 1.0f);
}

// The CPU readout in whole percent: clamped while still a float (a heavy
// overload or a garbage value never overflows the conversion), NaN reads as 0.
inline int cpuPercent(float load)
{
    if (std::isnan(load))
        return 0;
    return static_cast<int>(juce::jlimit(0.0f, 999.0f, load * 100.0f));
}

// The CPU load as the bar's fill, 0..1 (NaN reads as 0).
inline float cpuProportion(float load)
{
    return std::isnan(load) ? 0.0f : juce::jlimit(0.0f, 1.0f, load);
}

// The section mask: which sections run, whether the mix is partial, and the
// edit-while-bypassed setting. Each group of controls is refreshed when a bit
// of its test mask changed.
struct SectionInputs
{
    float bypass, tubeBypass, transBypass, expansionBypass, clipBypass, hysteresisBypass, lowShelfBypass,
        highShelfBypass, lpfBypass, hpfBypass, deltaMonitor, dryWet;
    bool editWhileBypassed;
};

namespace bits
{
inline constexpr int main = 1 << 0, tube = 1 << 1, trans = 1 << 2, expansion = 1 << 3, clipper = 1 << 4,
                     hysteresis = 1 << 5, bloom = 1 << 6, lpf = 1 << 7, hpf = 1 << 8, lowShelf = 1 << 9,
                     highShelf = 1 << 10, mixing = 1 << 11, editWhileBypassed = 1 << 12;
}

inline int sectionMask(const SectionInputs& in)
{
    const bool main = in.bypass < 0.5f;
    int mask = 0;
    const auto set = [&mask](bool on, int bit) { mask |= on ? bit : 0; };
    set(main, bits::main);
    set(main && in.tubeBypass < 0.5f, bits::tube);
    set(main && in.transBypass < 0.5f, bits::trans);
    set(main && in.tubeBypass < 0.5f && in.expansionBypass < 0.5f, bits::expansion);
    set(main && in.clipBypass < 0.5f, bits::clipper);
    set(main && in.transBypass < 0.5f && in.hysteresisBypass < 0.5f, bits::hysteresis | bits::bloom);
    set(main && in.lpfBypass < 0.5f, bits::lpf);
    set(main && in.hpfBypass < 0.5f, bits::hpf);
    set(main && in.lowShelfBypass < 0.5f, bits::lowShelf);
    set(main && in.highShelfBypass < 0.5f, bits::highShelf);
    set(in.deltaMonitor > 0.5f || in.dryWet < 99.5f, bits::mixing);
    set(in.editWhileBypassed, bits::editWhileBypassed);
    return mask;
}

// The second row opens and closes by closing 45 % of the remaining distance
// per tick and snapping within 0.005: nine ticks from 0 to 1.
struct RowAnimation
{
    float position = 0.0f;
    float target = 0.0f;
    bool animating = false;

    // One tick; returns true on the tick that snaps to the target.
    bool step()
    {
        if (!animating)
            return false;
        position += (target - position) * 0.45f;
        if (std::abs(position - target) < 0.005f)
        {
            position = target;
            animating = false;
            return true;
        }
        return false;
    }

    // The design height for the current position, 590..850 units.
    float designHeight() const { return 590.0f + 260.0f * position; }
};

// Moves a fade value towards its target by a fixed step, stopping there.
inline float moveTowards(float value, float target, float step)
{
    if (value < target)
        return std::min(target, value + step);
    return std::max(target, value - step);
}

// A reveal overlay (Dry/Wet under the output trim, Clip Ceiling under the
// clip drive): shown after 45 ticks of hovering one of its knobs, kept while
// the mouse is over it or a knob of its group, hidden 45 ticks after that.
struct RevealOverlay
{
    bool shown = false;
    float alpha = 0.0f;
    int hoverTicks = 0;
    int hideTicks = 0;

    void tick(bool mouseInsideOverlay, bool groupKnobHovered)
    {
        if (mouseInsideOverlay || (shown && groupKnobHovered))
        {
            hideTicks = revealHideTicks;
        }
        else if (groupKnobHovered)
        {
            if (++hoverTicks >= revealHoverTicks)
            {
                shown = true;
                hideTicks = revealHideTicks;
            }
        }
        else
        {
            hoverTicks = 0;
            if (shown && --hideTicks <= 0)
                shown = false;
        }
    }

    // A click on the group's main knob shows it at once.
    void showNow()
    {
        shown = true;
        hideTicks = revealHideTicks;
    }

    void fade() { alpha = moveTowards(alpha, shown ? 1.0f : 0.0f, 1.0f / 6.0f); }
};

// The help box waits 15 ticks with a target before its text counts, so the
// text shows on the 16th consecutive tick; a tick without a target restarts
// the wait.
struct HelpWait
{
    int hoverTicks = 0;

    bool textPresent(bool hasText)
    {
        if (!hasText)
        {
            hoverTicks = 0;
            return false;
        }
        if (hoverTicks < helpWaitTicks)
        {
            ++hoverTicks;
            return false;
        }
        return true;
    }
};

// The AUTO LEVEL caption: capturing, the matched gain, or the plain caption.
inline juce::String autoLevelCaption(int loudnessMatchState, float resultDb)
{
    if (loudnessMatchState == 1)
        return "Capturing...";
    if (loudnessMatchState == 2)
        return (resultDb >= 0.0f ? "+" : "") + juce::String(resultDb, 1) + " dB";
    return "AUTO LEVEL";
}

// The clipper's gain reduction (a fraction) as a proportion of the 6 dB
// colour scale.
inline float clipReductionProportion(float reduction)
{
    const float sixths = reduction > 1.0e-6f ? -(10.0f / 3.0f) * std::log10(std::max(1.0f - reduction, 0.001f)) : 0.0f;
    return juce::jlimit(0.0f, 1.0f, sixths);
}

inline float clipReductionDb(float reduction)
{
    return reduction > 1.0e-6f ? -20.0f * std::log10(std::max(1.0f - reduction, 0.001f)) : 0.0f;
}
} // namespace editortimer
