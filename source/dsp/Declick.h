#pragma once

#include <algorithm>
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

// A linear fade-in over one sub-block, one step above zero to full level (the
// bypassed input after an edge into the bypass with a factor change due).
namespace DeclickRamp
{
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
// processed signal of one sub-block, sample by sample: the first `silent`
// samples cleared, then (while fading in) a rise of one fade length's step per
// sample, and (while fading out) a fall that reaches zero `fadeOutLeft`
// samples after the sub-block's start. A part of the output that is not the
// processed signal but must cross over with it (the delta monitor's dry term,
// the dry part across a change of latency) takes the same gain.
struct DeclickGain
{
    int silent = 0;
    bool fadingIn = false;
    int fadeInStart = 0;  // samples of the fade-in done before this sub-block
    int fadeOutLeft = -1; // below 0: no fade-out
    int length = 1;       // samples of one fade

    bool isWhole() const noexcept { return silent == 0 && !fadingIn && fadeOutLeft < 0; }

    // Sample i (from the sub-block's start, at or after `silent`) of the fade-in.
    float fadeInAt(int i) const noexcept
    {
        const int done = fadeInStart + i - silent + 1;
        return done >= length ? 1.0f : static_cast<float>(done) / static_cast<float>(length);
    }

    double fadeOutAt(int i) const noexcept
    {
        return static_cast<double>(std::max(0, fadeOutLeft - 1 - i)) / static_cast<double>(length);
    }

    float at(int i) const noexcept
    {
        if (i < silent)
            return 0.0f;
        float gain = fadingIn ? fadeInAt(i) : 1.0f;
        if (fadeOutLeft >= 0)
            gain *= static_cast<float>(fadeOutAt(i));
        return gain;
    }
};

// Keeps a chain change from clicking. A switch first fades the processed
// signal out (played once more with the settings before it), then the
// processed signal stays silent while the chain settles on the new settings
// and fades in again. The fades and the silence are durations, not counts of
// sub-blocks: one fade lasts `fadeLength` samples (the same time at every
// rate) and may span many small host blocks or end inside a large one, so that
// small blocks do not shorten them below the transients a switch leaves in the
// chain's filters. Silent stretches last whole fade lengths.
class Declick
{
public:
    static constexpr std::int32_t noFlags = -1;
    // Bits whose change moves the clipper in or out of the chain or behind the
    // output trim: its previous inputs must then start again from zero.
    static constexpr std::int32_t clipperBits = 0x4004;
    // One fade: 512 samples at 48 kHz (about 11 ms), long enough that the
    // transients a polarity flip or a reset leaves in the chain's filters pass
    // under the silence and the fade-in.
    static constexpr double fadeSeconds = 512.0 / 48000.0;

    static int fadeLengthFor(double sampleRate) noexcept;

    // Preparation: the fade length for the base rate; nothing runs.
    void setFadeLength(int samples) noexcept
    {
        fadeSamples = std::max(1, samples);
        silentLeft = 0;
        fadeInDone = fadeSamples;
        fadeOutLeft = 0;
    }
    int fadeLength() const noexcept { return fadeSamples; }

    // Two fade lengths of silence, then a fade-in; a fade-out before a switch
    // that was running ends.
    void afterPreparation() noexcept
    {
        restart(2 * fadeSamples);
        fadeOutLeft = 0;
    }
    // The edge sub-block itself is silenced by the caller; a fade-in follows.
    void afterBypassOff() noexcept { restart(0); }
    // Into the bypass: the word is forgotten and a fade-out before a switch
    // ends (the crossover to the bypassed input takes its place).
    void afterBypassOn() noexcept
    {
        structureFlags = noFlags;
        fadeOutLeft = 0;
    }
    // Leaving the bypass by a crossfade with the bypassed input: nothing is
    // silenced, a running de-click is dropped and the word forgotten.
    void afterBypassCrossfade() noexcept
    {
        restart(0);
        fadeInDone = fadeSamples;
        fadeOutLeft = 0;
    }
    // Four fade lengths of silence from the rebuilding sub-block on (at least
    // that whole sub-block, whose chain does not run), then a fade-in.
    void afterFactorChange(int rebuildingSamples) noexcept
    {
        restart(std::max(4 * fadeSamples, rebuildingSamples));
    }

    // Compares the word of this sub-block with the previous one and arms a
    // de-click of one fade length of silence and a fade-in on a change. A
    // change that arrives while a de-click runs is absorbed. Returns true when
    // a clipper bit changed, absorbed or not: the clipper's previous inputs and
    // bypass delay must then be cleared.
    bool arm(std::int32_t word) noexcept;

    // The fade-out before a switch: the processed signal falls to zero over
    // one fade length, from the next apply on.
    void startFadeOut() noexcept { fadeOutLeft = fadeSamples; }
    bool isFadingOut() const noexcept { return fadeOutLeft > 0; }

    // Silences and fades the processed signal in place: every channel is
    // cleared where silent, the first `fadedChannels` are faded. Returns what
    // it did.
    template <typename Sample>
    DeclickGain apply(Sample* const* channels, int numChannels, int fadedChannels, int numSamples) noexcept;

    std::int32_t flags() const noexcept { return structureFlags; }
    // Neither silent nor fading in.
    bool isIdle() const noexcept { return silentLeft == 0 && fadeInDone >= fadeSamples; }
    bool isSilent() const noexcept { return silentLeft > 0; }

private:
    void restart(int silentSamples) noexcept
    {
        silentLeft = silentSamples;
        fadeInDone = 0;
        structureFlags = noFlags;
    }

    std::int32_t structureFlags = noFlags;
    int fadeSamples = 512;
    int silentLeft = 0;
    int fadeInDone = 512;
    int fadeOutLeft = 0;
};
