// Dry/wet, the delta monitor and the base-rate filters from the host's side.

#include "ChainTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace chaintest;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr double pi = 3.14159265358979323846;

// Fills two channels with values in [-0.5, 0.5) from a juce::Random seeded by seed. A given seed
// therefore gives the same noise on every run and for both float and double.
template <typename Sample>
std::vector<std::vector<Sample>> noise(int numSamples, int seed)
{
    juce::Random random(seed);
    auto x = silence<Sample>(2, numSamples);
    for (auto& channel : x)
        for (auto& v : channel)
            v = static_cast<Sample>(random.nextFloat() - 0.5f);
    return x;
}

// The plain path with the neural stages bypassed as well: their models are
// loaded, so they would otherwise run.
void selectPlainChain(QuillmereProcessor& p)
{
    selectPath(p, Path::plain);
    setPlain(p, ParamIds::tubeBypass, 1.0f);
    setPlain(p, ParamIds::transBypass, 1.0f);
}

// Runs settleSamples + 4096 samples of noise through the chosen path in 256-sample host blocks,
// with the mix at 0 % and the output trim at -6 dB. It then demands bit-exact equality with the
// input delayed by the reported latency and scaled by the trim gain, so any wet leakage or extra
// rounding on the dry path fails.
template <typename Sample>
void checkZeroPercentIsTheAlignedDryTimesTheOutputGain(int power, Path path)
{
    SCOPED_TRACE(testing::Message() << "power " << power << (path == Path::plain ? ", plain" : ", oversampled"));
    auto p = makePrepared(sampleRate, 256, power);
    selectPath(*p, path);
    setPlain(*p, ParamIds::dryWet, 0.0f);
    setPlain(*p, ParamIds::outputTrim, -6.0f);

    const int total = settleSamples + 4096;
    const auto input = noise<Sample>(total, 3);
    const auto output = processInHostBlocks(*p, input, 256);

    // Read after processing. The index i - latency stays in range only while the latency is at
    // most settleSamples.
    const int latency = p->getLatencySamples();
    // -6 dB gives a gain of about 0.501. The -100 dB floor passed to decibelsToGain lies far below
    // it and plays no part.
    const float outGain = juce::Decibels::decibelsToGain(-6.0f, -100.0f);
    for (int c = 0; c < 2; ++c)
        for (int i = settleSamples; i < total; ++i)
            ASSERT_EQ(output[static_cast<size_t>(c)][static_cast<size_t>(i)],
                      static_cast<Sample>(outGain * input[static_cast<size_t>(c)][static_cast<size_t>(i - latency)]))
                << "channel " << c << ", sample " << i;
}
} // namespace

// Covers powers 0 to 2 on both paths, each in float and double: twelve runs of the exact check.
TEST(DryWet, ZeroPercentIsTheAlignedDryTimesTheOutputGainExactly)
{
    for (const int power : { 0, 1, 2 })
        for (const auto path : { Path::plain, Path::oversampled })
        {
            checkZeroPercentIsTheAlignedDryTimesTheOutputGain<float>(power, path);
            checkZeroPercentIsTheAlignedDryTimesTheOutputGain<double>(power, path);
        }
}

// With every stage bypassed, the wet signal equals the aligned dry, so the delta output must be
// exactly 0 in every sample after settling, even with a +3 dB output trim set.
TEST(DryWet, DeltaOfAChainWithEveryStageOffIsSilence)
{
    for (const int power : { 0, 1, 2 })
    {
        SCOPED_TRACE(testing::Message() << "power " << power);
        auto p = makePrepared(sampleRate, 256, power);
        selectPlainChain(*p);
        setPlain(*p, ParamIds::deltaMonitor, 1.0f);
        setPlain(*p, ParamIds::outputTrim, 3.0f);

        const int total = settleSamples + 4096;
        const auto output = processInHostBlocks(*p, noise<float>(total, 5), 256);
        for (int c = 0; c < 2; ++c)
            for (int i = settleSamples; i < total; ++i)
                ASSERT_EQ(output[static_cast<size_t>(c)][static_cast<size_t>(i)], 0.0f) << c << " " << i;
    }
}

TEST(DryWet, AutomatingFiftyToHundredToNinetyHasNoJump)
{
    // DC through the base-rate high-pass: the wet part dies away and the output
    // is (1 - m) x DC, so every step of the mix fraction is seen directly.
    constexpr int block = 64;
    constexpr float dc = 0.5f;
    // Power 0 with 64-sample blocks. Each run() step is one host block, so every parameter change
    // lands on a block boundary.
    auto p = makePrepared(sampleRate, block, 0);
    selectPlainChain(*p);
    setPlain(*p, ParamIds::hpfBypass, 0.0f);
    setPlain(*p, ParamIds::dryWet, 50.0f);

    // Three seconds of DC let the high-pass's wet part decay before anything is recorded.
    std::vector<std::vector<float>> settle(2, std::vector<float>(static_cast<size_t>(sampleRate * 3), dc));
    processInHostBlocks(*p, settle, block);

    std::vector<float> seen;
    const std::vector<std::vector<float>> oneBlock(2, std::vector<float>(block, dc));
    // Feeds one block per call and keeps channel 0 only, so seen holds one value per sample in
    // time order.
    const auto run = [&](int blocks) {
        for (int b = 0; b < blocks; ++b)
        {
            const auto out = processInHostBlocks(*p, oneBlock, block);
            seen.insert(seen.end(), out[0].begin(), out[0].end());
        }
    };
    run(4);
    setPlain(*p, ParamIds::dryWet, 100.0f);
    run(20);
    setPlain(*p, ParamIds::dryWet, 90.0f);
    run(20);

    // At 50 %: (1 - 0.5) x 0.5 = 0.25.
    ASSERT_NEAR(seen.front(), 0.25f, 1e-4f);
    // Index 23 x 64 = 1472 is 1216 samples after the switch to 100 %, far past the 240-sample
    // ramp.
    EXPECT_NEAR(seen[4 * block + 19 * block], 0.0f, 1e-4f); // reached 100 %
    // At 90 %: (1 - 0.9) x 0.5 = 0.05.
    EXPECT_NEAR(seen.back(), 0.05f, 1e-4f);
    // A 5 ms ramp (240 samples) moves at most 0.25 / 240 per sample.
    float largestStep = 0.0f;
    for (size_t i = 1; i < seen.size(); ++i)
        largestStep = std::max(largestStep, std::abs(seen[i] - seen[i - 1]));
    // The 50-to-100 move spans 0.25 over 240 samples, about 0.00104 per sample, with a 5 % margin
    // on top. The 100-to-90 move covers only 0.05, so its steps stay well under the limit.
    EXPECT_LT(largestStep, 0.25f / 240.0f * 1.05f);
}

//==============================================================================
TEST(BaseRateFilters, LowPassRingsAtItsCornerWithTheDocumentsQ)
{
    // A sine at the low-pass corner comes out Q times larger; at 48 kHz every
    // scale choice gives the 18975.78 Hz corner.
    struct Case
    {
        float resonance;
        double q;
    };
    // Each case pairs a resonance setting with the gain expected at the corner. The 100 % value
    // matches the Q stored for tube_lpf in the filter coefficient document.
    for (const auto& c : { Case { 0.0f, 0.707 }, Case { 50.0f, 0.9528138 }, Case { 100.0f, 1.1986277 } })
    {
        auto p = makePrepared(sampleRate, 512, 0);
        selectPlainChain(*p);
        setPlain(*p, ParamIds::lpfBypass, 0.0f);
        setPlain(*p, ParamIds::hpfBypass, 0.0f);
        setPlain(*p, ParamIds::lpfResonance, c.resonance);
        setPlain(*p, ParamIds::lpfScale, 2.0f);

        const int total = 48000;
        auto input = silence<double>(2, total);
        for (int i = 0; i < total; ++i)
            input[0][static_cast<size_t>(i)] = input[1][static_cast<size_t>(i)] =
                0.1 * std::sin(2.0 * pi * 18975.78 * i / sampleRate);
        const auto output = processInHostBlocks(*p, input, 512);

        // Mean square over the second half, after the start-up transient. A sine's peak is sqrt(2)
        // x RMS, so with amplitude 0.1 and Q 0.707 the peak is about 0.0707, and peak / 0.1
        // recovers the Q.
        double sum = 0.0;
        for (int i = total / 2; i < total; ++i)
            sum += output[0][static_cast<size_t>(i)] * output[0][static_cast<size_t>(i)];
        const double peak = std::sqrt(2.0 * sum / (total / 2));
        EXPECT_NEAR(peak / 0.1, c.q, 0.005) << c.resonance;
    }
}

// Two seconds of DC at 0.5 must fall to near 0 with the high-pass on. Then, on the same instance,
// it must pass unchanged to within 1e-6 once the filter is bypassed.
TEST(BaseRateFilters, HighPassRemovesDcOnThePlainPathOnly)
{
    auto p = makePrepared(sampleRate, 512, 0);
    selectPlainChain(*p);
    setPlain(*p, ParamIds::hpfBypass, 0.0f);
    const std::vector<std::vector<float>> dc(2, std::vector<float>(static_cast<size_t>(sampleRate * 2), 0.5f));
    const auto out = processInHostBlocks(*p, dc, 512);
    EXPECT_NEAR(out[0].back(), 0.0f, 1e-4f);

    setPlain(*p, ParamIds::hpfBypass, 1.0f);
    const auto through = processInHostBlocks(*p, dc, 512);
    EXPECT_NEAR(through[0].back(), 0.5f, 1e-6f);
}

TEST(Fluctuation, StaysOffWhileTheTubeIsBypassed)
{
    // With the stage off, the plain path at 1x with no filter passes the input
    // sample for sample, whatever the amount.
    auto p = makePrepared(sampleRate, 256, 0);
    selectPlainChain(*p);
    setPlain(*p, ParamIds::tubeBypass, 1.0f);
    setPlain(*p, ParamIds::amplitudeLfo, 10.0f); // selectPath turned it down
    const auto input = noise<float>(settleSamples + 1024, 9);
    const auto output = processInHostBlocks(*p, input, 256);
    // Only channel 0 is compared, and by exact equality.
    for (int i = settleSamples; i < settleSamples + 1024; ++i)
        ASSERT_EQ(output[0][static_cast<size_t>(i)], input[0][static_cast<size_t>(i)]) << i;
}
