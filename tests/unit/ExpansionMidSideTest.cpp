// Moving the analog expansion through zero, or muting it, with mid/side coding
// switched on: the coding starts and stops with the smoothed amount, which is
// no structural change, so no sub-block may drop out or be faded in again. A
// stereo pair whose every tone repeats within one 512-sample block keeps each
// block's level steady, so a dip shows as one block below its neighbours. The
// largest sample step around each move is compared with the same move with
// mid/side switched off.

#include "ChainTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
using namespace chaintest;

constexpr double rate = 48000.0;
constexpr int block = 512;
constexpr int firstMove = 12 * block;
constexpr int secondMove = 22 * block;
constexpr int total = 30 * block;

enum class Move
{
    amount, // "Analog Expansion" 0 -> 50 -> 0
    mute,   // at 50, muted and unmuted again
};

struct MoveCase
{
    int mode;
    int power;
    Move move;
};

// Left and right differ, so that the side signal is not empty: tones at 2, 3
// and 4 cycles per block (93.75 Hz apart), together at most about -10 dBFS.
std::vector<std::vector<float>> stereoTones()
{
    auto input = silence<float>(2, total);
    for (int i = 0; i < total; ++i)
    {
        const double phase = 2.0 * M_PI * 93.75 * i / rate;
        const double left = 0.18 * std::sin(2.0 * phase) + 0.12 * std::sin(3.0 * phase);
        const double right = 0.08 * std::sin(2.0 * phase + 1.0) + 0.15 * std::sin(4.0 * phase);
        input[0][static_cast<size_t>(i)] = static_cast<float>(left);
        input[1][static_cast<size_t>(i)] = static_cast<float>(right);
    }
    return input;
}

struct Render
{
    std::vector<float> left;
    std::vector<float> right;
};

Render render(const MoveCase& row, bool midSide)
{
    auto processor = makePrepared(rate, block, row.power);
    setPlain(*processor, ParamIds::amplitudeLfo, 0.0f);
    // The term and the coding belong to the tube, bypassed by default.
    setPlain(*processor, ParamIds::tubeBypass, 0.0f);
    setPlain(*processor, ParamIds::modelMode, static_cast<float>(row.mode));
    setPlain(*processor, ParamIds::analogExpansionMS, midSide ? 1.0f : 0.0f);
    setPlain(*processor, ParamIds::analogExpansion, row.move == Move::amount ? 0.0f : 50.0f);

    const auto input = stereoTones();
    Render out;
    out.left.reserve(static_cast<size_t>(total));
    out.right.reserve(static_cast<size_t>(total));
    juce::MidiBuffer midi;
    for (int start = 0; start < total; start += block)
    {
        if (start == firstMove || start == secondMove)
        {
            const bool on = start == firstMove;
            if (row.move == Move::amount)
                setPlain(*processor, ParamIds::analogExpansion, on ? 50.0f : 0.0f);
            else
                processor->muteExpansion.store(on);
        }
        juce::AudioBuffer<float> buffer(2, block);
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom(c, 0, input[static_cast<size_t>(c)].data() + start, block);
        processor->processBlock(buffer, midi);
        out.left.insert(out.left.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + block);
        out.right.insert(out.right.end(), buffer.getReadPointer(1), buffer.getReadPointer(1) + block);
    }
    return out;
}

double blockLevelDb(const Render& r, int index)
{
    double sum = 0.0;
    for (int i = index * block; i < (index + 1) * block; ++i)
        sum += static_cast<double>(r.left[static_cast<size_t>(i)]) * r.left[static_cast<size_t>(i)]
               + static_cast<double>(r.right[static_cast<size_t>(i)]) * r.right[static_cast<size_t>(i)];
    return 10.0 * std::log10(sum / (2.0 * block) + 1.0e-30);
}

float largestStep(const Render& r, int from, int to)
{
    float largest = 0.0f;
    for (const auto* channel : { &r.left, &r.right })
        for (int i = juce::jmax(from, 1); i < to; ++i)
            largest = juce::jmax(largest, std::abs((*channel)[static_cast<size_t>(i)]
                                                   - (*channel)[static_cast<size_t>(i - 1)]));
    return largest;
}

// The curve stage's memory is linear (its FIR, dry delay and previous input)
// and is re-expressed in the new domain at the switch, so the Standard mode
// steps no more than without mid/side. A network's state cannot be
// re-expressed: after a switch it still holds the other domain's history, and
// its answer to the changed inputs adds a short transient, at most about 3.3
// times the signal's own largest step at 1x (a tick some 24 dB below a
// -10 dBFS signal, against a whole silent sub-block before). The bound keeps it
// from growing.
float allowedStepRatio(int mode)
{
    return mode == 0 ? 1.1f : 3.5f;
}

class ExpansionMidSideTest : public ::testing::TestWithParam<MoveCase>
{
};

TEST_P(ExpansionMidSideTest, MovingTheExpansionNeitherDropsOutNorSteps)
{
    const auto& row = GetParam();
    const auto withMidSide = render(row, true);
    const auto withoutMidSide = render(row, false);

    constexpr int before = 3;
    constexpr int after = 6;
    for (const int move : { firstMove, secondMove })
    {
        const int moveBlock = move / block;
        for (int k = moveBlock - before; k <= moveBlock + after; ++k)
        {
            const double level = blockLevelDb(withMidSide, k);
            const double neighbours = juce::jmax(blockLevelDb(withMidSide, k - 1), blockLevelDb(withMidSide, k + 1));
            EXPECT_GT(level, neighbours - 0.25) << "block " << k << " dips below its neighbours";
        }

        const float step = largestStep(withMidSide, move - before * block, move + after * block);
        const float stepWithout = largestStep(withoutMidSide, move - before * block, move + after * block);
        EXPECT_LE(step, allowedStepRatio(row.mode) * stepWithout) << "move at " << move;
    }
}

std::vector<MoveCase> moveCases()
{
    std::vector<MoveCase> rows;
    for (int mode = 0; mode <= 6; ++mode)
        for (const int power : { 0, 1, 2 })
            for (const Move move : { Move::amount, Move::mute })
                rows.push_back({ mode, power, move });
    return rows;
}

std::string caseName(const ::testing::TestParamInfo<MoveCase>& info)
{
    return "mode" + std::to_string(info.param.mode) + "_x" + std::to_string(1 << info.param.power)
           + (info.param.move == Move::amount ? "_amount" : "_mute");
}

INSTANTIATE_TEST_SUITE_P(EveryModeAndFactor, ExpansionMidSideTest, ::testing::ValuesIn(moveCases()), caseName);

} // namespace
