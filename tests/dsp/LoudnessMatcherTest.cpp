/*
 * Tests two measurers that report through MeasureResult and MeasureState. GainCompensation
 * averages the mean square over 3 s of samples and reports the dB gain that would bring that
 * level, read as a sine peak, to a reference. LoudnessMatcher weights an input and an output
 * signal and reports a dB correction between them, clamped to ±24 dB. Both need prepare with a
 * rate and startOrStop(true) before measuring. They move from idle to measuring to done, and done
 * persists until the switch is turned off. The helpers cut signals into blocks and stop at the
 * first finished result.
 */
#include "dsp/LoudnessMatcher.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

// A sine starting at phase zero, whose peak amplitude is the peak argument.
std::vector<double> sine(double rate, double frequency, double peak, long samples)
{
    std::vector<double> x(static_cast<size_t>(samples));
    for (long i = 0; i < samples; ++i)
        x[static_cast<size_t>(i)] = peak * std::sin(2.0 * pi * frequency * static_cast<double>(i) / rate);
    return x;
}

// Runs a gain compensation over a mono signal cut into blocks of the lengths
// `blockAt` gives, until it finishes.
MeasureResult compensate(const std::vector<double>& signal, double rate, float referenceDb,
                         const std::function<int(int)>& blockAt)
{
    GainCompensation gc;
    gc.prepare(rate);
    gc.startOrStop(true);
    size_t pos = 0;
    for (int b = 0; pos < signal.size(); ++b)
    {
        // The block length from blockAt is clipped to what remains of the signal, so the last
        // block can be shorter.
        const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(blockAt(b)), signal.size() - pos));
        const double* ch[] = { signal.data() + pos };
        const auto r = gc.measure(ch, 1, n, referenceDb);
        pos += static_cast<size_t>(n);
        if (r.finished)
            return r;
    }
    // A default MeasureResult is not finished, so a signal too short to finish fails the callers'
    // ASSERT_TRUE(r.finished).
    return {};
}

// Runs a loudness match with the output a function of the input sample.
MeasureResult match(const std::vector<double>& in, const std::vector<double>& out, double rate, int block = 480)
{
    LoudnessMatcher m;
    m.prepare(rate);
    m.startOrStop(true);
    // Only whole blocks are fed, so a trailing partial block is dropped. Each block calls
    // measureInput before measureOutput, and only measureOutput's result is inspected.
    for (size_t pos = 0; pos + static_cast<size_t>(block) <= in.size(); pos += static_cast<size_t>(block))
    {
        // Both channels point at the same data, which makes a stereo signal with identical sides.
        const double* i[] = { in.data() + pos, in.data() + pos };
        const double* o[] = { out.data() + pos, out.data() + pos };
        m.measureInput(i, 2, block);
        const auto r = m.measureOutput(o, 2, block);
        if (r.finished)
            return r;
    }
    return {};
}

std::vector<double> scaled(const std::vector<double>& x, double g)
{
    std::vector<double> y(x);
    for (auto& v : y)
        v *= g;
    return y;
}
} // namespace

//==============================================================================
TEST(GainCompensation, SineOfHalfPeakMovesToTheReferenceLevel)
{
    struct Case
    {
        double rate;
        float referenceDb;
        double expected;
    };
    // A sine of peak 0.5 is -6.0206 dB, so a reference of -18 dB needs -18 + 6.0206 = -11.9794 dB
    // of gain. The 3.1 s signal lasts past the 3 s measurement.
    for (const auto& c : { Case { 44100.0, -18.0f, -11.9794 }, Case { 44100.0, -20.0f, -13.9794 },
                           Case { 48000.0, -18.0f, -11.9794 }, Case { 96000.0, -20.0f, -13.9794 } })
    {
        const auto x = sine(c.rate, 1000.0, 0.5, static_cast<long>(3.1 * c.rate));
        const auto r = compensate(x, c.rate, c.referenceDb, [](int) { return 512; });
        ASSERT_TRUE(r.finished);
        ASSERT_TRUE(r.hasValue);
        EXPECT_NEAR(r.value, c.expected, 0.01) << c.rate << " " << c.referenceDb;
    }
}

TEST(GainCompensation, FinishesAfterThreeSecondsOfSamples)
{
    GainCompensation gc;
    gc.prepare(44100.0);
    gc.startOrStop(true);
    const std::vector<double> x(100, 0.25);
    const double* ch[] = { x.data() };
    int blocks = 0;
    MeasureResult r;
    while (!r.finished && blocks < 10000)
    {
        r = gc.measure(ch, 1, 100, -18.0f);
        ++blocks;
    }
    // Three seconds at 44100 Hz is 132300 samples, so the result arrives on exactly the block that
    // completes the count.
    EXPECT_EQ(blocks, 1323); // 132300 samples
    EXPECT_EQ(gc.state(), MeasureState::done);
}

TEST(GainCompensation, ResultDoesNotDependOnHowTheHostCutsBlocks)
{
    // Loud and quiet stretches of different lengths: weighting every sub-block
    // alike would let the cut decide the level.
    constexpr double rate = 48000.0;
    // 3.5 s of a 440 Hz tone whose amplitude alternates between 0.8 and 0.05 every 3000 samples.
    std::vector<double> x(static_cast<size_t>(3.5 * rate));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = ((i / 3000) % 2 == 0 ? 0.8 : 0.05) * std::sin(2.0 * pi * 440.0 * static_cast<double>(i) / rate);

    // Both cuts end exactly on 3 s (144000 samples).
    const auto even = compensate(x, rate, -18.0f, [](int) { return 250; });
    // Each cycle of 1966 + 17 + 17 samples is 2000 samples, and 72 cycles reach 144000.
    const auto uneven = compensate(x, rate, -18.0f, [](int b) { return b % 3 == 0 ? 1966 : 17; });

    // Independent reference: the mean square of the first 3 s, read as a peak.
    double sum = 0.0;
    const auto count = static_cast<size_t>(3.0 * rate);
    for (size_t i = 0; i < count; ++i)
        sum += x[i] * x[i];
    // The level of the sine whose peak matches this RMS. The expected gain is the reference minus
    // that level.
    const double level = 20.0 * std::log10(std::sqrt(sum / static_cast<double>(count)) * std::sqrt(2.0));

    ASSERT_TRUE(even.hasValue && uneven.hasValue);
    EXPECT_NEAR(even.value, -18.0 - level, 1e-4);
    EXPECT_NEAR(uneven.value, -18.0 - level, 1e-4);
}

TEST(GainCompensation, TheLouderChannelDecides)
{
    constexpr double rate = 44100.0;
    GainCompensation gc;
    gc.prepare(rate);
    gc.startOrStop(true);
    const auto loud = sine(rate, 1000.0, 0.5, 512);
    const auto quiet = sine(rate, 1000.0, 0.05, 512);
    // The quiet channel alone is 0.05 peak, -26.02 dB, and would call for about +8 dB. The
    // expected value instead matches the 0.5 channel.
    const double* ch[] = { quiet.data(), loud.data() };
    MeasureResult r;
    while (!r.finished)
        r = gc.measure(ch, 2, 441, -18.0f); // 441 samples of a 1 kHz sine: whole periods
    EXPECT_NEAR(r.value, -11.9794, 0.01);
}

TEST(GainCompensation, SilenceGivesNoValue)
{
    const std::vector<double> zeros(static_cast<size_t>(3.2 * 44100.0), 0.0);
    const auto r = compensate(zeros, 44100.0, -18.0f, [](int) { return 512; });
    EXPECT_TRUE(r.finished);
    EXPECT_FALSE(r.hasValue);

    // Below the -100 dB floor as well.
    const auto faint = sine(44100.0, 1000.0, 5.0e-6, static_cast<long>(3.2 * 44100.0));
    EXPECT_FALSE(compensate(faint, 44100.0, -18.0f, [](int) { return 512; }).hasValue);
}

TEST(GainCompensation, StatesFollowTheParameter)
{
    GainCompensation gc;
    // At 1000 Hz the measurement spans three blocks of 1000 samples.
    gc.prepare(1000.0); // 3000 samples
    EXPECT_EQ(gc.state(), MeasureState::idle);
    gc.startOrStop(false);
    EXPECT_EQ(gc.state(), MeasureState::idle);
    gc.startOrStop(true);
    EXPECT_EQ(gc.state(), MeasureState::measuring);

    const std::vector<float> x(1000, 0.5f);
    const float* ch[] = { x.data() };
    gc.measure(ch, 1, 1000, -18.0f);
    gc.startOrStop(false); // switching off does not stop a measurement
    EXPECT_EQ(gc.state(), MeasureState::measuring);
    gc.measure(ch, 1, 1000, -18.0f);
    // The third block completes the 3000 samples.
    EXPECT_TRUE(gc.measure(ch, 1, 1000, -18.0f).finished);
    gc.startOrStop(true);
    // Turning the switch on while done keeps the state at done. Only turning it off returns the
    // state to idle.
    EXPECT_EQ(gc.state(), MeasureState::done);
    gc.startOrStop(false);
    EXPECT_EQ(gc.state(), MeasureState::idle);
}

//==============================================================================
TEST(LoudnessMatcher, OutputLevelDifferencesAreCompensatedAndClamped)
{
    constexpr double rate = 48000.0;
    const auto in = sine(rate, 1000.0, 0.3, static_cast<long>(3.2 * rate));
    struct Case
    {
        double outputGain;
        double expectedDb;
    };
    // The correction is the input level minus the output level. An output gain of 0.5 gives
    // +6.0206 dB, and 2.0 gives -6.0206 dB. Gains of 0.01 and 100 would need ±40 dB and are
    // clamped to ±24 dB.
    const Case cases[] = {
        { 1.0, 0.0 },
        { 0.5, 6.0206 },
        { std::pow(10.0, -6.0 / 20.0), 6.0 },
        { 2.0, -6.0206 },
        { 0.01, 24.0 },  // -40 dB needs more than the range allows
        { 100.0, -24.0 },
    };
    for (const auto& c : cases)
    {
        const auto r = match(in, scaled(in, c.outputGain), rate);
        ASSERT_TRUE(r.finished);
        ASSERT_TRUE(r.hasValue);
        EXPECT_NEAR(r.value, c.expectedDb, 1e-3) << c.outputGain;
    }
}

TEST(LoudnessMatcher, WeightingFavoursHighsByAboutFourDecibels)
{
    // The same level at 12 kHz in and 250 Hz out: the shelf lifts the input by
    // ~4 dB, the 60 Hz high-pass and the shelf's skirt move the output a little.
    constexpr double rate = 48000.0;
    const long n = static_cast<long>(3.2 * rate);
    // Equal amplitudes at different frequencies. A positive result means the weighted input reads
    // louder than the weighted output.
    const auto r = match(sine(rate, 12000.0, 0.3, n), sine(rate, 250.0, 0.3, n), rate);
    ASSERT_TRUE(r.hasValue);
    EXPECT_NEAR(r.value, 4.0, 0.6);
}

TEST(LoudnessMatcher, SilenceAtEitherEndChangesNothing)
{
    constexpr double rate = 44100.0;
    const long n = static_cast<long>(3.2 * rate);
    const auto tone = sine(rate, 1000.0, 0.3, n);
    const std::vector<double> zeros(static_cast<size_t>(n), 0.0);
    for (const auto& [in, out] : { std::make_pair(zeros, tone), std::make_pair(tone, zeros) })
    {
        LoudnessMatcher m;
        m.prepare(rate);
        m.startOrStop(true);
        MeasureResult r;
        // The loop ends on the first finished result. At 44100 Hz, 3 s is 300 blocks of 441, well
        // within the 3.2 s of data.
        for (size_t pos = 0; !r.finished; pos += 441)
        {
            const double* i[] = { in.data() + pos };
            const double* o[] = { out.data() + pos };
            m.measureInput(i, 1, 441);
            r = m.measureOutput(o, 1, 441);
        }
        EXPECT_FALSE(r.hasValue);
        EXPECT_EQ(m.state(), MeasureState::done);
        // With no value the reported result is 0 dB.
        EXPECT_EQ(m.resultDb(), 0.0f);
    }
}

TEST(LoudnessMatcher, ANewStartClearsTheLastResult)
{
    // The low rate keeps the run short: 3 s is 24000 samples, or 240 blocks of 100.
    constexpr double rate = 8000.0;
    const auto in = sine(rate, 500.0, 0.3, static_cast<long>(3.5 * rate));
    const auto out = scaled(in, 0.5);
    LoudnessMatcher m;
    m.prepare(rate);
    m.startOrStop(true);
    // Runs until the matcher leaves the measuring state.
    for (size_t pos = 0; m.isMeasuring(); pos += 100)
    {
        const double* i[] = { in.data() + pos };
        const double* o[] = { out.data() + pos };
        m.measureInput(i, 1, 100);
        m.measureOutput(o, 1, 100);
    }
    // The output is at half amplitude, so the input is 6.02 dB louder.
    EXPECT_NEAR(m.resultDb(), 6.02, 0.01);
    m.startOrStop(true); // still on: stays done
    EXPECT_EQ(m.state(), MeasureState::done);
    m.startOrStop(false);
    // Turning the switch off and then on starts a new measurement and clears the result to 0 dB.
    m.startOrStop(true);
    EXPECT_EQ(m.state(), MeasureState::measuring);
    EXPECT_EQ(m.resultDb(), 0.0f);
}
