// The engine's FiLM groups and their entries, shared by both instruction-set
// builds and compiled at the baseline: the groups hold containers, and the
// FiLM arithmetic runs the library's one baseline copy (FilmNet.h). Each
// build's store keeps a handle to them as its first member.

#include "engine/FilmDocuments.h"
#include "engine/ModelEngineShared.h"

#include <cstdint>

namespace model_engine_shared
{
struct EngineFilm
{
    FilmModelGroup16 film16; // type 0, "Hybrid"
    FilmModelGroup24 film24; // type 1, "Hybrid+"
    FilmModelGroup8 film8;   // type 2, "Hybrid-"
};

EngineFilm* createEngineFilm()
{
    return new EngineFilm;
}

void destroyEngineFilm(EngineFilm* film) noexcept
{
    delete film;
}

void resetEngineFilm(EngineFilm* film) noexcept
{
    if (film == nullptr)
        return;
    resetFilmGroup(film->film16);
    resetFilmGroup(film->film24);
    resetFilmGroup(film->film8);
}

void prepareEngineFilm(EngineFilm* film, int blockSize)
{
    if (film == nullptr)
        return;
    // The groups size their per-layer work by chunks, not by the block, and
    // cut a pass that is longer than prepared: an oversampled block of four
    // times the host's length is the caller's to prepare for.
    prepareFilmGroup(film->film16, blockSize);
    prepareFilmGroup(film->film24, blockSize);
    prepareFilmGroup(film->film8, blockSize);
}

namespace
{
EngineFilm& filmOf(ModelEngine* e) noexcept
{
    return **reinterpret_cast<EngineFilm**>(e);
}

const EngineFilm& filmOf(const ModelEngine* e) noexcept
{
    return **reinterpret_cast<EngineFilm* const*>(e);
}

// Status and output readers map an unknown type to the 16-channel group ...
template <typename Film, typename Visit>
auto readGroup(Film& film, int type, Visit&& visit)
{
    if (type == 1)
        return visit(film.film24);
    if (type == 2)
        return visit(film.film8);
    return visit(film.film16);
}

// ... loads and runs to the 8-channel group.
template <typename Visit>
auto writeGroup(EngineFilm& film, int type, Visit&& visit)
{
    if (type == 0)
        return visit(film.film16);
    if (type == 1)
        return visit(film.film24);
    return visit(film.film8);
}

bool isTubeFilmLoaded(const ModelEngine* e, int type)
{
    return readGroup(filmOf(e), type, [](const auto& g) { return g.tubeLoaded; });
}

bool isTransFilmLoaded(const ModelEngine* e, int type)
{
    return readGroup(filmOf(e), type, [](const auto& g) { return g.pairLoaded; });
}

float tubeFilmNorm(const ModelEngine* e, int type)
{
    return readGroup(filmOf(e), type, [](const auto& g) { return g.tubeNorm; });
}

float transFilmNorm(const ModelEngine* e, int type, std::uint8_t index)
{
    return readGroup(filmOf(e), type, [index](const auto& g) { return index == 0 ? g.normA : g.normB; });
}

bool loadTubeFilm(ModelEngine* e, int type, const char* text, int size, float norm)
{
    return writeGroup(filmOf(e), type, [&](auto& g) { return loadTubeFilmText(g, text, size, norm); });
}

bool loadTransFilm(ModelEngine* e, int type, const char* textA, int sizeA, float normA, const char* textB, int sizeB,
                   float normB)
{
    return writeGroup(filmOf(e), type,
                      [&](auto& g) { return loadTransFilmText(g, textA, sizeA, normA, textB, sizeB, normB); });
}

void runTubeFilmEntry(ModelEngine* e, int type, const float* const* channels, int numSamples, int numChannels,
                      float gain, float cond)
{
    writeGroup(filmOf(e), type,
               [&](auto& g) { return runTubeFilm<std::decay_t<decltype(g)>::channels, std::decay_t<decltype(g)>::layers, float>(
                                  g, channels, numSamples, numChannels, gain, cond); });
}

void runTransFilmEntry(ModelEngine* e, int type, std::uint8_t index, const float* const* channels, int numSamples,
                       int numChannels, float gain, float cond)
{
    writeGroup(filmOf(e), type,
               [&](auto& g) { return runTransFilm<std::decay_t<decltype(g)>::channels, std::decay_t<decltype(g)>::layers, float>(
                                  g, index != 0, channels, numSamples, numChannels, gain, cond); });
}

float tubeFilmOutputEntry(const ModelEngine* e, int type, int channel, int i)
{
    return readGroup(filmOf(e), type, [&](const auto& g) { return tubeFilmOutput(g, channel, i); });
}

float transFilmOutputEntry(const ModelEngine* e, int type, int channel, int i)
{
    return readGroup(filmOf(e), type, [&](const auto& g) { return transFilmOutput(g, channel, i); });
}
} // namespace

void fillFilmEntries(ModelEngineOps& ops) noexcept
{
    ops.isTubeFilmLoaded = &isTubeFilmLoaded;
    ops.isTransFilmLoaded = &isTransFilmLoaded;
    ops.tubeFilmNorm = &tubeFilmNorm;
    ops.transFilmNorm = &transFilmNorm;
    ops.loadTubeFilm = &loadTubeFilm;
    ops.loadTransFilm = &loadTransFilm;
    ops.runTubeFilm = &runTubeFilmEntry;
    ops.runTransFilm = &runTransFilmEntry;
    ops.tubeFilmOutput = &tubeFilmOutputEntry;
    ops.transFilmOutput = &transFilmOutputEntry;
}
} // namespace model_engine_shared
