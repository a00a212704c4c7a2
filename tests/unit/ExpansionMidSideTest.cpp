// Moving the analog expansion through zero, or muting it, with mid/side coding
// switched on: the coding starts and stops with the smoothed amount, which is
// no structural change, so no sub-block may drop out or be faded in again. A
// stereo pair whose every tone repeats within one 512-sample block keeps each
// block's level steady, so a dip shows as one block below its neighbours. The
// largest sample step around each move is compared with the same move with
// mid/side switched off.

#include "ChainTestSupport.h"
#include "../support/ForcedEngine.h"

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
    flick,  // at 50, muted and unmuted 256 samples later, in host blocks of
            // 128: the domain switches back a few samples after it switched
};

struct MoveCase
{
    int mode;
    int power;
    Move move;
    bool compatible = false; // the built-in copy's networks instead of the engine's
};

constexpr int flickLength = 256;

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
    using Forced = QuillmereProcessor::ForcedEngine;
    const testsupport::ScopedForcedEngine forced(row.compatible ? Forced::compatible : Forced::none);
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
    const int hostBlock = row.move == Move::flick ? 128 : block;
    for (int start = 0; start < total; start += hostBlock)
    {
        if (row.move == Move::flick)
        {
            for (const int move : { firstMove, secondMove })
                if (start == move || start == move + flickLength)
                    processor->muteExpansion.store(start == move);
        }
        else if (start == firstMove || start == secondMove)
        {
            const bool on = start == firstMove;
            if (row.move == Move::amount)
                setPlain(*processor, ParamIds::analogExpansion, on ? 50.0f : 0.0f);
            else
                processor->muteExpansion.store(on);
        }
        juce::AudioBuffer<float> buffer(2, hostBlock);
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom(c, 0, input[static_cast<size_t>(c)].data() + start, hostBlock);
        processor->processBlock(buffer, midi);
        out.left.insert(out.left.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + hostBlock);
        out.right.insert(out.right.end(), buffer.getReadPointer(1), buffer.getReadPointer(1) + hostBlock);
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
// and is re-expressed in the new domain at the switch. A network's history
// cannot be: the stage crossfades from the old domain, run on a spare copy of
// that history, to the new one. Either way the largest step stays within a
// few per cent of the same move's without mid/side, in every mode and factor
// (about 1.003 times in the Standard and LSTM modes, up to 1.025 in the FiLM
// modes, whose coding follows the amount a block late).
constexpr float allowedStepRatio = 1.05f;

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
        EXPECT_LE(step, allowedStepRatio * stepWithout) << "move at " << move;
    }
}

std::vector<MoveCase> moveCases()
{
    std::vector<MoveCase> rows;
    for (int mode = 0; mode <= 6; ++mode)
        for (const int power : { 0, 1, 2 })
            for (const Move move : { Move::amount, Move::mute, Move::flick })
                rows.push_back({ mode, power, move });
    // The built-in copy keeps its spare history itself.
    for (const int power : { 0, 1, 2 })
        for (const Move move : { Move::amount, Move::mute, Move::flick })
            rows.push_back({ static_cast<int>(ModelMode::professional), power, move, true });
    return rows;
}

std::string caseName(const ::testing::TestParamInfo<MoveCase>& info)
{
    static const char* moveNames[] = { "_amount", "_mute", "_flick" };
    return "mode" + std::to_string(info.param.mode) + "_x" + std::to_string(1 << info.param.power)
           + moveNames[static_cast<int>(info.param.move)] + (info.param.compatible ? "_compatible" : "");
}

INSTANTIATE_TEST_SUITE_P(EveryModeAndFactor, ExpansionMidSideTest, ::testing::ValuesIn(moveCases()), caseName);

} // namespace
