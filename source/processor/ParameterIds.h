/*
 * Defines the string ID of each of the 53 parameters, and a fixed table of 42 slots through which
 * the signal chain reads a subset of them without a name lookup. CachedParam names each slot, and
 * cachedParameterIds holds the ID string at the same position. The processor fills its pointer
 * array by walking that table in index order, so the enum order and the table order must match
 * position by position. The static_assert ties the slot count to 42, so a change to the enum
 * forces a look at both lists.
 */
#pragma once

// The parameter IDs: the vocabulary shared by the processor, the state blob,
// preset files, the factory presets and the editor's attachments.

namespace ParamIds
{
// These strings are the keys that JUCE uses to identify each parameter and that the state and
// preset files store values under, so renaming one leaves values saved under the old string
// without a match.
inline constexpr const char* inputTrim = "inputTrim";
inline constexpr const char* invertPolarity = "invertPolarity";
inline constexpr const char* tubeDrive = "tubeDrive";
inline constexpr const char* transTolerance = "transTolerance";
inline constexpr const char* analogExpansion = "analogExpansion";
inline constexpr const char* analogExpansionMS = "analogExpansionMS";
inline constexpr const char* hysteresis = "hysteresis";
inline constexpr const char* lpfResonance = "lpfResonance";
inline constexpr const char* hpfResonance = "hpfResonance";
inline constexpr const char* dryWet = "dryWet";
inline constexpr const char* hysteresisBloom = "hysteresisBloom";
inline constexpr const char* hystSubLPF = "hystSubLPF";
inline constexpr const char* deltaMonitor = "deltaMonitor";
inline constexpr const char* outputTrim = "outputTrim";
inline constexpr const char* unityMode = "unityMode";
inline constexpr const char* lpfBypass = "lpfBypass";
inline constexpr const char* hpfBypass = "hpfBypass";
inline constexpr const char* hpfTight = "hpfTight";
inline constexpr const char* clipperPos = "clipperPos";
inline constexpr const char* transPattern = "transPattern";
inline constexpr const char* loudnessMatch = "loudnessMatch";
inline constexpr const char* compensateGain = "compensateGain";
inline constexpr const char* analogClipCeil = "analogClipCeil";
inline constexpr const char* tubeBypass = "tubeBypass";
inline constexpr const char* tubeLink = "tubeLink";
inline constexpr const char* transBypass = "transBypass";
inline constexpr const char* transLink = "transLink";
inline constexpr const char* expansionBypass = "expansionBypass";
inline constexpr const char* expansionLink = "expansionLink";
inline constexpr const char* clipBypass = "clipBypass";
inline constexpr const char* clipLink = "clipLink";
inline constexpr const char* hysteresisBypass = "hysteresisBypass";
inline constexpr const char* hysteresisLink = "hysteresisLink";
inline constexpr const char* lowShelfBypass = "lowShelfBypass";
inline constexpr const char* lowShelfLink = "lowShelfLink";
inline constexpr const char* highShelfBypass = "highShelfBypass";
inline constexpr const char* highShelfLink = "highShelfLink";
inline constexpr const char* filterLink = "filterLink";
inline constexpr const char* lpfLink = "lpfLink";
inline constexpr const char* bypass = "bypass";
inline constexpr const char* bypassLinked = "bypassLinked";
inline constexpr const char* analogClipChar = "analogClipChar";
inline constexpr const char* oversample = "oversample";
inline constexpr const char* analogClipTone = "analogClipTone";
inline constexpr const char* clipSymmetry = "clipSymmetry";
inline constexpr const char* clipPostOutput = "clipPostOutput";
inline constexpr const char* lpfScale = "lpfScale";
inline constexpr const char* amplitudeLfo = "amplitudeLfo";
inline constexpr const char* lowShelfGain = "lowShelfGain";
inline constexpr const char* highShelfGain = "highShelfGain";
inline constexpr const char* lowShelfPreTrans = "lowShelfPreTrans";
inline constexpr const char* highShelfPreTrans = "highShelfPreTrans";
inline constexpr const char* modelMode = "modelMode";

// Must equal the number of parameters createParameterLayout pushes; it matches the 53 IDs above,
// and a jassert there checks it in debug builds.
inline constexpr int parameterCount = 53;
} // namespace ParamIds

// Slots of the cached plain-value pointers the signal chain reads. The order is
// fixed; `cachedParameterIds` gives the ID of each slot.
enum class CachedParam : int
{
    // Slot order differs from the ParamIds order: outputTrim is slot 1 here but listed fourteenth
    // above. The 11 IDs without a slot are the nine link flags, bypassLinked and expansionBypass.
    inputTrim, outputTrim, invertPolarity, tubeDrive, transTolerance, analogExpansion, hysteresis,
    hysteresisBloom, dryWet, deltaMonitor, unityMode, lpfBypass, hpfBypass, hpfTight, clipperPos,
    transPattern, loudnessMatch, compensateGain, analogClipCeil, analogClipChar, analogClipTone,
    clipSymmetry, clipPostOutput, oversample, lpfScale, bypass, tubeBypass, transBypass, clipBypass,
    hysteresisBypass, lpfResonance, hpfResonance, amplitudeLfo, lowShelfGain, highShelfGain,
    lowShelfBypass, highShelfBypass, lowShelfPreTrans, highShelfPreTrans, analogExpansionMS,
    hystSubLPF, modelMode,
    // count is a sentinel, not a slot; its value of 42 sizes the ID table and the processor's
    // pointer array.
    count
};

inline constexpr int cachedParameterCount = static_cast<int>(CachedParam::count);

// Positional: entry i must be the ID of the CachedParam whose value is i. With more initialisers
// than slots the build fails, but with fewer, the trailing entries are null pointers.
inline constexpr const char* cachedParameterIds[cachedParameterCount] = {
    ParamIds::inputTrim, ParamIds::outputTrim, ParamIds::invertPolarity, ParamIds::tubeDrive,
    ParamIds::transTolerance, ParamIds::analogExpansion, ParamIds::hysteresis, ParamIds::hysteresisBloom,
    ParamIds::dryWet, ParamIds::deltaMonitor, ParamIds::unityMode, ParamIds::lpfBypass, ParamIds::hpfBypass,
    ParamIds::hpfTight, ParamIds::clipperPos, ParamIds::transPattern, ParamIds::loudnessMatch,
    ParamIds::compensateGain, ParamIds::analogClipCeil, ParamIds::analogClipChar, ParamIds::analogClipTone,
    ParamIds::clipSymmetry, ParamIds::clipPostOutput, ParamIds::oversample, ParamIds::lpfScale,
    ParamIds::bypass, ParamIds::tubeBypass, ParamIds::transBypass, ParamIds::clipBypass,
    ParamIds::hysteresisBypass, ParamIds::lpfResonance, ParamIds::hpfResonance, ParamIds::amplitudeLfo,
    ParamIds::lowShelfGain, ParamIds::highShelfGain, ParamIds::lowShelfBypass, ParamIds::highShelfBypass,
    ParamIds::lowShelfPreTrans, ParamIds::highShelfPreTrans, ParamIds::analogExpansionMS,
    ParamIds::hystSubLPF, ParamIds::modelMode,
};

// Pins the slot count so that adding or removing an enum entry fails the build until this number,
// and with it the ID table, is updated.
static_assert(cachedParameterCount == 42, "the chain caches 42 parameter values");
