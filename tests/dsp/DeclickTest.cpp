/*
 * Checks structureFlagWord, which packs StructureSwitches into one int32 word, and Declick, which
 * silences and fades sub-blocks after preparations, bypass edges, factor changes and changes of
 * that word. applyToOnes and gainsInBlocks run apply on blocks of ones, so each output sample is
 * the gain applied, and they require the DeclickGain that apply returns to match it sample by
 * sample. The event tables give one action before each fade-length sub-block and the expected
 * outcome of each. Further tests cover block-size independence, exact linear ramps, rate-scaled
 * fade lengths, channel counts and arm's clipper-restart result.
 */
#include "dsp/Declick.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace
{
struct SwitchCase
{
    const char* name;
    std::function<void(StructureSwitches&)> set;
    std::int32_t expected;
};

// Defaults with both filters bypassed, so that a word of 0 means "nothing on";
// mode 1 keeps bit 11 clear.
StructureSwitches quietSwitches()
{
    // The cases show three rules. A switch counts as on only above 0.5. Bits 6 and 7 are set when
    // their filter is not bypassed. The rounded mode sits from bit 17 up, except that mode 0 gives
    // bit 11 instead.
    StructureSwitches s;
    s.lpfBypass = 1.0f;
    s.hpfBypass = 1.0f;
    s.modelMode = 1.0f;
    return s;
}

// Mode 1 in its field. It appears in every expected word except the mode cases, which replace it.
constexpr std::int32_t modeOne = 1 << 17;

const std::vector<SwitchCase>& switchCases()
{
    static const std::vector<SwitchCase> cases = {
        { "nothing", [](StructureSwitches&) {}, modeOne },
        { "tubeBypass", [](StructureSwitches& s) { s.tubeBypass = 1.0f; }, modeOne | 1 << 0 },
        { "transBypass", [](StructureSwitches& s) { s.transBypass = 1.0f; }, modeOne | 1 << 1 },
        { "clipBypass", [](StructureSwitches& s) { s.clipBypass = 1.0f; }, modeOne | 1 << 2 },
        { "hysteresisBypass", [](StructureSwitches& s) { s.hysteresisBypass = 1.0f; }, modeOne | 1 << 3 },
        { "lowShelfBypass", [](StructureSwitches& s) { s.lowShelfBypass = 1.0f; }, modeOne | 1 << 4 },
        { "highShelfBypass", [](StructureSwitches& s) { s.highShelfBypass = 1.0f; }, modeOne | 1 << 5 },
        { "low-pass on", [](StructureSwitches& s) { s.lpfBypass = 0.0f; }, modeOne | 1 << 6 },
        { "high-pass on", [](StructureSwitches& s) { s.hpfBypass = 0.0f; }, modeOne | 1 << 7 },
        { "hpfTight", [](StructureSwitches& s) { s.hpfTight = 1.0f; }, modeOne | 1 << 8 },
        { "clipperPos", [](StructureSwitches& s) { s.clipperPos = 1.0f; }, modeOne | 1 << 9 },
        { "transPattern", [](StructureSwitches& s) { s.transPattern = 1.0f; }, modeOne | 1 << 10 },
        { "Standard mode", [](StructureSwitches& s) { s.modelMode = 0.0f; }, 1 << 11 },
        { "analogExpansionMS", [](StructureSwitches& s) { s.analogExpansionMS = 1.0f; }, modeOne | 1 << 12 },
        { "clipPostOutput", [](StructureSwitches& s) { s.clipPostOutput = 1.0f; }, modeOne | 1 << 14 },
        { "invertPolarity", [](StructureSwitches& s) { s.invertPolarity = 1.0f; }, modeOne | 1 << 15 },
        { "deltaMonitor", [](StructureSwitches& s) { s.deltaMonitor = 1.0f; }, modeOne | 1 << 16 },
        { "mode 6", [](StructureSwitches& s) { s.modelMode = 6.0f; }, 6 << 17 },
        { "mode 2.6 rounds to 3", [](StructureSwitches& s) { s.modelMode = 2.6f; }, 3 << 17 },
        { "lowShelfPreTrans", [](StructureSwitches& s) { s.lowShelfPreTrans = 1.0f; }, modeOne | 1 << 20 },
        { "highShelfPreTrans", [](StructureSwitches& s) { s.highShelfPreTrans = 1.0f; }, modeOne | 1 << 21 },
        { "exactly 0.5 is off", [](StructureSwitches& s) { s.tubeBypass = 0.5f; }, modeOne },
    };
    return cases;
}

// silent means every sample came out 0, full means every sample came out 1, and faded means
// anything else.
enum class Outcome
{
    silent,
    faded,
    full
};

// Fade length in samples, and also the sub-block length used by the event tables.
constexpr int fade = 8;

Declick makeDeclick()
{
    Declick declick;
    declick.setFadeLength(fade);
    return declick;
}

// Runs apply on a sub-block of ones and says what became of it. What apply
// reports gives, sample by sample, the gain it put on the ones.
Outcome applyToOnes(Declick& declick, int n = fade)
{
    // A single float channel of ones: after apply each sample equals the gain put on it, and the
    // reported gain must match it exactly.
    std::vector<float> samples(static_cast<size_t>(n), 1.0f);
    float* channels[] = { samples.data() };
    const DeclickGain reported = declick.apply(channels, 1, 1, n);
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(reported.at(i), samples[static_cast<size_t>(i)]) << "sample " << i;
    bool allZero = true;
    bool allOne = true;
    for (float s : samples)
    {
        allZero = allZero && s == 0.0f;
        allOne = allOne && s == 1.0f;
    }
    if (allZero)
        return Outcome::silent;
    if (allOne)
        return Outcome::full;
    return Outcome::faded;
}

// The gain apply puts on a stream of ones cut into sub-blocks of `block`
// samples, `total` samples long, checked against what it reports.
std::vector<float> gainsInBlocks(Declick& declick, int block, int total)
{
    // Uses double channels where applyToOnes uses float ones, so both sample types are exercised.
    // The last sub-block is shorter when total is not a multiple of block.
    std::vector<float> gains;
    for (int start = 0; start < total; start += block)
    {
        const int n = std::min(block, total - start);
        std::vector<double> samples(static_cast<size_t>(n), 1.0);
        double* channels[] = { samples.data() };
        const DeclickGain reported = declick.apply(channels, 1, 1, n);
        for (int i = 0; i < n; ++i)
        {
            EXPECT_EQ(static_cast<double>(reported.at(i)), samples[static_cast<size_t>(i)]) << block << " " << start + i;
            gains.push_back(static_cast<float>(samples[static_cast<size_t>(i)]));
        }
    }
    return gains;
}

using Step = std::function<void(Declick&)>;

struct EventCase
{
    const char* name;
    std::vector<Step> before;       // one entry per sub-block of one fade length, before its apply
    std::vector<Outcome> expected;  // one entry per sub-block
};

Step arm(std::int32_t word)
{
    return [word](Declick& d) { d.arm(word); };
}

const Outcome S = Outcome::silent;
const Outcome F = Outcome::faded;
const Outcome U = Outcome::full;
} // namespace

TEST(StructureFlags, EachSwitchSetsItsOwnBit)
{
    for (const auto& c : switchCases())
    {
        auto s = quietSwitches();
        c.set(s);
        EXPECT_EQ(structureFlagWord(s), c.expected) << c.name;
    }
}

// Whether mid/side coding is in use is decided sample by sample from the
// smoothed expansion amount, never by the word: every switch on leaves bit 13
// clear.
TEST(StructureFlags, BitThirteenStaysClear)
{
    StructureSwitches s;
    s.tubeBypass = s.transBypass = s.clipBypass = s.hysteresisBypass = 1.0f;
    s.lowShelfBypass = s.highShelfBypass = s.hpfTight = s.clipperPos = s.transPattern = 1.0f;
    s.analogExpansionMS = s.clipPostOutput = s.invertPolarity = s.deltaMonitor = 1.0f;
    s.lowShelfPreTrans = s.highShelfPreTrans = 1.0f;
    s.modelMode = 7.0f;
    EXPECT_EQ(structureFlagWord(s) & (1 << 13), 0);
}

// In sub-blocks of one fade length each.
TEST(Declick, EventsGiveTheirSilentFadesAndOneFadeIn)
{
    const std::int32_t a = 0x10;
    const std::int32_t b = 0x20;
    const std::int32_t c = 0x40;
    auto nothing = [](Declick&) {};
    // After construction, arm only stores its first word, so this gives a known word and a full
    // sub-block.
    auto settle = [a](Declick& d) { d.arm(a); };
    // Reading the table: a preparation silences two sub-blocks, a factor change of one fade length
    // silences four, and a structure change silences one, each followed by one faded sub-block.
    // For the structural change, settle stores a (full), arm(b) differs (silent), the repeated b
    // fades in, and then the level is full. A change that arrives while silent is absorbed into
    // the same de-click, but one after the fade-in starts a new silence. A bypass edge forgets the
    // stored word, so the next arm only stores.
    const std::vector<EventCase> cases = {
        { "preparation", { [](Declick& d) { d.afterPreparation(); }, nothing, nothing, nothing }, { S, S, F, U } },
        { "bypass switched off", { [](Declick& d) { d.afterBypassOff(); }, nothing }, { F, U } },
        { "factor changed",
          { [](Declick& d) { d.afterFactorChange(fade); }, nothing, nothing, nothing, nothing, nothing },
          { S, S, S, S, F, U } },
        { "first word after a preparation only stores", { settle, arm(b) }, { U, S } },
        { "structural change", { settle, arm(b), arm(b), arm(b) }, { U, S, F, U } },
        { "second change in the next sub-block is absorbed", { settle, arm(b), arm(c), arm(c) }, { U, S, F, U } },
        { "change during a preparation's de-click is absorbed",
          { [](Declick& d) { d.afterPreparation(); }, settle, arm(b), arm(b) },
          { S, S, F, U } },
        { "a change after the fade starts a new de-click",
          { settle, arm(b), arm(b), arm(c), arm(c) },
          { U, S, F, S, F } },
        { "same word again", { settle, arm(a), arm(a) }, { U, U, U } },
        { "bypass edge forgets the word", { settle, [](Declick& d) { d.afterBypassOn(); }, arm(b) }, { U, U, U } },
        { "fade-out before a switch", { settle, [](Declick& d) { d.startFadeOut(); }, arm(a) }, { U, F, U } },
        { "into the bypass ends a fade-out",
          { [](Declick& d) { d.startFadeOut(); }, [](Declick& d) { d.afterBypassOn(); } },
          { F, U } },
    };

    for (const auto& event : cases)
    {
        // A fresh de-click per case. Each step runs before the apply of its own sub-block.
        Declick declick = makeDeclick();
        std::vector<Outcome> outcomes;
        for (const auto& step : event.before)
        {
            step(declick);
            outcomes.push_back(applyToOnes(declick));
        }
        EXPECT_EQ(outcomes, event.expected) << event.name;
    }

    // A preparation in the middle of a fade-out ends it: the settings it
    // played with are gone.
    Declick preparedAgain = makeDeclick();
    // Half a fade of fade-out leaves it running, so isFadingOut is still true when the preparation
    // arrives.
    preparedAgain.startFadeOut();
    applyToOnes(preparedAgain, fade / 2);
    ASSERT_TRUE(preparedAgain.isFadingOut());
    preparedAgain.afterPreparation();
    EXPECT_FALSE(preparedAgain.isFadingOut());
}

// The fades and the silences are durations: sub-blocks of any length, from
// one sample to several fade lengths, give the same gain sample by sample
// (a factor change silences at least its whole rebuilding sub-block).
TEST(Declick, DurationsHoldAtEveryBlockSize)
{
    // Appends the silent zeros and then a fade-in of gains 1/8 up to 8/8, so the last fade sample
    // is already at full level.
    const auto ramp = [](std::vector<float>& g, int silent) {
        g.insert(g.end(), static_cast<size_t>(silent), 0.0f);
        for (int k = 0; k < fade; ++k)
            g.push_back(static_cast<float>(k + 1) / static_cast<float>(fade));
    };
    constexpr int total = 8 * fade;
    // Block sizes shorter than, equal to, not a multiple of, and five times the fade length.
    for (const int block : { 1, 3, fade, 13, 5 * fade })
    {
        SCOPED_TRACE(block);
        {
            Declick d = makeDeclick();
            d.afterPreparation();
            std::vector<float> expected;
            ramp(expected, 2 * fade);
            expected.resize(total, 1.0f);
            EXPECT_EQ(gainsInBlocks(d, block, total), expected) << "preparation";
        }
        {
            Declick d = makeDeclick();
            // The argument is the rebuilding sub-block's length, and silence lasts max(4 × fade,
            // block) samples. That is 32 samples for blocks up to 32 and 40 for block 40, whose 48
            // samples of silence and fade are then padded with ones to 64.
            d.afterFactorChange(block);
            std::vector<float> expected;
            ramp(expected, std::max(4 * fade, block));
            expected.resize(std::max<size_t>(expected.size(), total), 1.0f);
            EXPECT_EQ(gainsInBlocks(d, block, static_cast<int>(expected.size())), expected) << "factor";
        }
        {
            Declick d = makeDeclick();
            // The first arm only stores. The second differs, giving one fade length of silence and
            // then the ramp.
            d.arm(0x10);
            d.arm(0x20);
            std::vector<float> expected;
            ramp(expected, fade);
            expected.resize(total, 1.0f);
            EXPECT_EQ(gainsInBlocks(d, block, total), expected) << "structure";
        }
        {
            // The fade-out falls by one step per sample and ends at zero
            // within the sub-block that reaches it.
            Declick d = makeDeclick();
            d.startFadeOut();
            std::vector<float> gains;
            // Runs one block at a time until the fade-out reports it is done. Its gains run from
            // 7/8 down to 0, so unlike the fade-in it ends on zero.
            while (d.isFadingOut())
            {
                const auto more = gainsInBlocks(d, block, block);
                gains.insert(gains.end(), more.begin(), more.end());
            }
            ASSERT_GE(gains.size(), static_cast<size_t>(fade));
            for (int k = 0; k < fade; ++k)
                EXPECT_EQ(gains[static_cast<size_t>(k)], static_cast<float>(fade - 1 - k) / fade) << k;
            for (size_t k = fade; k < gains.size(); ++k)
                EXPECT_EQ(gains[k], 0.0f);
            // The fade-out must stop in the block that reaches zero, so fewer than fade + block
            // samples are collected.
            EXPECT_LT(gains.size(), static_cast<size_t>(fade + block));
        }
    }
}

// Gain (i + 1) / n is computed in float and also applied to the double samples, which the double
// check expects exactly. At n = 1 the only sample gets gain 1, so the block passes unchanged.
TEST(Declick, FadeIsExactlyLinearAndEndsAtFullLevel)
{
    for (int n : { 1, 2, 3, 7, 64, 511 })
    {
        std::vector<float> f(static_cast<size_t>(n), 0.75f);
        std::vector<double> d(static_cast<size_t>(n), -0.3);
        float* fc[] = { f.data() };
        double* dc[] = { d.data() };

        Declick forFloat;
        forFloat.setFadeLength(n);
        forFloat.afterBypassOff();
        forFloat.apply(fc, 1, 1, n);
        Declick forDouble;
        forDouble.setFadeLength(n);
        forDouble.afterBypassOff();
        forDouble.apply(dc, 1, 1, n);

        for (int i = 0; i < n; ++i)
        {
            const float gain = static_cast<float>(i + 1) / static_cast<float>(n);
            EXPECT_EQ(f[static_cast<size_t>(i)], 0.75f * gain) << n << " " << i;
            EXPECT_EQ(d[static_cast<size_t>(i)], -0.3 * static_cast<double>(gain)) << n << " " << i;
        }
        EXPECT_EQ(f.back(), 0.75f);
        EXPECT_EQ(d.back(), -0.3);
    }
}

// One fade is 512 samples at 48 kHz and the same time at other rates.
TEST(Declick, FadeLengthIsADuration)
{
    const struct
    {
        double rate;
        int samples;
    } cases[] = { { 48000.0, 512 }, { 96000.0, 1024 }, { 192000.0, 2048 }, { 44100.0, 470 }, { 0.0, 512 } };
    // Scaling 512 samples at 48 kHz: 44.1 kHz gives 512 × 44100 / 48000 = 470.4, which is expected
    // as 470. A rate of 0 falls back to 512.
    for (const auto& c : cases)
        EXPECT_EQ(Declick::fadeLengthFor(c.rate), c.samples) << c.rate;
}

// The gain a part of the output takes to cross over with the processed
// signal: the same as the ramps put on it, also when a fade-in and the
// fade-out before a switch meet in one sub-block.
TEST(Declick, TheReportedGainIsTheOneTheRampsApply)
{
    // With a fade-in, the gain is the product (i + 1) / n × (n - 1 - i) / n. At n = 4, sample 1
    // gets 2/4 × 2/4 = 0.25. In every case the last sample's gain is zero, and only a default
    // DeclickGain counts as whole.
    for (int n : { 1, 2, 3, 7, 64, 511 })
        for (const bool fadedIn : { false, true })
        {
            std::vector<float> ones(static_cast<size_t>(n), 1.0f);
            float* channels[] = { ones.data() };
            Declick declick;
            declick.setFadeLength(n);
            if (fadedIn)
                declick.afterBypassOff();
            declick.startFadeOut();
            const DeclickGain gain = declick.apply(channels, 1, 1, n);
            ASSERT_EQ(gain.fadingIn, fadedIn);
            EXPECT_FALSE(gain.isWhole());
            for (int i = 0; i < n; ++i)
            {
                EXPECT_EQ(gain.at(i), ones[static_cast<size_t>(i)]) << n << " " << fadedIn << " " << i;
                const double expected = (fadedIn ? (i + 1.0) / n : 1.0) * (n - 1.0 - i) / n;
                EXPECT_NEAR(ones[static_cast<size_t>(i)], expected, 1e-6);
            }
            EXPECT_EQ(gain.at(n - 1), 0.0f);
        }
    EXPECT_TRUE(DeclickGain {}.isWhole());
}

TEST(Declick, SilenceClearsEveryChannelAndTheFadeOnlyTheProcessedOnes)
{
    std::vector<float> left(4, 1.0f);
    std::vector<float> right(4, 1.0f);
    std::vector<float> extra(4, 1.0f);
    float* channels[] = { left.data(), right.data(), extra.data() };

    Declick declick;
    declick.setFadeLength(4);
    declick.afterFactorChange(4);
    // Three channels, of which the first two are processed. The factor-change silence clears all
    // three, while the fade-in scales only the first two, so left[0] is 1/4 and extra is
    // untouched.
    declick.apply(channels, 3, 2, 4);
    for (const auto* ch : { &left, &right, &extra })
        for (float s : *ch)
            EXPECT_EQ(s, 0.0f);

    left.assign(4, 1.0f);
    right.assign(4, 1.0f);
    extra.assign(4, 1.0f);
    Declick fading;
    fading.setFadeLength(4);
    fading.afterBypassOff();
    fading.apply(channels, 3, 2, 4);
    EXPECT_EQ(left[0], 0.25f);
    EXPECT_EQ(right[0], 0.25f);
    EXPECT_EQ(extra[0], 1.0f);
}

// arm returns whether the clipper's inputs must restart. It returns false for a first word and for
// changes to clipperPos or transPattern, and true when clipBypass or clipPostOutput change.
TEST(Declick, ClipperSwitchesAskForItsInputsToRestart)
{
    auto base = quietSwitches();
    const auto word = structureFlagWord(base);

    struct Case
    {
        const char* name;
        std::function<void(StructureSwitches&)> set;
        bool restarts;
    };
    const Case cases[] = {
        { "clipBypass", [](StructureSwitches& s) { s.clipBypass = 1.0f; }, true },
        { "clipPostOutput", [](StructureSwitches& s) { s.clipPostOutput = 1.0f; }, true },
        { "clipperPos", [](StructureSwitches& s) { s.clipperPos = 1.0f; }, false },
        { "transPattern", [](StructureSwitches& s) { s.transPattern = 1.0f; }, false },
    };
    for (const auto& c : cases)
    {
        Declick declick;
        EXPECT_FALSE(declick.arm(word));
        auto changed = base;
        c.set(changed);
        EXPECT_EQ(declick.arm(structureFlagWord(changed)), c.restarts) << c.name;
    }

    // A clipper change that a running de-click absorbs still restarts the
    // clipper's inputs, without arming a second de-click.
    Declick busy;
    // Stores word, then the transPattern change starts a silence. The clipBypass change during
    // that silence is absorbed, yet arm still returns true and the de-click stays silent.
    busy.arm(word);
    auto other = base;
    other.transPattern = 1.0f;
    busy.arm(structureFlagWord(other));
    ASSERT_TRUE(busy.isSilent());
    other.clipBypass = 1.0f;
    EXPECT_TRUE(busy.arm(structureFlagWord(other)));
    EXPECT_TRUE(busy.isSilent());
    other.clipPostOutput = 1.0f;
    EXPECT_TRUE(busy.arm(structureFlagWord(other)));
    // Nothing to restart after a preparation or a bypass edge: no word is known.
    busy.afterBypassOn();
    other.clipBypass = 0.0f;
    EXPECT_FALSE(busy.arm(structureFlagWord(other)));
}
