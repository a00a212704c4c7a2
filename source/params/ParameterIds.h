#pragma once

// The parameter table: every parameter ID, and how the signal chain reads it.
// The IDs are the vocabulary shared by the processor, the state blob, preset
// files, the factory presets and the editor's attachments; they never change.
// The ranges, defaults and texts are in ParameterLayout.cpp.
//
// A row of QUILLMERE_CHAIN_VALUES or QUILLMERE_CHAIN_SWITCHES gives the ID, a
// slot of the cached plain values (`CachedParam`) and a field of the per-block
// `ChainParameters`: a value as a float (the second column is the field's
// default), a two-state switch as a bool (on above 0.5). Adding a switch is one
// row here, one in the layout, and its DSP.

// Continuous controls and choices, read as plain values.
#define QUILLMERE_CHAIN_VALUES(X)                                                                                      \
    X(inputTrim, 0.0f)        /* dB */                                                                                 \
    X(outputTrim, 0.0f)       /* dB */                                                                                 \
    X(tubeDrive, 0.0f)        /* % */                                                                                  \
    X(transTolerance, 0.0f)   /* % */                                                                                  \
    X(analogExpansion, 0.0f)  /* % */                                                                                  \
    X(hysteresis, 0.0f)       /* 0 .. 10 */                                                                            \
    X(hysteresisBloom, 0.0f)  /* 0 .. 10 */                                                                            \
    X(dryWet, 1.0f)           /* read as a fraction 0 .. 1 */                                                          \
    X(analogClipCeil, 100.0f) /* 0 .. 100, onto -12 .. 0 dB */                                                         \
    X(analogClipChar, 0.0f)   /* 0 .. 10 */                                                                            \
    X(analogClipTone, 0.0f)   /* clip drive, dB */                                                                     \
    X(clipSymmetry, 0.0f)     /* % */                                                                                  \
    X(oversample, 0.0f)       /* choice: 1x, 2x, 4x */                                                                 \
    X(lpfScale, 0.0f)         /* choice index */                                                                       \
    X(lpfResonance, 0.0f)     /* % */                                                                                  \
    X(hpfResonance, 0.0f)     /* % */                                                                                  \
    X(amplitudeLfo, 0.0f)     /* 0 .. 10 */                                                                            \
    X(lowShelfGain, 0.0f)     /* dB */                                                                                 \
    X(highShelfGain, 0.0f)    /* dB */                                                                                 \
    X(hystSubLPF, 0.0f)       /* choice index */                                                                       \
    X(modelMode, 0.0f)        /* choice index, see ModelMode */

// Two-state switches.
#define QUILLMERE_CHAIN_SWITCHES(X)                                                                                    \
    X(bypass)                                                                                                          \
    X(invertPolarity)                                                                                                  \
    X(deltaMonitor)                                                                                                    \
    X(unityMode)                                                                                                       \
    X(loudnessMatch)                                                                                                   \
    X(compensateGain)                                                                                                  \
    X(tubeBypass)                                                                                                      \
    X(transBypass)                                                                                                     \
    X(transPattern)                                                                                                    \
    X(analogExpansionMS)                                                                                               \
    X(hysteresisBypass)                                                                                                \
    X(lowShelfBypass)                                                                                                  \
    X(highShelfBypass)                                                                                                 \
    X(lowShelfPreTrans)                                                                                                \
    X(highShelfPreTrans)                                                                                               \
    X(clipBypass)                                                                                                      \
    X(clipperPos)                                                                                                      \
    X(clipPostOutput)                                                                                                  \
    X(lpfBypass)                                                                                                       \
    X(hpfBypass)                                                                                                       \
    X(hpfTight)

// Read by the link logic and the editor only, never by the chain.
#define QUILLMERE_LINK_PARAMETERS(X)                                                                                   \
    X(bypassLinked)                                                                                                    \
    X(tubeLink)                                                                                                        \
    X(transLink)                                                                                                       \
    X(expansionBypass)                                                                                                 \
    X(expansionLink)                                                                                                   \
    X(clipLink)                                                                                                        \
    X(hysteresisLink)                                                                                                  \
    X(lowShelfLink)                                                                                                    \
    X(highShelfLink)                                                                                                   \
    X(filterLink)                                                                                                      \
    X(lpfLink)

// The editor's mute buttons: instance settings outside the parameter tree,
// each silencing one part of a stage without bypassing it. Each is a flag of
// the processor, a field of the chain's per-block parameters and a root
// property of the state and of preset files, all named after its row.
#define QUILLMERE_MUTE_FLAGS(X)                                                                                        \
    X(muteExpansion)                                                                                                   \
    X(muteLfo)                                                                                                         \
    X(muteHyst)                                                                                                        \
    X(muteBloom)                                                                                                       \
    X(muteClipCh)                                                                                                      \
    X(muteClipSym)

namespace ParamIds
{
#define QUILLMERE_ID_OF_VALUE(id, defaultValue) inline constexpr const char* id = #id;
#define QUILLMERE_ID(id) inline constexpr const char* id = #id;
QUILLMERE_CHAIN_VALUES(QUILLMERE_ID_OF_VALUE)
QUILLMERE_CHAIN_SWITCHES(QUILLMERE_ID)
QUILLMERE_LINK_PARAMETERS(QUILLMERE_ID)
#undef QUILLMERE_ID
#undef QUILLMERE_ID_OF_VALUE

#define QUILLMERE_COUNT_VALUE(id, defaultValue) +1
#define QUILLMERE_COUNT(id) +1
inline constexpr int parameterCount = 0 QUILLMERE_CHAIN_VALUES(QUILLMERE_COUNT_VALUE)
    QUILLMERE_CHAIN_SWITCHES(QUILLMERE_COUNT) QUILLMERE_LINK_PARAMETERS(QUILLMERE_COUNT);
#undef QUILLMERE_COUNT
#undef QUILLMERE_COUNT_VALUE

// Every ID, in table order.
#define QUILLMERE_LIST_VALUE(id, defaultValue) id,
#define QUILLMERE_LIST(id) id,
inline constexpr const char* allIds[parameterCount] = { QUILLMERE_CHAIN_VALUES(QUILLMERE_LIST_VALUE)
                                                            QUILLMERE_CHAIN_SWITCHES(QUILLMERE_LIST)
                                                                QUILLMERE_LINK_PARAMETERS(QUILLMERE_LIST) };
#undef QUILLMERE_LIST
#undef QUILLMERE_LIST_VALUE
} // namespace ParamIds

static_assert(ParamIds::parameterCount == 53, "the plug-in has 53 parameters");

// Slots of the cached plain-value pointers the signal chain reads: the values,
// then the switches, in table order. `cachedParameterIds` gives each slot's ID.
enum class CachedParam : int
{
#define QUILLMERE_SLOT_OF_VALUE(id, defaultValue) id,
#define QUILLMERE_SLOT(id) id,
    QUILLMERE_CHAIN_VALUES(QUILLMERE_SLOT_OF_VALUE) QUILLMERE_CHAIN_SWITCHES(QUILLMERE_SLOT)
#undef QUILLMERE_SLOT
#undef QUILLMERE_SLOT_OF_VALUE
        count
};

inline constexpr int cachedParameterCount = static_cast<int>(CachedParam::count);

#define QUILLMERE_QUALIFIED_VALUE(id, defaultValue) ParamIds::id,
#define QUILLMERE_QUALIFIED(id) ParamIds::id,
inline constexpr const char* cachedParameterIds[cachedParameterCount] = {
    QUILLMERE_CHAIN_VALUES(QUILLMERE_QUALIFIED_VALUE) QUILLMERE_CHAIN_SWITCHES(QUILLMERE_QUALIFIED)
};
#undef QUILLMERE_QUALIFIED
#undef QUILLMERE_QUALIFIED_VALUE

static_assert(cachedParameterCount == 42, "the chain caches 42 parameter values");
