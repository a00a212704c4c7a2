#pragma once

// The processor's own copy of the LSTM models: the one the chain runs when no
// engine is in use, and whose loaded flags, norm factors and residual flags
// decide what the chain runs in either case.

#include "engine/LstmModel.h"
#include "engine/RestOutput.h"

#include <algorithm>
#include <iterator>
#include <memory>

// Everything a forward pass writes into a model: the recurrent state, the
// step's gate values and the input and output lanes. Two models with the same
// weights and the same run state are the same record, bit for bit.
template <int Hidden>
struct LstmRunState
{
    alignas(32) float input[8] {};
    alignas(32) float denseOut[8] {};
    alignas(32) float output[8] {};
    alignas(32) float h[Hidden] {};
    alignas(32) float c[Hidden] {};
    alignas(32) float ft[Hidden] {};
    alignas(32) float it[Hidden] {};
    alignas(32) float ot[Hidden] {};
    alignas(32) float kernelOut[Hidden] {};
    alignas(32) float recurrentOut[Hidden] {};

    void captureFrom(const LstmModel<Hidden>& model) noexcept
    {
        copyArray(model.input, input);
        copyArray(model.denseOut, denseOut);
        copyArray(model.output, output);
        const auto& layer = model.layer;
        copyArray(layer.h, h);
        copyArray(layer.c, c);
        copyArray(layer.ft, ft);
        copyArray(layer.it, it);
        copyArray(layer.ot, ot);
        copyArray(layer.kernelOut, kernelOut);
        copyArray(layer.recurrentOut, recurrentOut);
    }

    void restoreInto(LstmModel<Hidden>& model) const noexcept
    {
        copyArray(input, model.input);
        copyArray(denseOut, model.denseOut);
        copyArray(output, model.output);
        auto& layer = model.layer;
        copyArray(h, layer.h);
        copyArray(c, layer.c);
        copyArray(ft, layer.ft);
        copyArray(it, layer.it);
        copyArray(ot, layer.ot);
        copyArray(kernelOut, layer.kernelOut);
        copyArray(recurrentOut, layer.recurrentOut);
    }

private:
    template <std::size_t N>
    static void copyArray(const float (&from)[N], float (&to)[N]) noexcept
    {
        std::copy(std::begin(from), std::end(from), std::begin(to));
    }
};

// The warm-up of a mode change: zero states, then steps on an all-zero input
// (conditioning lane 0 too), so that the first real sample meets the network's
// settled silence response rather than a transient from zero states.
constexpr int builtInWarmUpSteps = 512;

template <int Hidden>
void resetAndWarmUpLstm(int steps, const float* input8, LstmModel<Hidden>& model) noexcept
{
    resetLstmState(model.layer);
    warmUpLstm(steps, input8, model);
}

inline void resetAndWarmUpLstm32(int steps, const float* input8, LstmModel32& model) noexcept
{
    resetAndWarmUpLstm(steps, input8, model);
}
inline void resetAndWarmUpLstm64(int steps, const float* input8, LstmModel64& model) noexcept
{
    resetAndWarmUpLstm(steps, input8, model);
}
inline void resetAndWarmUpLstm96(int steps, const float* input8, LstmModel96& model) noexcept
{
    resetAndWarmUpLstm(steps, input8, model);
}

// A warm-up from zero states on silence always ends in the same state, so it
// is computed once (off the audio thread) on a scratch copy of the model and
// then copied into the instances whenever the chain needs warmed networks.
template <int Hidden>
struct WarmedLstmState
{
    LstmRunState<Hidden> state;
    bool valid = false;

    // Not real-time: works on a heap copy of the weights.
    void compute(const LstmModel<Hidden>& weights)
    {
        auto scratch = std::make_unique<LstmModel<Hidden>>(weights);
        alignas(32) static constexpr float silence[8] {};
        resetAndWarmUpLstm(builtInWarmUpSteps, silence, *scratch);
        state.captureFrom(*scratch);
        valid = true;
    }

    // Into the instance: the same record a reset and warm-up would leave.
    void applyTo(LstmModel<Hidden>& model) const noexcept
    {
        if (valid)
        {
            state.restoreInto(model);
            return;
        }
        // Never computed (no preparation yet): do the work.
        alignas(32) static constexpr float silence[8] {};
        resetAndWarmUpLstm(builtInWarmUpSteps, silence, model);
    }
};

// One tube model: two instances (index = audio channel) with the same weights.
template <int Hidden>
struct TubeLstmSet
{
    LstmModel<Hidden> models[2];
    bool residual = false;
    bool loaded = false;
    float norm = 1.0f;
    RestOutputTable rest; // the network's raw output at rest for silent input
    WarmedLstmState<Hidden> warmed;

    void computeWarmedState()
    {
        if (loaded)
            warmed.compute(models[0]);
    }
    void computeWarmedStateIfMissing()
    {
        if (!warmed.valid)
            computeWarmedState();
    }
    void warmUp() noexcept
    {
        if (!loaded)
            return;
        for (auto& model : models)
            warmed.applyTo(model);
    }
    void resetStates() noexcept
    {
        if (!loaded)
            return;
        for (auto& model : models)
            resetLstmState(model.layer);
    }
};

// Transformer patterns A and B: two instances of each, one residual flag
// (taken from document A) for both.
template <int Hidden>
struct TransLstmPair
{
    LstmModel<Hidden> modelsA[2];
    LstmModel<Hidden> modelsB[2];
    bool residual = false;
    bool loaded = false; // both models loaded
    float normA = 1.0f;
    float normB = 1.0f;
    RestOutputTable restA; // each network's raw output at rest for silent input
    RestOutputTable restB;
    WarmedLstmState<Hidden> warmedA;
    WarmedLstmState<Hidden> warmedB;

    void computeWarmedState()
    {
        if (!loaded)
            return;
        warmedA.compute(modelsA[0]);
        warmedB.compute(modelsB[0]);
    }
    void computeWarmedStateIfMissing()
    {
        if (!warmedA.valid || !warmedB.valid)
            computeWarmedState();
    }
    void warmUp() noexcept
    {
        if (!loaded)
            return;
        for (auto& model : modelsA)
            warmedA.applyTo(model);
        for (auto& model : modelsB)
            warmedB.applyTo(model);
    }
    void resetStates() noexcept
    {
        if (!loaded)
            return;
        for (auto& model : modelsA)
            resetLstmState(model.layer);
        for (auto& model : modelsB)
            resetLstmState(model.layer);
    }
};
