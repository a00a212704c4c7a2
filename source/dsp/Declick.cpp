#include "dsp/Declick.h"
#include "dsp/SwitchValue.h"

#include <algorithm>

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

    return bit(isOn(s.tubeBypass), 0) | bit(isOn(s.transBypass), 1) | bit(isOn(s.clipBypass), 2)
           | bit(isOn(s.hysteresisBypass), 3) | bit(isOn(s.lowShelfBypass), 4) | bit(isOn(s.highShelfBypass), 5)
           | bit(s.lpfBypass < 0.5f, 6) | bit(s.hpfBypass < 0.5f, 7) | bit(isOn(s.hpfTight), 8)
           | bit(isOn(s.clipperPos), 9) | bit(isOn(s.transPattern), 10) | bit(mode == 0, 11)
           | bit(isOn(s.analogExpansionMS), 12) | bit(isOn(s.clipPostOutput), 14)
           | bit(isOn(s.invertPolarity), 15) | bit(isOn(s.deltaMonitor), 16) | ((mode & 7) << 17)
           | bit(isOn(s.lowShelfPreTrans), 20) | bit(isOn(s.highShelfPreTrans), 21);
}

bool Declick::arm(std::int32_t word) noexcept
{
    const bool known = structureFlags != noFlags;
    // The clipper's inputs restart on every move of its bits, also one that a
    // running de-click absorbs: its old inputs belong to another place.
    const bool clipperMoved = known && ((word ^ structureFlags) & clipperBits) != 0;
    if (known && word != structureFlags && declickBlocks == 0)
        declickBlocks = 2;
    structureFlags = word;
    return clipperMoved;
}

template <typename Sample>
DeclickGain::Shape Declick::apply(Sample* const* channels, int numChannels, int fadedChannels,
                                  int numSamples) noexcept
{
    if (declickBlocks < 1 || numSamples < 1)
        return DeclickGain::Shape::whole;

    const int remaining = declickBlocks;
    --declickBlocks;

    if (remaining >= 2)
    {
        for (int c = 0; c < numChannels; ++c)
            std::fill(channels[c], channels[c] + numSamples, Sample(0));
        return DeclickGain::Shape::silenced;
    }

    const int faded = std::min(fadedChannels, numChannels);
    for (int c = 0; c < faded; ++c)
        for (int i = 0; i < numSamples; ++i)
            channels[c][i] *= DeclickGain::fadeInAt(i, numSamples);
    return DeclickGain::Shape::fadedIn;
}

template DeclickGain::Shape Declick::apply<float>(float* const*, int, int, int) noexcept;
template DeclickGain::Shape Declick::apply<double>(double* const*, int, int, int) noexcept;
