/*
 * Tests a per-channel stage that band-limits its input with two high-pass and two low-pass
 * biquads, flips a smoothed polarity at each negative-going crossing of that band, and adds half
 * the amount times the rectified band under that polarity, optionally through two or four one-pole
 * low-passes, while an envelope gate with hysteresis is open. When bloom is set, the sum then goes
 * through a first-order all-pass whose corner ramps towards 5 Hz plus a bloom-scaled multiple of
 * the envelope. ReferenceHysteresis recomputes that chain in double precision for a side-by-side
 * comparison. Further tests check polarity timing, stereo linking, the gate, the all-pass
 * response, low-pass redesign, prepare, reset, and non-finite or huge input.
 */
#include "dsp/Hysteresis.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

// A second implementation of the stage, written from its description in double
// precision: cookbook biquads in direct form I, the same envelope, gate,
// polarity, sub low-pass and bloom all-pass.
class ReferenceHysteresis
{
public:
    // Time constants are 0.2 ms for attack, 2 ms for release and 0.5 ms for the sign smoother; the
    // bloom ramp lasts floor(rate × 0.02) samples, 1764 at 88.2 kHz.
    ReferenceHysteresis(double sampleRate, double lowPassHz) : rate(sampleRate)
    {
        // Both band edges use Q = sqrt(0.5), and each design is run twice in series.
        highPass = design(31.5, false);
        lowPass = design(lowPassHz, true);
        subCoeff = 1.0 - std::exp(-2.0 * pi * lowPassHz / rate);
        attack = 1.0 - std::exp(-1.0 / (rate * 0.0002));
        release = 1.0 - std::exp(-1.0 / (rate * 0.002));
        signPole = std::exp(-1.0 / (rate * 0.0005));
        for (auto& c : channels)
            c.bloomHz = 5.0;
        rampSteps = static_cast<int>(std::floor(rate * 0.02));
    }

    double process(int c, double x, double amount, double bloom, int order, bool stereo)
    {
        auto& s = channels[static_cast<size_t>(c)];
        double band = x;
        // Sections 0 and 1 use the high-pass design and sections 2 and 3 the low-pass one, in
        // series.
        for (int i = 0; i < 4; ++i)
            band = runSection(i < 2 ? highPass : lowPass, s.sections[static_cast<size_t>(i)], band);

        // In stereo, channel 1 copies channel 0's sign, so channel 0 must be processed first for
        // each sample; otherwise the sign flips when the band goes from zero or above to below
        // zero.
        if (c == 1 && stereo)
            s.sign = channels[0].sign;
        else if (band < 0.0 && s.prevBand >= 0.0)
            s.sign = -s.sign;
        s.prevBand = band;
        // The ±1 sign passes through a one-pole, so a flip becomes a fast ramp rather than a step.
        s.smoothed += (1.0 - signPole) * (s.sign - s.smoothed);

        double v = s.smoothed * std::abs(band);
        // Order 1 runs the signal through two cascaded one-poles at the low-pass cutoff; order 2
        // adds two more.
        if (order >= 1)
        {
            s.sub[0] += (v - s.sub[0]) * subCoeff;
            s.sub[1] += (s.sub[0] - s.sub[1]) * subCoeff;
            v = s.sub[1];
        }
        if (order >= 2)
        {
            s.sub[2] += (v - s.sub[2]) * subCoeff;
            s.sub[3] += (s.sub[2] - s.sub[3]) * subCoeff;
            v = s.sub[3];
        }

        const double m = std::abs(band);
        // The envelope rises with the attack coefficient and falls with the release coefficient.
        s.envelope += (m - s.envelope) * (m > s.envelope ? attack : release);
        // It opens above 0.001 and closes below 0.0005; between the two, the gate keeps its last
        // state.
        if (s.envelope > 0.001)
            s.gate = true;
        else if (s.envelope < 0.0005)
            s.gate = false;

        double y = x + amount * (s.gate ? v : 0.0) * 0.5;
        if (bloom > 0.0)
        {
            // A linear ramp restarted towards every new target.
            const double target = bloom * s.envelope * 115.0 + 5.0;
            // Any change of target restarts a linear ramp from the current corner, so the corner
            // reaches the target over rampSteps samples.
            if (target != s.bloomTarget)
            {
                s.bloomTarget = target;
                s.bloomStep = (target - s.bloomHz) / rampSteps;
                s.bloomLeft = rampSteps;
            }
            if (s.bloomLeft > 0)
                s.bloomHz = --s.bloomLeft > 0 ? s.bloomHz + s.bloomStep : s.bloomTarget;
            // This is a first-order all-pass with coefficient a = (t - 1)/(t + 1), where t = tan(π
            // f / rate), computed as y[n] = a·x[n] + x[n-1] - a·y[n-1].
            const double t = std::tan(pi * s.bloomHz / rate);
            const double a = (t - 1.0) / (t + 1.0);
            const double out = a * y + s.apX - a * s.apY;
            s.apX = y;
            s.apY = out;
            y = out;
        }
        return y;
    }

    double envelope(int c) const { return channels[static_cast<size_t>(c)].envelope; }
    double sign(int c) const { return channels[static_cast<size_t>(c)].sign; }

private:
    struct Section
    {
        std::array<double, 5> k {}; // b0 b1 b2 a1 a2 over a0
    };
    struct SectionState
    {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    };
    struct Channel
    {
        std::array<SectionState, 4> sections {};
        double sign = 1.0, smoothed = 1.0, prevBand = 0.0, envelope = 0.0;
        bool gate = false;
        std::array<double, 4> sub {};
        double bloomHz = 5.0, bloomTarget = 5.0, bloomStep = 0.0;
        int bloomLeft = 0;
        double apX = 0.0, apY = 0.0;
    };

    // Cookbook low- or high-pass with alpha = sin(w0)/(2Q) and Q = sqrt(0.5), with every
    // coefficient divided by a0.
    Section design(double f0, bool low) const
    {
        const double w0 = 2.0 * pi * f0 / rate;
        const double alpha = std::sin(w0) / (2.0 * std::sqrt(0.5));
        const double cw = std::cos(w0);
        const double a0 = 1.0 + alpha;
        Section s;
        if (low)
            s.k = { (1 - cw) / 2 / a0, (1 - cw) / a0, (1 - cw) / 2 / a0, -2 * cw / a0, (1 - alpha) / a0 };
        else
            s.k = { (1 + cw) / 2 / a0, -(1 + cw) / a0, (1 + cw) / 2 / a0, -2 * cw / a0, (1 - alpha) / a0 };
        return s;
    }

    // Direct form I: keeps the last two inputs and outputs, and subtracts the feedback terms a1
    // and a2.
    static double runSection(const Section& s, SectionState& st, double x)
    {
        const double y = s.k[0] * x + s.k[1] * st.x1 + s.k[2] * st.x2 - s.k[3] * st.y1 - s.k[4] * st.y2;
        st.x2 = st.x1;
        st.x1 = x;
        st.y2 = st.y1;
        st.y1 = y;
        return y;
    }

    double rate;
    Section highPass, lowPass;
    double subCoeff, attack, release, signPole;
    int rampSteps;
    std::array<Channel, 2> channels {};
};

std::vector<float> testSignal(int n, double rate, unsigned seed, double lowHz, double scale)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 0.01);
    std::vector<float> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
    {
        const double t = i / rate;
        // A swelling low tone, a mid tone and a little noise. The tone never
        // fades out: the polarity toggles at each crossing, so a crossing that
        // float and double rounding decide differently (noise alone near zero)
        // would invert everything after it in one of the two.
        const double swell = 0.6 + 0.4 * std::sin(2.0 * pi * 1.5 * t);
        x[static_cast<size_t>(i)] = static_cast<float>(
            scale * (swell * std::sin(2.0 * pi * lowHz * t) + 0.3 * std::sin(2.0 * pi * 700.0 * t) + noise(rng)));
    }
    return x;
}

// Amplitude and phase of the steady output of a sine through the all-pass,
// by projection onto sine and cosine over whole periods.
struct Fit
{
    double amplitude;
    double phase;
};

// For y = A·sin(w i + φ) over whole periods, s tends to A·cos φ and c to A·sin φ, so hypot gives A
// and atan2(c, s) gives φ.
Fit fitSine(const std::vector<double>& y, int start, int count, double w)
{
    double s = 0.0, c = 0.0;
    for (int i = start; i < start + count; ++i)
    {
        s += y[static_cast<size_t>(i)] * std::sin(w * i);
        c += y[static_cast<size_t>(i)] * std::cos(w * i);
    }
    s *= 2.0 / count;
    c *= 2.0 / count;
    return { std::hypot(s, c), std::atan2(c, s) };
}

// Brings a phase into (-π, π] so that phase differences near ±π compare as small.
double wrap(double phase)
{
    while (phase > pi)
        phase -= 2.0 * pi;
    while (phase <= -pi)
        phase += 2.0 * pi;
    return phase;
}
} // namespace

TEST(Hysteresis, FollowsADoublePrecisionReference)
{
    struct Case
    {
        double rate;
        float lowPassHz;
        int subOrder;
        float bloom;
        float amount;
        double lowToneHz;
    };
    const Case cases[] = {
        { 88200.0, 63.2f, 2, 0.0f, 0.25f, 45.0 },  { 88200.0, 126.4f, 0, 0.7f, 1.0f, 60.0 },
        { 44100.0, 94.8f, 1, 1.0f, 0.5f, 80.0 },   { 176400.0, 63.2f, 2, 0.3f, 1.0f, 40.0 },
        { 48000.0, 100.0f, 0, 0.0f, 0.8f, 55.0 },  { 192000.0, 120.0f, 1, 0.9f, 0.1f, 70.0 },
    };
    for (const auto& c : cases)
    {
        HysteresisStage stage;
        stage.prepare(c.rate, 2);
        stage.setLowPassCutoff(c.lowPassHz);
        ReferenceHysteresis reference(c.rate, c.lowPassHz);

        // One and a half seconds per case; the first third is left out of the error sums so the
        // band filters can settle.
        const int n = static_cast<int>(c.rate * 1.5);
        const auto left = testSignal(n, c.rate, 11, c.lowToneHz, 0.8);
        const auto right = testSignal(n, c.rate, 12, c.lowToneHz * 1.3, 0.6);

        // Measured against what the stage changes (output less input), after
        // the band filters settled.
        double errorEnergy = 0.0, changeEnergy = 0.0;
        int signMismatches = 0;
        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < 2; ++ch)
            {
                const float x = (ch == 0 ? left : right)[static_cast<size_t>(i)];
                // Both models receive the same float sample, with channel 0 before channel 1, so
                // the stereo sign link sees the same order.
                const double got = stage.process(ch, x, c.amount, c.bloom, c.subOrder, true);
                const double want = reference.process(ch, x, c.amount, c.bloom, c.subOrder, true);
                // Polarity must match on every sample, including the settling part that is left
                // out of the error sums.
                signMismatches += stage.targetSign(ch) != reference.sign(ch) ? 1 : 0;
                if (i < n / 3)
                    continue;
                // The tolerance is relative, 1e-4 of the reference envelope, with a 1e-7 floor for
                // near-silence.
                ASSERT_NEAR(stage.envelope(ch), reference.envelope(ch), 1e-4 * reference.envelope(ch) + 1e-7) << i;
                errorEnergy += (got - want) * (got - want);
                changeEnergy += (want - x) * (want - x);
            }
        ASSERT_GT(changeEnergy, 0.0);
        EXPECT_EQ(signMismatches, 0);
        // The RMS error may be at most 0.1% of the RMS change that the reference makes to its
        // input.
        EXPECT_LT(std::sqrt(errorEnergy / changeEnergy), 1e-3) << c.rate << " " << c.lowPassHz;
    }
}

// A 50 Hz tone at 88.2 kHz has a period of 1764 samples; the 1.5 s left after settling should hold
// about 75 flips, each one period apart to within a sample.
TEST(Hysteresis, PolarityFlipsOncePerPeriodAtNegativeGoingZeroCrossings)
{
    constexpr double rate = 88200.0;
    constexpr double toneHz = 50.0;
    const double period = rate / toneHz;
    HysteresisStage stage;
    stage.prepare(rate, 1);
    stage.setLowPassCutoff(63.2f);

    std::vector<int> flips;
    float previousSign = stage.targetSign(0);
    const int n = static_cast<int>(rate * 2.0);
    for (int i = 0; i < n; ++i)
    {
        stage.process(0, static_cast<float>(0.5 * std::sin(2.0 * pi * toneHz * i / rate)), 1.0f, 0.0f, 0, false);
        if (stage.targetSign(0) != previousSign)
            flips.push_back(i);
        previousSign = stage.targetSign(0);
    }

    // Skip the filters' settling; then one flip per period, evenly spaced.
    std::vector<int> settled;
    for (int i : flips)
        if (i > rate * 0.5)
            settled.push_back(i);
    ASSERT_GE(settled.size(), 70u);
    EXPECT_NEAR(static_cast<double>(settled.size()), 1.5 * toneHz, 1.0);
    for (size_t k = 1; k < settled.size(); ++k)
        EXPECT_NEAR(settled[k] - settled[k - 1], period, 1.0);
}

TEST(Hysteresis, StereoFollowsChannelZeroAndMonoTracksItsOwnChannel)
{
    constexpr double rate = 88200.0;
    HysteresisStage stage;
    stage.prepare(rate, 2);
    stage.setLowPassCutoff(63.2f);

    int leftFlips = 0;
    float previous = 1.0f;
    for (int i = 0; i < static_cast<int>(rate); ++i)
    {
        const double t = i / rate;
        // Channel 1 carries a different tone at a different phase, yet its sign must equal channel
        // 0's on every sample.
        stage.process(0, static_cast<float>(0.5 * std::sin(2.0 * pi * 45.0 * t)), 1.0f, 0.0f, 0, true);
        stage.process(1, static_cast<float>(0.5 * std::sin(2.0 * pi * 77.0 * t + 1.0)), 1.0f, 0.0f, 0, true);
        ASSERT_EQ(stage.targetSign(1), stage.targetSign(0)) << i;
        leftFlips += stage.targetSign(0) != previous ? 1 : 0;
        previous = stage.targetSign(0);
    }
    EXPECT_GT(leftFlips, 30);

    // A mono block runs channel 0 only, on its own crossings.
    HysteresisStage mono;
    mono.prepare(rate, 1);
    mono.setLowPassCutoff(63.2f);
    int monoFlips = 0;
    previous = 1.0f;
    for (int i = 0; i < static_cast<int>(rate); ++i)
    {
        mono.process(0, static_cast<float>(0.5 * std::sin(2.0 * pi * 77.0 * i / rate)), 1.0f, 0.0f, 0, false);
        monoFlips += mono.targetSign(0) != previous ? 1 : 0;
        previous = mono.targetSign(0);
    }
    // With nothing to follow, mono channel 0 flips once per cycle of its own 77 Hz tone, about 77
    // times in one second.
    EXPECT_NEAR(monoFlips, 77, 2);
}

TEST(Hysteresis, GateOpensAboveAndClosesBelowWithMemoryBetween)
{
    constexpr double rate = 88200.0;
    HysteresisStage stage;
    stage.prepare(rate, 1);
    stage.setLowPassCutoff(63.2f);

    bool gate = false;
    bool heldOpen = false;
    bool heldClosed = false;
    const int n = static_cast<int>(rate * 3.0);
    for (int i = 0; i < n; ++i)
    {
        const double t = i / rate;
        // A low tone whose level sweeps slowly through both thresholds.
        const double level = 0.0025 * (0.5 + 0.5 * std::sin(2.0 * pi * 0.7 * t));
        stage.process(0, static_cast<float>(level * std::sin(2.0 * pi * 50.0 * t)), 1.0f, 0.0f, 0, false);
        const float e = stage.envelope(0);
        // This mirrors the gate rule from the stage's own envelope; heldOpen and heldClosed show
        // that the band between the thresholds was crossed in both states.
        if (e > 0.001f)
            gate = true;
        else if (e < 0.0005f)
            gate = false;
        else
        {
            heldOpen = heldOpen || gate;
            heldClosed = heldClosed || !gate;
        }
        ASSERT_EQ(stage.gateOpen(0), gate) << i << " envelope " << e;
    }
    EXPECT_TRUE(heldOpen);
    EXPECT_TRUE(heldClosed);
}

TEST(Hysteresis, ClosedGateAddsNothing)
{
    constexpr double rate = 88200.0;
    HysteresisStage stage;
    stage.prepare(rate, 1);
    stage.setLowPassCutoff(63.2f);
    for (int i = 0; i < 20000; ++i)
    {
        // At an amplitude of 1e-4 the envelope never reaches the opening threshold, so the output
        // must equal the input exactly, even with sub order 2.
        const auto x = static_cast<float>(1e-4 * std::sin(2.0 * pi * 50.0 * i / rate));
        ASSERT_EQ(stage.process(0, x, 1.0f, 0.0f, 2, false), x);
    }
    EXPECT_FALSE(stage.gateOpen(0));
}

TEST(Hysteresis, BloomAllpassHasUnitGainAndTheClosedFormPhase)
{
    struct Case
    {
        double rate;
        double cornerHz;
        double toneHz;
    };
    const Case cases[] = {
        { 88200.0, 5.0, 30.0 },     { 88200.0, 120.0, 120.0 },  { 44100.0, 60.0, 1000.0 },
        { 176400.0, 100.0, 50.0 },  { 48000.0, 20.0, 10.0 },    { 96000.0, 80.0, 6000.0 },
    };
    for (const auto& c : cases)
    {
        BloomAllpass allpass;
        allpass.prepare(c.rate);
        allpass.reset();

        const double w = 2.0 * pi * c.toneHz / c.rate;
        const int n = static_cast<int>(c.rate * 3.0);
        std::vector<double> y(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            y[static_cast<size_t>(i)] = allpass.process(static_cast<float>(std::sin(w * i)), c.cornerHz);

        const double t = std::tan(pi * c.cornerHz / c.rate);
        EXPECT_NEAR(allpass.coefficient(), (t - 1.0) / (t + 1.0), 1e-12);

        // Whole periods of the tone over the last second.
        const int periods = static_cast<int>(std::floor(c.toneHz));
        const int count = static_cast<int>(std::lround(periods * c.rate / c.toneHz));
        const Fit fit = fitSine(y, n - count, count, w);
        EXPECT_NEAR(fit.amplitude, 1.0, 2e-4) << c.cornerHz << " " << c.toneHz;
        // The phase lag of the first-order all-pass at digital frequency w is -2·atan(tan(w/2)/t).
        const double expectedPhase = -2.0 * std::atan(std::tan(w / 2.0) / t);
        EXPECT_NEAR(wrap(fit.phase - expectedPhase), 0.0, 2e-4) << c.cornerHz << " " << c.toneHz;
    }
}

TEST(Hysteresis, BloomWithASilentBandSitsAtItsRestCorner)
{
    constexpr double rate = 88200.0;
    HysteresisStage stage;
    stage.prepare(rate, 2);
    stage.setLowPassCutoff(63.2f);
    // Silent input leaves the envelope at zero, so the corner target stays at its rest value of 5
    // Hz.
    for (int i = 0; i < 1000; ++i)
        stage.process(0, 0.0f, 1.0f, 1.0f, 0, false);
    const double t = std::tan(pi * 5.0 / rate);
    EXPECT_NEAR(stage.bloomAllpass(0).coefficient(), (t - 1.0) / (t + 1.0), 1e-12);
    EXPECT_DOUBLE_EQ(stage.bloomAllpass(0).cornerHz(), 5.0);
}

TEST(Hysteresis, LowPassRedesignsOnlyAfterATenthOfAHertz)
{
    HysteresisStage stage;
    stage.prepare(88200.0, 2);
    // Until a cutoff is requested it reads as -1, so the first request always leads to a design.
    EXPECT_EQ(stage.lowPassCutoff(), -1.0f);

    struct Step
    {
        float request;
        float designed;
    };
    // A request is ignored while it lies less than 0.1 Hz from the designed cutoff; 63.4 and 126.4
    // are both far enough to redesign.
    const Step steps[] = {
        { 63.2f, 63.2f }, { 63.25f, 63.2f }, { 63.3f, 63.2f }, // 63.3 - 63.2 is just below 0.1 in float
        { 63.4f, 63.4f }, { 126.4f, 126.4f }, { 126.35f, 126.4f },
    };
    for (const auto& s : steps)
    {
        stage.setLowPassCutoff(s.request);
        EXPECT_EQ(stage.lowPassCutoff(), s.designed) << s.request;
    }

    BiquadCoefficients<double> expected;
    // The float cutoff is widened to double before designing, and the coefficients must match bit
    // for bit.
    designLowPass(expected, 88200.0, double { 126.4f }, double { butterworthQ });
    EXPECT_EQ(stage.lowPassDesign().c, expected.c);
    // The sub coefficient is computed in float, with 2π rounded to float, as the stage computes
    // it.
    EXPECT_FLOAT_EQ(stage.subLowPassCoefficient(), 1.0f - std::exp(-6.2831855f * 126.4f / 88200.0f));
}

TEST(Hysteresis, PreparationStartsFromRestAndForcesALowPassDesign)
{
    for (double rate : { 44100.0, 88200.0, 192000.0 })
    {
        HysteresisStage stage;
        // The stage first plays at 88.2 kHz with every feature on, so that prepare has real state
        // to clear.
        stage.prepare(88200.0, 2);
        stage.setLowPassCutoff(100.0f);
        for (int i = 0; i < 30000; ++i)
            for (int c = 0; c < 2; ++c)
                stage.process(c, static_cast<float>(std::sin(2.0 * pi * 50.0 * i / 88200.0)), 1.0f, 1.0f, 2, true);

        // Even though the cutoff reads -1 again, prepare designs the low-pass at 63.2 Hz and the
        // high-pass at 31.5 Hz for the new rate.
        stage.prepare(rate, 2);
        EXPECT_EQ(stage.lowPassCutoff(), -1.0f);
        for (int c = 0; c < 2; ++c)
        {
            EXPECT_EQ(stage.targetSign(c), 1.0f);
            EXPECT_EQ(stage.smoothedSign(c), 1.0f);
            EXPECT_EQ(stage.envelope(c), 0.0f);
            EXPECT_FALSE(stage.gateOpen(c));
            EXPECT_DOUBLE_EQ(stage.bloomAllpass(c).cornerHz(), 5.0);
        }
        BiquadCoefficients<double> expected;
        designLowPass(expected, rate, double { 63.2f }, double { butterworthQ });
        EXPECT_EQ(stage.lowPassDesign().c, expected.c);
        designHighPass(expected, rate, double { 31.5f }, double { butterworthQ });
        EXPECT_EQ(stage.highPassDesign().c, expected.c);
    }
}

TEST(Hysteresis, ResetClearsSignalStateButKeepsTheBloomRamp)
{
    constexpr double rate = 88200.0;
    HysteresisStage stage;
    stage.prepare(rate, 2);
    stage.setLowPassCutoff(63.2f);
    for (int i = 0; i < 40000; ++i)
        stage.process(0, static_cast<float>(std::sin(2.0 * pi * 50.0 * i / rate)), 1.0f, 1.0f, 2, false);
    const double cornerBefore = stage.bloomAllpass(0).cornerHz();
    ASSERT_GT(cornerBefore, 5.0);

    // reset clears the envelope, polarity, gate and filter histories but leaves the bloom corner
    // where it was.
    stage.reset();
    EXPECT_EQ(stage.envelope(0), 0.0f);
    EXPECT_EQ(stage.targetSign(0), 1.0f);
    EXPECT_FALSE(stage.gateOpen(0));
    EXPECT_DOUBLE_EQ(stage.bloomAllpass(0).cornerHz(), cornerBefore);

    // With the band filters cleared, silence in gives silence out.
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(stage.process(0, 0.0f, 1.0f, 0.0f, 2, false), 0.0f);
}

TEST(Hysteresis, NonFiniteInputDoesNotStayInTheState)
{
    constexpr double rate = 88200.0;
    HysteresisStage poisoned;
    HysteresisStage clean;
    for (auto* s : { &poisoned, &clean })
    {
        s->prepare(rate, 2);
        s->setLowPassCutoff(80.0f);
    }
    for (int i = 0; i < 5000; ++i)
    {
        const auto x = static_cast<float>(0.5 * std::sin(2.0 * pi * 60.0 * i / rate));
        float bad = x;
        // A NaN at sample 1000 and an infinity at sample 2000 must give, bit for bit, the same
        // output as feeding zero at those samples.
        if (i == 1000)
            bad = std::numeric_limits<float>::quiet_NaN();
        if (i == 2000)
            bad = std::numeric_limits<float>::infinity();
        const float got = poisoned.process(0, bad, 1.0f, 0.5f, 2, false);
        const float want = clean.process(0, (i == 1000 || i == 2000) ? 0.0f : x, 1.0f, 0.5f, 2, false);
        ASSERT_TRUE(std::isfinite(got)) << i;
        ASSERT_EQ(got, want) << i;
    }
}

TEST(Hysteresis, BloomCornerStaysBelowNyquistOnHugeInput)
{
    // A very loud band drives 5 + 115 x envelope far past Nyquist at 1x; the
    // all-pass must stay an all-pass (|a| < 1) and the output bounded.
    constexpr double rate = 44100.0;
    HysteresisStage stage;
    stage.prepare(rate, 1);
    stage.setLowPassCutoff(126.4f);
    float peak = 0.0f;
    for (int i = 0; i < static_cast<int>(rate); ++i)
    {
        // A 60 Hz tone at amplitude 1000 pushes the envelope, and with it the corner target, far
        // above what the corner may reach at 44.1 kHz.
        const auto x = static_cast<float>(1000.0 * std::sin(2.0 * pi * 60.0 * i / rate));
        const float y = stage.process(0, x, 1.0f, 1.0f, 0, false);
        ASSERT_TRUE(std::isfinite(y));
        peak = std::max(peak, std::abs(y));
        // Checked on every sample: a coefficient of magnitude 1 or more would make the filter stop
        // being an all-pass.
        ASSERT_LT(std::abs(stage.bloomAllpass(0).coefficient()), 1.0);
    }
    EXPECT_LT(peak, 4000.0f);
}
