#pragma once

// The resonant filters of the chain: the low-pass, always at the base rate,
// and the high-pass, which runs inside the oversampled chain when that chain
// runs and at the base rate otherwise (never both in one sub-block). The
// designs follow the resonance, scale and tight controls; the working Q
// values are published for the editor, which draws the response from them.

#include "chain/StageBlock.h"
#include "dsp/ResonantFilters.h"
#include "chain/ChainParameters.h"

#include <atomic>

class FilterStage
{
public:
    // The working Q values and the high-pass variant as the editor reads
    // them; the audio thread writes them after each redesign. Before the
    // first preparation they hold the filter document's values.
    struct Published
    {
        std::atomic<float> tubeLpfQ { 0.707f };
        std::atomic<float> xfmrHpfQ { 0.707f };
        std::atomic<float> tubeHpfQ { 0.707f };
        std::atomic<bool> hpfTight { false };
    };

    // Designs every pair at the given rates with the document's corners and
    // base Q values and the working Q values last published, and clears the
    // states.
    void prepare(double baseRate, double oversampledRate, int maxLpfScaleIndex, float lpfScale,
                 const ResonantFilterSettings& document, const Published& published) noexcept
    {
        auto& s = filters.settings;
        s = document;
        s.tubeLpfQ = published.tubeLpfQ.load();
        s.xfmrHpfQ = published.xfmrHpfQ.load();
        s.tubeHpfQ = published.tubeHpfQ.load();
        filters.prepare(baseRate, oversampledRate, maxLpfScaleIndex, lpfScale);
    }

    // A new oversampling factor (audio thread): the oversampled high-pass is
    // designed for its new rate, both high-pass pairs start from rest.
    void changeOversampledRate(double oversampledRate) noexcept { filters.changeOversampledRate(oversampledRate); }

    // Leaving the main bypass: both high-pass pairs start from rest.
    void resetHighPass() noexcept { filters.resetHighPassStates(); }

    // Once per active sub-block: the pairs whose controls moved are
    // redesigned and their working Q values published.
    void setUpBlock(const ChainParameters& params, Published& published) noexcept
    {
        if (filters.redesign({ params.lpfResonance, params.lpfScale, params.hpfResonance, params.hpfTight })
            == ResonantFilters::none)
            return;
        const auto& s = filters.settings;
        published.tubeLpfQ.exchange(s.tubeLpfQ);
        published.xfmrHpfQ.exchange(s.xfmrHpfQ);
        published.tubeHpfQ.exchange(s.tubeHpfQ);
        published.hpfTight.exchange(filters.tight());
    }

    // Inside the oversampled chain, after the clipper's first place.
    void processOversampledHighPass(const StageBlock<double>& block) noexcept
    {
        filters.processOversampledHighPass(block.channels, block.numChannels, block.numSamples);
    }

    void skipOversampledHighPass() noexcept { filters.skipOversampledHighPass(); }

    // After the oversampled block went back to its own precision: a channel
    // whose last high-pass output is not finite restarts.
    template <typename Sample>
    void checkOversampledHighPass(const StageBlock<Sample>& block) noexcept
    {
        if (block.numSamples <= 0)
            return;
        for (int c = 0; c < block.numChannels; ++c)
            filters.checkOversampledHighPass(c, static_cast<double>(block.channels[c][block.numSamples - 1]));
    }

    // At the base rate after the de-click: the high-pass when the oversampled
    // chain did not run it, then the low-pass.
    template <typename Sample>
    void processBase(const StageBlock<Sample>& block, bool runHighPass, bool runLowPass) noexcept
    {
        filters.processBase(block.channels, block.numChannels, block.numSamples, runHighPass, runLowPass);
    }

    const ResonantFilters& designs() const noexcept { return filters; }

private:
    ResonantFilters filters;
};
