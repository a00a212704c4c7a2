#include "dsp/FluctuationStage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace
{
// Targets are drawn every rate / 0.8 samples (about 1.25 s); the divisor is 0.8
// as a single-precision value.
constexpr double targetRateHz = 0.800000011920929;
// Delay depth per unit of modulation and per hertz of sample rate: 5.4063
// samples at 44.1 kHz, so that the full amount reaches ~6.4 samples there.
constexpr float depthPerHz = 0.0001225919f;
// 2 pi x 1.5 Hz: the smoothing one-pole's corner.
constexpr float smoothingOmega = 9.424778f;
constexpr float silenceThreshold = 1.0e-15f;
} // namespace

std::int32_t FluctuationStage::Generator::nextInt() noexcept
{
    seed = static_cast<std::int64_t>(((static_cast<std::uint64_t>(seed) * 0x5deece66dULL) + 11) & 0xffffffffffffULL);
    return static_cast<std::int32_t>(static_cast<std::uint64_t>(seed) >> 16);
}

float FluctuationStage::Generator::nextFloat() noexcept
{
    const auto bits = static_cast<std::uint32_t>(nextInt());
    const float result =
        static_cast<float>(bits) / (static_cast<float>(std::numeric_limits<std::uint32_t>::max()) + 1.0f);
    // Rounding can reach 1.0; keep the documented [0, 1) range.
    return result == 1.0f ? 1.0f - std::numeric_limits<float>::epsilon() : result;
}

float FluctuationStage::LagrangeLine::pushAndRead(float x, float delay) noexcept
{
    constexpr int mask = size - 1;
    buffer[static_cast<std::size_t>(writePos)] = x;

    // The interpolator spans four samples: for any delay of one sample or more,
    // the integer part drops by one and the fraction lands in [1, 2), so the
    // read point sits between the two middle samples.
    const float d = std::clamp(delay, 0.0f, static_cast<float>(maximumDelay));
    int delayInt = static_cast<int>(std::floor(d));
    float frac = d - static_cast<float>(delayInt);
    if (delayInt >= 1)
    {
        frac += 1.0f;
        --delayInt;
    }

    const auto at = [this](int offset) { return buffer[static_cast<std::size_t>(offset & mask)]; };
    const float value1 = at(writePos + delayInt);
    const float value2 = at(writePos + delayInt + 1);
    const float value3 = at(writePos + delayInt + 2);
    const float value4 = at(writePos + delayInt + 3);

    const float d1 = frac - 1.0f;
    const float d2 = frac - 2.0f;
    const float d3 = frac - 3.0f;
    const float c1 = -d1 * d2 * d3 / 6.0f;
    const float c2 = d2 * d3 * 0.5f;
    const float c3 = -d1 * d3 * 0.5f;
    const float c4 = d1 * d2 / 6.0f;

    writePos = (writePos - 1) & mask;
    return value1 * c1 + frac * (value2 * c2 + value3 * c3 + value4 * c4);
}

FluctuationStage::FluctuationStage() noexcept
{
    seedForPreparation();
}

void FluctuationStage::seedForPreparation() noexcept
{
    random[0].setSeed(preparedSeeds[0]);
    random[1].setSeed(preparedSeeds[1]);
}

void FluctuationStage::prepare(double newRate) noexcept
{
    // A host rate that is not positive cannot size anything; the chain does not
    // run then, but the stage keeps sane numbers.
    if (!(newRate > 0.0) || !std::isfinite(newRate))
        newRate = 44100.0;

    const double samplesPerTarget = std::min(newRate / targetRateHz, static_cast<double>(INT32_MAX));
    period = std::max<std::int32_t>(1, static_cast<std::int32_t>(samplesPerTarget));
    depthScale = static_cast<float>(newRate) * depthPerHz;
    coeff = 1.0f - std::exp(-smoothingOmega / static_cast<float>(newRate));
    rate = newRate;
    seedForPreparation();
    reset();
}

void FluctuationStage::reset() noexcept
{
    for (auto& line : delays)
        line.clear();
    value.fill(0.0f);
    target.fill(0.0f);
    countdown.fill(0);
    lastDelays.fill(0.0f);
}

bool FluctuationStage::shouldRun(bool muteLfo, float deltaMonitor, float dryWet, float amplitudeLfo,
                                 float tubeBypass) noexcept
{
    return !muteLfo && !(deltaMonitor > 0.5f) && dryWet >= 1.0f && amplitudeLfo > minimumAmount
           && !(tubeBypass > 0.5f);
}

template <typename Sample>
void FluctuationStage::process(Sample* const* channels, int numChannels, int numSamples, float amplitudeLfo) noexcept
{
    const float depth = amplitudeLfo * 0.1f * depthScale;
    const int chans = std::min(numChannels, 2);
    for (int c = 0; c < chans; ++c)
    {
        const auto ch = static_cast<std::size_t>(c);
        auto& line = delays[ch];
        Sample* data = channels[c];
        float delay = lastDelays[ch];
        for (int i = 0; i < numSamples; ++i)
        {
            if (--countdown[ch] <= 0)
            {
                target[ch] = random[ch].nextFloat();
                countdown[ch] = period;
            }
            value[ch] += (target[ch] - value[ch]) * coeff;

            delay = 1.0f + depth * value[ch];
            const auto x = static_cast<float>(data[i]);
            const float y = line.pushAndRead(std::isfinite(x) ? x : 0.0f, delay);
            data[i] = std::abs(y) < silenceThreshold ? Sample(0) : static_cast<Sample>(y);
        }
        lastDelays[ch] = delay;
    }
}

template void FluctuationStage::process<float>(float* const*, int, int, float) noexcept;
template void FluctuationStage::process<double>(double* const*, int, int, float) noexcept;
