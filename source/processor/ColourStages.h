#pragma once

// The colouring stages of the oversampled chain as the processor holds them:
// the hysteresis with bloom, the low and high shelves and the analog clipper's
// two state sets, with the block set-up that belongs to them. The per-sample
// math lives in source/dsp; this is the glue between it and the chain.

#include "dsp/AnalogClipper.h"
#include "dsp/Hysteresis.h"
#include "dsp/ShelvingFilter.h"
#include "processor/ChainParameters.h"
#include "processor/ChainSmoothers.h"

// What the colouring stages do in one block; fixed for the block.
struct ColourBlock
{
    bool hysteresisRuns = false; // hysteresisBypass off and the transformer active
    float hysteresisTarget = 0.0f;
    float bloomAmount = 0.0f; // the target; 0 fades the all-pass out
    int subLpfOrder = 0;
    ShelfPlace lowShelf = ShelfPlace::off;
    ShelfPlace highShelf = ShelfPlace::off;
    ClipPlace clip = ClipPlace::bypassed;
};

class ColourStages
{
public:
    static constexpr float hysteresisLowPassHz = 63.2f;

    // Preparation, or a change of the oversampling factor on the audio thread
    // (nothing here allocates): shelves flat at the new rate with their states
    // cleared and their next design forced, the hysteresis stage prepared and
    // reset, the clipper's previous inputs cleared.
    void prepare(double oversampledRate, int inputChannels) noexcept;

    // Leaving the main bypass: the shelf states and the clipper's previous inputs.
    void resetAfterBypass() noexcept;

    // A clipper bit of the structure word moved (bypass or after-output switch).
    void clearClipperInputs() noexcept
    {
        clipper.reset();
        postOutputClipper.reset();
    }

    // The set-up steps of a block that belong to these stages, in the chain's
    // order: the bloom decision (and the all-pass reset when it is off), the
    // hysteresis target and low-pass cutoff, the shelf redesigns, then the
    // clipper's smoother targets. `transformerActive` is taken before any sample
    // of the block moved the transformer's mix smoother.
    ColourBlock setUpBlock(const ChainParameters& params, bool transformerActive, double oversampledRate,
                           ChainSmoothers& smoothers) noexcept;

    // One step of each clipper smoother, in the chain's order.
    static ClipperShape nextClipperShape(ChainSmoothers& smoothers) noexcept
    {
        ClipperShape shape;
        shape.drive = smoothers.clipDrive.getNextValue();
        shape.ceiling = smoothers.clipCeiling.getNextValue();
        shape.negScale = smoothers.clipNegScale.getNextValue();
        shape.negCeiling = smoothers.clipNegCeiling.getNextValue();
        shape.knee = smoothers.clipKnee.getNextValue();
        shape.negKnee = smoothers.clipNegKnee.getNextValue();
        return shape;
    }

    // The hysteresis step works in single precision: the sample is converted at
    // the stage's edges. `bloom` and `bloomMix` are this sample's smoothed
    // bloom amount and all-pass share.
    double hysteresis(int channel, double x, float amount, float bloom, float bloomMix, const ColourBlock& block,
                      bool multiChannel) noexcept
    {
        return hysteresisStage.process(channel, static_cast<float>(x), amount, bloom, block.subLpfOrder, multiChannel,
                                       bloomMix);
    }

    // The shelves placed at `place`, low then high, in double precision.
    double shelves(ShelfPlace place, int channel, double x, const ColourBlock& block) noexcept
    {
        if (block.lowShelf == place)
            x = lowShelfFilters.process(channel, x);
        if (block.highShelf == place)
            x = highShelfFilters.process(channel, x);
        return x;
    }

    HysteresisStage hysteresisStage;
    ShelvingFilter lowShelfFilters { ShelfKind::low };
    ShelvingFilter highShelfFilters { ShelfKind::high };
    // Before or after the high-pass (moving between them keeps its inputs).
    AnalogClipper clipper;
    // After the output trim.
    AnalogClipper postOutputClipper;

private:
    // The first block after a preparation or a factor change takes the bloom
    // at its value at once: the de-click hides the start, and the render
    // starts as the same settings always did.
    bool bloomStarted = false;
};
