/*
 * Checks the shelving equaliser and its biquad designers mostly by evaluating each designed
 * section's response directly on the unit circle, with a few tests that run samples through
 * process. Each ShelvingFilter test calls prepare at a rate, then setGain, and reads the section
 * back through design(). The gain-dependent corner functions, the redesign threshold, the sentinel
 * left by prepare and forgetDesign, and shelfPlace are pinned with table-driven cases. A local
 * stability check and an unnormalised reference shelf let the designed coefficients be compared
 * against independent arithmetic.
 */
#include "dsp/ShelvingFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

// |H(e^jw)| of a normalised section, evaluated directly.
double magnitudeOf(const BiquadCoefficients<double>& k, double w)
{
    // Unit-magnitude phasor at angle -w, that is z^-1 on the unit circle; its square is z^-2. The
    // denominator takes a0 as 1, so this holds only for sections already divided through by a0.
    const std::complex<double> z1 = std::polar(1.0, -w);
    const std::complex<double> z2 = z1 * z1;
    return std::abs((k.b0() + k.b1() * z1 + k.b2() * z2) / (1.0 + k.a1() * z1 + k.a2() * z2));
}

double magnitudeDb(const BiquadCoefficients<double>& k, double hz, double rate)
{
    // Converts hz to radians per sample: at 88200 Hz, 44100 Hz gives pi (Nyquist) and 0 Hz gives 0
    // (DC).
    return 20.0 * std::log10(magnitudeOf(k, 2.0 * pi * hz / rate));
}

// The cookbook shelves as published (A = 10^(dB/40), alpha = sin(w0) / 2Q),
// evaluated at one frequency without normalising.
double cookbookShelfMagnitude(bool low, double rate, double f0, double q, double gainDb, double hz)
{
    // A is the square root of the linear amplitude gain, so 0 dB gives exactly 1, where b0 equals
    // a0, b1 equals a1 and b2 equals a2, and the shelf is flat.
    const double a = std::pow(10.0, gainDb / 40.0);
    const double w0 = 2.0 * pi * f0 / rate;
    const double cw = std::cos(w0);
    const double alpha = std::sin(w0) / (2.0 * q);
    const double r = 2.0 * std::sqrt(a) * alpha;
    double b0, b1, b2, a0, a1, a2;
    if (low)
    {
        b0 = a * ((a + 1) - (a - 1) * cw + r);
        b1 = 2 * a * ((a - 1) - (a + 1) * cw);
        b2 = a * ((a + 1) - (a - 1) * cw - r);
        a0 = (a + 1) + (a - 1) * cw + r;
        a1 = -2 * ((a - 1) + (a + 1) * cw);
        a2 = (a + 1) + (a - 1) * cw - r;
    }
    else
    {
        b0 = a * ((a + 1) + (a - 1) * cw + r);
        b1 = -2 * a * ((a - 1) + (a + 1) * cw);
        b2 = a * ((a + 1) + (a - 1) * cw - r);
        a0 = (a + 1) - (a - 1) * cw + r;
        a1 = 2 * ((a - 1) - (a + 1) * cw);
        a2 = (a + 1) - (a - 1) * cw - r;
    }
    const double w = 2.0 * pi * hz / rate;
    const std::complex<double> z1 = std::polar(1.0, -w);
    const std::complex<double> z2 = z1 * z1;
    // The ratio is taken without normalising, so a0 stays in the denominator; dividing numerator
    // and denominator by a0 would not change the magnitude, so it is comparable with a normalised
    // design.
    return std::abs((b0 + b1 * z1 + b2 * z2) / (a0 + a1 * z1 + a2 * z2));
}

bool isStable(const BiquadCoefficients<double>& k)
{
    // Stability triangle for the denominator 1 + a1 z^-1 + a2 z^-2: both poles lie strictly inside
    // the unit circle exactly when |a2| < 1 and |a1| < 1 + a2, so boundary values count as
    // unstable.
    return std::abs(k.a2()) < 1.0 && std::abs(k.a1()) < 1.0 + k.a2();
}

struct ShelfCase
{
    float gainDb;
    double rate;
};

// Gains from -6 to +6 dB, including 0, at rates from 44100 to 384000 Hz; the end-gain and
// reference-shelf tests share these cases.
const std::vector<ShelfCase> shelfCases {
    { 0.0f, 88200.0 },  { 6.0f, 88200.0 },   { -6.0f, 88200.0 }, { 3.0f, 176400.0 },
    { -4.5f, 96000.0 }, { 1.25f, 384000.0 }, { -6.0f, 44100.0 }, { 6.0f, 48000.0 },
};
} // namespace

TEST(ShelvingFilter, CornerRuleMovesAwayFromTheMiddleByAThirdOctavePerDecibel)
{
    struct Case
    {
        float gainDb;
        double lowHz;
        double highHz;
    };
    // Each 3 dB of gain, of either sign, halves the low corner and doubles the high one: 3 dB
    // gives 125.8 / 2 = 62.9 and 2212.5 * 2 = 4425, and 1.5 dB moves by half an octave, a factor
    // of sqrt(2).
    const Case cases[] = {
        { 0.0f, 125.8, 2212.5 },  { 3.0f, 62.9, 4425.0 },  { -3.0f, 62.9, 4425.0 },
        { 6.0f, 31.45, 8850.0 },  { -6.0f, 31.45, 8850.0 }, { 1.5f, 125.8 / std::sqrt(2.0), 2212.5 * std::sqrt(2.0) },
    };
    for (const auto& c : cases)
    {
        EXPECT_NEAR(lowShelfCornerHz(c.gainDb), c.lowHz, 1e-6 * c.lowHz) << c.gainDb;
        EXPECT_NEAR(highShelfCornerHz(c.gainDb), c.highHz, 1e-6 * c.highHz) << c.gainDb;
    }
}

TEST(ShelvingFilter, LowShelfGainAtDcAndHighShelfGainAtNyquistEqualTheSetGain)
{
    for (const auto& c : shelfCases)
    {
        ShelvingFilter low(ShelfKind::low);
        ShelvingFilter high(ShelfKind::high);
        low.prepare(c.rate);
        high.prepare(c.rate);
        low.setGain(c.gainDb, c.rate);
        high.setGain(c.gainDb, c.rate);

        // DC is w = 0 and rate / 2 is w = pi; the end gains must match the set gain to 1e-9 dB at
        // every rate from 44.1 to 384 kHz.
        EXPECT_NEAR(magnitudeDb(low.design(), 0.0, c.rate), c.gainDb, 1e-9) << c.gainDb << " at " << c.rate;
        EXPECT_NEAR(magnitudeDb(high.design(), c.rate / 2.0, c.rate), c.gainDb, 1e-9) << c.gainDb << " at " << c.rate;
        // The far side of each shelf stays flat.
        EXPECT_NEAR(magnitudeDb(low.design(), c.rate / 2.0, c.rate), 0.0, 1e-9);
        EXPECT_NEAR(magnitudeDb(high.design(), 0.0, c.rate), 0.0, 1e-9);
    }
}

TEST(ShelvingFilter, ResponseFollowsTheCookbookShelfAtTheRuleCorner)
{
    const double probes[] = { 10.0, 31.0, 100.0, 440.0, 1000.0, 3000.0, 8000.0, 15000.0 };
    for (const auto& c : shelfCases)
    {
        ShelvingFilter low(ShelfKind::low);
        ShelvingFilter high(ShelfKind::high);
        low.prepare(c.rate);
        high.prepare(c.rate);
        low.setGain(c.gainDb, c.rate);
        high.setGain(c.gainDb, c.rate);
        for (double hz : probes)
        {
            // The reference uses the rule corner with Q fixed at 0.603 for the low shelf and 0.352
            // for the high shelf, so any change to either Q or the corner rule in the filter shows
            // up here.
            const double lowRef = cookbookShelfMagnitude(true, c.rate, lowShelfCornerHz(c.gainDb), 0.603, c.gainDb, hz);
            const double highRef =
                cookbookShelfMagnitude(false, c.rate, highShelfCornerHz(c.gainDb), 0.352, c.gainDb, hz);
            EXPECT_NEAR(magnitudeOf(low.design(), 2.0 * pi * hz / c.rate), lowRef, 1e-9) << hz;
            EXPECT_NEAR(magnitudeOf(high.design(), 2.0 * pi * hz / c.rate), highRef, 1e-9) << hz;
        }
        // A cookbook shelf passes half its decibel gain at its corner.
        EXPECT_NEAR(magnitudeDb(low.design(), lowShelfCornerHz(c.gainDb), c.rate), c.gainDb / 2.0, 1e-6);
        EXPECT_NEAR(magnitudeDb(high.design(), highShelfCornerHz(c.gainDb), c.rate), c.gainDb / 2.0, 1e-6);
    }
}

TEST(ShelvingFilter, PreparationDesignsFlatAndForcesTheNextDesign)
{
    ShelvingFilter low(ShelfKind::low);
    low.prepare(88200.0);
    // prepare installs a flat section but records the noDesign sentinel, so the next setGain(0) is
    // not skipped as unchanged and records 0 as the designed gain.
    EXPECT_EQ(low.designedGainDb(), ShelvingFilter::noDesign);
    for (double hz : { 0.0, 50.0, 125.8, 1000.0, 44100.0 })
        EXPECT_NEAR(magnitudeDb(low.design(), hz, 88200.0), 0.0, 1e-9);

    low.setGain(0.0f, 88200.0);
    EXPECT_EQ(low.designedGainDb(), 0.0f);
}

TEST(ShelvingFilter, RedesignsOnlyAfterAMoveAboveTheThreshold)
{
    constexpr double rate = 88200.0;
    ShelvingFilter low(ShelfKind::low);
    low.prepare(rate);
    low.setGain(0.0f, rate);
    const auto flat = low.design().c;

    // A move of 0.05 dB from the designed 0 dB stays below the redesign threshold, so the recorded
    // gain and the coefficients keep the flat design; 0.06 dB passes it.
    low.setGain(0.05f, rate);
    EXPECT_EQ(low.designedGainDb(), 0.0f);
    EXPECT_EQ(low.design().c, flat);

    low.setGain(0.06f, rate);
    EXPECT_EQ(low.designedGainDb(), 0.06f);
    BiquadCoefficients<double> expected;
    // Expected design at 0.06 dB: the corner lies 0.06 / 3 = 0.02 octave below 125.8 Hz, and the
    // gain argument is the linear amplitude 10^(0.06 / 20).
    designLowShelf(expected, rate, 125.8 * std::exp2(-0.02), 0.603, std::pow(10.0, 0.06 * 0.05));
    for (size_t i = 0; i < 5; ++i)
        EXPECT_NEAR(low.design().c[i], expected.c[i], 1e-7);

    // After a change of rate the same gain designs again, at the new rate.
    low.forgetDesign();
    // forgetDesign clears the recorded gain, so the unchanged 0.06 dB designs again at double the
    // rate; at the moved corner the shelf passes half the gain, 0.03 dB.
    low.setGain(0.06f, 2.0 * rate);
    EXPECT_NEAR(magnitudeDb(low.design(), 125.8 * std::exp2(-0.02), 2.0 * rate), 0.03, 1e-4);
}

TEST(ShelvingFilter, RedesignLeavesTheFilterStateAlone)
{
    constexpr double rate = 88200.0;
    ShelvingFilter moved(ShelfKind::high);
    ShelvingFilter reference(ShelfKind::high);
    for (auto* f : { &moved, &reference })
    {
        f->prepare(rate);
        f->setGain(4.0f, rate);
    }
    for (int i = 0; i < 100; ++i)
    {
        const double x = std::sin(0.3 * i);
        moved.process(0, x);
        reference.process(0, x);
    }
    // The same new design on both: same state, so the outputs stay identical.
    moved.setGain(-2.0f, rate);
    reference.setGain(-2.0f, rate);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(moved.process(0, 0.1 * i), reference.process(0, 0.1 * i));
}

TEST(ShelvingFilter, ProcessingSettlesToTheShelfGain)
{
    constexpr double rate = 96000.0;
    ShelvingFilter low(ShelfKind::low);
    ShelvingFilter high(ShelfKind::high);
    low.prepare(rate);
    high.prepare(rate);
    low.setGain(-6.0f, rate);
    high.setGain(5.0f, rate);

    double lowOut = 0.0;
    double highOut = 0.0;
    // 40000 samples at 96 kHz let the transient die out; the low shelf sees DC and the high shelf
    // an alternating +1/-1 sequence at Nyquist, whose output keeps alternating in sign, hence the
    // absolute value.
    for (int i = 0; i < 40000; ++i)
    {
        lowOut = low.process(1, 1.0);                       // DC
        highOut = high.process(1, (i % 2 == 0) ? 1.0 : -1.0); // Nyquist
    }
    EXPECT_NEAR(lowOut, std::pow(10.0, -6.0 / 20.0), 1e-9);
    EXPECT_NEAR(std::abs(highOut), std::pow(10.0, 5.0 / 20.0), 1e-9);
}

TEST(ShelvingFilter, CornersStayBelowNyquistAtLowRates)
{
    // At 1x and low host rates the high corner (up to 8850 Hz) would reach or
    // pass Nyquist: the design must stay stable and keep its end gains.
    for (double rate : { 8000.0, 11025.0, 16000.0, 17640.0, 22050.0, 44100.0 })
        for (float gainDb : { -6.0f, -3.0f, 0.5f, 3.0f, 6.0f })
        {
            ShelvingFilter low(ShelfKind::low);
            ShelvingFilter high(ShelfKind::high);
            low.prepare(rate);
            high.prepare(rate);
            low.setGain(gainDb, rate);
            high.setGain(gainDb, rate);
            EXPECT_TRUE(isStable(low.design())) << rate << " " << gainDb;
            EXPECT_TRUE(isStable(high.design())) << rate << " " << gainDb;
            EXPECT_NEAR(magnitudeDb(high.design(), rate / 2.0, rate), gainDb, 1e-6) << rate << " " << gainDb;
            EXPECT_NEAR(magnitudeDb(low.design(), 0.0, rate), gainDb, 1e-6) << rate << " " << gainDb;
            // limitBiquadCorner must pull the high corner strictly below rate / 2: at 8000 Hz,
            // Nyquist is 4000 Hz while the 6 dB corner is 8850 Hz.
            EXPECT_LT(limitBiquadCorner(rate, highShelfCornerHz(gainDb)), rate / 2.0);
        }
}

TEST(Biquad, EveryDesignerIsStableForAnyCornerUpToFarPastNyquist)
{
    for (double rate : { 8000.0, 44100.0 })
        for (double hz : { 0.0, 1.0, 100.0, rate * 0.499, rate * 0.5, rate * 0.75, rate * 3.0 })
        {
            // Corners from 0 Hz up to three times the rate, far past Nyquist, must still give
            // stable sections from every designer.
            BiquadCoefficients<double> k;
            designLowPass(k, rate, hz, 0.7071);
            EXPECT_TRUE(isStable(k)) << "low-pass " << hz;
            designHighPass(k, rate, hz, 0.7071);
            EXPECT_TRUE(isStable(k)) << "high-pass " << hz;
            designLowShelf(k, rate, hz, 0.603, 2.0);
            EXPECT_TRUE(isStable(k)) << "low shelf " << hz;
            designHighShelf(k, rate, hz, 0.352, 0.5);
            EXPECT_TRUE(isStable(k)) << "high shelf " << hz;
        }
}

TEST(Biquad, ButterworthDesignsHaveTheirHalfPowerPointAtTheCorner)
{
    for (double rate : { 44100.0, 88200.0, 176400.0 })
        for (double hz : { 31.5, 63.2, 126.4, 1000.0 })
        {
            BiquadCoefficients<double> lp;
            BiquadCoefficients<double> hp;
            designLowPass(lp, rate, hz, static_cast<double>(butterworthQ));
            designHighPass(hp, rate, hz, static_cast<double>(butterworthQ));
            // -10 log10(2), about -3.01 dB, is the half-power point a Butterworth section must
            // reach exactly at its corner.
            EXPECT_NEAR(magnitudeDb(lp, hz, rate), -10.0 * std::log10(2.0), 1e-6);
            EXPECT_NEAR(magnitudeDb(hp, hz, rate), -10.0 * std::log10(2.0), 1e-6);
            EXPECT_NEAR(magnitudeDb(lp, 0.0, rate), 0.0, 1e-9);
            EXPECT_NEAR(magnitudeDb(hp, rate / 2.0, rate), 0.0, 1e-9);
        }
}

TEST(ShelvingFilter, EachShelfRunsInExactlyOnePlace)
{
    struct Case
    {
        float bypass;
        float preTrans;
        ShelfPlace expected;
    };
    // A bypass above 0.5 turns the shelf off whatever preTrans is; a bypass of exactly 0.5 leaves
    // it on, and a preTrans of exactly 0.5 keeps it after the transformer.
    const Case cases[] = {
        { 1.0f, 0.0f, ShelfPlace::off },
        { 1.0f, 1.0f, ShelfPlace::off },
        { 0.0f, 0.0f, ShelfPlace::afterTransformer },
        { 0.0f, 1.0f, ShelfPlace::beforeTransformer },
        { 0.5f, 0.5f, ShelfPlace::afterTransformer }, // on only above 0.5
        { 0.51f, 0.0f, ShelfPlace::off },
    };
    for (const auto& c : cases)
        EXPECT_EQ(shelfPlace(c.bypass, c.preTrans), c.expected) << c.bypass << " " << c.preTrans;
}
