// Which step an LSTM stage calls: both channels of a stereo block together
// (the engine's pair entry, or the built-in copy's pair pass), a mono block
// and an engine table without the pair entry channel by channel. Counting
// stand-ins take the place of the networks; the stage's scaling around them
// is the same on every path.

#include "chain/NeuralStages.h"

#include <gtest/gtest.h>

namespace
{
struct Calls
{
    int single[2] {};
    int pair = 0;
    float lastInput[2] {};
};
Calls calls;

// Each stand-in returns its input sample plus a mark of the path it took.
float engineSingle(ModelEngine*, int channel, const float* input)
{
    ++calls.single[channel];
    calls.lastInput[channel] = input[0];
    return input[0] + 1.0f;
}
void enginePair(ModelEngine*, const float* input0, const float* input1, float (&outputs)[2])
{
    ++calls.pair;
    outputs[0] = input0[0] + 2.0f;
    outputs[1] = input1[0] + 2.0f;
}
float builtInSingle(void*, const float* input) noexcept
{
    ++calls.single[0];
    return input[0] + 3.0f;
}
void builtInPair(void*, void*, const float* input0, const float* input1, float (&outputs)[2]) noexcept
{
    ++calls.pair;
    outputs[0] = input0[0] + 4.0f;
    outputs[1] = input1[0] + 4.0f;
}
void noWarmUp(int, const float*, void*) noexcept {}

ModelEngine* fakeEngine()
{
    static int storage = 0;
    return reinterpret_cast<ModelEngine*>(&storage);
}

struct Case
{
    const char* what;
    bool engine;
    bool pairEntry;
    int numChannels;
    int expectedPairCalls;
    int expectedSingleCalls; // summed over the channels
    float mark;              // what the path adds to the input
};
} // namespace

TEST(LstmStage, StereoStepsBothChannelsTogetherAndMonoOneByOne)
{
    const Case cases[] = {
        { "engine, stereo", true, true, 2, 1, 0, 2.0f },
        { "engine, mono", true, true, 1, 0, 1, 1.0f },
        { "engine without a pair entry, stereo", true, false, 2, 0, 2, 1.0f },
        { "built-in copy, stereo", false, true, 2, 1, 0, 4.0f },
        { "built-in copy, mono", false, true, 1, 0, 1, 3.0f },
    };
    static LstmModel32 models[2];
    BuiltInLstmEntries kernels;
    kernels.run = &builtInSingle;
    kernels.runPair = &builtInPair;
    kernels.warmUp = &noWarmUp;

    for (const auto& c : cases)
    {
        calls = {};
        const float scale = 0.5f;
        const float rest = 0.75f; // the network's output at rest, taken off before scaling
        const LstmStage stage = c.engine
                                    ? LstmStage::engine(fakeEngine(), &engineSingle, c.pairEntry ? &enginePair : nullptr,
                                                        scale, false, rest)
                                    : LstmStage::builtIn(models, kernels, scale, false, rest);
        const float x[2] = { 0.25f, -0.125f };
        float y[2] = { 9.0f, 9.0f };
        float u[2] = { 9.0f, 9.0f };
        stage.process(x, c.numChannels, 0.3f, y, u);

        EXPECT_EQ(calls.pair, c.expectedPairCalls) << c.what;
        EXPECT_EQ(calls.single[0] + calls.single[1], c.expectedSingleCalls) << c.what;
        for (int ch = 0; ch < c.numChannels; ++ch)
        {
            EXPECT_FLOAT_EQ(u[ch], x[ch] / scale) << c.what;
            EXPECT_FLOAT_EQ(y[ch], scale * (x[ch] / scale + c.mark - rest)) << c.what << " channel " << ch;
        }
        if (c.numChannels == 1)
        {
            EXPECT_EQ(y[1], 9.0f) << c.what << ": the missing channel is left alone";
        }
        if (c.engine && !c.pairEntry)
        {
            EXPECT_EQ(calls.single[1], 1) << "channel 1 goes to its own instance";
        }
    }
}

// A FiLM stage turns the head outputs of its pass into wet samples: the rest
// output taken off, scaled back, the input added only for a residual net.
// Past the samples the pass wrote, a residual stage passes its input and a
// plain one is silent.
TEST(FilmStage, ResidualAndPlainNetsScaleTheirHeadOutputs)
{
    const float head0[] = { 0.5f, -0.25f };
    const float head1[] = { 0.125f, 1.0f };
    const float scale = 2.0f;
    const float rest = 0.0625f;
    const float x[] = { 0.3f, -0.7f };
    for (const bool residual : { true, false })
    {
        SCOPED_TRACE(residual ? "residual" : "plain");
        const FilmStage stage(head0, head1, 2, scale, rest, residual);
        for (int i = 0; i < 3; ++i)
        {
            float y[2] {};
            float u[2] {};
            stage.process(x, 2, i, y, u);
            for (int c = 0; c < 2; ++c)
            {
                const float head = i < 2 ? (c == 0 ? head0 : head1)[i] : 0.0f;
                const float net = i < 2 ? scale * (head - rest) : 0.0f;
                EXPECT_FLOAT_EQ(y[c], net + (residual ? x[c] : 0.0f)) << "sample " << i << " channel " << c;
                EXPECT_FLOAT_EQ(u[c], x[c] / scale);
            }
        }
    }
}
