#pragma once

#include <cstdint>

// The switches that change the topology of the chain, as plain parameter values.
// A switch is on above 0.5; the two filter bits are set when their bypass is
// below 0.5.
struct StructureSwitches
{
    float tubeBypass = 0.0f;
    float transBypass = 0.0f;
    float clipBypass = 0.0f;
    float hysteresisBypass = 0.0f;
    float lowShelfBypass = 0.0f;
    float highShelfBypass = 0.0f;
    float lpfBypass = 0.0f;
    float hpfBypass = 0.0f;
    float hpfTight = 0.0f;
    float clipperPos = 0.0f;
    float transPattern = 0.0f;
    float modelMode = 0.0f;
    float analogExpansionMS = 0.0f;
    float clipPostOutput = 0.0f;
    float invertPolarity = 0.0f;
    float deltaMonitor = 0.0f;
    float lowShelfPreTrans = 0.0f;
    float highShelfPreTrans = 0.0f;
};

// One bit per switch (bits 0 to 21); bits 17 to 19 hold the model mode. Bit 13
// stays 0: whether mid/side coding is in use follows the smoothed expansion
// amount sample by sample and is no structural change.
std::int32_t structureFlagWord(const StructureSwitches& switches) noexcept;

// Linear ramps over one sub-block: the fade-out reaches zero at its last
// sample, the fade-in starts one step above zero and ends at full level.
namespace DeclickRamp
{
template <typename Sample>
void fadeOut(Sample* const* channels, int numChannels, int numSamples) noexcept
{
    const auto length = static_cast<double>(numSamples);
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            channels[c][i] *= static_cast<Sample>(static_cast<double>(numSamples - 1 - i) / length);
}

template <typename Sample>
void fadeIn(Sample* const* channels, int numChannels, int numSamples) noexcept
{
    const auto length = static_cast<double>(numSamples);
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            channels[c][i] *= static_cast<Sample>(static_cast<double>(i + 1) / length);
}
} // namespace DeclickRamp

// The gain that the de-click and the fade-out before a switch put on the
// processed signal of one sub-block, sample by sample. A part of the output
// that is not the processed signal but must cross over with it (the delta
// monitor's dry term) takes the same gain.
struct DeclickGain
{
    enum class Shape
    {
        whole,    // no de-click in this sub-block
        silenced, // cleared
        fadedIn   // sample i times (i + 1) / n
    };

    Shape shape = Shape::whole;
    // Faded out as well: sample i times (n - 1 - i) / n.
    bool fadedOut = false;

    static float fadeInAt(int i, int numSamples) noexcept
    {
        return static_cast<float>(i + 1) / static_cast<float>(numSamples);
    }

    bool isWhole() const noexcept { return shape == Shape::whole && !fadedOut; }

    float at(int i, int numSamples) const noexcept
    {
        if (shape == Shape::silenced)
            return 0.0f;
        float gain = shape == Shape::fadedIn ? fadeInAt(i, numSamples) : 1.0f;
        if (fadedOut)
            gain *= static_cast<float>(static_cast<double>(numSamples - 1 - i) / static_cast<double>(numSamples));
        return gain;
    }
};

// Keeps a chain change from clicking: counts sub-blocks, not time. While two or
// more sub-blocks remain, the processed signal is silenced for a whole sub-block;
// the last one is faded in linearly, so its final sample is at full level.
class Declick
{
public:
    static constexpr std::int32_t noFlags = -1;
    // Bits whose change moves the clipper in or out of the chain or behind the
    // output trim: its previous inputs must then start again from zero.
    static constexpr std::int32_t clipperBits = 0x4004;

    // Two silent sub-blocks, then a fade-in.
    void afterPreparation() noexcept { restart(3); }
    // The edge sub-block itself is silenced by the caller; the next one fades in.
    void afterBypassOff() noexcept { restart(1); }
    void afterBypassOn() noexcept { structureFlags = noFlags; }
    // Leaving the bypass by a crossfade with the bypassed input: nothing is
    // silenced, a running de-click is dropped and the word forgotten.
    void afterBypassCrossfade() noexcept { restart(0); }
    // The rebuilding sub-block is silenced by the caller, three more stay silent.
    void afterFactorChange() noexcept { restart(4); }

    // Compares the word of this sub-block with the previous one and arms a
    // de-click of one silent and one faded sub-block on a change. A change that
    // arrives while a de-click runs is absorbed. Returns true when a clipper bit
    // changed, absorbed or not: the clipper's previous inputs and bypass delay
    // must then be cleared.
    bool arm(std::int32_t word) noexcept;

    // Silences or fades the processed signal in place: every channel is cleared
    // in a silent sub-block, the first `fadedChannels` are faded. Returns what
    // it did.
    template <typename Sample>
    DeclickGain::Shape apply(Sample* const* channels, int numChannels, int fadedChannels, int numSamples) noexcept;

    std::int32_t flags() const noexcept { return structureFlags; }
    int blocksLeft() const noexcept { return declickBlocks; }

private:
    void restart(int blocks) noexcept
    {
        declickBlocks = blocks;
        structureFlags = noFlags;
    }

    std::int32_t structureFlags = noFlags;
    std::int32_t declickBlocks = 0;
};
