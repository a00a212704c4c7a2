/*
 * Checks DryWetMix: needsDryCopy, mix, deltaStageWord, DeltaMonitor and wetScale. Ramp is a linear
 * smoother with the calls these functions use, so each expected value can be worked out by hand.
 * TwoChannels holds two sample vectors plus the channel pointer array the functions take. mix
 * writes the blend into the wet channels. The monitor overwrites them with the scaled processed
 * signal minus the output-gained dry signal, faded in when its stage word changes. The later tests
 * pass DeclickGain values that shape the dry part.
 */
#include "dsp/DryWetMix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
// A linear ramp with the smoothed-value interface the mix takes: a new target
// restarts a ramp of `steps` steps, the value lands exactly on the target.
struct Ramp
{
    int steps = 10;
    float current = 1.0f;
    float target = 1.0f;
    float increment = 0.0f;
    int left = 0;

    // A target equal to the current one leaves a running ramp alone. Otherwise the ramp restarts
    // from the current value: 1.0 to 0.0 over 10 steps gives an increment of -0.1.
    void setTargetValue(float t)
    {
        if (t == target)
            return;
        target = t;
        left = steps;
        increment = (target - current) / static_cast<float>(steps);
    }
    float getNextValue()
    {
        if (left <= 0)
            return target;
        // The last step assigns the target itself, so accumulated float error cannot leave the
        // value short of it.
        current = --left == 0 ? target : current + increment;
        return current;
    }
    void skip(int n)
    {
        for (int i = 0; i < n; ++i)
            getNextValue();
    }
    bool isSmoothing() const { return left > 0; }
    float getTargetValue() const { return target; }
};

template <typename Sample>
struct TwoChannels
{
    std::vector<Sample> a, b;
    Sample* ptr[2];
    // ptr points into a and b, giving the channel array that mix and the monitor take.
    TwoChannels(int n, Sample va, Sample vb) : a(static_cast<size_t>(n), va), b(static_cast<size_t>(n), vb)
    {
        ptr[0] = a.data();
        ptr[1] = b.data();
    }
};
} // namespace

// A dry copy can be skipped only at full wet, with delta off and the smoother resting at 1. A
// smoother at rest at 0.5 still has to travel to 1, and a moving smoother aimed at 1 has not
// arrived yet.
TEST(DryWetMix, NoMixOnlyAtFullWetWithASmootherAtRestThere)
{
    struct Case
    {
        float dryWet;
        bool delta;
        float smootherTarget;
        bool moving;
        bool needsDry;
    };
    const Case cases[] = {
        { 1.0f, false, 1.0f, false, false }, { 0.99f, false, 0.99f, false, true },
        { 0.0f, false, 0.0f, false, true },  { 1.0f, true, 1.0f, false, true },
        // Leaving a fraction below 100 %: the smoother still has to travel.
        { 1.0f, false, 0.5f, false, true },  { 1.0f, false, 1.0f, true, true },
    };
    for (const auto& c : cases)
    {
        Ramp r;
        r.current = r.target = c.smootherTarget;
        if (c.moving)
        {
            // Three steps left make isSmoothing true even though the target is 1.
            r.current = 0.5f;
            r.left = 3;
        }
        EXPECT_EQ(DryWetMix::needsDryCopy(c.dryWet, c.delta, r), c.needsDry)
            << c.dryWet << " " << c.delta << " " << c.smootherTarget << " " << c.moving;
    }
}

template <typename Sample>
void checkEnds()
{
    // At fraction 0 each output must equal outGain times the dry sample, computed in the sample
    // type, bit for bit. At the default Ramp value of 1, the wet samples must be left exactly as
    // they are.
    constexpr float outGain = 0.7071f;
    TwoChannels<Sample> wet(8, Sample(0.3), Sample(-0.6));
    TwoChannels<Sample> dry(8, Sample(0.123456789), Sample(-0.987654321));

    Ramp atZero;
    atZero.current = atZero.target = 0.0f;
    DryWetMix::mix(wet.ptr, dry.ptr, 2, 8, outGain, atZero);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(wet.a[static_cast<size_t>(i)], static_cast<Sample>(outGain * dry.a[static_cast<size_t>(i)]));
        EXPECT_EQ(wet.b[static_cast<size_t>(i)], static_cast<Sample>(outGain * dry.b[static_cast<size_t>(i)]));
    }

    TwoChannels<Sample> wet2(8, Sample(0.3), Sample(-0.6));
    Ramp atOne;
    DryWetMix::mix(wet2.ptr, dry.ptr, 2, 8, outGain, atOne);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(wet2.a[static_cast<size_t>(i)], Sample(0.3));
        EXPECT_EQ(wet2.b[static_cast<size_t>(i)], Sample(-0.6));
    }
}

TEST(DryWetMix, ZeroPercentIsTheDryTimesTheOutputGainExactlyAndFullIsTheWet)
{
    checkEnds<float>();
    checkEnds<double>();
}

TEST(DryWetMix, OneSmootherStepPerSampleSharedByTheChannels)
{
    TwoChannels<float> wet(10, 1.0f, 1.0f);
    TwoChannels<float> dry(10, 0.0f, 0.0f);
    Ramp r;
    r.setTargetValue(0.0f); // 1.0 -> 0.0 in 10 steps
    // mix takes one smoother step per sample and both channels share it. With dry at 0, sample i
    // comes out 1 - 0.1 × (i + 1), and the last sample is 0.
    DryWetMix::mix(wet.ptr, dry.ptr, 2, 10, 1.0f, r);
    for (int i = 0; i < 10; ++i)
    {
        const float expected = 1.0f - 0.1f * static_cast<float>(i + 1);
        EXPECT_NEAR(wet.a[static_cast<size_t>(i)], expected, 1e-6f) << i;
        EXPECT_EQ(wet.a[static_cast<size_t>(i)], wet.b[static_cast<size_t>(i)]);
    }
}

// With both filters bypassed no bit is set, and enabling them sets 0x40 and 0x80. The six bypass
// switches fill 0x3F. clipBypass at 0.5 is not on, and removing its bit gives 0x3B, so clipBypass
// is 0x04.
TEST(DryWetMix, DeltaWordHasABitPerMonitoredStage)
{
    DryWetMix::DeltaStages s;
    s.hpfBypass = 1.0f;
    s.lpfBypass = 1.0f;
    EXPECT_EQ(DryWetMix::deltaStageWord(s), 0);
    s.hpfBypass = 0.0f;
    s.lpfBypass = 0.0f;
    EXPECT_EQ(DryWetMix::deltaStageWord(s), 0xC0);

    DryWetMix::DeltaStages all;
    all.tubeBypass = all.transBypass = all.clipBypass = all.hysteresisBypass = 1.0f;
    all.lowShelfBypass = all.highShelfBypass = all.hpfBypass = all.lpfBypass = 1.0f;
    EXPECT_EQ(DryWetMix::deltaStageWord(all), 0x3F);
    all.clipBypass = 0.5f; // not on
    EXPECT_EQ(DryWetMix::deltaStageWord(all), 0x3B);
}

// The delta is wetScale × wet minus outGain × dry. With wet exactly 0.5 × dry, it cancels to zero
// in every sample.
TEST(DryWetMix, DeltaOfAnUnchangedSignalIsSilence)
{
    constexpr float outGain = 0.5f;
    TwoChannels<float> dry(64, 0.4f, -0.3f);
    TwoChannels<float> wet(64, 0.0f, 0.0f);
    for (int i = 0; i < 64; ++i)
    {
        wet.a[static_cast<size_t>(i)] = outGain * dry.a[static_cast<size_t>(i)];
        wet.b[static_cast<size_t>(i)] = outGain * dry.b[static_cast<size_t>(i)];
    }
    DryWetMix::DeltaMonitor delta;
    delta.prepare(64);
    Ramp r;
    delta.process(wet.ptr, dry.ptr, 2, 64, 1.0f, outGain, 0, r);
    for (int i = 0; i < 64; ++i)
    {
        EXPECT_EQ(wet.a[static_cast<size_t>(i)], 0.0f);
        EXPECT_EQ(wet.b[static_cast<size_t>(i)], 0.0f);
    }
}

TEST(DryWetMix, AChangedStageWordFadesTheDeltaInOverOneRamp)
{
    DryWetMix::DeltaMonitor delta;
    delta.prepare(5);
    Ramp r;

    TwoChannels<double> dry(5, 0.0, 0.0);
    TwoChannels<double> wet(5, 1.0, 2.0);
    // The delta fades in over the 5 prepared samples with gain i / 4, giving 0, 0.25, 0.5, 0.75
    // and 1, so it reaches full level on the last sample.
    delta.process(wet.ptr, dry.ptr, 2, 5, 1.0f, 1.0f, 0x04, r); // 0 -> 0x04: restart
    const double ramp[] = { 0.0, 0.25, 0.5, 0.75, 1.0 };
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_NEAR(wet.a[static_cast<size_t>(i)], ramp[i], 1e-7);
        EXPECT_NEAR(wet.b[static_cast<size_t>(i)], 2.0 * ramp[i], 1e-7);
    }
    EXPECT_EQ(delta.ramp(), 1.0f);

    // The same word again: full level from the first sample.
    TwoChannels<double> again(5, 1.0, 1.0);
    delta.process(again.ptr, dry.ptr, 2, 5, 1.0f, 1.0f, 0x04, r);
    EXPECT_EQ(again.a[0], 1.0);

    // A one-sample sub-block after a change outputs p = 0.
    TwoChannels<double> one(1, 1.0, 1.0);
    // A one-sample sub-block after a change gets only the ramp's first value, 0.
    delta.process(one.ptr, dry.ptr, 2, 1, 1.0f, 1.0f, 0x00, r);
    EXPECT_EQ(one.a[0], 0.0);

    // The ramp is a duration: in sub-blocks shorter than it, it goes on where
    // the last one left off.
    DryWetMix::DeltaMonitor spanning;
    spanning.prepare(8);
    std::vector<double> gains;
    for (int block = 0; block < 4; ++block)
    {
        TwoChannels<double> ones(3, 1.0, 1.0);
        spanning.process(ones.ptr, dry.ptr, 2, 3, 1.0f, 1.0f, 0x04, r);
        gains.insert(gains.end(), ones.a.begin(), ones.a.end());
    }
    // With an 8-sample ramp in blocks of 3, sample k gets k / 7 until it reaches 1 at k = 7, and
    // stays there.
    for (size_t k = 0; k < gains.size(); ++k)
        EXPECT_NEAR(gains[k], std::min(1.0, k / 7.0), 1e-6) << k;
}

// At the monitor's edges the delta meets the mix's dry part, (1 - m) x outGain
// x dry: the first sub-block starts there, and the last one before the monitor
// goes off (its processed signal already faded out) ends there.
TEST(DryWetMix, TheDeltaMeetsTheMixAtTheMonitorsEdges)
{
    constexpr int n = 5;
    constexpr float outGain = 0.5f;
    const struct
    {
        float mixDryPart;
        DryWetMix::DeltaEdge edge;
    } cases[] = {
        { 0.0f, DryWetMix::DeltaEdge::switchedOn },
        { 0.4f, DryWetMix::DeltaEdge::switchedOn },
        { 0.0f, DryWetMix::DeltaEdge::lastBeforeOff },
        { 0.4f, DryWetMix::DeltaEdge::lastBeforeOff },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mixDryPart);
        DryWetMix::DeltaMonitor delta;
        delta.prepare(n);
        Ramp r;
        TwoChannels<double> warm(n, 0.0, 0.0);
        TwoChannels<double> dry(n, 0.8, -0.6);
        delta.process(warm.ptr, dry.ptr, 2, n, 1.0f, outGain, 0x04, r); // on, at full level afterwards

        TwoChannels<double> wet(n, 0.3, 0.2);
        if (c.edge == DryWetMix::DeltaEdge::lastBeforeOff)
            for (int i = 0; i < n; ++i) // the processed signal as the fade-out leaves it
                for (auto* channel : wet.ptr)
                    channel[i] *= static_cast<double>(n - 1 - i) / n;
        const auto expectedWet = wet.a;
        DeclickGain processed;
        processed.length = n;
        if (c.edge == DryWetMix::DeltaEdge::lastBeforeOff)
            processed.fadeOutLeft = n;
        // Trace with mixDryPart 0.4, outGain 0.5 and dry 0.8. Switching on, the first sample is
        // 0.4 × 0.5 × 0.8 = 0.16, which is the mix's dry part. Before switching off, the
        // fade-out's f falls to 0 at the last sample, leaving the faded wet of 0 plus the same
        // 0.16.
        delta.process(wet.ptr, dry.ptr, 2, n, 1.0f, outGain, 0x04, r, c.edge, c.mixDryPart, processed);

        for (int i = 0; i < n; ++i)
        {
            double expected = 0.0;
            if (c.edge == DryWetMix::DeltaEdge::switchedOn)
            {
                const double p = static_cast<double>(i) / (n - 1);
                expected = p * expectedWet[static_cast<size_t>(i)] + ((1.0 - p) * c.mixDryPart - p) * outGain * 0.8;
            }
            else
            {
                const double f = static_cast<double>(n - 1 - i) / n;
                expected = expectedWet[static_cast<size_t>(i)] + (-f + (1.0 - f) * c.mixDryPart) * outGain * 0.8;
            }
            EXPECT_NEAR(wet.a[static_cast<size_t>(i)], expected, 1e-6) << i;
        }
        // Where the mix leaves off, or takes over.
        const size_t meeting = c.edge == DryWetMix::DeltaEdge::switchedOn ? 0 : n - 1;
        EXPECT_NEAR(wet.a[meeting], c.mixDryPart * outGain * 0.8, 1e-6);
        EXPECT_NEAR(wet.b[meeting], c.mixDryPart * outGain * -0.6, 1e-6);
    }
}

// Where the de-click silences or fades the processed signal, the delta's dry
// term takes the same gain: the delta crosses over as the processed signal
// does, through silence, also when the stage word has just changed.
TEST(DryWetMix, TheDeltasDryTermTakesTheDeclicksGain)
{
    constexpr int n = 8;
    constexpr float outGain = 0.5f;
    constexpr float wetScale = 0.25f;
    enum class Shape
    {
        whole,
        silenced,
        fadedIn
    };
    const struct
    {
        Shape shape;
        bool fadedOut;
        bool wordChanged;
    } cases[] = {
        { Shape::silenced, false, false }, { Shape::silenced, false, true }, { Shape::fadedIn, false, false },
        { Shape::whole, true, false },     { Shape::fadedIn, true, false },  { Shape::whole, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.shape) << " " << c.fadedOut << " " << c.wordChanged);
        DryWetMix::DeltaMonitor delta;
        delta.prepare(n);
        Ramp r;
        TwoChannels<double> warm(n, 0.0, 0.0);
        TwoChannels<double> dry(n, 0.8, -0.6);
        delta.process(warm.ptr, dry.ptr, 2, n, wetScale, outGain, 0x04, r); // on, at full level afterwards

        // The processed signal as the de-click and the fade-out leave it.
        std::vector<double> gain(static_cast<size_t>(n), 1.0);
        for (int i = 0; i < n; ++i)
        {
            if (c.shape == Shape::silenced)
                gain[static_cast<size_t>(i)] = 0.0;
            if (c.shape == Shape::fadedIn)
                gain[static_cast<size_t>(i)] *= (i + 1.0) / n;
            if (c.fadedOut)
                gain[static_cast<size_t>(i)] *= (n - 1.0 - i) / n;
        }
        TwoChannels<double> wet(n, 0.3, 0.2);
        for (int i = 0; i < n; ++i)
            for (auto* channel : wet.ptr)
                channel[i] *= gain[static_cast<size_t>(i)];

        DeclickGain processed;
        processed.length = n;
        // silent counts the leading silent samples and fadingIn marks a fade-in after them.
        // fadeOutLeft is n when a fade-out covers the block and -1 otherwise.
        processed.silent = c.shape == Shape::silenced ? n : 0;
        processed.fadingIn = c.shape == Shape::fadedIn;
        processed.fadeOutLeft = c.fadedOut ? n : -1;
        delta.process(wet.ptr, dry.ptr, 2, n, wetScale, outGain, c.wordChanged ? 0x08 : 0x04, r,
                      DryWetMix::DeltaEdge::within, 0.0f, processed);

        for (int i = 0; i < n; ++i)
        {
            // Worked for channel a with no word change and g = 1: 0.25 × 0.3 - 0.5 × 0.8 = -0.325.
            // A changed word, 0x08 after 0x04, also ramps the result by i / 7.
            const double p = c.wordChanged ? static_cast<double>(i) / (n - 1) : 1.0;
            const double g = gain[static_cast<size_t>(i)];
            EXPECT_NEAR(wet.a[static_cast<size_t>(i)], p * g * (wetScale * 0.3 - outGain * 0.8), 1e-6) << i;
            EXPECT_NEAR(wet.b[static_cast<size_t>(i)], p * g * (wetScale * 0.2 + outGain * 0.6), 1e-6) << i;
        }
        if (c.shape == Shape::silenced || c.fadedOut)
        {
            EXPECT_EQ(wet.a[static_cast<size_t>(n - 1)], 0.0); // silent where the processed signal is
        }
    }
}

// A switch that moves the dry part in time fades it with the processed
// signal: the dry part takes the de-click's gain sample by sample, the
// processed part is left as it comes.
TEST(DryWetMix, TheDryPartTakesTheGainItIsGiven)
{
    constexpr int n = 8;
    constexpr float outGain = 0.5f;
    // Silent for 2 samples, then a fade-in. The expected gains show it reaching 1 four samples
    // later and holding there for the rest of the 8-sample block.
    DeclickGain silentThenFading;
    silentThenFading.length = 4;
    silentThenFading.silent = 2;
    silentThenFading.fadingIn = true;
    DeclickGain fadingOut;
    fadingOut.length = n;
    fadingOut.fadeOutLeft = n;
    const struct
    {
        DeclickGain gain;
        double expected[n];
    } cases[] = {
        { DeclickGain {}, { 1, 1, 1, 1, 1, 1, 1, 1 } },
        { silentThenFading, { 0, 0, 0.25, 0.5, 0.75, 1, 1, 1 } },
        { fadingOut, { 7 / 8.0, 6 / 8.0, 5 / 8.0, 4 / 8.0, 3 / 8.0, 2 / 8.0, 1 / 8.0, 0 } },
    };
    for (const auto& [gain, expected] : cases)
    {
        Ramp r;
        r.current = r.target = 0.25f;
        TwoChannels<double> wet(n, 0.3, 0.2);
        TwoChannels<double> dry(n, 0.8, -0.6);
        DryWetMix::mix(wet.ptr, dry.ptr, 2, n, outGain, r, gain);
        for (int i = 0; i < n; ++i)
        {
            const double g = expected[i];
            // With the smoother at 0.25, the dry part 0.75 × outGain × dry takes the gain and the
            // 0.25 × wet part does not. At full gain, channel a is 0.3 + 0.075 = 0.375.
            EXPECT_NEAR(wet.a[static_cast<size_t>(i)], 0.75 * outGain * 0.8 * g + 0.25 * 0.3, 1e-6) << i;
            EXPECT_NEAR(wet.b[static_cast<size_t>(i)], 0.75 * outGain * -0.6 * g + 0.25 * 0.2, 1e-6) << i;
        }
    }
}

TEST(DryWetMix, DeltaKeepsTheMixSmootherInTime)
{
    DryWetMix::DeltaMonitor delta;
    delta.prepare(4);
    Ramp r;
    r.setTargetValue(0.0f);
    TwoChannels<float> dry(4, 0.0f, 0.0f);
    TwoChannels<float> wet(4, 0.0f, 0.0f);
    // Processing 4 samples takes 4 steps from the 10-step ramp, so the mix smoother stays in step
    // even while the delta is the output.
    delta.process(wet.ptr, dry.ptr, 2, 4, 1.0f, 1.0f, 0, r);
    EXPECT_EQ(r.left, 6);
}

TEST(DryWetMix, WetScaleRemovesTheClipperDrive)
{
    // A 12 dB drive is undone by 10^(-12/20), about 0.251. Without the flag, or at 0 dB, the scale
    // is 1.
    EXPECT_NEAR(DryWetMix::wetScale(12.0f, true), std::pow(10.0, -12.0 / 20.0), 1e-6);
    EXPECT_EQ(DryWetMix::wetScale(12.0f, false), 1.0f);
    EXPECT_EQ(DryWetMix::wetScale(0.0f, true), 1.0f);
    // A drive on the -100 dB floor would divide by zero.
    EXPECT_EQ(DryWetMix::wetScale(-100.0f, true), 1.0f);
    EXPECT_EQ(DryWetMix::wetScale(std::nanf(""), true), 1.0f);
}
