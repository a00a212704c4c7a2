// Gain compensation and loudness match from the host's side: a measurement
// runs for 3 s of audio, its result reaches the parameters through the message
// queue, and nothing happens once the processor is gone.

#include "ChainTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace juce
{
// The framework's own message pump of one queued message (Linux): the tests
// drain the queue with it instead of a modal loop.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

using namespace chaintest;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int preparedBlock = 512;
constexpr double pi = 3.14159265358979323846;
// The trims move in steps of 0.1 dB: a result lands on the nearest step.
constexpr float trimStep = 0.1f;

void drainMessages()
{
    while (juce::dispatchNextMessageOnSystemQueue(true))
    {
    }
}

float plain(QuillmereProcessor& p, const char* id)
{
    auto* parameter = p.getValueTreeState().getParameter(id);
    return parameter->convertFrom0to1(parameter->getValue());
}

// A processor whose plain path is linear and flat: no stage, no filter.
std::unique_ptr<QuillmereProcessor> makeLinear(int power = 0)
{
    auto p = makePrepared(sampleRate, preparedBlock, power);
    selectPath(*p, Path::plain);
    // The neural models are loaded: bypass their stages too.
    setPlain(*p, ParamIds::tubeBypass, 1.0f);
    setPlain(*p, ParamIds::transBypass, 1.0f);
    return p;
}

std::vector<std::vector<float>> stereoSine(double peak, double seconds, double frequency = 1000.0)
{
    const auto n = static_cast<size_t>(seconds * sampleRate);
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = static_cast<float>(peak * std::sin(2.0 * pi * frequency * static_cast<double>(i) / sampleRate));
    return { x, x };
}

void runSeconds(QuillmereProcessor& p, const std::vector<std::vector<float>>& input, int hostBlock = 256)
{
    processInHostBlocks(p, input, hostBlock);
    drainMessages();
}
} // namespace

//==============================================================================
TEST(GainCompensationInProcessor, SineOfHalfPeakSetsTheInputTrimAndStartsTheLoudnessMatch)
{
    struct Case
    {
        int refLevel;
        float clipPostOutput;
        float expectedTrim;
        float expectedLoudnessMatch;
    };
    const Case cases[] = {
        { 1, 0.0f, -11.98f, 1.0f },
        { 0, 0.0f, -13.98f, 1.0f },
        { 1, 1.0f, -11.98f, 0.0f }, // the clipper after the output trim: no loudness match
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "refLevel " << c.refLevel << ", clipPostOutput " << c.clipPostOutput);
        auto p = makeLinear();
        p->refLevel.exchange(c.refLevel);
        setPlain(*p, ParamIds::clipPostOutput, c.clipPostOutput);
        setPlain(*p, ParamIds::compensateGain, 1.0f);

        runSeconds(*p, stereoSine(0.5, 3.1));

        EXPECT_NEAR(plain(*p, ParamIds::inputTrim), c.expectedTrim, trimStep / 2 + 0.01f);
        EXPECT_EQ(plain(*p, ParamIds::compensateGain), 0.0f);
        EXPECT_EQ(plain(*p, ParamIds::loudnessMatch), c.expectedLoudnessMatch);
    }
}

TEST(GainCompensationInProcessor, SilenceChangesNoTrim)
{
    auto p = makeLinear();
    setPlain(*p, ParamIds::inputTrim, 3.0f);
    setPlain(*p, ParamIds::compensateGain, 1.0f);

    runSeconds(*p, silence<float>(2, static_cast<int>(3.1 * sampleRate)));

    EXPECT_EQ(plain(*p, ParamIds::inputTrim), 3.0f);
    EXPECT_EQ(plain(*p, ParamIds::compensateGain), 0.0f);
    EXPECT_EQ(plain(*p, ParamIds::loudnessMatch), 0.0f);
    EXPECT_EQ(p->getGainCompensationState(), MeasureState::done);
}

TEST(GainCompensationInProcessor, ResultDoesNotDependOnHowTheHostCutsBlocks)
{
    // 350 loud samples, 350 silent ones. Host blocks of 700 fall into sub-blocks
    // of 512 and 188 that see very different powers; blocks of 100 see two
    // powers in equal shares. Weighted by length, both agree.
    auto input = silence<float>(2, static_cast<int>(3.1 * sampleRate));
    for (size_t i = 0; i < input[0].size(); ++i)
        if (i % 700 < 350)
            input[0][i] = input[1][i] =
                static_cast<float>(0.5 * std::sin(2.0 * pi * 1000.0 * static_cast<double>(i) / sampleRate));

    float trims[2] = {};
    const int hostBlocks[2] = { 700, 100 };
    for (int k = 0; k < 2; ++k)
    {
        auto p = makeLinear();
        setPlain(*p, ParamIds::compensateGain, 1.0f);
        runSeconds(*p, input, hostBlocks[k]);
        trims[k] = plain(*p, ParamIds::inputTrim);
    }
    // Half the time a sine of peak 0.5: -6.02 dBFS less 3.01 dB, moved to -18.
    EXPECT_NEAR(trims[0], -18.0f + 6.02f + 3.01f, trimStep / 2 + 0.05f);
    // Weighting each sub-block alike would put the first 1.65 dB lower.
    EXPECT_NEAR(trims[0], trims[1], trimStep * 1.01f);
}

//==============================================================================
TEST(LoudnessMatchInProcessor, CompensatesTheOutputTrimOfALinearChain)
{
    auto p = makeLinear();
    setPlain(*p, ParamIds::outputTrim, -6.0f);
    setPlain(*p, ParamIds::loudnessMatch, 1.0f);

    runSeconds(*p, stereoSine(0.3, 3.2));

    EXPECT_NEAR(p->getLoudnessMatchResultDb(), 6.0f, 0.05f);
    EXPECT_NEAR(plain(*p, ParamIds::outputTrim), 0.0f, trimStep / 2 + 0.05f);
    EXPECT_EQ(plain(*p, ParamIds::loudnessMatch), 0.0f);

    // The machine goes idle one sub-block after the parameter went off.
    runSeconds(*p, stereoSine(0.3, 0.02));
    EXPECT_EQ(p->getLoudnessMatchState(), MeasureState::idle);
}

TEST(LoudnessMatchInProcessor, UnityChainGivesZeroAndSwitchingOffDoesNotStopIt)
{
    auto p = makeLinear(1);
    setPlain(*p, ParamIds::loudnessMatch, 1.0f);

    runSeconds(*p, stereoSine(0.3, 0.5));
    setPlain(*p, ParamIds::loudnessMatch, 0.0f);
    runSeconds(*p, stereoSine(0.3, 2.8));

    // The latency at 2x and the first silent sub-blocks shave a little off the
    // output's energy.
    EXPECT_NEAR(p->getLoudnessMatchResultDb(), 0.0f, 0.05f);
    EXPECT_NEAR(plain(*p, ParamIds::outputTrim), p->getLoudnessMatchResultDb(), trimStep / 2 + 1e-3f);
    EXPECT_EQ(p->getLoudnessMatchState(), MeasureState::idle);
}

TEST(LoudnessMatchInProcessor, SilenceChangesNothing)
{
    auto p = makeLinear();
    setPlain(*p, ParamIds::outputTrim, -3.0f);
    setPlain(*p, ParamIds::loudnessMatch, 1.0f);

    runSeconds(*p, silence<float>(2, static_cast<int>(3.1 * sampleRate)));

    EXPECT_EQ(plain(*p, ParamIds::outputTrim), -3.0f);
    EXPECT_EQ(p->getLoudnessMatchState(), MeasureState::done);
    EXPECT_EQ(p->getLoudnessMatchResultDb(), 0.0f);
    EXPECT_EQ(plain(*p, ParamIds::loudnessMatch), 1.0f);
}

TEST(TrimCallbacks, ResultsAreClampedToTheTrimRange)
{
    struct Case
    {
        float outputTrimBefore;
        float measuredDb;
        float outputTrimAfter;
    };
    for (const auto& c :
         { Case { 20.0f, 10.0f, 24.0f }, Case { -20.0f, -10.0f, -24.0f }, Case { 1.5f, -2.0f, -0.5f } })
    {
        QuillmereProcessor p;
        setPlain(p, ParamIds::outputTrim, c.outputTrimBefore);
        setPlain(p, ParamIds::loudnessMatch, 1.0f);
        QuillmereProcessor::finishLoudnessMatch(p, true, c.measuredDb);
        EXPECT_NEAR(plain(p, ParamIds::outputTrim), c.outputTrimAfter, 1e-3f);
        EXPECT_EQ(plain(p, ParamIds::loudnessMatch), 0.0f);
    }

    QuillmereProcessor p;
    QuillmereProcessor::finishGainCompensation(p, true, 40.0f);
    EXPECT_NEAR(plain(p, ParamIds::inputTrim), 24.0f, 1e-3f);
    QuillmereProcessor::finishGainCompensation(p, true, -40.0f);
    EXPECT_NEAR(plain(p, ParamIds::inputTrim), -24.0f, 1e-3f);
}

TEST(TrimCallbacks, AMessageForADeadProcessorDoesNothing)
{
    QuillmereProcessor p;
    auto deadToken = std::make_shared<std::atomic<bool>>(false);
    juce::ReferenceCountedObjectPtr<TrimResultMessage> message(
        new TrimResultMessage(p, deadToken, &QuillmereProcessor::finishGainCompensation));
    setPlain(p, ParamIds::compensateGain, 1.0f);
    message->send(true, -12.0f);
    drainMessages();
    EXPECT_EQ(plain(p, ParamIds::inputTrim), 0.0f);
    EXPECT_EQ(plain(p, ParamIds::compensateGain), 1.0f);
}

TEST(TrimCallbacks, AResultQueuedWhenTheProcessorIsDestroyedIsDropped)
{
    // The measurement finishes and posts; the processor goes before the message
    // thread gets to it. The queued message outlives the processor and, when it
    // is delivered, finds the processor's token saying it is gone, which its
    // callback tests before anything else.
    std::shared_ptr<std::atomic<bool>> alive;
    {
        auto p = makeLinear();
        alive = p->processorAlive;
        setPlain(*p, ParamIds::compensateGain, 1.0f);
        processInHostBlocks(*p, stereoSine(0.5, 3.1), 512);
        EXPECT_EQ(p->getGainCompensationState(), MeasureState::done);
        ASSERT_TRUE(alive->load());
        // The processor and its two result messages, one of them queued.
        EXPECT_GE(alive.use_count(), 3);
    }
    EXPECT_FALSE(alive->load());
    // Only the queued message still holds the token.
    EXPECT_EQ(alive.use_count(), 2);

    int delivered = 0;
    while (juce::dispatchNextMessageOnSystemQueue(true))
        ++delivered;
    EXPECT_GE(delivered, 1);
    // Delivered and released: nothing of the processor is referenced any more.
    EXPECT_EQ(alive.use_count(), 1);
}

TEST(GainCompensationInProcessor, TheLoudnessMatchThatFollowsKeepsTheOutputAsLoudAsTheInput)
{
    // The user's path: "Compensate Gain" sets the input trim and switches the
    // loudness match on; that one then measures the trimmed chain against the
    // untrimmed input and gives the output trim back what the input trim took.
    auto p = makeLinear();
    setPlain(*p, ParamIds::compensateGain, 1.0f);

    runSeconds(*p, stereoSine(0.5, 3.1));
    const float inputTrim = plain(*p, ParamIds::inputTrim);
    ASSERT_NEAR(inputTrim, -11.98f, trimStep / 2 + 0.01f);
    ASSERT_EQ(plain(*p, ParamIds::loudnessMatch), 1.0f);

    runSeconds(*p, stereoSine(0.5, 3.2));
    EXPECT_EQ(p->getLoudnessMatchState(), MeasureState::done);
    EXPECT_NEAR(p->getLoudnessMatchResultDb(), -inputTrim, 0.05f);
    EXPECT_NEAR(plain(*p, ParamIds::outputTrim), -inputTrim, trimStep / 2 + 0.05f);
    EXPECT_EQ(plain(*p, ParamIds::loudnessMatch), 0.0f);
    EXPECT_EQ(plain(*p, ParamIds::inputTrim), inputTrim);
}
