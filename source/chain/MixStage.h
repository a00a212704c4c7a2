#pragma once

// The end of the base-rate chain: the dry/wet mix of the processed signal
// with the latency-aligned dry copy, or, with the delta monitor on, only the
// difference the monitored stages make. The dry part carries the output trim
// gain as well. State: the mix smoother (5 ms at the base rate) and the delta
// monitor's stage word and fade-in.

#include "chain/StageBlock.h"
#include "chain/StageRamps.h"
#include "dsp/DryWetMix.h"
#include "chain/ChainParameters.h"

#include <juce_audio_basics/juce_audio_basics.h>

class MixStage
{
public:
    // Ramp length for the base rate, the mix at 100 %, the delta monitor
    // starting again.
    // rampSamples: the delta monitor's fade-in, one de-click fade long.
    void prepare(double baseRate, int rampSamples) noexcept
    {
        mixSmoother.reset(StageRamps::steps(baseRate));
        mixSmoother.setCurrentAndTargetValue(1.0f);
        deltaMonitor.prepare(rampSamples);
        deltaWasOn = false;
    }

    // Whether this sub-block needs the dry copy (decided before the mix's
    // target moves: a smoother still on its way keeps the mix running), and
    // the mix's new target.
    bool setUpBlock(const ChainParameters& params) noexcept
    {
        const bool wantsDry = DryWetMix::needsDryCopy(params.dryWet, params.deltaMonitor, mixSmoother);
        mixSmoother.setTargetValue(params.dryWet);
        deltaSwitchedOn = params.deltaMonitor && !deltaWasOn;
        deltaWasOn = params.deltaMonitor;
        return wantsDry;
    }

    // Only in a sub-block whose setUpBlock asked for the dry copy.
    // leavingDelta: the monitor goes off after the fade-out this sub-block is
    // part of. processedGain: what the de-click did to the processed signal;
    // the delta's dry term follows it. dryGain: the same where the dry part
    // crosses over with the processed signal, else whole.
    template <typename Sample>
    void process(const StageBlock<Sample>& wet, const Sample* const* dry, const ChainParameters& params,
                 bool leavingDelta = false, DeclickGain processedGain = {}, DeclickGain dryGain = {}) noexcept
    {
        if (params.deltaMonitor)
        {
            const auto edge = leavingDelta    ? DryWetMix::DeltaEdge::lastBeforeOff
                              : deltaSwitchedOn ? DryWetMix::DeltaEdge::switchedOn
                                                : DryWetMix::DeltaEdge::within;
            deltaMonitor.process(wet.channels, dry, wet.numChannels, wet.numSamples,
                                 DryWetMix::wetScale(params.analogClipTone, params.clipperOn), params.outGain,
                                 DryWetMix::deltaStageWord(monitoredStages(params)), mixSmoother, edge,
                                 1.0f - mixSmoother.getCurrentValue(), processedGain);
        }
        else
        {
            DryWetMix::mix(wet.channels, dry, wet.numChannels, wet.numSamples, params.outGain, mixSmoother, dryGain);
        }
    }

private:
    static DryWetMix::DeltaStages monitoredStages(const ChainParameters& params) noexcept
    {
        const auto on = [](bool value) { return value ? 1.0f : 0.0f; };
        return { on(params.tubeBypass),     on(params.transBypass),     on(params.clipBypass),
                 on(params.hysteresisBypass), on(params.lowShelfBypass), on(params.highShelfBypass),
                 on(params.hpfBypass),      on(params.lpfBypass) };
    }

    juce::SmoothedValue<float> mixSmoother;
    DryWetMix::DeltaMonitor deltaMonitor;
    // Whether the previous active sub-block had the delta monitor on, and
    // whether this one is the first with it on.
    bool deltaWasOn = false;
    bool deltaSwitchedOn = false;
};
