/*
 * Turns the cached controls into what the audio thread uses each sub-block. deriveSettings folds
 * the bypass switches and the loaded-model flags into stage flags, wet shares and a linear output
 * gain. structureSwitches maps each switch to 0 or 1 in a StructureSwitches value and passes the
 * model mode through unchanged.
 */
#include "chain/ChainParameters.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace
{
// The curve of the drive controls: 0.01 at 0 %, 1.0 at 100 %.
float stageAmount(float percent) noexcept
{
    const float x = percent / 100.0f;
    // Squared curve: at 50 %, x is 0.5 and the result is 0.01 + 0.99 × 0.25 = 0.2575, so low
    // settings change the amount gently.
    return 0.01f + 0.99f * x * x;
}

float switchValue(bool on) noexcept
{
    return on ? 1.0f : 0.0f;
}
} // namespace

void ChainParameters::deriveSettings(bool tubeModelLoaded, bool transModelLoaded) noexcept
{
    tubeActive = tubeModelLoaded && !tubeBypass;
    transActive = transModelLoaded && !transBypass;
    clipperOn = !clipBypass;
    lpfOn = !lpfBypass;
    hpfOn = !hpfBypass;
    lowShelfOn = !lowShelfBypass;
    highShelfOn = !highShelfBypass;
    // The filters are not counted here, since the low-pass runs at the base rate and the high-pass
    // can run there too.
    anyStage = tubeActive || transActive || clipperOn || lowShelfOn || highShelfOn;

    expansionAmount = muteExpansion ? 0.0f : analogExpansion / 100.0f;

    // In unity mode a +6 dB input trim with a 0 dB output trim gives -6 dB, so the two trims
    // cancel.
    effectiveOutputTrim = unityMode ? outputTrim - inputTrim : outputTrim;
    tubeMix = tubeActive ? stageAmount(tubeDrive) : 0.0f;
    transMix = transActive ? stageAmount(transTolerance) : 0.0f;
    // At or below -100 dB the gain is 0 rather than a tiny value.
    outGain = juce::Decibels::decibelsToGain(effectiveOutputTrim, -100.0f);
}

StructureSwitches ChainParameters::structureSwitches() const noexcept
{
    StructureSwitches s;
    s.tubeBypass = switchValue(tubeBypass);
    s.transBypass = switchValue(transBypass);
    s.clipBypass = switchValue(clipBypass);
    s.hysteresisBypass = switchValue(hysteresisBypass);
    s.lowShelfBypass = switchValue(lowShelfBypass);
    s.highShelfBypass = switchValue(highShelfBypass);
    s.lpfBypass = switchValue(lpfBypass);
    s.hpfBypass = switchValue(hpfBypass);
    s.hpfTight = switchValue(hpfTight);
    s.clipperPos = switchValue(clipperPos);
    s.transPattern = switchValue(transPattern);
    s.modelMode = modelMode;
    s.analogExpansionMS = switchValue(analogExpansionMS);
    s.clipPostOutput = switchValue(clipPostOutput);
    s.invertPolarity = switchValue(invertPolarity);
    s.deltaMonitor = switchValue(deltaMonitor);
    s.lowShelfPreTrans = switchValue(lowShelfPreTrans);
    s.highShelfPreTrans = switchValue(highShelfPreTrans);
    return s;
}
