// A structural switch must not click: a steady two-tone signal, one setting
// changed at a block boundary and changed back a second later, compared with
// the same render without the change. Around each change the largest sample
// step stays within a small multiple of the unchanged render's (with the delta
// monitor on, of the input's), and the output never drops from a sounding
// level to silence between two samples.

#include "ChainTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
using namespace chaintest;

constexpr double rate = 48000.0;
constexpr int block = 512;
constexpr int firstChange = 94 * block; // about one second in
constexpr int secondChange = 2 * firstChange;
constexpr int total = 3 * firstChange;

struct SwitchCase
{
    const char* id;
    int power;        // oversampling factor as a power of two
    float changedTo;  // plain value while changed; below 0 flips an on/off switch
    bool delta = false; // the delta monitor on throughout
};

std::vector<std::vector<float>> twoTones()
{
    // 220 and 330 Hz, together at most -12 dBFS.
    auto input = silence<float>(2, total);
    const double amplitude = 0.5 * std::pow(10.0, -12.0 / 20.0);
    for (int i = 0; i < total; ++i)
    {
        const double t = i / rate;
        const auto x = static_cast<float>(amplitude * (std::sin(2.0 * M_PI * 220.0 * t) + std::sin(2.0 * M_PI * 330.0 * t)));
        input[0][static_cast<size_t>(i)] = x;
        input[1][static_cast<size_t>(i)] = x;
    }
    return input;
}

// The two tones through the processor in host blocks, the left channel kept;
// beforeBlock(start) runs before each block, where a test changes parameters.
template <typename BeforeBlock>
std::vector<float> renderTwoTones(QuillmereProcessor& processor, BeforeBlock&& beforeBlock)
{
    const auto input = twoTones();
    std::vector<float> output;
    output.reserve(static_cast<size_t>(total));
    juce::MidiBuffer midi;
    for (int start = 0; start < total; start += block)
    {
        beforeBlock(start);
        juce::AudioBuffer<float> buffer(2, block);
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom(c, 0, input[static_cast<size_t>(c)].data() + start, block);
        processor.processBlock(buffer, midi);
        output.insert(output.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + block);
    }
    return output;
}

std::vector<float> render(const SwitchCase& row, bool change)
{
    auto processor = makePrepared(rate, block, row.power);
    setPlain(*processor, ParamIds::amplitudeLfo, 0.0f);
    if (row.delta)
        setPlain(*processor, ParamIds::deltaMonitor, 1.0f);
    auto* parameter = processor->getValueTreeState().getParameter(row.id);
    const float original = parameter->getValue();
    const float changed = row.changedTo < 0.0f ? (original < 0.5f ? 1.0f : 0.0f) : parameter->convertTo0to1(row.changedTo);

    return renderTwoTones(*processor, [&](int start) {
        if (change && start == firstChange)
            parameter->setValueNotifyingHost(changed);
        if (change && start == secondChange)
            parameter->setValueNotifyingHost(original);
    });
}

float largestStep(const std::vector<float>& y, int from, int to)
{
    float largest = 0.0f;
    for (int i = juce::jmax(from, 1); i < to; ++i)
        largest = juce::jmax(largest, std::abs(y[static_cast<size_t>(i)] - y[static_cast<size_t>(i - 1)]));
    return largest;
}

class SwitchClickTest : public ::testing::TestWithParam<SwitchCase>
{
};

TEST_P(SwitchClickTest, SwitchingAndBackStaysFreeOfSteps)
{
    const auto& row = GetParam();
    const auto unchanged = render(row, false);
    const auto switched = render(row, true);
    // The delta of the chain at its defaults lies far below the programme (its
    // steps are about 1/200 of the input's), and a click is heard against the
    // programme: with the monitor on, the input's own steps are the measure.
    const float reference =
        row.delta ? largestStep(twoTones()[0], firstChange / 2, total) : largestStep(unchanged, firstChange / 2, total);
    ASSERT_GT(reference, 0.005f);

    // The de-clicks of a factor change span several sub-blocks.
    constexpr int before = 4 * block;
    constexpr int after = 12 * block;
    for (const int change : { firstChange, secondChange })
    {
        const float step = largestStep(switched, change - before, change + after);
        EXPECT_LE(step, 3.0f * reference) << "change at " << change << ", unchanged step " << reference;

        for (int i = change - before; i < change + after; ++i)
        {
            const float previous = std::abs(switched[static_cast<size_t>(i - 1)]);
            const float current = std::abs(switched[static_cast<size_t>(i)]);
            if (previous > 0.02f && current < 1.0e-6f)
                ADD_FAILURE() << "drop to silence at sample " << i << " from " << previous;
        }
    }
}

// The main bypass crosses over between the processed signal and the input at
// the same latency: no stretch of output around either edge falls far below
// the level of the render without the change (a fade to silence and back
// would). A factor chosen while bypassed takes effect as the bypass ends: the
// bypassed input moves over to the new latency and the chain crosses in as at
// any other exit.
struct BypassCase
{
    int power;
    int powerWhileBypassed; // below 0: the factor stays
};

class MainBypassLevelTest : public ::testing::TestWithParam<BypassCase>
{
};

double windowRms(const std::vector<float>& y, int from, int length)
{
    double sum = 0.0;
    for (int i = from; i < from + length; ++i)
        sum += static_cast<double>(y[static_cast<size_t>(i)]) * y[static_cast<size_t>(i)];
    return std::sqrt(sum / length);
}

std::vector<float> renderBypass(const BypassCase& row, bool change)
{
    auto processor = makePrepared(rate, block, row.power);
    setPlain(*processor, ParamIds::amplitudeLfo, 0.0f);
    return renderTwoTones(*processor, [&](int start) {
        if (change && (start == firstChange || start == secondChange))
            setPlain(*processor, ParamIds::bypass, start == firstChange ? 1.0f : 0.0f);
        if (change && start == (firstChange + secondChange) / 2 && row.powerWhileBypassed >= 0)
            setPlain(*processor, ParamIds::oversample, static_cast<float>(row.powerWhileBypassed));
    });
}

TEST_P(MainBypassLevelTest, EdgesKeepTheLevel)
{
    const auto& row = GetParam();
    const auto unchanged = renderBypass(row, false);
    const auto switched = renderBypass(row, true);

    // After a factor change the chain plays at the new factor's latency: a
    // window is held to the lower of the two factors' unchanged levels.
    auto atNewFactor = row;
    atNewFactor.power = row.powerWhileBypassed;
    const auto unchangedAfter = row.powerWhileBypassed >= 0 ? renderBypass(atNewFactor, false) : unchanged;

    constexpr int window = 128;
    for (const int change : { firstChange, secondChange })
        for (int from = change - 2 * block; from < change + 4 * block; from += window / 2)
        {
            const double reference = change == secondChange ? juce::jmin(windowRms(unchanged, from, window),
                                                                          windowRms(unchangedAfter, from, window))
                                                            : windowRms(unchanged, from, window);
            ASSERT_GT(reference, 0.02);
            EXPECT_GT(windowRms(switched, from, window), 0.5 * reference)
                << "level dips in the window at " << from << " (change at " << change << ")";
        }

    // Leaving the bypass through a factor change also stays free of steps.
    if (row.powerWhileBypassed >= 0)
    {
        const float reference = largestStep(unchanged, firstChange / 2, total);
        const float step = largestStep(switched, secondChange - 4 * block, secondChange + 12 * block);
        EXPECT_LE(step, 3.0f * reference) << "unchanged step " << reference;
    }
}

std::string bypassCaseName(const ::testing::TestParamInfo<BypassCase>& info)
{
    std::string name = "x" + std::to_string(1 << info.param.power);
    if (info.param.powerWhileBypassed >= 0)
        name += "_to_x" + std::to_string(1 << info.param.powerWhileBypassed);
    return name;
}

INSTANTIATE_TEST_SUITE_P(EveryFactor, MainBypassLevelTest,
                         ::testing::Values(BypassCase { 0, -1 }, BypassCase { 1, -1 }, BypassCase { 2, -1 },
                                           BypassCase { 0, 1 }, BypassCase { 1, 0 }, BypassCase { 1, 2 },
                                           BypassCase { 2, 1 }, BypassCase { 0, 2 }, BypassCase { 2, 0 }),
                         bypassCaseName);

std::vector<SwitchCase> switchCases()
{
    std::vector<SwitchCase> rows {
        { ParamIds::oversample, 1, 2.0f },
        { ParamIds::oversample, 1, 0.0f },
        { ParamIds::lpfBypass, 1, -1.0f },
        { ParamIds::hpfBypass, 1, -1.0f },
        { ParamIds::hysteresisBypass, 1, -1.0f },
        { ParamIds::tubeBypass, 1, -1.0f },
        { ParamIds::transBypass, 1, -1.0f },
        { ParamIds::clipBypass, 1, -1.0f },
        { ParamIds::lowShelfBypass, 1, -1.0f },
        { ParamIds::transPattern, 1, -1.0f },
    };
    for (const int power : { 0, 1, 2 })
    {
        rows.push_back({ ParamIds::deltaMonitor, power, -1.0f });
        rows.push_back({ ParamIds::bypass, power, -1.0f });
        rows.push_back({ ParamIds::modelMode, power, 0.0f });
        rows.push_back({ ParamIds::hysteresisBloom, power, 10.0f });
    }

    // With the delta monitor on: every stage its stage word watches, the
    // factor and the model mode cross over as the plain output does.
    for (const char* monitored : { ParamIds::tubeBypass, ParamIds::transBypass, ParamIds::clipBypass,
                                   ParamIds::hysteresisBypass, ParamIds::lowShelfBypass, ParamIds::highShelfBypass,
                                   ParamIds::hpfBypass, ParamIds::lpfBypass })
        rows.push_back({ monitored, 1, -1.0f, true });
    rows.push_back({ ParamIds::oversample, 1, 2.0f, true });
    rows.push_back({ ParamIds::oversample, 1, 0.0f, true });
    rows.push_back({ ParamIds::oversample, 0, 2.0f, true });
    for (const int power : { 0, 1, 2 })
        rows.push_back({ ParamIds::modelMode, power, 0.0f, true });
    return rows;
}

std::string caseName(const ::testing::TestParamInfo<SwitchCase>& info)
{
    std::string name = std::string(info.param.id) + "_x" + std::to_string(1 << info.param.power);
    if (info.param.changedTo >= 0.0f)
        name += "_to" + std::to_string(static_cast<int>(info.param.changedTo));
    if (info.param.delta)
        name += "_delta";
    return name + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(EverySwitch, SwitchClickTest, ::testing::ValuesIn(switchCases()), caseName);

} // namespace
