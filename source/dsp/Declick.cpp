/*
 * Turns the topology switches into one bit word and uses changes of that word to silence and fade
 * the processed signal around a switch. Each sub-block, arm compares the new word with the stored
 * one and, when idle, starts one fade length of silence followed by a fade-in. apply then spends
 * that state across sub-blocks: silence first, then the fade-in and any fade-out, each counted in
 * samples and not in calls.
 */
#include "dsp/Declick.h"
#include "dsp/SwitchValue.h"

#include <algorithm>
#include <cmath>

namespace
{
std::int32_t bit(bool condition, int position) noexcept
{
    return condition ? (std::int32_t { 1 } << position) : 0;
}

} // namespace

std::int32_t structureFlagWord(const StructureSwitches& s) noexcept
{
    // Rounds the choice to the nearest index the way the chain reads it.
    const auto mode = static_cast<std::int32_t>(s.modelMode + 0.5f);

    // Bits 6 and 7 are set when their bypass is below 0.5, and bit 11 when the mode rounds to 0.
    // (mode & 7) fills bits 17 to 19, so modes above 7 wrap.
    return bit(isOn(s.tubeBypass), 0) | bit(isOn(s.transBypass), 1) | bit(isOn(s.clipBypass), 2)
           | bit(isOn(s.hysteresisBypass), 3) | bit(isOn(s.lowShelfBypass), 4) | bit(isOn(s.highShelfBypass), 5)
           | bit(s.lpfBypass < 0.5f, 6) | bit(s.hpfBypass < 0.5f, 7) | bit(isOn(s.hpfTight), 8)
           | bit(isOn(s.clipperPos), 9) | bit(isOn(s.transPattern), 10) | bit(mode == 0, 11)
           | bit(isOn(s.analogExpansionMS), 12) | bit(isOn(s.clipPostOutput), 14)
           | bit(isOn(s.invertPolarity), 15) | bit(isOn(s.deltaMonitor), 16) | ((mode & 7) << 17)
           | bit(isOn(s.lowShelfPreTrans), 20) | bit(isOn(s.highShelfPreTrans), 21);
}

int Declick::fadeLengthFor(double sampleRate) noexcept
{
    // A rate that is non-positive, NaN or infinite falls back to 512. Otherwise, for example,
    // 96000 Hz gives 1024 and the result is at least 1.
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate))
        return 512;
    return std::max(1, static_cast<int>(std::lround(sampleRate * fadeSeconds)));
}

bool Declick::arm(std::int32_t word) noexcept
{
    // After a restart or a bypass the stored word is noFlags, so the first word only gets
    // recorded.
    const bool known = structureFlags != noFlags;
    // The clipper's inputs restart on every move of its bits, also one that a
    // running de-click absorbs: its old inputs belong to another place.
    const bool clipperMoved = known && ((word ^ structureFlags) & clipperBits) != 0;
    if (known && word != structureFlags && isIdle())
        restart(fadeSamples);
    // Recorded even when the change is absorbed, so the next comparison is made against the
    // current switches.
    structureFlags = word;
    return clipperMoved;
}

template <typename Sample>
DeclickGain Declick::apply(Sample* const* channels, int numChannels, int fadedChannels, int numSamples) noexcept
{
    DeclickGain gain;
    gain.length = fadeSamples;
    if (numSamples < 1)
        return gain;

    // Silence is spent first. The fade-in starts after it in the same sub-block: with fade 512,
    // silentLeft 100 and 256 samples, 100 are silent and fadeInDone becomes 156.
    gain.silent = std::min(silentLeft, numSamples);
    silentLeft -= gain.silent;
    if (fadeInDone < fadeSamples && gain.silent < numSamples)
    {
        gain.fadingIn = true;
        gain.fadeInStart = fadeInDone;
        fadeInDone = std::min(fadeSamples, fadeInDone + numSamples - gain.silent);
    }
    if (fadeOutLeft > 0)
    {
        gain.fadeOutLeft = fadeOutLeft;
        fadeOutLeft = std::max(0, fadeOutLeft - numSamples);
    }
    // Leaves the samples untouched when no silence or fade applies.
    if (gain.isWhole())
        return gain;

    // Silence clears every channel, but only the first fadedChannels receive the ramps.
    for (int c = 0; c < numChannels; ++c)
        std::fill(channels[c], channels[c] + gain.silent, Sample(0));

    const int faded = std::min(fadedChannels, numChannels);
    for (int c = 0; c < faded; ++c)
    {
        if (gain.fadingIn)
            for (int i = gain.silent; i < numSamples; ++i)
                channels[c][i] *= gain.fadeInAt(i);
        // gain.fadeOutLeft stays -1 unless a fade-out was running at the start of this sub-block.
        if (gain.fadeOutLeft >= 0)
            for (int i = 0; i < numSamples; ++i)
                channels[c][i] *= static_cast<Sample>(gain.fadeOutAt(i));
    }
    return gain;
}

template DeclickGain Declick::apply<float>(float* const*, int, int, int) noexcept;
template DeclickGain Declick::apply<double>(double* const*, int, int, int) noexcept;
