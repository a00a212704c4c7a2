// The plain stage classes against the framework's own building blocks: the
// resonant filter designs against its IIR designs, the fluctuation stage
// against a version built from its Random and its Lagrange delay line.

#include "dsp/FluctuationStage.h"
#include "dsp/ResonantFilters.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

namespace
{
// The framework's arrays hold b0, b1, b2, a0, a1 and a2 in that order, so index 3 is a0 and each
// of our coefficients is compared with its framework value divided by a0.
void expectSameDesign(const BiquadCoefficients<double>& ours, const std::array<double, 6>& theirs)
{
    // The framework keeps a0 = 1 for these designs and divides it out.
    EXPECT_DOUBLE_EQ(ours.b0(), theirs[0] / theirs[3]);
    EXPECT_DOUBLE_EQ(ours.b1(), theirs[1] / theirs[3]);
    EXPECT_DOUBLE_EQ(ours.b2(), theirs[2] / theirs[3]);
    EXPECT_DOUBLE_EQ(ours.a1(), theirs[4] / theirs[3]);
    EXPECT_DOUBLE_EQ(ours.a2(), theirs[5] / theirs[3]);
}
} // namespace

TEST(ChainStagesReference, ResonantDesignsMatchTheFrameworksDesigns)
{
    using Designs = juce::dsp::IIR::ArrayCoefficients<double>;
    // 4 rates × 3 factors × 3 resonances × 2 tight settings give 72 designs, each traced with its
    // parameters.
    for (const double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        for (const int factor : { 1, 2, 4 })
            for (const float resonance : { 0.0f, 37.0f, 100.0f })
                for (const bool tight : { false, true })
                {
                    SCOPED_TRACE(testing::Message() << rate << " x" << factor << " r " << resonance << " " << tight);
                    ResonantFilters f;
                    // Fixed base Q and frequency values for the settings that redesign reads, so
                    // both designs start from the same inputs.
                    f.settings.tubeLpfBaseQ = 1.1986276677578838f;
                    f.settings.xfmrHpfBaseQ = 1.2549249999999987f;
                    f.settings.tubeHpfFreq = 5.46875f;
                    f.settings.tubeHpfBaseQ = 1.222336718749999f;
                    // The index follows the base rate: 44.1 and 48 kHz give 0, 96 kHz gives 1, and
                    // 192 kHz gives 2.
                    const int maxIndex = rate >= 176400.0 ? 2 : (rate >= 88200.0 ? 1 : 0);
                    f.prepare(rate, rate * factor, maxIndex, 2.0f);
                    f.redesign({ resonance, 2.0f, resonance, tight });

                    // The corner comes from the class's own helper, so this test compares the
                    // filter design, not how the corner is chosen.
                    const double corner = ResonantFilters::effectiveLpfCutoff(rate, 2.0f, maxIndex);
                    expectSameDesign(f.lowPassPair().coefficients,
                                     Designs::makeLowPass(rate, corner, f.settings.tubeLpfQ));
                    // Tight selects the tube high-pass frequency and Q, otherwise the
                    // transformer's; the same pair feeds both high-pass checks.
                    const double hpCorner = tight ? f.settings.tubeHpfFreq : f.settings.xfmrHpfFreq;
                    const double hpQ = tight ? f.settings.tubeHpfQ : f.settings.xfmrHpfQ;
                    expectSameDesign(f.highPassBasePair().coefficients, Designs::makeHighPass(rate, hpCorner, hpQ));
                    // The oversampled pair uses the same corner and Q at rate times factor, for
                    // example 48 kHz × 4 = 192 kHz.
                    expectSameDesign(f.highPassOversampledPair().coefficients,
                                     Designs::makeHighPass(rate * factor, hpCorner, hpQ));
                }
}

TEST(ChainStagesReference, FluctuationMatchesTheFrameworksRandomAndLagrangeLine)
{
    constexpr double rate = 44100.0;
    constexpr float amount = 7.5f;
    constexpr juce::int64 seed = 987654321;

    FluctuationStage stage;
    stage.prepare(rate);
    stage.seed(0, seed);

    // The rule written out with the framework's pieces.
    juce::Random random(seed);
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Lagrange3rd> line(128);
    line.prepare({ rate, 512, 1 });
    // Samples between new random targets: 44100 / 0.8 ≈ 55125, so the 300 000 samples below draw
    // about six targets.
    const auto period = static_cast<int>(rate / 0.800000011920929);
    // With amount 7.5: 0.75 × (44100 × 0.0001225919 ≈ 5.406) ≈ 4.05 samples of maximum extra
    // delay.
    const float depth = amount * 0.1f * (static_cast<float>(rate) * 0.0001225919f);
    // A one-pole smoothing step of about 2.14e-4 per sample at 44.1 kHz, so value glides slowly
    // toward each target.
    const float coeff = 1.0f - std::exp(-9.424778f / static_cast<float>(rate));
    float value = 0.0f;
    float target = 0.0f;
    int countdown = 0;

    juce::Random signal(5);
    std::vector<float> block(1000);
    for (int b = 0; b < 300; ++b) // several targets
    {
        for (auto& x : block)
            x = signal.nextFloat() * 2.0f - 1.0f;
        std::vector<float> expected(block.size());
        for (size_t i = 0; i < block.size(); ++i)
        {
            // Because countdown starts at 0, the first sample already draws a target; after that a
            // new one is drawn every period samples.
            if (--countdown <= 0)
            {
                target = random.nextFloat();
                countdown = period;
            }
            value += (target - value) * coeff;
            line.pushSample(0, block[i]);
            // The delay runs from 1 sample up to about 5.05 samples, well inside the 128-sample
            // line.
            const float y = line.popSample(0, 1.0f + depth * value);
            // Near-zero outputs are flushed to exactly 0, so the stage's output can be compared
            // exactly.
            expected[i] = std::abs(y) < 1.0e-15f ? 0.0f : y;
        }
        float* channels[] = { block.data() };
        // The stage works in place on the same block the reference just read; ASSERT_EQ demands
        // bit-equal floats.
        stage.process(channels, 1, static_cast<int>(block.size()), amount);
        for (size_t i = 0; i < block.size(); ++i)
            ASSERT_EQ(block[i], expected[i]) << "block " << b << ", sample " << i;
    }
}
