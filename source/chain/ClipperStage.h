#pragma once

// The analog clipper of the oversampled chain: its two state sets (one before
// or after the high-pass, one after the output trim), their band-limiting FIR
// histories, the delay that stands in for it while it is bypassed, its six
// smoothed shape settings and the block's peak gain reduction.

#include "chain/StageBlock.h"
#include "dsp/AnalogClipper.h"
#include "dsp/BandLimitFir.h"
#include "chain/ChainParameters.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <array>
#include <atomic>

class ClipperStage
{
public:
    static constexpr double clipKneeAtRest = 0.501;

    // Preparation: ramp lengths for the oversampled rate, every smoother at
    // rest, the previous inputs cleared.
    void prepare(double oversampledRate) noexcept;
    // A change of factor on the audio thread: a new ramp length with every
    // value kept where it is, the previous inputs cleared.
    void changeRate(double oversampledRate) noexcept;
    // While no oversampled stage runs the smoothers wait at rest.
    void rest() noexcept;

    // The previous inputs of both places (leaving the main bypass, a move of
    // the clipper in the structure word, a new design).
    void reset() noexcept
    {
        clipper.reset();
        postOutputClipper.reset();
    }
    // A clipper bit of the structure word moved: the previous inputs and the
    // bypass delay start again; the FIR histories keep theirs.
    void restartAfterSwitch() noexcept;
    // The FIR histories and the bypass delay (a new design, or the oversampled
    // path coming back).
    void clearHistories() noexcept;

    // The block's place, the smoothers' targets, no gain reduction yet.
    void setUpBlock(const ChainParameters& params) noexcept;

    // The clipper at position `where` of the chain. It runs where its block
    // place says; a bypassed clipper instead delays by one band-limited
    // stage at the first position (when `fir` has taps). The smoothers step
    // once per sample at the position that runs.
    void process(ClipPlace where, const StageBlock<double>& block, const BandLimitFir& fir) noexcept;

    // The editor reads the peaks and lowers them; the block only raises them.
    void publishGainReduction(std::array<std::atomic<float>, 2>& published, int numChannels,
                              int numSamples) const noexcept;

    ClipPlace place = ClipPlace::bypassed;

private:
    ClipperShape nextShape() noexcept
    {
        ClipperShape shape;
        shape.drive = drive.getNextValue();
        shape.ceiling = ceiling.getNextValue();
        shape.negScale = negScale.getNextValue();
        shape.negCeiling = negCeiling.getNextValue();
        shape.knee = knee.getNextValue();
        shape.negKnee = negKnee.getNextValue();
        return shape;
    }

    AnalogClipper clipper;           // before or after the high-pass
    AnalogClipper postOutputClipper; // after the output trim
    BandLimitFir::FirHistory clipperHistory;
    BandLimitFir::FirHistory postOutputHistory;
    BandLimitFir::StageDelay bypassDelay;

    juce::SmoothedValue<double> drive;
    juce::SmoothedValue<double> ceiling;
    juce::SmoothedValue<double> negScale;
    juce::SmoothedValue<double> negCeiling;
    juce::SmoothedValue<double> knee;
    juce::SmoothedValue<double> negKnee;

    std::array<float, 2> blockGainReduction { 0.0f, 0.0f };
};
