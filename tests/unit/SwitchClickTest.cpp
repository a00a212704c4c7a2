// A switch must not click: a steady two-tone signal, one setting changed at a
// block boundary and changed back half a second later, compared with the same
// render without the change. Around each change the largest sample step stays
// within a small multiple of the unchanged render's (with the delta monitor
// on, of the input's), and the output never drops from a sounding level to
// silence between two samples. The rows run at the rates, host block sizes
// and dry/wet settings hosts use: every switch and choice at the defaults,
// and each switch that moves the dry part or redesigns a filter wherever that
// shows.

#include "ChainTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <utility>

namespace
{
using namespace chaintest;

// A host's sample rate and block size.
struct Host
{
    double rate = 48000.0;
    int block = 512;
};

// The change comes about half a second in, at a block boundary, and goes back
// as long after; the render ends as long after that.
struct Timing
{
    explicit Timing(const Host& host)
        : firstChange(static_cast<int>(std::ceil(0.5 * host.rate / host.block)) * host.block),
          secondChange(2 * firstChange),
          total(3 * firstChange),
          // The fade-out before a switch and the de-click after it span
          // about 11 ms each, a factor change's silence about 43 ms; at
          // large blocks they are whole sub-blocks.
          before(juce::jmax(4 * host.block, static_cast<int>(0.05 * host.rate))),
          after(juce::jmax(12 * host.block, static_cast<int>(0.15 * host.rate)))
    {
    }
    int firstChange, secondChange, total, before, after;
};

struct SwitchCase
{
    const char* id;
    int power;          // oversampling factor as a power of two
    float changedTo;    // plain value while changed; below 0 flips an on/off switch
    bool delta = false; // the delta monitor on throughout
    float dryWet = 100.0f;
    Host host {};
    // Further settings for the whole render (plain values).
    std::vector<std::pair<const char*, float>> setup {};
};

std::vector<std::vector<float>> twoTones(const Host& host)
{
    // 220 and 330 Hz, together at most -12 dBFS.
    const Timing timing(host);
    auto input = silence<float>(2, timing.total);
    const double amplitude = 0.5 * std::pow(10.0, -12.0 / 20.0);
    for (int i = 0; i < timing.total; ++i)
    {
        const double t = i / host.rate;
        const auto x = static_cast<float>(amplitude * (std::sin(2.0 * M_PI * 220.0 * t) + std::sin(2.0 * M_PI * 330.0 * t)));
        input[0][static_cast<size_t>(i)] = x;
        input[1][static_cast<size_t>(i)] = x;
    }
    return input;
}

// The two tones through the processor in host blocks, the left channel kept;
// beforeBlock(start) runs before each block, where a test changes parameters.
template <typename BeforeBlock>
std::vector<float> renderTwoTones(QuillmereProcessor& processor, const Host& host, BeforeBlock&& beforeBlock)
{
    const auto input = twoTones(host);
    const int total = static_cast<int>(input[0].size());
    std::vector<float> output;
    output.reserve(static_cast<size_t>(total));
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer(2, host.block);
    for (int start = 0; start < total; start += host.block)
    {
        beforeBlock(start);
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom(c, 0, input[static_cast<size_t>(c)].data() + start, host.block);
        processor.processBlock(buffer, midi);
        output.insert(output.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + host.block);
    }
    return output;
}

std::vector<float> render(const SwitchCase& row, bool change)
{
    auto processor = makePrepared(row.host.rate, row.host.block, row.power);
    setPlain(*processor, ParamIds::amplitudeLfo, 0.0f);
    setPlain(*processor, ParamIds::dryWet, row.dryWet);
    if (row.delta)
        setPlain(*processor, ParamIds::deltaMonitor, 1.0f);
    for (const auto& [id, value] : row.setup)
        setPlain(*processor, id, value);
    auto* parameter = processor->getValueTreeState().getParameter(row.id);
    const float original = parameter->getValue();
    const float changed = row.changedTo < 0.0f ? (original < 0.5f ? 1.0f : 0.0f) : parameter->convertTo0to1(row.changedTo);

    const Timing timing(row.host);
    return renderTwoTones(*processor, row.host, [&](int start) {
        if (change && start == timing.firstChange)
            parameter->setValueNotifyingHost(changed);
        if (change && start == timing.secondChange)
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

// The render without the change depends on everything but the switch moved:
// rows that share it render it once per process.
const std::vector<float>& unchangedRender(const SwitchCase& row)
{
    static std::map<std::string, std::vector<float>> renders;
    std::string key = std::to_string(row.power) + " " + std::to_string(row.dryWet) + " " + std::to_string(row.delta)
                      + " " + std::to_string(row.host.rate) + " " + std::to_string(row.host.block);
    for (const auto& [id, value] : row.setup)
        key += std::string(" ") + id + "=" + std::to_string(value);
    auto found = renders.find(key);
    if (found == renders.end())
        found = renders.emplace(key, render(row, false)).first;
    return found->second;
}

class SwitchClickTest : public ::testing::TestWithParam<SwitchCase>
{
};

TEST_P(SwitchClickTest, SwitchingAndBackStaysFreeOfSteps)
{
    const auto& row = GetParam();
    const Timing timing(row.host);
    const auto& unchanged = unchangedRender(row);
    const auto switched = render(row, true);
    // The delta of the chain at its defaults lies far below the programme (its
    // steps are about 1/200 of the input's), and a click is heard against the
    // programme: with the monitor on, the input's own steps are the measure.
    // So they are at dry/wet 0 %, where the unchanged output is the dry part.
    const bool againstInput = row.delta;
    const float reference = againstInput ? largestStep(twoTones(row.host)[0], timing.firstChange / 2, timing.total)
                                         : largestStep(unchanged, timing.firstChange / 2, timing.total);
    ASSERT_GT(reference, 0.0005f);

    float worst = 0.0f;
    for (const int change : { timing.firstChange, timing.secondChange })
    {
        const float step = largestStep(switched, change - timing.before, change + timing.after);
        EXPECT_LE(step, 3.0f * reference) << "change at " << change << ", unchanged step " << reference;
        worst = juce::jmax(worst, step / reference);

        for (int i = change - timing.before; i < change + timing.after; ++i)
        {
            const float previous = std::abs(switched[static_cast<size_t>(i - 1)]);
            const float current = std::abs(switched[static_cast<size_t>(i)]);
            if (previous > 0.02f && current < 1.0e-6f)
            {
                ADD_FAILURE() << "drop to silence at sample " << i << " from " << previous;
                break;
            }
        }
    }
    // In the XML report (--gtest_output=xml): how close the row came to the limit.
    RecordProperty("largestStepRatio", std::to_string(worst));
}

// Between 2x and 4x every path keeps its latency: at dry/wet 0 % the output,
// the aligned dry part alone, goes through the switch and back untouched.
TEST(SwitchDryPart, AFactorChangeThatKeepsTheLatencyLeavesTheDryPartWhole)
{
    for (const Host& host : { Host { 48000.0, 64 }, Host { 96000.0, 1024 } })
    {
        const SwitchCase row { ParamIds::oversample, 1, 2.0f, false, 0.0f, host };
        const auto unchanged = render(row, false);
        const auto switched = render(row, true);
        ASSERT_EQ(unchanged.size(), switched.size());
        size_t differing = 0;
        for (size_t i = 0; i < unchanged.size(); ++i)
            differing += unchanged[i] != switched[i] ? 1 : 0;
        EXPECT_EQ(differing, 0u) << host.rate << " Hz, block " << host.block;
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
    const Host host;
    const Timing t(host);
    auto processor = makePrepared(host.rate, host.block, row.power);
    setPlain(*processor, ParamIds::amplitudeLfo, 0.0f);
    return renderTwoTones(*processor, host, [&](int start) {
        if (change && (start == t.firstChange || start == t.secondChange))
            setPlain(*processor, ParamIds::bypass, start == t.firstChange ? 1.0f : 0.0f);
        if (change && start == (t.firstChange + t.secondChange) / 2 && row.powerWhileBypassed >= 0)
            setPlain(*processor, ParamIds::oversample, static_cast<float>(row.powerWhileBypassed));
    });
}

TEST_P(MainBypassLevelTest, EdgesKeepTheLevel)
{
    const auto& row = GetParam();
    const Host host;
    const Timing t(host);
    const int block = host.block;
    const auto unchanged = renderBypass(row, false);
    const auto switched = renderBypass(row, true);

    // After a factor change the chain plays at the new factor's latency: a
    // window is held to the lower of the two factors' unchanged levels.
    auto atNewFactor = row;
    atNewFactor.power = row.powerWhileBypassed;
    const auto unchangedAfter = row.powerWhileBypassed >= 0 ? renderBypass(atNewFactor, false) : unchanged;

    constexpr int window = 128;
    for (const int change : { t.firstChange, t.secondChange })
        for (int from = change - 2 * block; from < change + 4 * block; from += window / 2)
        {
            const double reference = change == t.secondChange ? juce::jmin(windowRms(unchanged, from, window),
                                                                          windowRms(unchangedAfter, from, window))
                                                            : windowRms(unchanged, from, window);
            ASSERT_GT(reference, 0.02);
            EXPECT_GT(windowRms(switched, from, window), 0.5 * reference)
                << "level dips in the window at " << from << " (change at " << change << ")";
        }

    // Leaving the bypass through a factor change also stays free of steps.
    if (row.powerWhileBypassed >= 0)
    {
        const float reference = largestStep(unchanged, t.firstChange / 2, t.total);
        const float step = largestStep(switched, t.secondChange - t.before, t.secondChange + t.after);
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
    using namespace ParamIds;
    std::vector<SwitchCase> rows;

    // Every switch and choice at the defaults (48 kHz, 512-sample blocks,
    // full wet). Stages that are off by default are switched on for the rows
    // that move them.
    const std::vector<std::pair<const char*, float>> shelvesOn { { lowShelfBypass, 0.0f }, { highShelfBypass, 0.0f },
                                                                 { lowShelfGain, 4.0f }, { highShelfGain, -4.0f } };
    const std::vector<std::pair<const char*, float>> tubeOn { { tubeBypass, 0.0f }, { tubeDrive, 60.0f } };
    for (const char* id : { lpfBypass, hpfBypass, hpfTight, hysteresisBypass, tubeBypass, transBypass, clipBypass,
                            clipperPos, clipPostOutput, lowShelfBypass, highShelfBypass, transPattern,
                            invertPolarity })
        rows.push_back({ id, 1, -1.0f });
    rows.push_back({ oversample, 1, 2.0f });
    rows.push_back({ oversample, 1, 0.0f });
    rows.push_back({ analogExpansionMS, 1, -1.0f, false, 100.0f, {}, { { tubeBypass, 0.0f }, { analogExpansion, 60.0f } } });
    rows.push_back({ lowShelfPreTrans, 1, -1.0f, false, 100.0f, {}, shelvesOn });
    rows.push_back({ highShelfPreTrans, 1, -1.0f, false, 100.0f, {}, shelvesOn });
    rows.push_back({ hystSubLPF, 1, 0.0f });
    for (const int power : { 0, 1, 2 })
    {
        rows.push_back({ deltaMonitor, power, -1.0f });
        rows.push_back({ bypass, power, -1.0f });
        rows.push_back({ modelMode, power, 0.0f, false, 100.0f, {}, tubeOn });
        rows.push_back({ hysteresisBloom, power, 10.0f });
    }
    // Settings that redesign a filter: resonances and the shelf gains.
    rows.push_back({ lpfResonance, 1, 0.0f });
    rows.push_back({ hpfResonance, 1, 100.0f });
    rows.push_back({ lowShelfGain, 1, -6.0f, false, 100.0f, {}, shelvesOn });
    rows.push_back({ highShelfGain, 1, 6.0f, false, 100.0f, {}, shelvesOn });
    rows.push_back({ hysteresis, 1, 10.0f });
    rows.push_back({ lowShelfGain, 2, -6.0f, false, 100.0f, { 96000.0, 64 }, shelvesOn });
    rows.push_back({ hysteresis, 1, 10.0f, false, 100.0f, { 96000.0, 64 } });

    // With the delta monitor on: every stage its stage word watches, the
    // factor and the model mode cross over as the plain output does.
    for (const char* monitored : { tubeBypass, transBypass, clipBypass, hysteresisBypass, lowShelfBypass,
                                   highShelfBypass, hpfBypass, lpfBypass })
        rows.push_back({ monitored, 1, -1.0f, true });
    rows.push_back({ oversample, 1, 2.0f, true });
    rows.push_back({ oversample, 1, 0.0f, true });
    rows.push_back({ oversample, 0, 2.0f, true });
    for (const int power : { 0, 1, 2 })
        rows.push_back({ modelMode, power, 0.0f, true });

    // The switches that move the dry part or restart the chain, at the rates
    // and block sizes hosts run, with the dry part in the mix: every pair of
    // factors both ways, the polarity, the main bypass and a structural switch.
    const Host hosts[] = { { 44100.0, 1024 }, { 48000.0, 32 }, { 96000.0, 64 }, { 192000.0, 512 } };
    for (const Host& host : hosts)
        for (const float dryWet : { 100.0f, 50.0f, 0.0f })
        {
            for (const auto& [from, to] : { std::pair { 1, 2 }, std::pair { 0, 1 }, std::pair { 2, 0 } })
                rows.push_back({ oversample, from, static_cast<float>(to), false, dryWet, host });
            rows.push_back({ invertPolarity, 1, -1.0f, false, dryWet, host });
            rows.push_back({ bypass, 1, -1.0f, false, dryWet, host });
            rows.push_back({ transPattern, 1, -1.0f, false, dryWet, host });
        }
    // Small blocks at the high rates, and the delta monitor there.
    for (const Host& host : { Host { 96000.0, 32 }, Host { 192000.0, 64 } })
        for (const char* id : { invertPolarity, bypass, transPattern })
            rows.push_back({ id, 1, -1.0f, false, 100.0f, host });
    // The main bypass where the chain sounds unlike its input (a driven tube).
    rows.push_back({ bypass, 1, -1.0f, false, 100.0f, { 192000.0, 32 }, tubeOn });
    rows.push_back({ bypass, 2, -1.0f, false, 50.0f, { 48000.0, 32 }, tubeOn });
    rows.push_back({ oversample, 1, 2.0f, true, 100.0f, { 96000.0, 64 } });
    rows.push_back({ invertPolarity, 1, -1.0f, true, 100.0f, { 96000.0, 64 } });
    // The monitor itself going on and off meets the mix's dry part.
    rows.push_back({ deltaMonitor, 1, -1.0f, false, 50.0f, { 96000.0, 64 } });
    rows.push_back({ deltaMonitor, 0, -1.0f, false, 0.0f, { 44100.0, 1024 } });

    // The low-pass's scale and resonance where its corner lies below Nyquist
    // at more than one setting, with the delta monitor too.
    for (const Host& host : { Host { 96000.0, 64 }, Host { 192000.0, 1024 } })
    {
        rows.push_back({ lpfScale, 1, 1.0f, false, 100.0f, host });
        rows.push_back({ lpfScale, 1, 2.0f, false, 50.0f, host });
        rows.push_back({ lpfScale, 1, 1.0f, true, 100.0f, host });
        rows.push_back({ lpfResonance, 1, 0.0f, false, 100.0f, host });
        rows.push_back({ hpfResonance, 1, 0.0f, false, 100.0f, host });
    }
    rows.push_back({ lpfScale, 1, 1.0f, false, 100.0f, { 96000.0, 64 }, { { hpfBypass, 1.0f }, { transBypass, 1.0f } } });
    return rows;
}

std::string caseName(const ::testing::TestParamInfo<SwitchCase>& info)
{
    const auto& p = info.param;
    std::string name = std::string(p.id) + "_x" + std::to_string(1 << p.power);
    if (p.changedTo >= 0.0f)
        name += "_to" + std::to_string(static_cast<int>(p.changedTo));
    if (p.delta)
        name += "_delta";
    if (p.dryWet < 100.0f)
        name += "_wet" + std::to_string(static_cast<int>(p.dryWet));
    name += "_" + std::to_string(static_cast<int>(p.host.rate / 1000.0)) + "k_" + std::to_string(p.host.block);
    return name + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(EverySwitch, SwitchClickTest, ::testing::ValuesIn(switchCases()), caseName);

} // namespace
