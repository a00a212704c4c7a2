// The model bookkeeping of the oversampled chain: a change of the effective
// model mode resets and warms up the networks on the audio thread.

#include "processor/PluginProcessor.h"

namespace
{
constexpr int builtInWarmUpSteps = 512;
constexpr int engineWarmUpSteps = 8192;

// Zero states, then steps on an all-zero input (conditioning lane 0 too), so
// that the first real sample meets the network's settled silence response
// rather than a transient from zero states.
template <int Hidden>
void resetAndWarmUp(LstmModel<Hidden>& model) noexcept
{
    alignas(32) static constexpr float silence[8] {};
    resetLstmState(model.layer);
    warmUpLstm(builtInWarmUpSteps, silence, model);
}

template <int Hidden>
void resetAndWarmUp(TubeLstmSet<Hidden>& set) noexcept
{
    if (!set.loaded)
        return;
    for (auto& model : set.models)
        resetAndWarmUp(model);
}

template <int Hidden>
void resetAndWarmUp(TransLstmPair<Hidden>& pair) noexcept
{
    if (!pair.loaded)
        return;
    for (auto& model : pair.modelsA)
        resetAndWarmUp(model);
    for (auto& model : pair.modelsB)
        resetAndWarmUp(model);
}
} // namespace

BounceAvailability QuillmereProcessor::bounceAvailability() const noexcept
{
    BounceAvailability available;
    // The FiLM groups' tube flags join here with the groups.
    available.lstm32Tube = tubeLstm32.loaded;
    available.lstm64Tube = tubeLstm64.loaded;
    available.lstm96Tube = tubeLstm96.loaded;
    return available;
}

int QuillmereProcessor::takeEffectiveModelMode(float modelModeParameter) noexcept
{
    const bool offline = isNonRealtime();
    const int mode = effectiveModelMode(modelModeIndex(modelModeParameter), offline,
                                        bounceModel.load(std::memory_order_relaxed), bounceAvailability());
    if (modelModeSlots.take(mode, offline))
        warmUpModelsForModeChange();
    return mode;
}

void QuillmereProcessor::warmUpModelsForModeChange() noexcept
{
    if (isModelEngineInUse())
    {
        // The engine holds its own copies; the built-in FiLM histories stay.
        if (modelEngineOps.warmUp != nullptr)
            modelEngineOps.warmUp(modelEngine, engineWarmUpSteps);
        return;
    }

    resetAndWarmUp(tubeLstm32);
    resetAndWarmUp(tubeLstm64);
    resetAndWarmUp(tubeLstm96);
    resetAndWarmUp(transLstm32);
    resetAndWarmUp(transLstm64);
    resetAndWarmUp(transLstm96);
    // The built-in FiLM histories are cleared here once the FiLM groups exist.
}
