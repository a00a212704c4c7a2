/*
 * Fills one sub-block's ChainParameters snapshot. The values and switches named by the chain's
 * macro lists come through the processor's cached reads, and the mute flags and other settings are
 * loaded from its atomics. deriveSettings then works out the rest from the two loaded flags.
 */
#include "processor/ChainParameterRead.h"

#include "dsp/SwitchValue.h"
#include "processor/PluginProcessor.h"

ChainParameters readChainParameters(const QuillmereProcessor& processor, bool tubeModelLoaded,
                                    bool transModelLoaded) noexcept
{
    const auto read = [&processor](CachedParam which) { return processor.readParameter(which); };
    constexpr auto relaxed = std::memory_order_relaxed;

    ChainParameters p;
#define QUILLMERE_READ_VALUE(id, defaultValue) p.id = read(CachedParam::id);
// A switch is stored as isOn's result (above 0.5), not as the raw float.
#define QUILLMERE_READ_SWITCH(id) p.id = isOn(read(CachedParam::id));
    QUILLMERE_CHAIN_VALUES(QUILLMERE_READ_VALUE)
    QUILLMERE_CHAIN_SWITCHES(QUILLMERE_READ_SWITCH)
#undef QUILLMERE_READ_SWITCH
#undef QUILLMERE_READ_VALUE
    p.dryWet = p.dryWet / 100.0f;

// Each flag is loaded on its own with relaxed order, so the flags are not read as one consistent
// set.
#define QUILLMERE_READ_MUTE(id) p.id = processor.id.load(relaxed);
    QUILLMERE_MUTE_FLAGS(QUILLMERE_READ_MUTE)
#undef QUILLMERE_READ_MUTE
    p.clipBiasMode = processor.clipBiasMode.load(relaxed);
    p.refLevel = processor.refLevel.load(relaxed);
    p.bounceAutoOS = processor.bounceAutoOS.load(relaxed);
    p.bounceModel = processor.bounceModel.load(relaxed);
    // The realtime state, engine use and channel count are taken fresh for each snapshot, because
    // deriveSettings may depend on them.
    p.offline = processor.isNonRealtime();
    p.modelEngineInUse = processor.isModelEngineInUse();
    p.inputChannels = processor.getTotalNumInputChannels();

    p.deriveSettings(tubeModelLoaded, transModelLoaded);
    return p;
}
