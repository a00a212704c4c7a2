// The Hybrid modes' FiLM models on the built-in copy: sizing at
// preparation, the block passes before the per-sample loops, and the resets.

#include "chain/LineAmpChain.h"

namespace
{
// The FiLM stack's AVX-512 build runs where the AVX-512 engine does; the
// compatible mode and the AVX2 engine keep the AVX2 build (or the baseline
// copy on a processor without AVX2), so their sound does not depend on
// whether the processor has AVX-512.
FilmKernel widestFilmKernel(bool engineInUse, EngineBuild build) noexcept
{
    return engineInUse && build == EngineBuild::avx512 ? FilmKernel::avx512 : FilmKernel::avx2;
}

// The tube nets' pass over a block; with spare, the pass that carries the
// kept history on in the other mid/side domain, leaving the nets' own alone.
template <int C, int L, typename Sample>
FilmStage tubePass(FilmModelGroup<C, L>& group, FilmKernel widest, bool spare, Sample* const* channels,
                   int numSamples, int numChannels, float refGain, float conditioning) noexcept
{
    limitFilmKernel(group, widest);
    const Sample* const inputs[2] { channels[0], numChannels > 1 ? channels[1] : nullptr };
    const int written = spare ? runTubeFilmSpare(group, inputs, numSamples, numChannels, refGain, conditioning)
                              : runTubeFilm(group, inputs, numSamples, numChannels, refGain, conditioning);
    const auto& out = spare ? group.tubeSpareOut : group.tubeOut;
    return { out[0].data(), out[1].data(), written, refGain * group.tubeNorm, group.tubeRest.at(conditioning),
             group.tubeResidual };
}

template <int C, int L, typename Sample>
FilmStage transPass(FilmModelGroup<C, L>& group, FilmKernel widest, bool patternB, Sample* const* channels,
                    int numSamples, int numChannels, float refGain, float conditioning) noexcept
{
    limitFilmKernel(group, widest);
    const Sample* const inputs[2] { channels[0], numChannels > 1 ? channels[1] : nullptr };
    const int written = runTransFilm(group, patternB, inputs, numSamples, numChannels, refGain, conditioning);
    return { group.transOut[0].data(), group.transOut[1].data(), written,
             refGain * (patternB ? group.normB : group.normA),
             (patternB ? group.restB : group.restA).at(conditioning), patternB ? group.residualB : group.residualA };
}
} // namespace

void LineAmpChain::prepareFilmModels(int longestOversampledBlock)
{
    models.forEachFilmGroup([length = longestOversampledBlock](auto& group) { prepareFilmGroup(group, length); });
}

void LineAmpChain::resetFilmModels() noexcept
{
    models.forEachFilmGroup([](auto& group) { resetFilmGroup(group); });
}

// The FiLM group of each Hybrid mode comes from the mode table.
bool LineAmpChain::isTubeFilmLoaded(int mode) const noexcept
{
    return models.withFilmGroup(modelModeRow(mode).film, false, [](const auto& group) { return group.tubeLoaded; });
}

bool LineAmpChain::isTransFilmLoaded(int mode) const noexcept
{
    return models.withFilmGroup(modelModeRow(mode).film, false, [](const auto& group) { return group.pairLoaded; });
}

template <typename Sample>
FilmStage LineAmpChain::runTubeFilmPass(int mode, Sample* const* channels, int numSamples, int numChannels,
                                        float refGain, float conditioning) noexcept
{
    if (!isTubeFilmLoaded(mode))
        return {};
    const FilmKernel widest = widestFilmKernel(isModelEngineInUse(), engine.build);
    return models.withFilmGroup(modelModeRow(mode).film, FilmStage {}, [&](auto& group) {
        return tubePass(group, widest, false, channels, numSamples, numChannels, refGain, conditioning);
    });
}

void LineAmpChain::keepTubeFilmSpare(int mode) noexcept
{
    models.withFilmGroup(modelModeRow(mode).film, 0, [](auto& group) {
        ::keepTubeFilmSpare(group);
        return 0;
    });
}

void LineAmpChain::exchangeTubeFilmSpare(int mode) noexcept
{
    models.withFilmGroup(modelModeRow(mode).film, 0, [](auto& group) {
        ::exchangeTubeFilmSpare(group);
        return 0;
    });
}

template <typename Sample>
FilmStage LineAmpChain::runTubeFilmSparePass(int mode, Sample* const* channels, int numSamples, int numChannels,
                                             float refGain, float conditioning) noexcept
{
    if (!isTubeFilmLoaded(mode))
        return {};
    const FilmKernel widest = widestFilmKernel(isModelEngineInUse(), engine.build);
    return models.withFilmGroup(modelModeRow(mode).film, FilmStage {}, [&](auto& group) {
        return tubePass(group, widest, true, channels, numSamples, numChannels, refGain, conditioning);
    });
}

template <typename Sample>
FilmStage LineAmpChain::runTransFilmPass(int mode, bool patternB, Sample* const* channels, int numSamples,
                                         int numChannels, float refGain, float conditioning) noexcept
{
    if (!isTransFilmLoaded(mode))
        return {};
    const FilmKernel widest = widestFilmKernel(isModelEngineInUse(), engine.build);
    return models.withFilmGroup(modelModeRow(mode).film, FilmStage {}, [&](auto& group) {
        return transPass(group, widest, patternB, channels, numSamples, numChannels, refGain, conditioning);
    });
}

template FilmStage LineAmpChain::runTubeFilmPass<float>(int, float* const*, int, int, float, float) noexcept;
template FilmStage LineAmpChain::runTubeFilmPass<double>(int, double* const*, int, int, float, float) noexcept;
template FilmStage LineAmpChain::runTubeFilmSparePass<double>(int, double* const*, int, int, float, float) noexcept;
template FilmStage LineAmpChain::runTransFilmPass<float>(int, bool, float* const*, int, int, float, float) noexcept;
template FilmStage LineAmpChain::runTransFilmPass<double>(int, bool, double* const*, int, int, float,
                                                          float) noexcept;
