#pragma once

// What the instruction-set builds of the ModelEngine share with the rest of the
// library. Everything here is compiled at the plug-in's baseline, in
// ModelEngineShared.cpp: the vector builds reach standard-library containers
// (the weight records, the FiLM groups) only through these functions, so no
// template of the standard library is ever compiled with their flags. A
// template instance compiled for AVX-512 would be a weak symbol that the linker
// may choose for every caller, and a processor without AVX-512 would then stop
// on an illegal instruction.

#include "engine/ModelEngineOps.h"

#include <cstddef>
#include <cstdint>

struct LstmWeights;
struct DenseWeights;

namespace model_engine_shared
{

// The records fit hidden size H: W one or two rows of 4H (a one-input model
// gets a zero second row), U H rows of 4H, b 4H values; a dense record either
// lacks its weights or its bias (then it is left out) or has a first weight row
// of exactly H values.
bool lstmWeightsFit(const LstmWeights& w, const DenseWeights& d, int hidden) noexcept;

// Writes checked records into one LstmModel<hidden, lanes> of a vector build,
// given as raw bytes (the layout does not depend on the instruction set): the
// layer's weights and biases, and the dense weights and bias unless the dense
// record is left out. States and lanes keep their values. False, with nothing
// changed, when the records do not fit or the size is not that of the model.
bool copyLstmWeights(void* model, std::size_t modelBytes, int hidden, int lanes, const LstmWeights& w,
                     const DenseWeights& d) noexcept;

// The engine's three FiLM groups, kept at the baseline and reached through an
// opaque handle that each build's store holds.
struct EngineFilm;

EngineFilm* createEngineFilm(); // throws std::bad_alloc
void destroyEngineFilm(EngineFilm* film) noexcept;
void resetEngineFilm(EngineFilm* film) noexcept;
// Sizes every FiLM block buffer for blocks of up to blockSize samples and
// clears the histories; throws std::bad_alloc.
void prepareEngineFilm(EngineFilm* film, int blockSize);

// The warm state of one model: the end state of modelEngineCachedWarmUpSteps
// zero-input steps from zero states, which depends on nothing but the build and
// the weights. The process keeps one record per build, hidden size and set of
// weights: the first caller with those weights computes it (with compute, on a
// copy of its model, holding a lock so a second caller waits and then copies),
// every later one gets a copy of the same bits. model is the caller's
// LstmModel<hidden, lanes> (modelBytes long; its states are not touched), warm
// the build's record of warmBytes that compute fills from such a model.
// Preparation's thread only (it may lock and allocate); false, with warm
// unspecified, when memory runs out, and the caller computes the state itself.
using ComputeWarmState = void (*)(void* model, void* warm) noexcept;
bool sharedWarmState(int hidden, int lanes, const void* model, std::size_t modelBytes, void* warm,
                     std::size_t warmBytes, ComputeWarmState compute) noexcept;

// How many warm states of the cached length the engine builds have computed
// in this process (shared or not); each computation notes itself. Lock-free.
void noteWarmStateComputed() noexcept;
std::uint64_t warmStatesComputed() noexcept;

// The entries of each build other than the FiLM ones, as constant data defined
// in the build's own file.
extern const ModelEngineOps avx2BuildEntries;
extern const ModelEngineOps avx512BuildEntries;

// Entries 10 to 13, 20, 21 and 31 to 34, the same for both builds: they find
// the FiLM handle as the first member of the build's store.
void fillFilmEntries(ModelEngineOps& ops) noexcept;

} // namespace model_engine_shared
