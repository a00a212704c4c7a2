// Two renders of one project are identical: an instance restored from a state
// and prepared renders exactly like the instance that saved it, once that one
// is prepared again, whatever either played before. The wow is part of it.

#include "ChainTestSupport.h"

#include <gtest/gtest.h>

#include <random>

using namespace chaintest;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

std::vector<std::vector<float>> noise(int total, unsigned seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<float> sample(0.0f, 0.1f);
    auto x = silence<float>(2, total);
    for (auto& channel : x)
        for (auto& v : channel)
            v = sample(random);
    return x;
}

juce::MemoryBlock stateOf(QuillmereProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    return block;
}
} // namespace

TEST(ReproducibleRender, RestoredInstanceRendersLikeTheOriginal)
{
    for (unsigned round = 0; round < 4; ++round)
    {
        SCOPED_TRACE(round);
        std::mt19937 random(0x5e7 + round);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);

        // A: random parameters, one block played, state saved.
        auto a = std::make_unique<QuillmereProcessor>();
        a->setPlayConfigDetails(2, 2, sampleRate, blockSize);
        a->prepareToPlay(sampleRate, blockSize);
        for (auto* parameter : a->getParameters())
            parameter->setValueNotifyingHost(unit(random));
        // Neither side bypassed, and the wow running with the tube.
        setPlain(*a, ParamIds::bypass, 0.0f);
        setPlain(*a, ParamIds::tubeBypass, 0.0f);
        setPlain(*a, ParamIds::dryWet, 100.0f);
        setPlain(*a, ParamIds::deltaMonitor, 0.0f);
        setPlain(*a, ParamIds::amplitudeLfo, 10.0f);
        processInHostBlocks(*a, noise(blockSize, 1), blockSize);
        const auto saved = stateOf(*a);

        // B: a new instance, restored from that state.
        auto b = std::make_unique<QuillmereProcessor>();
        b->setPlayConfigDetails(2, 2, sampleRate, blockSize);
        b->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
        EXPECT_EQ(stateOf(*b), saved);

        a->prepareToPlay(sampleRate, blockSize);
        b->prepareToPlay(sampleRate, blockSize);
        const auto input = noise(48000, 2);
        EXPECT_EQ(processInHostBlocks(*a, input, blockSize), processInHostBlocks(*b, input, blockSize));
    }
}
