#pragma once

// The per-sample neural stages of the tube and the transformer: which LSTM a
// block runs, how the sample is scaled into and out of it, and whether the
// engine or the built-in copy computes it. Chosen once per block, run per
// sample; the arithmetic is in single precision, as the networks are.

#include "engine/BuiltInLstm.h"
#include "engine/ModelEngineOps.h"
#include "chain/BuiltInModels.h"
#include "chain/ModelModes.h"

#include <cmath>

// A neural stage's wet sample from the network output: the network's own
// output at rest for silent input (at the block's conditioning value) taken
// off, scaled back by s, the input added for a residual model, and outputs too
// small to matter flushed to exactly 0 so that no denormal tail reaches the
// later stages.
inline float neuralStageOutput(float x, float scale, float networkOutput, float restOutput, bool residual) noexcept
{
    float y = scale * (networkOutput - restOutput);
    if (residual)
        y = y + x;
    return std::abs(y) < 1.0e-15f ? 0.0f : y;
}

// Room for the hidden and cell states of both channels of the largest LSTM:
// the spare history a domain crossfade of the tube runs beside the stage's own.
struct LstmSpareState
{
    static constexpr int largestHidden = 96;
    alignas(32) float h[2][largestHidden] {};
    alignas(32) float c[2][largestHidden] {};
};

// One block's LSTM stage: the network of each channel, its scale
// (refGain × the document's norm factor), residual flag and rest output at the
// block's conditioning value. Both channels of a
// stage run the same model, so a stereo block steps them together, reading the
// weights once (the engine's pair entry, or the built-in copy's pair pass);
// the results are those of two single steps, bit for bit. A mono block, or an
// engine table without the pair entry, steps channel by channel.
class LstmStage
{
public:
    using EngineStep = float (*)(ModelEngine*, int, const float*);
    using EnginePairStep = void (*)(ModelEngine*, const float*, const float*, float (&)[2]);
    using EngineSpareOp = void (*)(ModelEngine*, int);

    // kernels: the built-in copy's forward passes for this hidden size, in the
    // build the processor chose (builtInLstmEntries).
    template <int Hidden>
    static LstmStage builtIn(LstmModel<Hidden> (&models)[2], const BuiltInLstmEntries& kernels, float scale,
                             bool residual, float restOutput) noexcept
    {
        LstmStage stage;
        stage.scale = scale;
        stage.residual = residual;
        stage.rest = restOutput;
        stage.models[0] = &models[0];
        stage.models[1] = &models[1];
        stage.stepOne = kernels.run;
        stage.stepTwo = kernels.runPair;
        stage.builtInSpare = &builtInSpareOp<Hidden>;
        return stage;
    }

    static LstmStage engine(ModelEngine* engine, EngineStep step, EnginePairStep pairStep, float scale,
                            bool residual, float restOutput) noexcept
    {
        LstmStage stage;
        stage.scale = scale;
        stage.residual = residual;
        stage.rest = restOutput;
        stage.modelEngine = engine;
        stage.engineStep = step;
        stage.enginePairStep = pairStep;
        return stage;
    }

    // The engine's spare entries for a stage of the given hidden size; a
    // stage without them keeps no spare.
    void setEngineSpare(int hiddenSize, EngineSpareOp keep, EngineSpareOp exchange) noexcept
    {
        hidden = hiddenSize;
        engineKeepSpare = keep;
        engineExchangeSpare = exchange;
    }

    // Whether the stage can keep a spare history: both of its channel
    // instances' hidden and cell states, copied (keepSpare) or swapped with
    // the spare (exchangeSpare). Two exchanges around a step run the spare's
    // history and leave the stage's own where it was.
    bool hasSpare() const noexcept
    {
        if (engineStep != nullptr)
            return engineKeepSpare != nullptr && engineExchangeSpare != nullptr;
        return builtInSpare != nullptr && models[0] != nullptr && models[1] != nullptr;
    }
    void keepSpare(LstmSpareState& spare) const noexcept { spareOp(spare, false); }
    void exchangeSpare(LstmSpareState& spare) const noexcept { spareOp(spare, true); }

    // Whether two stages step the same network instances.
    bool sameNetworks(const LstmStage& other) const noexcept
    {
        return models[0] == other.models[0] && models[1] == other.models[1] && modelEngine == other.modelEngine
               && engineStep == other.engineStep;
    }

    // The wet samples y and the normalised inputs u of the block's channels
    // for the samples x and the conditioning value.
    void process(const float* x, int numChannels, float conditioning, float* y, float* u) const noexcept
    {
        alignas(32) float inputs[2][8] {};
        float outputs[2] { 0.0f, 0.0f };
        for (int c = 0; c < numChannels; ++c)
        {
            u[c] = x[c] / scale;
            inputs[c][0] = u[c];
            inputs[c][1] = conditioning;
        }

        if (engineStep != nullptr)
        {
            if (numChannels == 2 && enginePairStep != nullptr)
                enginePairStep(modelEngine, inputs[0], inputs[1], outputs);
            else
                for (int c = 0; c < numChannels; ++c)
                    outputs[c] = engineStep(modelEngine, c, inputs[c]);
        }
        else if (numChannels == 2)
        {
            stepTwo(models[0], models[1], inputs[0], inputs[1], outputs);
        }
        else if (numChannels == 1)
        {
            outputs[0] = stepOne(models[0], inputs[0]);
        }

        for (int c = 0; c < numChannels; ++c)
            y[c] = neuralStageOutput(x[c], scale, outputs[c], rest, residual);
    }

private:
    template <int Hidden>
    static void builtInSpareOp(void* const (&instances)[2], LstmSpareState& spare, bool exchange) noexcept
    {
        static_assert(Hidden <= LstmSpareState::largestHidden, "the spare holds the largest network");
        for (int c = 0; c < 2; ++c)
        {
            auto& layer = static_cast<LstmModel<Hidden>*>(instances[c])->layer;
            for (int k = 0; k < Hidden; ++k)
            {
                const float h = layer.h[k];
                const float cell = layer.c[k];
                if (exchange)
                {
                    layer.h[k] = spare.h[c][k];
                    layer.c[k] = spare.c[c][k];
                }
                spare.h[c][k] = h;
                spare.c[c][k] = cell;
            }
        }
    }

    void spareOp(LstmSpareState& spare, bool exchange) const noexcept
    {
        if (engineStep != nullptr)
        {
            const EngineSpareOp op = exchange ? engineExchangeSpare : engineKeepSpare;
            if (op != nullptr)
                op(modelEngine, hidden);
        }
        else if (builtInSpare != nullptr && models[0] != nullptr && models[1] != nullptr)
        {
            builtInSpare(models, spare, exchange);
        }
    }

    float scale = 1.0f;
    bool residual = false;
    float rest = 0.0f;
    void* models[2] { nullptr, nullptr };
    float (*stepOne)(void*, const float*) noexcept = nullptr;
    void (*stepTwo)(void*, void*, const float*, const float*, float (&)[2]) noexcept = nullptr;
    ModelEngine* modelEngine = nullptr;
    EngineStep engineStep = nullptr;
    EnginePairStep enginePairStep = nullptr;
    void (*builtInSpare)(void* const (&)[2], LstmSpareState&, bool) noexcept = nullptr;
    int hidden = 32;
    EngineSpareOp engineKeepSpare = nullptr;
    EngineSpareOp engineExchangeSpare = nullptr;
};

// One block's FiLM stage: the head outputs its block pass wrote for each
// channel, less the net's rest output at the block's conditioning value,
// scaled back by s = refGain × the document's norm factor and, for a residual
// net, added to the input. Inactive when no pass ran.
class FilmStage
{
public:
    FilmStage() = default;
    FilmStage(const float* channel0, const float* channel1, int length, float stageScale, float restOutput,
              bool isResidual) noexcept
        : outputs { channel0, channel1 }, written(length), scale(stageScale), rest(restOutput), residual(isResidual)
    {
    }

    bool isActive() const noexcept { return written > 0; }

    // The wet samples y and normalised inputs u of sample i of the block.
    void process(const float* x, int numChannels, int i, float* y, float* u) const noexcept
    {
        for (int c = 0; c < numChannels; ++c)
        {
            const bool inPass = i < written;
            u[c] = x[c] / scale;
            y[c] = neuralStageOutput(x[c], scale, inPass ? outputs[c][i] : 0.0f, inPass ? rest : 0.0f, residual);
        }
    }

private:
    const float* outputs[2] { nullptr, nullptr };
    int written = 0;
    float scale = 1.0f;
    float rest = 0.0f;
    bool residual = true;
};

