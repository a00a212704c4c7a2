// The output does not depend on how the host cuts the audio into blocks: the
// same input rendered in blocks of 512, of 1, of 7, of a mixed sequence and of
// 8192 samples gives the same output.

#include "ChainTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace chaintest;

namespace
{
constexpr double sampleRate = 48000.0;

template <typename Sample>
std::vector<std::vector<Sample>> processInBlockSequence(QuillmereProcessor& processor,
                                                       const std::vector<std::vector<Sample>>& input,
                                                       const std::vector<int>& sizes)
{
    const int numChannels = static_cast<int>(input.size());
    const int total = static_cast<int>(input[0].size());
    auto output = input;
    juce::MidiBuffer midi;
    size_t k = 0;
    for (int start = 0; start < total;)
    {
        const int n = juce::jmin(sizes[k++ % sizes.size()], total - start);
        juce::AudioBuffer<Sample> buffer(numChannels, n);
        for (int c = 0; c < numChannels; ++c)
            buffer.copyFrom(c, 0, input[static_cast<size_t>(c)].data() + start, n);
        processor.processBlock(buffer, midi);
        for (int c = 0; c < numChannels; ++c)
            std::copy(buffer.getReadPointer(c), buffer.getReadPointer(c) + n,
                      output[static_cast<size_t>(c)].begin() + start);
        start += n;
    }
    return output;
}

std::vector<std::vector<float>> noise(int total)
{
    std::mt19937 random(11);
    std::normal_distribution<float> sample(0.0f, 0.1f);
    auto x = silence<float>(2, total);
    for (auto& channel : x)
        for (auto& v : channel)
            v = sample(random);
    return x;
}

double differenceDb(const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b, size_t from)
{
    double diff = 0.0, signal = 0.0;
    for (size_t c = 0; c < a.size(); ++c)
        for (size_t i = from; i < a[c].size(); ++i)
        {
            diff += std::pow(static_cast<double>(a[c][i]) - b[c][i], 2.0);
            signal += std::pow(static_cast<double>(a[c][i]), 2.0);
        }
    return diff > 0.0 ? 10.0 * std::log10(diff / signal) : -400.0; // -400: identical
}
} // namespace

class BlockSize : public testing::TestWithParam<int>
{
};

TEST_P(BlockSize, OutputIsTheSameForEveryHostBlockLength)
{
    // Default settings with the wow at 0, in one model mode. The hysteresis
    // follows the polarity of its band from the first sample on, so any
    // difference in what reached the stages once stays for good.
    constexpr int total = 40000;
    // After the de-click of the preparation: two silent sub-blocks and a
    // faded one of at most 8192 samples, plus the latency.
    constexpr size_t compareFrom = 3 * 8192 + 512;
    const auto input = noise(total);
    const auto render = [&](int prepared, const std::vector<int>& sizes) {
        auto processor = std::make_unique<QuillmereProcessor>();
        processor->setPlayConfigDetails(2, 2, sampleRate, prepared);
        setPlain(*processor, ParamIds::modelMode, static_cast<float>(GetParam()));
        setPlain(*processor, ParamIds::amplitudeLfo, 0.0f);
        processor->prepareToPlay(sampleRate, prepared);
        return processInBlockSequence(*processor, input, sizes);
    };
    const auto reference = render(512, { 512 });
    struct Case
    {
        const char* what;
        int prepared;
        std::vector<int> sizes;
    };
    const Case cases[] = {
        { "blocks of 1", 512, { 1 } },
        { "blocks of 7", 512, { 7 } },
        { "mixed blocks", 512, { 100, 512, 3, 250, 64, 511 } },
        { "blocks of 8192", 8192, { 8192 } },
    };
    // The FiLM networks run a block at a time, and their chunked arithmetic
    // sums in an order that depends on where the blocks end: there the
    // outputs agree to far below audibility. Every other mode runs per sample
    // or carries its state across block boundaries exactly: bit-identical.
    const bool film = GetParam() == 1 || GetParam() == 5 || GetParam() == 6;
    for (const auto& c : cases)
    {
        const double difference = differenceDb(reference, render(c.prepared, c.sizes), compareFrom);
        if (film)
            EXPECT_LT(difference, -130.0) << c.what;
        else
            EXPECT_EQ(difference, -400.0) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryModelMode, BlockSize, testing::Range(0, 7));
