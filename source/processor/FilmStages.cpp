// The Hybrid modes' FiLM models on the processor's own copy: loading at
// construction, sizing at preparation, the block passes before the per-sample
// loops, and the resets.

#include "processor/PluginProcessor.h"

#include "engine/FilmDocuments.h"
#include "processor/EmbeddedResources.h"

namespace
{
struct FilmResources
{
    const char* tube;
    const char* transA;
    const char* transB;
};

// In FiLM type order: 0 the 16-channel group, 1 the 24-channel, 2 the 8-channel.
constexpr FilmResources filmResources[3] {
    { "film_tube_R_json", "film_trans_A_json", "film_trans_B_json" },
    { "film_tube_R_plus_json", "film_trans_A_plus_json", "film_trans_B_plus_json" },
    { "film_tube_R_10L8ch_json", "film_trans_A_10L8ch_json", "film_trans_B_10L8ch_json" },
};

struct ResourceText
{
    const char* text = nullptr;
    int size = 0;

    explicit ResourceText(const char* name) { text = quillmere::findEmbeddedResource(name, size); }
    bool found() const noexcept { return text != nullptr && size > 0; }
};

nlohmann::json parseResource(const ResourceText& resource)
{
    if (!resource.found())
        return nlohmann::json::object();
    return nlohmann::json::parse(resource.text, resource.text + resource.size, nullptr, false);
}

template <int C, int L>
void loadGroup(FilmModelGroup<C, L>& group, const FilmResources& names)
{
    loadTubeFilm(group, parseResource(ResourceText(names.tube)));
    loadTransFilm(group, parseResource(ResourceText(names.transA)), parseResource(ResourceText(names.transB)));
}

// The engine parses its own copy from the raw text, with the norms read here.
template <int C, int L>
void handGroupToEngine(const ModelEngineOps& ops, ModelEngine* engine, int type, const FilmModelGroup<C, L>& group,
                       const FilmResources& names)
{
    if (group.tubeLoaded && ops.loadTubeFilm != nullptr)
    {
        const ResourceText tube(names.tube);
        if (tube.found())
            ops.loadTubeFilm(engine, type, tube.text, tube.size, group.tubeNorm);
    }
    if (group.pairLoaded && ops.loadTransFilm != nullptr)
    {
        const ResourceText a(names.transA);
        const ResourceText b(names.transB);
        if (a.found() && b.found())
            ops.loadTransFilm(engine, type, a.text, a.size, group.normA, b.text, b.size, group.normB);
    }
}

template <int C, int L, typename Sample>
FilmStage tubePass(FilmModelGroup<C, L>& group, Sample* const* channels, int numSamples, int numChannels,
                   float refGain, float conditioning) noexcept
{
    const Sample* const inputs[2] { channels[0], numChannels > 1 ? channels[1] : nullptr };
    const int written = runTubeFilm(group, inputs, numSamples, numChannels, refGain, conditioning);
    return { group.tubeOut[0].data(), group.tubeOut[1].data(), written, refGain * group.tubeNorm };
}

template <int C, int L, typename Sample>
FilmStage transPass(FilmModelGroup<C, L>& group, bool patternB, Sample* const* channels, int numSamples,
                    int numChannels, float refGain, float conditioning) noexcept
{
    const Sample* const inputs[2] { channels[0], numChannels > 1 ? channels[1] : nullptr };
    const int written = runTransFilm(group, patternB, inputs, numSamples, numChannels, refGain, conditioning);
    return { group.transOut[0].data(), group.transOut[1].data(), written,
             refGain * (patternB ? group.normB : group.normA) };
}
} // namespace

void QuillmereProcessor::loadFilmModels()
{
    loadGroup(film16, filmResources[0]);
    loadGroup(film24, filmResources[1]);
    loadGroup(film8, filmResources[2]);

    if (!isModelEngineInUse())
        return;
    handGroupToEngine(modelEngineOps, modelEngine, 0, film16, filmResources[0]);
    handGroupToEngine(modelEngineOps, modelEngine, 1, film24, filmResources[1]);
    handGroupToEngine(modelEngineOps, modelEngine, 2, film8, filmResources[2]);
}

void QuillmereProcessor::prepareFilmModels(int longestOversampledBlock)
{
    prepareFilmGroup(film16, longestOversampledBlock);
    prepareFilmGroup(film24, longestOversampledBlock);
    prepareFilmGroup(film8, longestOversampledBlock);
}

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

// Mode 1 runs the 16-channel group, 5 the 24-channel and 6 the 8-channel.
bool QuillmereProcessor::isTubeFilmLoaded(int mode) const noexcept
{
    switch (static_cast<ModelMode>(mode))
    {
        case ModelMode::hybrid: return film16.tubeLoaded;
        case ModelMode::hybridPlus: return film24.tubeLoaded;
        case ModelMode::hybridMinus: return film8.tubeLoaded;
        default: return false;
    }
}

bool QuillmereProcessor::isTransFilmLoaded(int mode) const noexcept
{
    switch (static_cast<ModelMode>(mode))
    {
        case ModelMode::hybrid: return film16.pairLoaded;
        case ModelMode::hybridPlus: return film24.pairLoaded;
        case ModelMode::hybridMinus: return film8.pairLoaded;
        default: return false;
    }
}

template <typename Sample>
FilmStage QuillmereProcessor::runTubeFilmPass(int mode, Sample* const* channels, int numSamples, int numChannels,
                                              float refGain, float conditioning) noexcept
{
    switch (static_cast<ModelMode>(mode))
    {
        case ModelMode::hybrid:
            if (film16.tubeLoaded)
                return tubePass(film16, channels, numSamples, numChannels, refGain, conditioning);
            break;
        case ModelMode::hybridPlus:
            if (film24.tubeLoaded)
                return tubePass(film24, channels, numSamples, numChannels, refGain, conditioning);
            break;
        case ModelMode::hybridMinus:
            if (film8.tubeLoaded)
                return tubePass(film8, channels, numSamples, numChannels, refGain, conditioning);
            break;
        default:
            break;
    }
    return {};
}

template <typename Sample>
FilmStage QuillmereProcessor::runTransFilmPass(int mode, bool patternB, Sample* const* channels, int numSamples,
                                               int numChannels, float refGain, float conditioning) noexcept
{
    switch (static_cast<ModelMode>(mode))
    {
        case ModelMode::hybrid:
            if (film16.pairLoaded)
                return transPass(film16, patternB, channels, numSamples, numChannels, refGain, conditioning);
            break;
        case ModelMode::hybridPlus:
            if (film24.pairLoaded)
                return transPass(film24, patternB, channels, numSamples, numChannels, refGain, conditioning);
            break;
        case ModelMode::hybridMinus:
            if (film8.pairLoaded)
                return transPass(film8, patternB, channels, numSamples, numChannels, refGain, conditioning);
            break;
        default:
            break;
    }
    return {};
}

template FilmStage QuillmereProcessor::runTubeFilmPass<float>(int, float* const*, int, int, float, float) noexcept;
template FilmStage QuillmereProcessor::runTubeFilmPass<double>(int, double* const*, int, int, float, float) noexcept;
template FilmStage QuillmereProcessor::runTransFilmPass<float>(int, bool, float* const*, int, int, float,
                                                               float) noexcept;
template FilmStage QuillmereProcessor::runTransFilmPass<double>(int, bool, double* const*, int, int, float,
                                                                float) noexcept;
