// The resonant low-pass and high-pass against the analog prototype: the
// bilinear transform with a prewarped corner keeps H(j wc) of the second-order
// prototype at the digital corner, which is -jQ for the low-pass and +jQ for the
// high-pass. Evaluating the designed section there checks corner and Q at once.

#include "dsp/ResonantFilters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

// Q values and corners of the shipped filter document.
constexpr float documentLpfQ = 1.1986276677578838f;
constexpr float documentXfmrHpfQ = 1.2549249999999987f;
constexpr float documentTubeHpfQ = 1.222336718749999f;
constexpr float documentTubeHpfFreq = 5.46875f;

// Sets each working Q equal to its base Q, the xfmr high-pass corner to 5 Hz and the tube
// high-pass corner to the document value. Redesign later moves the working Q of the selected
// variant with resonance.
ResonantFilterSettings documentSettings()
{
    ResonantFilterSettings s;
    s.tubeLpfQ = s.tubeLpfBaseQ = documentLpfQ;
    s.xfmrHpfFreq = 5.0f;
    s.xfmrHpfQ = s.xfmrHpfBaseQ = documentXfmrHpfQ;
    s.tubeHpfFreq = documentTubeHpfFreq;
    s.tubeHpfQ = s.tubeHpfBaseQ = documentTubeHpfQ;
    return s;
}

// H(z) of a normalised section at a frequency.
std::complex<double> response(const BiquadCoefficients<double>& k, double frequency, double rate)
{
    const auto z1 = std::polar(1.0, -2.0 * pi * frequency / rate); // z^-1
    const auto z2 = z1 * z1;
    return (k.b0() + k.b1() * z1 + k.b2() * z2) / (1.0 + k.a1() * z1 + k.a2() * z2);
}

// Index 0 below 88200 Hz, 1 from 88200 Hz and 2 from 176400 Hz. For example, 96000 Hz gives 1.
int maxLpfIndexFor(double rate)
{
    return rate >= 176400.0 ? 2 : (rate >= 88200.0 ? 1 : 0);
}

ResonantFilters preparedFilters(double baseRate, int factor)
{
    ResonantFilters f;
    f.settings = documentSettings();
    // The last argument is the initial low-pass scale.
    f.prepare(baseRate, baseRate * factor, maxLpfIndexFor(baseRate), 0.0f);
    return f;
}
} // namespace

//==============================================================================
struct ResonanceCase
{
    // The rows follow a linear rise from 0.707 at resonance 0 to the document Q at 100. For the
    // low-pass at 50: 0.707 + 0.5 × (1.1986277 - 0.707) = 0.9528138.
    float resonance;
    double lpfQ;      // Q at that resonance with the document's values
    double xfmrHpfQ;
    double tubeHpfQ;
};

class ResonantFilterResonance : public ::testing::TestWithParam<std::tuple<ResonanceCase, double, int>>
{
};

TEST_P(ResonantFilterResonance, MagnitudeAtTheCornerEqualsQ)
{
    // Runs for every combination of 3 resonances, 4 rates and 3 factors.
    const auto [c, rate, factor] = GetParam();
    auto filters = preparedFilters(rate, factor);

    for (const bool tight : { false, true })
    {
        SCOPED_TRACE(tight ? "tight" : "normal");
        ResonantFilters::Controls controls;
        controls.lpfResonance = c.resonance;
        controls.hpfResonance = c.resonance;
        controls.hpfTight = tight;
        // A scale of 2 asks for the highest table entry that the rate's index allows.
        controls.lpfScale = 2.0f;
        filters.redesign(controls);

        const double lpfCorner = ResonantFilters::effectiveLpfCutoff(rate, 2.0f, maxLpfIndexFor(rate));
        const auto lp = response(filters.lowPassPair().coefficients, lpfCorner, rate);
        // At the corner the low-pass prototype is -jQ, so the real part vanishes and the negated
        // imaginary part is Q.
        EXPECT_NEAR(lp.real(), 0.0, 1e-9 * c.lpfQ);
        EXPECT_NEAR(-lp.imag(), c.lpfQ, 2e-6);

        const double hpCorner = tight ? documentTubeHpfFreq : 5.0;
        const double hpQ = tight ? c.tubeHpfQ : c.xfmrHpfQ;
        const auto hpBase = response(filters.highPassBasePair().coefficients, hpCorner, rate);
        // The oversampled pair is evaluated at the same corner frequency but at the oversampled
        // rate.
        const auto hpOver = response(filters.highPassOversampledPair().coefficients, hpCorner, rate * factor);
        for (const auto& h : { hpBase, hpOver })
        {
            EXPECT_NEAR(h.real(), 0.0, 1e-6);
            // The high-pass prototype is +jQ at the corner.
            EXPECT_NEAR(h.imag(), hpQ, 2e-6);
        }

        // The passbands are flat: the low-pass at DC, the high-pass at Nyquist.
        EXPECT_NEAR(std::abs(response(filters.lowPassPair().coefficients, 0.0, rate)), 1.0, 1e-12);
        EXPECT_NEAR(std::abs(response(filters.highPassBasePair().coefficients, rate / 2, rate)), 1.0, 1e-9);
    }
}

INSTANTIATE_TEST_SUITE_P(
    ResonanceRatesAndFactors, ResonantFilterResonance,
    ::testing::Combine(::testing::Values(ResonanceCase { 0.0f, 0.707, 0.707, 0.707 },
                                         ResonanceCase { 50.0f, 0.95281383, 0.9809625, 0.9646684 },
                                         ResonanceCase { 100.0f, 1.1986277, 1.254925, 1.2223367 }),
                       ::testing::Values(44100.0, 48000.0, 96000.0, 192000.0), ::testing::Values(1, 2, 4)));

//==============================================================================
struct CutoffCase
{
    double rate;
    float lpfScale;
    int maxIndex;
    double corner;
};

TEST(ResonantFilters, EffectiveCutoffFollowsTheScaleTableAndTheRate)
{
    // The corner comes from a table of 18975.78, 37951.57 and 75903.14 Hz. The table is indexed by
    // the scale truncated and held within 0 to maxIndex, and the result is capped at 0.45 of the
    // rate. So 1.9 → 1, -3 → 0 and 7 → 2, while 40000 Hz gives 18000, below the table value. At
    // 96000 Hz the cap of 43200 leaves 37951.57 in place.
    const CutoffCase cases[] = {
        { 44100.0, 0.0f, 0, 18975.78 },  { 44100.0, 1.0f, 0, 18975.78 },  { 44100.0, 2.0f, 0, 18975.78 },
        { 48000.0, 2.0f, 0, 18975.78 },  { 88200.0, 1.0f, 1, 37951.57 },  { 96000.0, 0.0f, 1, 18975.78 },
        { 96000.0, 1.0f, 1, 37951.57 },  { 96000.0, 2.0f, 1, 37951.57 },  { 176400.0, 2.0f, 2, 75903.14 },
        { 192000.0, 2.0f, 2, 75903.14 }, { 192000.0, 1.9f, 2, 37951.57 }, { 192000.0, -3.0f, 2, 18975.78 },
        { 192000.0, 7.0f, 2, 75903.14 },
        // A rate whose 0.45 fraction is below the table value.
        { 40000.0, 0.0f, 0, 18000.0 },   { 22050.0, 0.0f, 0, 9922.5 },    { 160000.0, 2.0f, 2, 72000.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, scale " << c.lpfScale);
        EXPECT_DOUBLE_EQ(ResonantFilters::effectiveLpfCutoff(c.rate, c.lpfScale, c.maxIndex), c.corner);

        // The designed low-pass puts its corner there: -90 degrees of phase.
        ResonantFilters f;
        // The base and oversampled rates are equal, so no oversampling is involved.
        f.prepare(c.rate, c.rate, c.maxIndex, c.lpfScale);
        ResonantFilters::Controls controls;
        controls.lpfScale = c.lpfScale;
        f.redesign(controls);
        const auto h = response(f.lowPassPair().coefficients, c.corner, c.rate);
        EXPECT_NEAR(h.real(), 0.0, 1e-9);
        // Default Controls give Q 0.707, the zero-resonance value.
        EXPECT_NEAR(-h.imag(), 0.707, 1e-6);
    }
}

TEST(ResonantFilters, NonFiniteScaleReadsAsTheFirstChoice)
{
    // A NaN scale selects index 0, the same as a scale of 0.
    EXPECT_DOUBLE_EQ(ResonantFilters::effectiveLpfCutoff(192000.0, std::nanf(""), 2), 18975.78);
}

//==============================================================================
TEST(ResonantFilters, SmallResonanceChangesKeepTheDesign)
{
    auto filters = preparedFilters(48000.0, 2);
    ResonantFilters::Controls controls;
    controls.lpfResonance = 50.0f;
    controls.hpfResonance = 50.0f;
    // redesign returns a bitmask of the filters it redesigned. The first call after preparation
    // redesigns both.
    EXPECT_EQ(filters.redesign(controls), ResonantFilters::lowPass | ResonantFilters::highPass);
    const auto lp = filters.lowPassPair().coefficients.c;
    const auto hp = filters.highPassBasePair().coefficients.c;

    struct Step
    {
        float lpfResonance;
        float hpfResonance;
        unsigned expected;
    };
    // The 0.01 threshold is measured against the last designed resonance, not the last request. In
    // the third row the high-pass moves by 0.0149 from the previous request of 49.995 but only by
    // 0.0099 from the designed 50.0, so it returns none. The fifth row's 49.98 is then 0.02 from
    // 50.0.
    const Step steps[] = {
        { 50.005f, 50.0f, ResonantFilters::none },     // 0.005: below the threshold
        { 50.0f, 49.995f, ResonantFilters::none },
        { 50.0099f, 50.0099f, ResonantFilters::none }, // just under 0.01
        { 50.02f, 50.0f, ResonantFilters::lowPass },
        { 50.02f, 49.98f, ResonantFilters::highPass },
        { 50.0f, 49.98f, ResonantFilters::lowPass },
    };
    for (const auto& s : steps)
    {
        controls.lpfResonance = s.lpfResonance;
        controls.hpfResonance = s.hpfResonance;
        // The return value is compared as an unsigned bitmask.
        EXPECT_EQ(filters.redesign(controls), s.expected) << s.lpfResonance << " / " << s.hpfResonance;
        if (s.expected == ResonantFilters::none)
        {
            EXPECT_EQ(filters.lowPassPair().coefficients.c, lp);
            EXPECT_EQ(filters.highPassBasePair().coefficients.c, hp);
        }
    }
}

TEST(ResonantFilters, ScaleAndVariantChangesRedesignOnlyTheirFilter)
{
    auto filters = preparedFilters(192000.0, 2);
    ResonantFilters::Controls controls;
    filters.redesign(controls);

    controls.lpfScale = 1.0f;
    EXPECT_EQ(filters.redesign(controls), ResonantFilters::lowPass);
    // 1.7 and 1.0 both truncate to index 1, so nothing changes.
    controls.lpfScale = 1.7f; // the same choice after truncation
    EXPECT_EQ(filters.redesign(controls), ResonantFilters::none);
    controls.hpfTight = true;
    // Switching to the tight variant selects the tube high-pass, with its own corner and Q.
    EXPECT_EQ(filters.redesign(controls), ResonantFilters::highPass);
    EXPECT_TRUE(filters.tight());
    EXPECT_DOUBLE_EQ(filters.highPassCorner(), documentTubeHpfFreq);
}

TEST(ResonantFilters, PreparationForgetsTheScaleSoTheFirstSubBlockRedesigns)
{
    auto filters = preparedFilters(48000.0, 1);
    ResonantFilters::Controls controls;
    filters.redesign(controls);
    EXPECT_EQ(filters.redesign(controls), ResonantFilters::none);
    // Re-preparing with unchanged controls still makes the next redesign report the low-pass.
    filters.prepare(48000.0, 48000.0, 0, 0.0f);
    EXPECT_EQ(filters.redesign(controls) & ResonantFilters::lowPass, ResonantFilters::lowPass);
}

TEST(ResonantFilters, OnlyTheSelectedVariantsWorkingQMoves)
{
    auto filters = preparedFilters(44100.0, 2);
    ResonantFilters::Controls controls;
    controls.hpfTight = true;
    controls.hpfResonance = 0.0f;
    filters.redesign(controls);
    // At resonance 0 only the tight variant's working Q drops to 0.707.
    EXPECT_FLOAT_EQ(filters.settings.tubeHpfQ, 0.707f);
    EXPECT_FLOAT_EQ(filters.settings.xfmrHpfQ, documentXfmrHpfQ);

    controls.hpfTight = false;
    controls.hpfResonance = 100.0f;
    filters.redesign(controls);
    // Resonance 100 sets the xfmr working Q to its base value, which equals the document Q, while
    // the tube Q keeps its earlier 0.707.
    EXPECT_FLOAT_EQ(filters.settings.xfmrHpfQ, documentXfmrHpfQ);
    EXPECT_FLOAT_EQ(filters.settings.tubeHpfQ, 0.707f);
    EXPECT_DOUBLE_EQ(filters.highPassCorner(), 5.0);
}

TEST(ResonantFilters, RedesignKeepsTheFilterStatesAndGlides)
{
    // A transposed direct form II low-pass settled on DC (unity gain) holds
    // s1 = 1 - b0. With the state kept, a jump to new coefficients would give
    // 1 + b0' - b0 as the next output (a restarted filter, b0'). The glide
    // moves the coefficients by a small step per sample, so the output on DC
    // strays from 1 by only a small part of that jump, and it ends on the design.
    constexpr double rate = 48000.0;
    auto filters = preparedFilters(rate, 1);
    ResonantFilters::Controls controls;
    filters.redesign(controls);

    std::vector<double> ones(4096, 1.0);
    double* channels[] = { ones.data() };
    // The fourth argument switches the high-pass and the fifth the low-pass, so this is low-pass
    // only. 4096 samples of DC settle it to unity.
    filters.processBase(channels, 1, 4096, false, true);
    ASSERT_NEAR(ones.back(), 1.0, 1e-9);
    const double b0Before = filters.lowPassPair().coefficients.b0();

    controls.lpfResonance = 100.0f;
    ASSERT_EQ(filters.redesign(controls), ResonantFilters::lowPass);
    const double b0After = filters.lowPassPair().coefficients.b0();
    const double jump = std::abs(b0After - b0Before);
    ASSERT_GT(jump, 0.01);
    ASSERT_TRUE(filters.lowPassPair().isGliding());

    // The glide length in samples. Running twice that length makes sure the glide finishes.
    const int glide = static_cast<int>(std::lround(rate * ResonantFilters::glideSeconds));
    std::vector<double> next(static_cast<size_t>(2 * glide), 1.0);
    double* nextChannels[] = { next.data() };
    filters.processBase(nextChannels, 1, 2 * glide, false, true);
    EXPECT_NEAR(next[0], 1.0, 1e-12); // the first sample still runs the old design
    for (double y : next)
        EXPECT_NEAR(y, 1.0, 0.01 * jump);
    EXPECT_FALSE(filters.lowPassPair().isGliding());
    EXPECT_NEAR(next.back(), 1.0, 1e-9);
}

// Only the first redesign after a preparation takes effect at once.
TEST(ResonantFilters, TheFirstDesignAfterAPreparationDoesNotGlide)
{
    auto filters = preparedFilters(96000.0, 2);
    ResonantFilters::Controls controls;
    controls.lpfScale = 1.0f;
    // The first design after preparation sets the coefficients at once.
    filters.redesign(controls);
    EXPECT_FALSE(filters.lowPassPair().isGliding());
    EXPECT_FALSE(filters.highPassBasePair().isGliding());
    controls.lpfScale = 0.0f;
    controls.hpfResonance = 20.0f;
    // This second change glides every changed pair, including the oversampled high-pass.
    filters.redesign(controls);
    EXPECT_TRUE(filters.lowPassPair().isGliding());
    EXPECT_TRUE(filters.highPassBasePair().isGliding());
    EXPECT_TRUE(filters.highPassOversampledPair().isGliding());
    // A pair that does not run in a block ends its glide.
    std::vector<double> x(4, 0.0);
    double* channels[] = { x.data() };
    filters.processBase(channels, 1, 4, false, false);
    // The oversampled high-pass pair is told separately that it did not run.
    filters.skipOversampledHighPass();
    EXPECT_FALSE(filters.lowPassPair().isGliding());
    EXPECT_FALSE(filters.highPassBasePair().isGliding());
    EXPECT_FALSE(filters.highPassOversampledPair().isGliding());
}

TEST(ResonantFilters, FactorChangeRedesignsTheOversampledPairAndRestartsBothHighPasses)
{
    auto filters = preparedFilters(44100.0, 2);
    ResonantFilters::Controls controls;
    controls.hpfResonance = 100.0f;
    filters.redesign(controls);
    const auto baseDesign = filters.highPassBasePair().coefficients.c;

    // Only the oversampled pair is redesigned, and it keeps the 5 Hz corner and document Q at
    // 176400 Hz.
    filters.changeOversampledRate(44100.0 * 4);
    EXPECT_EQ(filters.highPassBasePair().coefficients.c, baseDesign);
    const auto h = response(filters.highPassOversampledPair().coefficients, 5.0, 44100.0 * 4);
    EXPECT_NEAR(h.imag(), documentXfmrHpfQ, 2e-6);

    // A restarted high-pass answers a step with its first coefficient.
    double step[] = { 1.0 };
    double* channels[] = { step };
    // With the high-pass state restarted at zero, a unit step's first output is b0 × 1. The
    // low-pass is off.
    filters.processBase(channels, 1, 1, true, false);
    EXPECT_DOUBLE_EQ(step[0], filters.highPassBasePair().coefficients.b0());
}

//==============================================================================
TEST(ResonantFilters, BaseFilteringRunsTheHighPassThenTheLowPassInBothPrecisions)
{
    auto filters = preparedFilters(48000.0, 1);
    ResonantFilters::Controls controls;
    filters.redesign(controls);

    // DC through the high-pass dies away; through the low-pass alone it stays.
    std::vector<float> f(48000 * 2, 0.5f);
    std::vector<double> d(48000 * 2, 0.5);
    float* fc[] = { f.data() };
    double* dc[] = { d.data() };
    filters.processBase(fc, 1, static_cast<int>(f.size()), true, true);
    filters.processBase(dc, 1, static_cast<int>(d.size()), false, true);
    EXPECT_NEAR(f.back(), 0.0f, 1e-3f);
    EXPECT_NEAR(d.back(), 0.5, 1e-9);

    // Both switches off: untouched.
    float g[] = { 0.25f, -0.5f };
    float* gc[] = { g };
    filters.processBase(gc, 1, 2, false, false);
    EXPECT_EQ(g[0], 0.25f);
    EXPECT_EQ(g[1], -0.5f);
}

TEST(ResonantFilters, ANonFiniteSampleDoesNotPoisonTheNextBlock)
{
    auto filters = preparedFilters(48000.0, 1);
    ResonantFilters::Controls controls;
    filters.redesign(controls);

    // An infinity in the middle of a block, with both filters running.
    double bad[] = { 0.1, std::numeric_limits<double>::infinity(), 0.2 };
    double* badChannels[] = { bad };
    filters.processBase(badChannels, 1, 3, true, true);

    std::vector<double> good(64, 0.25);
    double* goodChannels[] = { good.data() };
    filters.processBase(goodChannels, 1, 64, true, true);
    // Only finiteness is checked, for every output of the following block of constant input.
    for (double x : good)
        EXPECT_TRUE(std::isfinite(x));
}
