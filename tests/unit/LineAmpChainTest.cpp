// The chain object alone, without a processor: every route through it is
// delayed by exactly the latency it reports, a change of factor reports the
// new latency through its events, and the float and double chains agree.

#include "chain/LineAmpChain.h"
#include "processor/ModelBank.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 128;

// The models a chain runs and the events it reports, owned in one place as
// the processor owns them. Without the bank's models no network is loaded:
// the tube and transformer cannot run and every other stage can.
struct alignas(32) ChainFixture final : ChainEvents
{
    explicit ChainFixture(bool withBankModels)
    {
        if (withBankModels)
            models = ModelBank::shared().models;
    }

    void latencySetAtPreparation(int samples) override { preparedLatency = samples; }
    void latencyChanged(int samples) noexcept override { latencyChanges.push_back(samples); }
    void gainCompensationFinished(bool, float) noexcept override {}
    void loudnessMatchFinished(float) noexcept override {}

    // The parameters with their derived values, for this fixture's models.
    ChainParameters derived(ChainParameters params) const noexcept
    {
        params.deriveSettings(models.tubeLstm32.loaded, models.transLstm32.loaded);
        return params;
    }

    void prepare(const ChainParameters& params)
    {
        latencyChanges.reserve(8);
        chain.prepare(sampleRate, blockSize, derived(params), ResonantFilterSettings {});
    }

    // The whole signal, block by block, through a copy in the given precision.
    template <typename Sample>
    std::vector<std::vector<Sample>> run(const std::vector<std::vector<double>>& input, const ChainParameters& params)
    {
        const int channels = static_cast<int>(input.size());
        const int total = static_cast<int>(input[0].size());
        std::vector<std::vector<Sample>> output(input.size(), std::vector<Sample>(static_cast<size_t>(total)));
        juce::AudioBuffer<Sample> buffer(channels, blockSize);
        for (int start = 0; start < total; start += blockSize)
        {
            const int n = std::min(blockSize, total - start);
            buffer.setSize(channels, n, false, false, true);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < n; ++i)
                    buffer.setSample(c, i, static_cast<Sample>(input[static_cast<size_t>(c)][static_cast<size_t>(start + i)]));
            chain.process(buffer, derived(params), channels);
            for (int c = 0; c < channels; ++c)
                std::copy(buffer.getReadPointer(c), buffer.getReadPointer(c) + n,
                          output[static_cast<size_t>(c)].begin() + start);
        }
        return output;
    }

    NeuralModelSet models;
    LineAmpChain chain { models, *this };
    int preparedLatency = -1;
    std::vector<int> latencyChanges;
};

std::vector<std::vector<double>> stereoSine(double hz, double amplitude, int length)
{
    std::vector<std::vector<double>> signal(2, std::vector<double>(static_cast<size_t>(length)));
    for (int i = 0; i < length; ++i)
    {
        signal[0][static_cast<size_t>(i)] = amplitude * std::sin(2.0 * pi * hz * i / sampleRate);
        signal[1][static_cast<size_t>(i)] = amplitude * std::cos(2.0 * pi * hz * i / sampleRate);
    }
    return signal;
}

std::vector<std::vector<double>> stereoNoise(double amplitude, int length)
{
    juce::Random random(0x5eed);
    std::vector<std::vector<double>> signal(2, std::vector<double>(static_cast<size_t>(length)));
    for (auto& channel : signal)
        for (auto& x : channel)
            x = amplitude * (2.0 * random.nextDouble() - 1.0);
    return signal;
}
} // namespace

TEST(LineAmpChain, DelaysEveryRouteByTheLatencyItReports)
{
    struct Route
    {
        const char* what;
        bool oversampledStages; // the clipper and flat shelves run: the oversampled path
        float dryWet;
    };
    const Route routes[] = {
        { "no oversampled stage", false, 1.0f },
        { "the oversampled path", true, 1.0f },
        { "the oversampled path mixed half with the dry copy", true, 0.5f },
    };
    constexpr double hz = 1000.0;
    constexpr int length = 48 * blockSize;
    const auto input = stereoSine(hz, 0.1, length);

    for (int power = 0; power <= 2; ++power)
        for (const auto& route : routes)
        {
            SCOPED_TRACE(testing::Message() << route.what << " at power " << power);
            auto fixture = std::make_unique<ChainFixture>(false);
            ChainParameters params;
            params.oversample = static_cast<float>(power);
            params.dryWet = route.dryWet;
            params.clipBypass = !route.oversampledStages;
            params.lowShelfBypass = !route.oversampledStages;
            params.highShelfBypass = !route.oversampledStages;
            params.hpfBypass = true;
            params.lpfBypass = true;
            fixture->prepare(params);
            const int latency = fixture->preparedLatency;
            EXPECT_EQ(latency > 0, power > 0);

            const auto output = fixture->run<double>(input, params);
            // Past the de-click of the preparation and the filters' settling.
            double worst = 0.0;
            for (size_t c = 0; c < 2; ++c)
                for (int i = length / 2; i < length; ++i)
                    worst = std::max(worst, std::abs(output[c][static_cast<size_t>(i)]
                                                     - input[c][static_cast<size_t>(i - latency)]));
            EXPECT_LT(worst, 1e-4);
            EXPECT_TRUE(fixture->latencyChanges.empty());
        }
}

TEST(LineAmpChain, ReportsTheLatencyOfANewFactorThroughItsEvents)
{
    auto fixture = std::make_unique<ChainFixture>(false);
    ChainParameters params;
    params.oversample = 1.0f;
    fixture->prepare(params);
    const int common = fixture->preparedLatency;
    ASSERT_GT(common, 0);
    EXPECT_EQ(fixture->chain.outputs().oversampledRate.load(), 2.0 * sampleRate);

    const auto input = stereoNoise(0.1, 8 * blockSize);
    fixture->run<float>(input, params);
    EXPECT_TRUE(fixture->latencyChanges.empty());

    // 2x to 4x keeps the common latency; 4x to 1x drops it to 0.
    params.oversample = 2.0f;
    fixture->run<float>(input, params);
    params.oversample = 0.0f;
    fixture->run<float>(input, params);
    EXPECT_EQ(fixture->latencyChanges, (std::vector<int> { common, 0 }));
    EXPECT_EQ(fixture->chain.outputs().oversampledRate.load(), sampleRate);
    EXPECT_GE(fixture->chain.outputs().oversamplerLatencySamples.load(), 0.0f);
}

TEST(LineAmpChain, FloatAndDoubleChainsAgree)
{
    // The Standard curves, the hysteresis, the shelves, the clipper, the
    // filters and the mix at 2x: the float chain's oversampler and its
    // storage between stages are the only differences.
    ChainParameters params;
    params.oversample = 1.0f;
    params.tubeDrive = 60.0f;
    params.transTolerance = 40.0f;
    params.analogExpansion = 50.0f;
    params.hysteresis = 3.0f;
    params.lowShelfGain = 3.0f;
    params.highShelfGain = -2.0f;
    params.analogClipTone = 6.0f;
    params.lpfResonance = 30.0f;
    params.dryWet = 0.8f;
    const auto input = stereoNoise(0.3, 32 * blockSize);

    auto floatFixture = std::make_unique<ChainFixture>(true);
    auto doubleFixture = std::make_unique<ChainFixture>(true);
    ASSERT_TRUE(floatFixture->models.tubeLstm32.loaded);
    floatFixture->prepare(params);
    doubleFixture->prepare(params);
    const auto inFloat = floatFixture->run<float>(input, params);
    const auto inDouble = doubleFixture->run<double>(input, params);

    double worst = 0.0;
    double loudest = 0.0;
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < inFloat[c].size(); ++i)
        {
            worst = std::max(worst, std::abs(static_cast<double>(inFloat[c][i]) - inDouble[c][i]));
            loudest = std::max(loudest, std::abs(inDouble[c][i]));
        }
    EXPECT_GT(loudest, 0.05);
    EXPECT_LT(worst, 1e-6);
}
