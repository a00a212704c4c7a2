// The Hybrid modes' FiLM models on the processor's own copy: sizing at
// preparation, the block passes before the per-sample loops, and the resets.

#include "processor/PluginProcessor.h"


namespace
{
// The FiLM stack's AVX-512 build runs where the AVX-512 engine does; the
// compatible mode and the AVX2 engine keep the AVX2 build (or the baseline
// copy on a processor without AVX2), so their sound does not depend on
// whether the processor has AVX-512.
FilmKernel widestFilmKernel(bool engineInUse, EngineBuild build) noexcept
{
    // For example, compatible mode with an AVX-512 build gives avx2 because engineInUse is false;
    // avx512 needs both conditions.
    return engineInUse && build == EngineBuild::avx512 ? FilmKernel::avx512 : FilmKernel::avx2;
}

// Runs the group's tube model over one block and wraps the result. The output pointers refer to
// the group's own tubeOut buffers, and the count is what the run reports as written.
template <int C, int L, typename Sample>
FilmStage tubePass(FilmModelGroup<C, L>& group, FilmKernel widest, Sample* const* channels, int numSamples,
                   int numChannels, float refGain, float conditioning) noexcept
{
    limitFilmKernel(group, widest);
    // With one channel the second input is null and channels[1] is never read, so a buffer array
    // of length one is enough for mono.
    const Sample* const inputs[2] { channels[0], numChannels > 1 ? channels[1] : nullptr };
    const int written = runTubeFilm(group, inputs, numSamples, numChannels, refGain, conditioning);
    // The gain is refGain scaled by the group's tube normalisation, so refGain 0.5 with tubeNorm 2
    // gives 1. The rest value is looked up at the same conditioning the model ran with.
    return { group.tubeOut[0].data(), group.tubeOut[1].data(), written, refGain * group.tubeNorm,
             group.tubeRest.at(conditioning) };
}

// Same as tubePass, but it runs the spare tube path into tubeSpareOut while reusing the main
// tube's tubeNorm and tubeRest, so both outputs are scaled alike.
template <int C, int L, typename Sample>
FilmStage tubeSparePass(FilmModelGroup<C, L>& group, FilmKernel widest, Sample* const* channels, int numSamples,
                        int numChannels, float refGain, float conditioning) noexcept
{
    limitFilmKernel(group, widest);
    const Sample* const inputs[2] { channels[0], numChannels > 1 ? channels[1] : nullptr };
    const int written = runTubeFilmSpare(group, inputs, numSamples, numChannels, refGain, conditioning);
    return { group.tubeSpareOut[0].data(), group.tubeSpareOut[1].data(), written, refGain * group.tubeNorm,
             group.tubeRest.at(conditioning) };
}

// The same patternB goes to runTransFilm and selects normB and restB, otherwise normA and restA,
// so the model and its scaling agree. The output always comes from transOut.
template <int C, int L, typename Sample>
FilmStage transPass(FilmModelGroup<C, L>& group, FilmKernel widest, bool patternB, Sample* const* channels,
                    int numSamples, int numChannels, float refGain, float conditioning) noexcept
{
    limitFilmKernel(group, widest);
    const Sample* const inputs[2] { channels[0], numChannels > 1 ? channels[1] : nullptr };
    const int written = runTransFilm(group, patternB, inputs, numSamples, numChannels, refGain, conditioning);
    return { group.transOut[0].data(), group.transOut[1].data(), written,
             refGain * (patternB ? group.normB : group.normA),
             (patternB ? group.restB : group.restA).at(conditioning) };
}
} // namespace

// All three groups are sized for the same longest oversampled block, whichever mode is selected.
void QuillmereProcessor::prepareFilmModels(int longestOversampledBlock)
{
    prepareFilmGroup(film16, longestOversampledBlock);
    prepareFilmGroup(film24, longestOversampledBlock);
    prepareFilmGroup(film8, longestOversampledBlock);
}

// Each group resets on its own, so clearing the 16-channel group leaves the other groups' state as
// it was.
void QuillmereProcessor::resetFilm16() noexcept
{
    resetFilmGroup(film16);
}

void QuillmereProcessor::resetFilm24() noexcept
{
    resetFilmGroup(film24);
}

void QuillmereProcessor::resetFilm8() noexcept
{
    resetFilmGroup(film8);
}

// The FiLM group of each Hybrid mode comes from the mode table.
bool QuillmereProcessor::isTubeFilmLoaded(int mode) const noexcept
{
    // A mode whose row has FilmGroup::none reports false, as does a group whose tube model is not
    // loaded.
    switch (modelModeRow(mode).film)
    {
        case FilmGroup::channels16: return film16.tubeLoaded;
        case FilmGroup::channels24: return film24.tubeLoaded;
        case FilmGroup::channels8: return film8.tubeLoaded;
        case FilmGroup::none: break;
    }
    return false;
}

// The transformer side checks pairLoaded, which is separate from tubeLoaded, so one side can be
// loaded without the other.
bool QuillmereProcessor::isTransFilmLoaded(int mode) const noexcept
{
    switch (modelModeRow(mode).film)
    {
        case FilmGroup::channels16: return film16.pairLoaded;
        case FilmGroup::channels24: return film24.pairLoaded;
        case FilmGroup::channels8: return film8.pairLoaded;
        case FilmGroup::none: break;
    }
    return false;
}

// Returns an empty FilmStage when the mode's tube model is not loaded. Otherwise the group switch
// picks which group's buffers and normalisation the stage carries.
template <typename Sample>
FilmStage QuillmereProcessor::runTubeFilmPass(int mode, Sample* const* channels, int numSamples, int numChannels,
                                              float refGain, float conditioning) noexcept
{
    if (!isTubeFilmLoaded(mode))
        return {};
    // The kernel ceiling is derived again at each pass from the engine in use, so switching into
    // or out of the engine changes the kernel from the next pass on.
    const FilmKernel widest = widestFilmKernel(isModelEngineInUse(), getSelectedEngineBuild());
    switch (modelModeRow(mode).film)
    {
        case FilmGroup::channels16: return tubePass(film16, widest, channels, numSamples, numChannels, refGain, conditioning);
        case FilmGroup::channels24: return tubePass(film24, widest, channels, numSamples, numChannels, refGain, conditioning);
        case FilmGroup::channels8: return tubePass(film8, widest, channels, numSamples, numChannels, refGain, conditioning);
        case FilmGroup::none: break;
    }
    return {};
}

// The :: prefix reaches the free function of the same name, which this member would otherwise
// hide. A mode without a FiLM group does nothing.
void QuillmereProcessor::keepTubeFilmSpare(int mode) noexcept
{
    switch (modelModeRow(mode).film)
    {
        case FilmGroup::channels16: ::keepTubeFilmSpare(film16); break;
        case FilmGroup::channels24: ::keepTubeFilmSpare(film24); break;
        case FilmGroup::channels8: ::keepTubeFilmSpare(film8); break;
        case FilmGroup::none: break;
    }
}

void QuillmereProcessor::exchangeTubeFilmSpare(int mode) noexcept
{
    switch (modelModeRow(mode).film)
    {
        case FilmGroup::channels16: ::exchangeTubeFilmSpare(film16); break;
        case FilmGroup::channels24: ::exchangeTubeFilmSpare(film24); break;
        case FilmGroup::channels8: ::exchangeTubeFilmSpare(film8); break;
        case FilmGroup::none: break;
    }
}

// Gated by the same tubeLoaded flag as the main tube pass.
template <typename Sample>
FilmStage QuillmereProcessor::runTubeFilmSparePass(int mode, Sample* const* channels, int numSamples,
                                                   int numChannels, float refGain, float conditioning) noexcept
{
    if (!isTubeFilmLoaded(mode))
        return {};
    const FilmKernel widest = widestFilmKernel(isModelEngineInUse(), getSelectedEngineBuild());
    switch (modelModeRow(mode).film)
    {
        case FilmGroup::channels16:
            return tubeSparePass(film16, widest, channels, numSamples, numChannels, refGain, conditioning);
        case FilmGroup::channels24:
            return tubeSparePass(film24, widest, channels, numSamples, numChannels, refGain, conditioning);
        case FilmGroup::channels8:
            return tubeSparePass(film8, widest, channels, numSamples, numChannels, refGain, conditioning);
        case FilmGroup::none: break;
    }
    return {};
}

// Gated by pairLoaded, not tubeLoaded; the choice of pattern is made inside transPass.
template <typename Sample>
FilmStage QuillmereProcessor::runTransFilmPass(int mode, bool patternB, Sample* const* channels, int numSamples,
                                               int numChannels, float refGain, float conditioning) noexcept
{
    if (!isTransFilmLoaded(mode))
        return {};
    const FilmKernel widest = widestFilmKernel(isModelEngineInUse(), getSelectedEngineBuild());
    switch (modelModeRow(mode).film)
    {
        case FilmGroup::channels16:
            return transPass(film16, widest, patternB, channels, numSamples, numChannels, refGain, conditioning);
        case FilmGroup::channels24:
            return transPass(film24, widest, patternB, channels, numSamples, numChannels, refGain, conditioning);
        case FilmGroup::channels8:
            return transPass(film8, widest, patternB, channels, numSamples, numChannels, refGain, conditioning);
        case FilmGroup::none: break;
    }
    return {};
}

// The tube and transformer passes are instantiated for float and double samples, and the spare
// pass for double only.
template FilmStage QuillmereProcessor::runTubeFilmPass<float>(int, float* const*, int, int, float, float) noexcept;
template FilmStage QuillmereProcessor::runTubeFilmPass<double>(int, double* const*, int, int, float, float) noexcept;
template FilmStage QuillmereProcessor::runTubeFilmSparePass<double>(int, double* const*, int, int, float,
                                                                   float) noexcept;
template FilmStage QuillmereProcessor::runTransFilmPass<float>(int, bool, float* const*, int, int, float,
                                                               float) noexcept;
template FilmStage QuillmereProcessor::runTransFilmPass<double>(int, bool, double* const*, int, int, float,
                                                                float) noexcept;
