// Nothing on the audio thread allocates: thousands of host blocks of changing
// sizes, with every cached parameter automated and the oversampling factor
// switched back and forth, in both precisions.

#include "ChainTestSupport.h"
#include "../support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace chaintest;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int hostMaximum = 512;

template <typename Sample>
void runAutomatedBlocks(QuillmereProcessor& processor, int numBlocks, juce::Random& random,
                        ScopedAllocationCount& counter)
{
    juce::AudioBuffer<Sample> storage(2, 2 * hostMaximum);
    juce::MidiBuffer midi;

    for (int block = 0; block < numBlocks; ++block)
    {
        // The host's side: automation and buffer set-up are not counted.
        counter.pause();
        for (int k = 0; k < 3; ++k)
        {
            const auto slot = static_cast<size_t>(random.nextInt(cachedParameterCount));
            auto* parameter = processor.getValueTreeState().getParameter(cachedParameterIds[slot]);
            parameter->setValueNotifyingHost(random.nextFloat());
        }
        if (block % 97 == 0)
            setPlain(processor, ParamIds::oversample, static_cast<float>(random.nextInt(3)));
        if (block % 211 == 0)
            setPlain(processor, ParamIds::bypass, random.nextBool() ? 1.0f : 0.0f);
        // Sizes up to twice the announced maximum exercise the sub-block cutting.
        const int n = 1 + random.nextInt(2 * hostMaximum);
        juce::AudioBuffer<Sample> buffer(storage.getArrayOfWritePointers(), 2, n);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                buffer.setSample(c, i, static_cast<Sample>(random.nextFloat() - 0.5f));
        counter.resume();

        processor.processBlock(buffer, midi);

        counter.pause();
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                ASSERT_TRUE(std::isfinite(buffer.getSample(c, i)));
        counter.resume();
    }
}
} // namespace

TEST(AudioThread, NoAllocationUnderAutomationAndFactorChanges)
{
    auto processor = makePrepared(sampleRate, hostMaximum, 1);
    juce::Random random(2024);

    ScopedAllocationCount counter;
    runAutomatedBlocks<float>(*processor, 3000, random, counter);
    runAutomatedBlocks<double>(*processor, 1500, random, counter);
    EXPECT_EQ(counter.count(), 0u);
}

TEST(AudioThread, CounterSeesAnAllocation)
{
    ScopedAllocationCount counter;
    // A direct call: a new-expression could be elided by the compiler.
    void* p = ::operator new(16);
    ::operator delete(p);
    counter.pause();
    ::operator delete(::operator new(16));
    counter.resume();
    EXPECT_EQ(counter.count(), 1u);
}
