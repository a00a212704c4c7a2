// The model bookkeeping of the oversampled chain: which network each neural
// stage runs, and the resets and warm-ups of a mode change, a preparation and
// the bypass and factor edges.

#include "processor/PluginProcessor.h"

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

BounceAvailability QuillmereProcessor::bounceAvailability() const noexcept
{
    BounceAvailability available;
    available.film16Tube = film16.tubeLoaded;
    available.film24Tube = film24.tubeLoaded;
    available.film8Tube = film8.tubeLoaded;
    available.lstm32Tube = tubeLstm32.loaded;
    available.lstm64Tube = tubeLstm64.loaded;
    available.lstm96Tube = tubeLstm96.loaded;
    return available;
}

int QuillmereProcessor::takeEffectiveModelMode(float modelModeParameter, int bounceChoice) noexcept
{
    const bool offline = isNonRealtime();
    const int mode = effectiveModelMode(modelModeIndex(modelModeParameter), offline, bounceChoice, bounceAvailability());
    if (modelModeSlots.take(mode, offline))
        warmUpModelsForModeChange();
    return mode;
}

void QuillmereProcessor::takeModeOfFirstBlock() noexcept
{
    const bool offline = isNonRealtime();
    const int mode = effectiveModelMode(modelModeIndex(readParameter(CachedParam::modelMode)), offline,
                                        bounceModel.load(std::memory_order_relaxed), bounceAvailability());
    modelModeSlots.take(mode, offline);
}

LstmStage QuillmereProcessor::tubeLstmStage(int mode, float refGain, float drive) noexcept
{
    ModelEngine* engine = isModelEngineInUse() ? modelEngine : nullptr;
    const auto& ops = modelEngineOps;
    const auto build = builtInLstmBuild;
    const int hidden = lstmHiddenSizeFor(mode, tubeLstm64.loaded, tubeLstm96.loaded);
    LstmStage stage;
    switch (hidden)
    {
        case 64:
            stage = lstmStageFor(tubeLstm64.models, tubeLstm64.norm, tubeLstm64.residual, tubeLstm64.rest, drive,
                                 refGain, build, engine, ops.runTubeLstm64, ops.runTubeLstmPair64);
            break;
        case 96:
            stage = lstmStageFor(tubeLstm96.models, tubeLstm96.norm, tubeLstm96.residual, tubeLstm96.rest, drive,
                                 refGain, build, engine, ops.runTubeLstm96, ops.runTubeLstmPair96);
            break;
        default:
            stage = lstmStageFor(tubeLstm32.models, tubeLstm32.norm, tubeLstm32.residual, tubeLstm32.rest, drive,
                                 refGain, build, engine, ops.runTubeLstm32, ops.runTubeLstmPair32);
            break;
    }
    // The engine's instances keep their spare history in the engine.
    stage.setEngineSpare(hidden, ops.keepTubeLstmSpare, ops.exchangeTubeLstmSpare);
    return stage;
}

LstmStage QuillmereProcessor::transLstmStage(int mode, bool patternB, float refGain, float tolerance) noexcept
{
    ModelEngine* engine = isModelEngineInUse() ? modelEngine : nullptr;
    const auto& ops = modelEngineOps;
    const auto build = builtInLstmBuild;
    switch (lstmHiddenSizeFor(mode, transLstm64.loaded, transLstm96.loaded))
    {
        case 64:
            return patternB ? lstmStageFor(transLstm64.modelsB, transLstm64.normB, transLstm64.residual,
                                           transLstm64.restB, tolerance, refGain, build, engine,
                                           ops.runTransLstmB64, ops.runTransLstmBPair64)
                            : lstmStageFor(transLstm64.modelsA, transLstm64.normA, transLstm64.residual,
                                           transLstm64.restA, tolerance, refGain, build, engine,
                                           ops.runTransLstmA64, ops.runTransLstmAPair64);
        case 96:
            return patternB ? lstmStageFor(transLstm96.modelsB, transLstm96.normB, transLstm96.residual,
                                           transLstm96.restB, tolerance, refGain, build, engine,
                                           ops.runTransLstmB96, ops.runTransLstmBPair96)
                            : lstmStageFor(transLstm96.modelsA, transLstm96.normA, transLstm96.residual,
                                           transLstm96.restA, tolerance, refGain, build, engine,
                                           ops.runTransLstmA96, ops.runTransLstmAPair96);
        default:
            return patternB ? lstmStageFor(transLstm32.modelsB, transLstm32.normB, transLstm32.residual,
                                           transLstm32.restB, tolerance, refGain, build, engine,
                                           ops.runTransLstmB32, ops.runTransLstmBPair32)
                            : lstmStageFor(transLstm32.modelsA, transLstm32.normA, transLstm32.residual,
                                           transLstm32.restA, tolerance, refGain, build, engine,
                                           ops.runTransLstmA32, ops.runTransLstmAPair32);
    }
}

void QuillmereProcessor::computeWarmedModelStates()
{
    tubeLstm32.computeWarmedState();
    tubeLstm64.computeWarmedState();
    tubeLstm96.computeWarmedState();
    transLstm32.computeWarmedState();
    transLstm64.computeWarmedState();
    transLstm96.computeWarmedState();
}

void QuillmereProcessor::computeMissingWarmedStates()
{
    tubeLstm32.computeWarmedStateIfMissing();
    tubeLstm64.computeWarmedStateIfMissing();
    tubeLstm96.computeWarmedStateIfMissing();
    transLstm32.computeWarmedStateIfMissing();
    transLstm64.computeWarmedStateIfMissing();
    transLstm96.computeWarmedStateIfMissing();
}

void QuillmereProcessor::warmUpModelsForModeChange() noexcept
{
    // The FiLM models always run on the built-in copy, so their histories
    // start again whether or not the engine holds the LSTMs: a Hybrid mode
    // must never resume from audio of an earlier time.
    resetFilm16();
    resetFilm24();
    resetFilm8();

    if (isModelEngineInUse())
    {
        if (modelEngineOps.warmUp != nullptr)
            modelEngineOps.warmUp(modelEngine, engineWarmUpSteps);
        return;
    }

    // The warmed states were computed at preparation: copying them in leaves
    // the same bits as resetting and warming up here, without the stall.
    tubeLstm32.warmUp();
    tubeLstm64.warmUp();
    tubeLstm96.warmUp();
    transLstm32.warmUp();
    transLstm64.warmUp();
    transLstm96.warmUp();
}

void QuillmereProcessor::resetNeuralModels() noexcept
{
    resetFilm16();
    resetFilm24();
    resetFilm8();

    if (isModelEngineInUse())
    {
        if (modelEngineOps.resetAll != nullptr)
            modelEngineOps.resetAll(modelEngine);
        return;
    }
    // Only the hidden-32 networks start from zero; the larger ones keep their
    // state until the next mode change warms them.
    tubeLstm32.resetStates();
    transLstm32.resetStates();
}
