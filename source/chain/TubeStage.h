#pragma once

// The tube of the oversampled chain: the Standard curve (band-limited at 2x
// and 4x, its dry term delayed to match) or the block's neural stage, the
// analog expansion term on its wet output, mid/side coding around it, and the
// smoothed mix with the dry sample. Any other path through it is a plain delay
// of one band-limited stage. Written in place; each sample is stored in the
// block's precision.
//
// The domain of the coding follows the smoothed expansion amount sample by
// sample. The linear states are re-expressed in the new domain at a switch; an
// LSTM's history cannot be, so at a switch its state is kept as a spare and,
// for a few milliseconds, the spare goes on in the old domain beside the
// networks' own state in the new one, and the stage crossfades from the old
// domain's result to the new one's. The spare is fixed-size; the fade only
// costs a second network step per sample while it runs.

#include "chain/StageBlock.h"
#include "chain/StageRamps.h"
#include "dsp/BandLimitFir.h"
#include "chain/OversampledBlock.h"
#include "chain/OversampledStages.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

class TubeStage
{
public:
    // Preparation: mix and expansion at 0 with the rate's ramp length.
    void prepare(double oversampledRate) noexcept
    {
        const int steps = StageRamps::steps(oversampledRate);
        mix.reset(steps);
        mix.setCurrentAndTargetValue(0.0f);
        expansion.reset(steps);
        expansion.setCurrentAndTargetValue(0.0f);
        domainFadeLength = juce::jmax(1, steps);
        domainFadeDone = -1;
    }
    // A change of factor: the new ramp length, both values kept where they are.
    void changeRate(double oversampledRate) noexcept
    {
        const int steps = StageRamps::steps(oversampledRate);
        mix.reset(steps);
        expansion.reset(steps);
        domainFadeLength = juce::jmax(1, steps);
        domainFadeDone = -1;
    }
    // While no oversampled stage runs the mix waits at its resting value and
    // the expansion at 0.
    void rest(float mixAtRest) noexcept
    {
        mix.setCurrentAndTargetValue(mixAtRest);
        expansion.setCurrentAndTargetValue(0.0f);
    }

    // The FIR history, the dry delay and the curve's previous inputs, back in
    // the left/right domain (a new design, or the oversampled path coming back).
    void clearHistories() noexcept
    {
        for (auto& channel : firHistory)
            channel.clear();
        for (auto& channel : dryDelay)
            channel.clear();
        previousInput = {};
        statesMidSide = false;
        domainFadeDone = -1;
        heardSinceClear = false;
    }

    struct BlockStart
    {
        bool active = false;           // the mix above 0.001 now or at the block's target
        float expansionBefore = 0.0f;  // the smoothed expansion amount before the block
    };

    // Taken before the targets move.
    BlockStart setUpBlock(float mixTarget, float expansionTarget) noexcept
    {
        BlockStart start;
        start.active = mixTarget > 0.001f || mix.getCurrentValue() > 0.001f;
        start.expansionBefore = expansion.getCurrentValue();
        mix.setTargetValue(mixTarget);
        expansion.setTargetValue(expansionTarget);
        return start;
    }

    // A stereo block coded to mid/side as a whole, for a tube FiLM pass that
    // must see it as the stage will; the stage then only decodes.
    template <typename Sample>
    static void encodeWholeBlock(const StageBlock<Sample>& block) noexcept
    {
        for (int i = 0; i < block.numSamples; ++i)
        {
            auto mid = static_cast<double>(block.channels[0][i]);
            auto side = static_cast<double>(block.channels[1][i]);
            encodeMidSide(mid, side);
            block.channels[0][i] = static_cast<Sample>(mid);
            block.channels[1][i] = static_cast<Sample>(side);
        }
    }

    // A tube FiLM pass is coded per block, so its domain switches at a block's
    // start. Asked before the block's passes: whether the nets' history is to
    // be kept as the spare or exchanged with it before the pass, and over how
    // many of the block's samples the spare's pass is needed.
    struct FilmFade
    {
        bool keepSpare = false;
        bool exchangeSpare = false;
        int spareSamples = 0;
    };

    FilmFade planFilmFade(const OversampledBlock& b, int numSamples) noexcept
    {
        FilmFade fade;
        if (domainFadeDone >= 0
            && !(fadeIsFilm && b.tubeFilmRuns && b.mode == fadeFilmMode && b.numChannels == 2))
            domainFadeDone = -1;
        const bool switches = b.tubeFilmRuns && b.numChannels == 2 && b.blockEncoded != statesMidSide;
        if (switches && heardSinceClear)
        {
            if (domainFadeDone >= 0)
            {
                fade.exchangeSpare = true;
                domainFadeDone = domainFadeLength - domainFadeDone;
            }
            else
            {
                fade.keepSpare = true;
                fadeIsFilm = true;
                fadeFilmMode = b.mode;
                domainFadeDone = 0;
            }
        }
        if (domainFadeDone >= 0 && fadeIsFilm)
            fade.spareSamples = juce::jmin(numSamples, domainFadeLength - domainFadeDone);
        return fade;
    }

    // The old domain's input of a FiLM crossfade for the spare's pass: the
    // block as the stage will receive it, coded the other way.
    template <typename Sample>
    static void writeOtherDomain(const StageBlock<Sample>& block, bool blockEncoded, const StageBlock<double>& out,
                                 int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
        {
            double first = static_cast<double>(block.channels[0][i]);
            double second = static_cast<double>(block.channels[1][i]);
            if (blockEncoded)
                decodeMidSide(first, second);
            else
                encodeMidSide(first, second);
            out.channels[0][i] = first;
            out.channels[1][i] = second;
        }
    }

    template <typename Sample>
    void process(const StageBlock<Sample>& block, const OversampledBlock& b, const StaticCurveTable& curve,
                 const BandLimitFir& fir) noexcept
    {
        const int numChannels = block.numChannels;
        Sample* const* data = block.channels;

        // A domain crossfade runs only with the networks it started with.
        const bool lstmSwitches = b.tubeNeural && !b.tubeFilm.isActive() && b.midSidePerSample && numChannels == 2
                                  && !b.blockEncoded && b.tubeLstm.hasSpare();
        if (domainFadeDone >= 0)
        {
            const bool goesOn = fadeIsFilm ? b.tubeNeural && b.tubeFilm.isActive() && b.tubeFilmSpare.isActive()
                                           : lstmSwitches && b.tubeLstm.sameNetworks(fadeNetworks);
            if (!goesOn)
                domainFadeDone = -1;
        }

        for (int i = 0; i < block.numSamples; ++i)
        {
            const float mixNow = mix.getNextValue();
            const float expansionNow = expansion.getNextValue();

            // The linear states follow the domain into which this sample is coded.
            const bool midSide = b.blockEncoded || (b.midSidePerSample && expansionNow > 0.001f);
            if (midSide != statesMidSide)
            {
                recodeMidSide(firHistory, midSide);
                recodeMidSide(dryDelay, midSide);
                recodeMidSide(previousInput, midSide);
                statesMidSide = midSide;
                // Before the first sample since the histories were cleared
                // both domains' histories are the same silence.
                if (lstmSwitches && (heardSinceClear || i > 0))
                    startDomainFade(b.tubeLstm);
            }

            double x[2] = { 0.0, 0.0 };
            for (int c = 0; c < numChannels; ++c)
                x[c] = static_cast<double>(data[c][i]);
            const double input[2] = { x[0], x[1] };
            if (midSide && !b.blockEncoded)
                encodeMidSide(x[0], x[1]);

            // Both channels' wet samples at once, in single precision.
            float wet[2] = { 0.0f, 0.0f };
            float normalised[2] = { 0.0f, 0.0f };
            if (b.tubeNeural)
            {
                const float xs[2] = { static_cast<float>(x[0]), static_cast<float>(x[1]) };
                if (b.tubeFilm.isActive())
                    b.tubeFilm.process(xs, numChannels, i, wet, normalised);
                else
                    b.tubeLstm.process(xs, numChannels, b.tubeDrive, wet, normalised);
            }

            // During a domain crossfade: the old domain's mixed result, from
            // the spare history, re-expressed in the new domain.
            double old[2] = { 0.0, 0.0 };
            double fadeWeight = 1.0;
            if (domainFadeDone >= 0)
            {
                old[0] = input[0];
                old[1] = input[1];
                if (b.blockEncoded)
                    decodeMidSide(old[0], old[1]);
                else if (!midSide)
                    encodeMidSide(old[0], old[1]);
                float oldWet[2] = { 0.0f, 0.0f };
                float oldNormalised[2] = { 0.0f, 0.0f };
                const float xs[2] = { static_cast<float>(old[0]), static_cast<float>(old[1]) };
                if (fadeIsFilm)
                {
                    b.tubeFilmSpare.process(xs, numChannels, i, oldWet, oldNormalised);
                }
                else
                {
                    b.tubeLstm.exchangeSpare(spare);
                    b.tubeLstm.process(xs, numChannels, b.tubeDrive, oldWet, oldNormalised);
                    b.tubeLstm.exchangeSpare(spare);
                }
                for (int c = 0; c < numChannels; ++c)
                {
                    // Coded per sample, the term belongs to the mid/side
                    // domain only; a FiLM block adds it in either.
                    double y = static_cast<double>(oldWet[c]);
                    if ((fadeIsFilm || !midSide) && c == b.expansionChannel && expansionNow > 0.001f)
                        y += expansionTerm(expansionNow, static_cast<double>(oldNormalised[c]));
                    old[c] = old[c] * (1.0 - static_cast<double>(mixNow)) + static_cast<double>(mixNow) * y;
                }
                if (midSide)
                    encodeMidSide(old[0], old[1]);
                else
                    decodeMidSide(old[0], old[1]);
                fadeWeight = static_cast<double>(domainFadeDone + 1) / static_cast<double>(domainFadeLength + 1);
                if (++domainFadeDone >= domainFadeLength)
                    domainFadeDone = -1;
            }

            for (int c = 0; c < numChannels; ++c)
            {
                const auto ch = static_cast<size_t>(c);
                const bool expands = c == b.expansionChannel && expansionNow > 0.001f;
                if (b.tubeActive && b.standard)
                {
                    double y = standardCurveStep(curve, x[c], b.tubeDrive, b.refGain, b.aligned, previousInput[ch]);
                    if (expands)
                        y += expansionTerm(expansionNow, x[c] * b.expansionNorm);
                    double dry = x[c];
                    if (b.aligned)
                    {
                        y = fir.filter(firHistory[ch], y);
                        dry = dryDelay[ch].delay(b.stageDelay, dry);
                    }
                    x[c] = dry * (1.0 - static_cast<double>(mixNow)) + static_cast<double>(mixNow) * y;
                }
                else
                {
                    // A neural stage keeps its own timing: the mixed result,
                    // or the untouched sample, takes the band-limited stage's delay.
                    if (b.tubeNeural)
                    {
                        double y = static_cast<double>(wet[c]);
                        if (expands)
                            y += expansionTerm(expansionNow, static_cast<double>(normalised[c]));
                        x[c] = x[c] * (1.0 - static_cast<double>(mixNow)) + static_cast<double>(mixNow) * y;
                        if (fadeWeight < 1.0)
                            x[c] = old[c] + fadeWeight * (x[c] - old[c]);
                    }
                    if (b.aligned)
                        x[c] = dryDelay[ch].delay(b.stageDelay, x[c]);
                }
            }

            if (midSide)
                decodeMidSide(x[0], x[1]);
            for (int c = 0; c < numChannels; ++c)
                data[c][i] = static_cast<Sample>(x[c]);
        }
        heardSinceClear = heardSinceClear || block.numSamples > 0;
    }

private:
    juce::SmoothedValue<float> mix;
    juce::SmoothedValue<float> expansion;
    BandLimitFir::FirHistory firHistory;
    BandLimitFir::StageDelay dryDelay;
    std::array<float, 2> previousInput {};
    bool statesMidSide = false; // the domain the linear states hold

    // A switch of domain while the networks run: the spare takes their
    // history in the old domain. A switch back during the fade exchanges the
    // two histories and turns the fade round from where it stands.
    void startDomainFade(const LstmStage& networks) noexcept
    {
        if (domainFadeDone >= 0)
        {
            networks.exchangeSpare(spare);
            domainFadeDone = domainFadeLength - domainFadeDone;
            return;
        }
        networks.keepSpare(spare);
        fadeNetworks = networks;
        fadeIsFilm = false;
        domainFadeDone = 0;
    }

    LstmSpareState spare;          // the old domain's history during a fade
    LstmStage fadeNetworks;        // the networks the fade started with
    int domainFadeLength = 1;      // oversampled samples of a domain crossfade
    int domainFadeDone = -1;       // samples of the running fade done, -1: none
    bool heardSinceClear = false;  // a sample processed since the histories were cleared
    bool fadeIsFilm = false;       // the running fade's spare is a FiLM pass's
    int fadeFilmMode = 0;          // the mode whose FiLM nets that pass ran
};
