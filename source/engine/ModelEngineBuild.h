#pragma once

// One instruction-set build of the ModelEngine: its store and its 49 entries.
// Included only by ModelEngineAvx2.cpp and ModelEngineAvx512.cpp, each compiled
// with its own flags; the batch width follows the build (8 lanes for AVX2, 16
// for AVX-512), and the store is laid out for that width.
//
// Linkage: everything here lives in the build's inline namespace of LaneMath.h
// and, below that, in an anonymous namespace, so the records and functions of
// the two builds are different entities (two builds' TubeLstmSet never meet
// under one name) and no code of a build can be linked in for another caller.
// The code touches no standard-library template: the weight records and the
// FiLM groups are handled by the baseline functions of ModelEngineShared.h.

#include "engine/LstmKernels.h"
#include "engine/ModelEngine.h"
#include "engine/ModelEngineShared.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

inline namespace QUILLMERE_LANE_ISA
{
namespace model_engine
{
namespace
{

constexpr int buildLanes = lanes::registerLanes >= 16 ? 16 : 8;
constexpr std::size_t storeAlignment = buildLanes * sizeof(float);

using model_engine_shared::EngineFilm;

// The end state of a warm-up of modelEngineCachedWarmUpSteps from reset: every
// array the step writes, so copying it in equals running the steps.
template <int H>
struct alignas(storeAlignment) WarmState
{
    float h[H];
    float c[H];
    float ft[H];
    float it[H];
    float ot[H];
    float kernelOut[H];
    float recurrentOut[H];
    float input[buildLanes];
    float denseOut[buildLanes];
    float output[buildLanes];
    bool valid;
};

template <int H>
struct TubeLstmSet
{
    LstmModel<H, buildLanes> models[2];
    ModelStatus status;
    WarmState<H> warm;
};

template <int H>
struct TransLstmPair
{
    LstmModel<H, buildLanes> modelsA[2];
    LstmModel<H, buildLanes> modelsB[2];
    ModelStatus status; // norm and residual of model A
    std::uint32_t residualB;
    float normA;
    float normB;
    WarmState<H> warmA;
    WarmState<H> warmB;
};

// Plain data throughout: created by zero-filling, with the FiLM groups (which
// hold containers) behind a handle made at the baseline. The handle comes
// first so that the baseline FiLM entries find it in either build's store.
struct Store
{
    EngineFilm* film;
    TubeLstmSet<32> tubeLstm32;
    TubeLstmSet<64> tubeLstm64;
    TubeLstmSet<96> tubeLstm96;
    TransLstmPair<32> transLstm32;
    TransLstmPair<64> transLstm64;
    TransLstmPair<96> transLstm96;
    // The hidden and cell states kept by entry 47 for the tube LSTM of any
    // hidden size (index = audio channel).
    float tubeSpareH[2][96];
    float tubeSpareC[2][96];
};

static_assert(offsetof(Store, film) == 0, "the baseline FiLM entries read the handle at the start of the store");
static_assert(alignof(Store) <= storeAlignment, "the store is allocated on the build's vector width");

Store& store(ModelEngine* e) noexcept { return *reinterpret_cast<Store*>(e); }
const Store& store(const ModelEngine* e) noexcept { return *reinterpret_cast<const Store*>(e); }

//==============================================================================
// State of one instance.

template <int H>
void clearState(LstmModel<H, buildLanes>& m) noexcept
{
    std::memset(m.layer.h, 0, sizeof m.layer.h);
    std::memset(m.layer.c, 0, sizeof m.layer.c);
}

template <int H>
void captureState(const LstmModel<H, buildLanes>& m, WarmState<H>& s) noexcept
{
    std::memcpy(s.h, m.layer.h, sizeof s.h);
    std::memcpy(s.c, m.layer.c, sizeof s.c);
    std::memcpy(s.ft, m.layer.ft, sizeof s.ft);
    std::memcpy(s.it, m.layer.it, sizeof s.it);
    std::memcpy(s.ot, m.layer.ot, sizeof s.ot);
    std::memcpy(s.kernelOut, m.layer.kernelOut, sizeof s.kernelOut);
    std::memcpy(s.recurrentOut, m.layer.recurrentOut, sizeof s.recurrentOut);
    std::memcpy(s.input, m.input, sizeof s.input);
    std::memcpy(s.denseOut, m.denseOut, sizeof s.denseOut);
    std::memcpy(s.output, m.output, sizeof s.output);
}

template <int H>
void restoreState(const WarmState<H>& s, LstmModel<H, buildLanes>& m) noexcept
{
    std::memcpy(m.layer.h, s.h, sizeof s.h);
    std::memcpy(m.layer.c, s.c, sizeof s.c);
    std::memcpy(m.layer.ft, s.ft, sizeof s.ft);
    std::memcpy(m.layer.it, s.it, sizeof s.it);
    std::memcpy(m.layer.ot, s.ot, sizeof s.ot);
    std::memcpy(m.layer.kernelOut, s.kernelOut, sizeof s.kernelOut);
    std::memcpy(m.layer.recurrentOut, s.recurrentOut, sizeof s.recurrentOut);
    std::memcpy(m.input, s.input, sizeof s.input);
    std::memcpy(m.denseOut, s.denseOut, sizeof s.denseOut);
    std::memcpy(m.output, s.output, sizeof s.output);
}

// Eight zero lanes: the warm-up's input (scaled sample 0, conditioning 0).
alignas(32) constexpr float zeroInput[8] = {};

// The cached end state computed on the given model: its states are cleared
// and then stepped; the weights stay.
template <int H>
void computeWarmState(LstmModel<H, buildLanes>& m, WarmState<H>& warm) noexcept
{
    clearState(m);
    warmUpLstm<H, buildLanes>(modelEngineCachedWarmUpSteps, zeroInput, m);
    captureState(m, warm);
    warm.valid = true;
    model_engine_shared::noteWarmStateComputed();
}

template <int H>
void computeWarmStateOfCopy(void* model, void* warm) noexcept
{
    computeWarmState(*static_cast<LstmModel<H, buildLanes>*>(model), *static_cast<WarmState<H>*>(warm));
}

// The cached end state of channel 0's weights: the process's shared copy for
// these weights in this build, or, when that cannot be had, computed here with
// the model's state put back. Either way the models are left exactly as they
// were and the bits are the same.
template <int H>
void fillWarmState(LstmModel<H, buildLanes>& m, WarmState<H>& warm) noexcept
{
    if (model_engine_shared::sharedWarmState(H, buildLanes, &m, sizeof m, &warm, sizeof warm,
                                             &computeWarmStateOfCopy<H>))
        return;
    WarmState<H> saved;
    captureState(m, saved);
    computeWarmState(m, warm);
    restoreState(saved, m);
}

// Both instances of a model from reset through `steps` zero-input steps. The
// instances hold the same weights and start from the same state, so channel 1
// ends exactly where channel 0 does and takes its state by copy.
template <int H>
void warmModel(LstmModel<H, buildLanes> (&models)[2], WarmState<H>& warm, int steps) noexcept
{
    if (steps <= 0)
        return;
    if (steps == modelEngineCachedWarmUpSteps && warm.valid)
    {
        restoreState(warm, models[0]);
        restoreState(warm, models[1]);
        return;
    }
    warmUpLstm<H, buildLanes>(steps, zeroInput, models[0]);
    WarmState<H> end;
    captureState(models[0], end);
    restoreState(end, models[1]);
    if (steps == modelEngineCachedWarmUpSteps)
    {
        end.valid = true;
        warm = end;
        model_engine_shared::noteWarmStateComputed();
    }
}

//==============================================================================
// 0, 1: lifetime

ModelEngine* create()
{
    void* memory = ::operator new(sizeof(Store), std::align_val_t { storeAlignment });
    std::memset(memory, 0, sizeof(Store));
    auto* s = static_cast<Store*>(memory);
    // All-zero bits are a constructed LstmModel (every float +0.0), a status
    // of loaded false, norm 0 and residual false, and an empty warm state.
    s->transLstm32.normA = s->transLstm64.normA = s->transLstm96.normA = 1.0f;
    s->transLstm32.normB = s->transLstm64.normB = s->transLstm96.normB = 1.0f;
    try
    {
        s->film = model_engine_shared::createEngineFilm();
    }
    catch (...)
    {
        ::operator delete(memory, std::align_val_t { storeAlignment });
        throw;
    }
    return reinterpret_cast<ModelEngine*>(s);
}

void destroy(ModelEngine* e)
{
    if (e == nullptr)
        return;
    model_engine_shared::destroyEngineFilm(store(e).film);
    ::operator delete(static_cast<void*>(e), std::align_val_t { storeAlignment });
}

//==============================================================================
// 2..9: LSTM status

ModelStatus tubeLstmStatus32(const ModelEngine* e) { return store(e).tubeLstm32.status; }
ModelStatus tubeLstmStatus64(const ModelEngine* e) { return store(e).tubeLstm64.status; }
ModelStatus tubeLstmStatus96(const ModelEngine* e) { return store(e).tubeLstm96.status; }
ModelStatus transLstmStatus32(const ModelEngine* e) { return store(e).transLstm32.status; }
ModelStatus transLstmStatus64(const ModelEngine* e) { return store(e).transLstm64.status; }
ModelStatus transLstmStatus96(const ModelEngine* e) { return store(e).transLstm96.status; }

template <typename Visit>
auto withPair(const Store& s, int hidden, Visit&& visit)
{
    if (hidden == 96)
        return visit(s.transLstm96);
    if (hidden == 64)
        return visit(s.transLstm64);
    return visit(s.transLstm32);
}

float transLstmNorm(const ModelEngine* e, int hidden, std::uint8_t index)
{
    return withPair(store(e), hidden, [index](const auto& pair) { return index == 0 ? pair.normA : pair.normB; });
}

bool transLstmResidual(const ModelEngine* e, int hidden, std::uint8_t index)
{
    return withPair(store(e), hidden, [index](const auto& pair) {
        return ((index == 0 ? pair.status.residual : pair.residualB) & 0xffu) != 0;
    });
}

//==============================================================================
// 14..19: weights (constructing thread)

template <int H>
bool copyInto(LstmModel<H, buildLanes>& m, const LstmWeights& w, const DenseWeights& d) noexcept
{
    return model_engine_shared::copyLstmWeights(&m, sizeof m, H, buildLanes, w, d);
}

template <int H>
bool setTube(TubeLstmSet<H>& set, const LstmWeights& w, const DenseWeights& d, float norm, bool residual) noexcept
{
    // Every record is checked before anything is written: a set entry either
    // loads the model completely or changes nothing.
    if (!model_engine_shared::lstmWeightsFit(w, d, H))
        return false;
    copyInto(set.models[0], w, d);
    copyInto(set.models[1], w, d);
    set.status.loaded = true;
    set.status.norm = norm;
    set.status.residual = residual ? 1u : 0u;
    set.warm.valid = false;
    return true;
}

template <int H>
bool setPair(TransLstmPair<H>& pair, const LstmWeights& wA, const DenseWeights& dA, float normA, bool residualA,
             const LstmWeights& wB, const DenseWeights& dB, float normB, bool residualB) noexcept
{
    if (!model_engine_shared::lstmWeightsFit(wA, dA, H) || !model_engine_shared::lstmWeightsFit(wB, dB, H))
        return false;
    for (int channel = 0; channel < 2; ++channel)
    {
        copyInto(pair.modelsA[channel], wA, dA);
        copyInto(pair.modelsB[channel], wB, dB);
    }
    pair.status.loaded = true;
    pair.status.norm = normA;
    pair.status.residual = residualA ? 1u : 0u;
    pair.residualB = residualB ? 1u : 0u;
    pair.normA = normA;
    pair.normB = normB;
    pair.warmA.valid = false;
    pair.warmB.valid = false;
    return true;
}

bool setTubeLstm32(ModelEngine* e, const LstmWeights& w, const DenseWeights& d, float norm, bool residual)
{
    return setTube(store(e).tubeLstm32, w, d, norm, residual);
}
bool setTubeLstm64(ModelEngine* e, const LstmWeights& w, const DenseWeights& d, float norm, bool residual)
{
    return setTube(store(e).tubeLstm64, w, d, norm, residual);
}
bool setTubeLstm96(ModelEngine* e, const LstmWeights& w, const DenseWeights& d, float norm, bool residual)
{
    return setTube(store(e).tubeLstm96, w, d, norm, residual);
}
bool setTransLstm32(ModelEngine* e, const LstmWeights& wA, const DenseWeights& dA, float normA, bool residualA,
                    const LstmWeights& wB, const DenseWeights& dB, float normB, bool residualB)
{
    return setPair(store(e).transLstm32, wA, dA, normA, residualA, wB, dB, normB, residualB);
}
bool setTransLstm64(ModelEngine* e, const LstmWeights& wA, const DenseWeights& dA, float normA, bool residualA,
                    const LstmWeights& wB, const DenseWeights& dB, float normB, bool residualB)
{
    return setPair(store(e).transLstm64, wA, dA, normA, residualA, wB, dB, normB, residualB);
}
bool setTransLstm96(ModelEngine* e, const LstmWeights& wA, const DenseWeights& dA, float normA, bool residualA,
                    const LstmWeights& wB, const DenseWeights& dB, float normB, bool residualB)
{
    return setPair(store(e).transLstm96, wA, dA, normA, residualA, wB, dB, normB, residualB);
}

//==============================================================================
// 22..30: one step per sample and channel (audio thread). The step reads input
// lanes 0 and 1 only (a non-finite value as 0) and never past the caller's
// eight floats; norm, residual and denormal flush are the caller's.

float runTubeLstm32(ModelEngine* e, int channel, const float* input) { return runLstmModel(store(e).tubeLstm32.models[channel], input); }
float runTubeLstm64(ModelEngine* e, int channel, const float* input) { return runLstmModel(store(e).tubeLstm64.models[channel], input); }
float runTubeLstm96(ModelEngine* e, int channel, const float* input) { return runLstmModel(store(e).tubeLstm96.models[channel], input); }
float runTransLstmA32(ModelEngine* e, int channel, const float* input) { return runLstmModel(store(e).transLstm32.modelsA[channel], input); }
float runTransLstmB32(ModelEngine* e, int channel, const float* input) { return runLstmModel(store(e).transLstm32.modelsB[channel], input); }
float runTransLstmA64(ModelEngine* e, int channel, const float* input) { return runLstmModel(store(e).transLstm64.modelsA[channel], input); }
float runTransLstmB64(ModelEngine* e, int channel, const float* input) { return runLstmModel(store(e).transLstm64.modelsB[channel], input); }
float runTransLstmA96(ModelEngine* e, int channel, const float* input) { return runLstmModel(store(e).transLstm96.modelsA[channel], input); }
float runTransLstmB96(ModelEngine* e, int channel, const float* input) { return runLstmModel(store(e).transLstm96.modelsB[channel], input); }

//==============================================================================
// 38..46: both channels of a model in one step (audio thread). The two
// instances of a model always hold the same weights (the set entries copy the
// same records into both), so the step reads them once, from channel 0's.

template <int H>
void runPair(LstmModel<H, buildLanes> (&models)[2], const float* input0, const float* input1, float (&outputs)[2]) noexcept
{
    runLstmModelPair(models[0], models[1], input0, input1, outputs);
}

void runTubeLstmPair32(ModelEngine* e, const float* x0, const float* x1, float (&y)[2]) { runPair(store(e).tubeLstm32.models, x0, x1, y); }
void runTubeLstmPair64(ModelEngine* e, const float* x0, const float* x1, float (&y)[2]) { runPair(store(e).tubeLstm64.models, x0, x1, y); }
void runTubeLstmPair96(ModelEngine* e, const float* x0, const float* x1, float (&y)[2]) { runPair(store(e).tubeLstm96.models, x0, x1, y); }
void runTransLstmAPair32(ModelEngine* e, const float* x0, const float* x1, float (&y)[2]) { runPair(store(e).transLstm32.modelsA, x0, x1, y); }
void runTransLstmBPair32(ModelEngine* e, const float* x0, const float* x1, float (&y)[2]) { runPair(store(e).transLstm32.modelsB, x0, x1, y); }
void runTransLstmAPair64(ModelEngine* e, const float* x0, const float* x1, float (&y)[2]) { runPair(store(e).transLstm64.modelsA, x0, x1, y); }
void runTransLstmBPair64(ModelEngine* e, const float* x0, const float* x1, float (&y)[2]) { runPair(store(e).transLstm64.modelsB, x0, x1, y); }
void runTransLstmAPair96(ModelEngine* e, const float* x0, const float* x1, float (&y)[2]) { runPair(store(e).transLstm96.modelsA, x0, x1, y); }
void runTransLstmBPair96(ModelEngine* e, const float* x0, const float* x1, float (&y)[2]) { runPair(store(e).transLstm96.modelsB, x0, x1, y); }

//==============================================================================
// 47, 48: the tube's spare state (audio thread)

template <int H>
void keepSpare(TubeLstmSet<H>& set, Store& s) noexcept
{
    static_assert(H <= 96, "the spare holds the largest tube network");
    for (int c = 0; c < 2; ++c)
    {
        std::memcpy(s.tubeSpareH[c], set.models[c].layer.h, sizeof set.models[c].layer.h);
        std::memcpy(s.tubeSpareC[c], set.models[c].layer.c, sizeof set.models[c].layer.c);
    }
}

template <int H>
void exchangeSpare(TubeLstmSet<H>& set, Store& s) noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        auto& layer = set.models[c].layer;
        for (int k = 0; k < H; ++k)
        {
            const float h = layer.h[k];
            layer.h[k] = s.tubeSpareH[c][k];
            s.tubeSpareH[c][k] = h;
            const float cell = layer.c[k];
            layer.c[k] = s.tubeSpareC[c][k];
            s.tubeSpareC[c][k] = cell;
        }
    }
}

void keepTubeLstmSpare(ModelEngine* e, int hidden)
{
    auto& s = store(e);
    if (hidden == 96)
        keepSpare(s.tubeLstm96, s);
    else if (hidden == 64)
        keepSpare(s.tubeLstm64, s);
    else
        keepSpare(s.tubeLstm32, s);
}

void exchangeTubeLstmSpare(ModelEngine* e, int hidden)
{
    auto& s = store(e);
    if (hidden == 96)
        exchangeSpare(s.tubeLstm96, s);
    else if (hidden == 64)
        exchangeSpare(s.tubeLstm64, s);
    else
        exchangeSpare(s.tubeLstm32, s);
}

//==============================================================================
// 35..37: state

void resetLstms(Store& s) noexcept
{
    for (auto& m : s.tubeLstm32.models)
        clearState(m);
    for (auto& m : s.tubeLstm64.models)
        clearState(m);
    for (auto& m : s.tubeLstm96.models)
        clearState(m);
    auto resetPair = [](auto& pair) {
        for (auto& m : pair.modelsA)
            clearState(m);
        for (auto& m : pair.modelsB)
            clearState(m);
    };
    resetPair(s.transLstm32);
    resetPair(s.transLstm64);
    resetPair(s.transLstm96);
}

void resetAll(ModelEngine* e)
{
    auto& s = store(e);
    resetLstms(s);
    model_engine_shared::resetEngineFilm(s.film);
}

template <typename Visit>
void forEachLoaded(Store& s, Visit&& visit)
{
    auto tube = [&visit](auto& set) {
        if (set.status.loaded)
            visit(set.models, set.warm);
    };
    auto pair = [&visit](auto& p) {
        if (p.status.loaded)
        {
            visit(p.modelsA, p.warmA);
            visit(p.modelsB, p.warmB);
        }
    };
    tube(s.tubeLstm32);
    tube(s.tubeLstm64);
    tube(s.tubeLstm96);
    pair(s.transLstm32);
    pair(s.transLstm64);
    pair(s.transLstm96);
}

void warmUp(ModelEngine* e, int steps)
{
    auto& s = store(e);
    resetAll(e);
    forEachLoaded(s, [steps](auto& models, auto& warm) { warmModel(models, warm, steps); });
}

// Fills the warm states not yet known, so that the audio thread's first
// warm-up of the cached length is a copy too; the models' states stay as they
// are. The states come from the process's shared records, so only the first
// instance of a build with given weights pays for the warm-up.
void prepareWarmStates(ModelEngine* e) noexcept
{
    forEachLoaded(store(e), [](auto& models, auto& warm) {
        if (!warm.valid)
            fillWarmState(models[0], warm);
    });
}

//==============================================================================
// The FiLM groups are sized and cleared at the baseline; the same call, made
// where allocation is allowed, fills the warm states still missing.
void prepareFilm(ModelEngine* e, int blockSize)
{
    model_engine_shared::prepareEngineFilm(store(e).film, blockSize);
    prepareWarmStates(e);
}

// The build's own entries as a constant: the table is data, so filling it
// (ModelEngineShared.cpp, at the baseline) runs no code of the build and is
// safe on any processor. The FiLM entries are left for the baseline to add.
constexpr ModelEngineOps buildEntries() noexcept
{
    ModelEngineOps ops {};
    ops.create = &create;
    ops.destroy = &destroy;
    ops.tubeLstmStatus32 = &tubeLstmStatus32;
    ops.tubeLstmStatus64 = &tubeLstmStatus64;
    ops.tubeLstmStatus96 = &tubeLstmStatus96;
    ops.transLstmStatus32 = &transLstmStatus32;
    ops.transLstmStatus64 = &transLstmStatus64;
    ops.transLstmStatus96 = &transLstmStatus96;
    ops.transLstmNorm = &transLstmNorm;
    ops.transLstmResidual = &transLstmResidual;
    ops.setTubeLstm32 = &setTubeLstm32;
    ops.setTubeLstm64 = &setTubeLstm64;
    ops.setTubeLstm96 = &setTubeLstm96;
    ops.setTransLstm32 = &setTransLstm32;
    ops.setTransLstm64 = &setTransLstm64;
    ops.setTransLstm96 = &setTransLstm96;
    ops.runTubeLstm32 = &runTubeLstm32;
    ops.runTubeLstm64 = &runTubeLstm64;
    ops.runTubeLstm96 = &runTubeLstm96;
    ops.runTransLstmA32 = &runTransLstmA32;
    ops.runTransLstmB32 = &runTransLstmB32;
    ops.runTransLstmA64 = &runTransLstmA64;
    ops.runTransLstmB64 = &runTransLstmB64;
    ops.runTransLstmA96 = &runTransLstmA96;
    ops.runTransLstmB96 = &runTransLstmB96;
    ops.resetAll = &resetAll;
    ops.warmUp = &warmUp;
    ops.prepareFilm = &prepareFilm;
    ops.runTubeLstmPair32 = &runTubeLstmPair32;
    ops.runTubeLstmPair64 = &runTubeLstmPair64;
    ops.runTubeLstmPair96 = &runTubeLstmPair96;
    ops.runTransLstmAPair32 = &runTransLstmAPair32;
    ops.runTransLstmBPair32 = &runTransLstmBPair32;
    ops.runTransLstmAPair64 = &runTransLstmAPair64;
    ops.runTransLstmBPair64 = &runTransLstmBPair64;
    ops.runTransLstmAPair96 = &runTransLstmAPair96;
    ops.runTransLstmBPair96 = &runTransLstmBPair96;
    ops.keepTubeLstmSpare = &keepTubeLstmSpare;
    ops.exchangeTubeLstmSpare = &exchangeTubeLstmSpare;
    return ops;
}

} // namespace
} // namespace model_engine
} // inline namespace QUILLMERE_LANE_ISA
