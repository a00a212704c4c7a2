/*
 * Builds the snapshot for one sub-block. Every parameter is first copied raw through the
 * processor's cached reads. The activity flags, the mid/side decision, the effective trim, the
 * stage mixes and the linear output gain are then derived from those raw values. structureSwitches
 * copies out the fields that shape the chain's layout.
 */
#include "processor/ChainParameters.h"
#include "dsp/SwitchValue.h"

#include "processor/PluginProcessor.h"

namespace
{
// The curve of the drive controls: 0.01 at 0 %, 1.0 at 100 %.
float stageAmount(float percent) noexcept
{
    // Quadratic taper. At 50 %, x = 0.5, so the result is 0.01 + 0.99 × 0.25 = 0.2575. Even 0 %
    // still gives 0.01.
    const float x = percent / 100.0f;
    return 0.01f + 0.99f * x * x;
}
} // namespace

ChainParameters readChainParameters(const QuillmereProcessor& processor, bool tubeModelLoaded,
                                    bool transModelLoaded) noexcept
{
    const auto read = [&processor](CachedParam which) { return processor.readParameter(which); };

    ChainParameters p;
    p.inputTrim = read(CachedParam::inputTrim);
    p.outputTrim = read(CachedParam::outputTrim);
    p.invertPolarity = read(CachedParam::invertPolarity);
    p.tubeDrive = read(CachedParam::tubeDrive);
    p.transTolerance = read(CachedParam::transTolerance);
    // Percent to fraction: 50 becomes 0.5.
    p.dryWet = read(CachedParam::dryWet) / 100.0f;
    p.deltaMonitor = read(CachedParam::deltaMonitor);
    p.unityMode = read(CachedParam::unityMode);
    p.lpfBypass = read(CachedParam::lpfBypass);
    p.hpfBypass = read(CachedParam::hpfBypass);
    p.hpfTight = read(CachedParam::hpfTight);
    p.clipperPos = read(CachedParam::clipperPos);
    p.transPattern = read(CachedParam::transPattern);
    p.loudnessMatch = read(CachedParam::loudnessMatch);
    p.compensateGain = read(CachedParam::compensateGain);
    p.clipPostOutput = read(CachedParam::clipPostOutput);
    p.tubeBypass = read(CachedParam::tubeBypass);
    p.transBypass = read(CachedParam::transBypass);
    p.clipBypass = read(CachedParam::clipBypass);
    p.hysteresisBypass = read(CachedParam::hysteresisBypass);
    p.lowShelfBypass = read(CachedParam::lowShelfBypass);
    p.highShelfBypass = read(CachedParam::highShelfBypass);
    p.lowShelfPreTrans = read(CachedParam::lowShelfPreTrans);
    p.highShelfPreTrans = read(CachedParam::highShelfPreTrans);
    p.analogExpansionMS = read(CachedParam::analogExpansionMS);
    p.analogExpansion = read(CachedParam::analogExpansion);
    p.modelMode = read(CachedParam::modelMode);
    p.lpfResonance = read(CachedParam::lpfResonance);
    p.hpfResonance = read(CachedParam::hpfResonance);
    p.lpfScale = read(CachedParam::lpfScale);
    p.amplitudeLfo = read(CachedParam::amplitudeLfo);
    p.analogClipTone = read(CachedParam::analogClipTone);
    p.analogClipCeil = read(CachedParam::analogClipCeil);
    p.analogClipChar = read(CachedParam::analogClipChar);
    p.clipSymmetry = read(CachedParam::clipSymmetry);
    p.hysteresis = read(CachedParam::hysteresis);
    p.hysteresisBloom = read(CachedParam::hysteresisBloom);
    p.hystSubLPF = read(CachedParam::hystSubLPF);
    p.lowShelfGain = read(CachedParam::lowShelfGain);
    p.highShelfGain = read(CachedParam::highShelfGain);

    // A neural stage is active only when its model is loaded, whatever its bypass switch says.
    p.tubeActive = tubeModelLoaded && !isOn(p.tubeBypass);
    p.transActive = transModelLoaded && !isOn(p.transBypass);
    p.clipperOn = !isOn(p.clipBypass);
    p.lpfOn = !isOn(p.lpfBypass);
    p.hpfOn = !isOn(p.hpfBypass);
    p.lowShelfOn = !isOn(p.lowShelfBypass);
    p.highShelfOn = !isOn(p.highShelfBypass);
    // The low-pass and high-pass are left out here, so either of them alone does not make anyStage
    // true.
    p.anyStage = p.tubeActive || p.transActive || p.clipperOn || p.lowShelfOn || p.highShelfOn;

    // The amount is a percent, so the 0.001 fraction means anything above 0.1 %. A set mute flag
    // clears mid/side even when the switch is on.
    p.midSideEngaged = isOn(p.analogExpansionMS) && p.analogExpansion / 100.0f > 0.001f
                       && !processor.muteExpansion.load(std::memory_order_relaxed);

    // In unity mode the input trim is taken back out. With input +6 dB and output 0 dB, the
    // effective trim is -6 dB.
    p.effectiveOutputTrim = isOn(p.unityMode) ? p.outputTrim - p.inputTrim : p.outputTrim;
    // An inactive stage gets a mix of 0 whatever its drive.
    p.tubeMix = p.tubeActive ? stageAmount(p.tubeDrive) : 0.0f;
    p.transMix = p.transActive ? stageAmount(p.transTolerance) : 0.0f;
    // Any trim at or below -100 dB gives a gain of 0.
    p.outGain = juce::Decibels::decibelsToGain(p.effectiveOutputTrim, -100.0f);
    return p;
}

StructureSwitches ChainParameters::structureSwitches() const noexcept
{
    StructureSwitches s;
    s.tubeBypass = tubeBypass;
    s.transBypass = transBypass;
    s.clipBypass = clipBypass;
    s.hysteresisBypass = hysteresisBypass;
    s.lowShelfBypass = lowShelfBypass;
    s.highShelfBypass = highShelfBypass;
    s.lpfBypass = lpfBypass;
    s.hpfBypass = hpfBypass;
    s.hpfTight = hpfTight;
    s.clipperPos = clipperPos;
    s.transPattern = transPattern;
    s.modelMode = modelMode;
    s.analogExpansionMS = analogExpansionMS;
    // The one derived value copied here, stored as 1 or 0 to match the raw float switches.
    s.midSideEngaged = midSideEngaged ? 1.0f : 0.0f;
    s.clipPostOutput = clipPostOutput;
    s.invertPolarity = invertPolarity;
    s.deltaMonitor = deltaMonitor;
    s.lowShelfPreTrans = lowShelfPreTrans;
    s.highShelfPreTrans = highShelfPreTrans;
    return s;
}
