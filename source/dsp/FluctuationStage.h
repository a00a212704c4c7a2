#pragma once

#include <array>
#include <cstdint>

// The slow, irregular speed drift of analog machinery ("wow"): each channel is
// read from a short delay line whose delay glides towards a new random target
// every ~1.25 s through a 1.5 Hz one-pole, which gives a gentle random pitch
// and time modulation. The amplitude is left alone.
//
// State: two 256-sample rings (fixed size, never allocated), one generator per
// channel, and the per-channel modulation value, target and countdown. The
// delay moves within 1 .. 1 + depth samples, so the stage always adds at least
// one sample of delay while it runs; while it does not run it neither delays
// nor advances.
class FluctuationStage
{
public:
    static constexpr int maximumDelay = 128;
    // Smallest "amplitudeLfo" that runs the stage.
    static constexpr float minimumAmount = 0.01f;

    // The generator of the targets: a 48-bit linear congruential generator whose
    // floats are the top 32 bits of each step scaled into [0, 1), the sequence of
    // the framework's Random for the same seed.
    class Generator
    {
    public:
        void setSeed(std::int64_t newSeed) noexcept { seed = newSeed; }
        std::int32_t nextInt() noexcept;
        float nextFloat() noexcept;

    private:
        std::int64_t seed = 1;
    };

    // Each channel's generator starts from its fixed seed. The seeds differ,
    // so the channels drift apart as the machine's two tracks would; they are
    // fixed so that two renders of one project null: an offline bounce sounds
    // like the playback it was made from.
    static constexpr std::array<std::int64_t, 2> preparedSeeds { 0x2f6b3c41d5ll, 0x9e3779b97fll };
    FluctuationStage() noexcept;

    // Sizes the stage for a base rate (period, depth, smoothing), seeds each
    // channel's generator again with its fixed seed and clears the stage: after
    // a preparation the stage draws the same targets whatever it did before.
    void prepare(double rate) noexcept;

    // Clears both delay lines and the modulation state. The next processed sample
    // draws a new target at once.
    void reset() noexcept;

    void seed(int channel, std::int64_t seedValue) noexcept { random[index(channel)].setSeed(seedValue); }

    // The stage runs only when the processed signal is heard alone and the tube
    // stage is in use. Evaluated once per sub-block.
    static bool shouldRun(bool muteLfo, float deltaMonitor, float dryWet, float amplitudeLfo,
                          float tubeBypass) noexcept;

    // In place over the first min(numChannels, 2) channels. `amplitudeLfo` is the
    // parameter's plain value, 0 .. 10.
    template <typename Sample>
    void process(Sample* const* channels, int numChannels, int numSamples, float amplitudeLfo) noexcept;

    // Read position of the last processed sample of a channel, in samples.
    float lastDelay(int channel) const noexcept { return lastDelays[index(channel)]; }
    float modulation(int channel) const noexcept { return value[index(channel)]; }
    float currentTarget(int channel) const noexcept { return target[index(channel)]; }
    std::int32_t samplesToNextTarget(int channel) const noexcept { return countdown[index(channel)]; }
    std::int32_t targetPeriod() const noexcept { return period; }
    float depthPerUnit() const noexcept { return depthScale; }
    float smoothingCoefficient() const noexcept { return coeff; }
    double preparedRate() const noexcept { return rate; }

private:
    static std::size_t index(int channel) noexcept { return static_cast<std::size_t>(channel & 1); }
    void seedForPreparation() noexcept;

    // One channel's delay line: push, then read at a fractional delay with
    // third-order Lagrange interpolation over four neighbouring samples.
    struct LagrangeLine
    {
        static constexpr int size = 256; // a power of two above maximumDelay + 3
        std::array<float, size> buffer {};
        int writePos = 0;

        void clear() noexcept
        {
            buffer.fill(0.0f);
            writePos = 0;
        }
        float pushAndRead(float x, float delay) noexcept;
    };

    double rate = 44100.0;
    std::array<LagrangeLine, 2> delays {};
    std::array<Generator, 2> random {};
    std::array<float, 2> value {};
    std::array<float, 2> target {};
    std::array<std::int32_t, 2> countdown {};
    float coeff = 0.0f;
    std::int32_t period = 1;
    float depthScale = 0.0f;
    std::array<float, 2> lastDelays {};
};
