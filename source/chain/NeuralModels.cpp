// The model bookkeeping of the oversampled chain: which network each neural
// stage runs, and the resets and warm-ups of a mode change, a preparation and
// the bypass and factor edges.

#include "chain/LineAmpChain.h"

namespace
{
constexpr int engineWarmUpSteps = 8192;

// The engine computes the stage when it is in use and offers the entry;
// otherwise the built-in instances of the same model do, in the build of its
// forward passes the processor chose.
// The rest output is the network's at the block's conditioning value.
template <int Hidden>
LstmStage lstmStageFor(LstmModel<Hidden> (&models)[2], float norm, bool residual, const RestOutputTable& rest,
                       float conditioning, float refGain, BuiltInLstmBuild builtInBuild, ModelEngine* engine,
                       LstmStage::EngineStep engineStep, LstmStage::EnginePairStep enginePairStep) noexcept
{
    const float scale = refGain * norm;
    const float restOutput = rest.at(conditioning);
    if (engine != nullptr && engineStep != nullptr)
        return LstmStage::engine(engine, engineStep, enginePairStep, scale, residual, restOutput);
    return LstmStage::builtIn(models, builtInLstmEntries(builtInBuild, Hidden), scale, residual, restOutput);
}
} // namespace

BounceAvailability LineAmpChain::bounceAvailability() const noexcept
{
    BounceAvailability available;
    available.film16Tube = models.film16.tubeLoaded;
    available.film24Tube = models.film24.tubeLoaded;
    available.film8Tube = models.film8.tubeLoaded;
    available.lstm32Tube = models.tubeLstm32.loaded;
    available.lstm64Tube = models.tubeLstm64.loaded;
    available.lstm96Tube = models.tubeLstm96.loaded;
    return available;
}

int LineAmpChain::takeEffectiveModelMode(float modelModeParameter, int bounceChoice, bool offline) noexcept
{
    const int mode = effectiveModelMode(modelModeIndex(modelModeParameter), offline, bounceChoice, bounceAvailability());
    if (modelModeSlots.take(mode, offline))
        warmUpModelsForModeChange();
    return mode;
}

void LineAmpChain::takeModeOfFirstBlock(const ChainParameters& params) noexcept
{
    const int mode = effectiveModelMode(modelModeIndex(params.modelMode), params.offline, params.bounceModel,
                                        bounceAvailability());
    modelModeSlots.take(mode, params.offline);
}

LstmStage LineAmpChain::tubeLstmStage(int mode, float refGain, float drive) noexcept
{
    ModelEngine* const instance = isModelEngineInUse() ? engine.instance : nullptr;
    const ModelEngineOps& ops = engine.ops;
    const auto stageOf = [&](auto& set, LstmStage::EngineStep step, LstmStage::EnginePairStep pairStep) noexcept {
        return lstmStageFor(set.models, set.norm, set.residual, set.rest, drive, refGain, engine.builtInBuild, instance,
                            step, pairStep);
    };
    const int hidden = lstmHiddenSizeFor(mode, models.tubeLstm64.loaded, models.tubeLstm96.loaded);
    LstmStage stage;
    switch (hidden)
    {
        case 64: stage = stageOf(models.tubeLstm64, ops.runTubeLstm64, ops.runTubeLstmPair64); break;
        case 96: stage = stageOf(models.tubeLstm96, ops.runTubeLstm96, ops.runTubeLstmPair96); break;
        default: stage = stageOf(models.tubeLstm32, ops.runTubeLstm32, ops.runTubeLstmPair32); break;
    }
    // The engine's instances keep their spare history in the engine.
    stage.setEngineSpare(hidden, ops.keepTubeLstmSpare, ops.exchangeTubeLstmSpare);
    return stage;
}

LstmStage LineAmpChain::transLstmStage(int mode, bool patternB, float refGain, float tolerance) noexcept
{
    ModelEngine* const instance = isModelEngineInUse() ? engine.instance : nullptr;
    const ModelEngineOps& ops = engine.ops;
    // Pattern B and pattern A share the pair's residual flag.
    const auto stageOf = [&](auto& pair, LstmStage::EngineStep stepA, LstmStage::EnginePairStep pairStepA,
                             LstmStage::EngineStep stepB, LstmStage::EnginePairStep pairStepB) noexcept {
        return patternB ? lstmStageFor(pair.modelsB, pair.normB, pair.residual, pair.restB, tolerance, refGain,
                                       engine.builtInBuild, instance, stepB, pairStepB)
                        : lstmStageFor(pair.modelsA, pair.normA, pair.residual, pair.restA, tolerance, refGain,
                                       engine.builtInBuild, instance, stepA, pairStepA);
    };
    switch (lstmHiddenSizeFor(mode, models.transLstm64.loaded, models.transLstm96.loaded))
    {
        case 64:
            return stageOf(models.transLstm64, ops.runTransLstmA64, ops.runTransLstmAPair64, ops.runTransLstmB64,
                           ops.runTransLstmBPair64);
        case 96:
            return stageOf(models.transLstm96, ops.runTransLstmA96, ops.runTransLstmAPair96, ops.runTransLstmB96,
                           ops.runTransLstmBPair96);
        default:
            return stageOf(models.transLstm32, ops.runTransLstmA32, ops.runTransLstmAPair32, ops.runTransLstmB32,
                           ops.runTransLstmBPair32);
    }
}

void LineAmpChain::computeMissingWarmedStates()
{
    models.forEachLstmSet([](auto& set) { set.computeWarmedStateIfMissing(); });
}

void LineAmpChain::warmUpModelsForModeChange() noexcept
{
    // The FiLM models always run on the built-in copy, so their histories
    // start again whether or not the engine holds the LSTMs: a Hybrid mode
    // must never resume from audio of an earlier time.
    resetFilmModels();

    if (isModelEngineInUse())
    {
        if (engine.ops.warmUp != nullptr)
            engine.ops.warmUp(engine.instance, engineWarmUpSteps);
        return;
    }

    // The warmed states were computed at preparation: copying them in leaves
    // the same bits as resetting and warming up here, without the stall.
    models.forEachLstmSet([](auto& set) { set.warmUp(); });
}

void LineAmpChain::resetNeuralModels() noexcept
{
    resetFilmModels();

    if (isModelEngineInUse())
    {
        if (engine.ops.resetAll != nullptr)
            engine.ops.resetAll(engine.instance);
        return;
    }
    // Only the hidden-32 networks start from zero; the larger ones keep their
    // state until the next mode change warms them.
    models.tubeLstm32.resetStates();
    models.transLstm32.resetStates();
}
