/*
 * Builds the host-facing parameter list: 53 float, bool and choice parameters created in a fixed
 * order, each given its ID, display name, range, default and, where needed, custom text
 * conversions. Small factory helpers wrap the JUCE constructors, so every float gets a 0.1 step,
 * and every float gets a text-to-value function that cannot return NaN or infinity. The public
 * text functions convert between plain values and display strings, including a 0–100 ceiling shown
 * as −12 to 0 dBFS and the words Cold and Hot for the clip character. The finished list is moved
 * into an AudioProcessorValueTreeState layout, whose order is the order the host sees.
 */
#include "processor/ParameterLayout.h"

#include "chain/ModelModes.h"
#include "params/ParameterIds.h"

#include <cmath>
#include <limits>

namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;
using ParameterList = std::vector<std::unique_ptr<juce::RangedAudioParameter>>;
using ValueToText = std::function<juce::String(float, int)>;
using TextToValue = std::function<float(const juce::String&)>;

// The version number given to every ParameterID except hystSubLPF, which is created with 2.
constexpr int versionHint = 1;

// JUCE reads "nan" and "inf" as numbers, and its range clamping lets NaN
// through to the normalised value: fold both into finite values here.
float finiteOrZero(double value)
{
    if (std::isnan(value))
        return 0.0f;
    if (std::isinf(value))
        return value > 0 ? std::numeric_limits<float>::max() : std::numeric_limits<float>::lowest();
    // Finite doubles outside the float range are clamped before narrowing, so 1e300 becomes the
    // largest float instead of overflowing in the cast.
    return static_cast<float>(juce::jlimit<double>(std::numeric_limits<float>::lowest(),
                                                   std::numeric_limits<float>::max(), value));
}

// getDoubleValue reads the number at the start of the text, so "3.5 dB" gives 3.5, and text with
// no number gives 0.
float leadingNumber(const juce::String& text)
{
    return finiteOrZero(text.getDoubleValue());
}

juce::NormalisableRange<float> rangeOf(float start, float end)
{
    // The 0.1 interval makes JUCE snap values to tenths, so a range of 0 to 10 has 101 legal
    // values.
    return { start, end, 0.1f };
}

std::unique_ptr<juce::AudioParameterFloat> makeFloat(const char* id, const char* name, float start, float end,
                                                     float defaultValue, const juce::String& label,
                                                     ValueToText toText, TextToValue fromText)
{
    // A null fromText falls back to plainValueFromText, so every float parses its text through
    // finiteOrZero; the header declaration makes that function usable before its definition.
    auto attributes = juce::AudioParameterFloatAttributes().withLabel(label).withValueFromStringFunction(
        fromText ? std::move(fromText) : TextToValue(plainValueFromText));
    // Without toText, JUCE's default value-to-text conversion is used.
    if (toText)
        attributes = attributes.withStringFromValueFunction(std::move(toText));
    return std::make_unique<juce::AudioParameterFloat>(juce::ParameterID { id, versionHint }, name,
                                                       rangeOf(start, end), defaultValue, attributes);
}

std::unique_ptr<juce::AudioParameterFloat> makeLabelled(const char* id, const char* name, float start, float end,
                                                        float defaultValue, const char* label)
{
    // A unit label with JUCE's default conversions in both directions.
    return makeFloat(id, name, start, end, defaultValue, label, nullptr, nullptr);
}

std::unique_ptr<juce::AudioParameterFloat> makeWithText(const char* id, const char* name, float start, float end,
                                                        float defaultValue, ValueToText toText,
                                                        TextToValue fromText = plainValueFromText)
{
    // No label: the unit, if any, comes from the toText string itself, as with percentText's " %".
    return makeFloat(id, name, start, end, defaultValue, {}, std::move(toText), std::move(fromText));
}

std::unique_ptr<juce::AudioParameterBool> makeBool(const char* id, const char* name, bool defaultValue,
                                                   bool isMeta = false)
{
    // Meta marks a parameter whose changes set other parameters; every link flag and bypassLinked
    // are created with it.
    return std::make_unique<juce::AudioParameterBool>(juce::ParameterID { id, versionHint }, name, defaultValue,
                                                      juce::AudioParameterBoolAttributes().withMeta(isMeta));
}

std::unique_ptr<juce::AudioParameterChoice> makeChoice(const char* id, const char* name,
                                                       const juce::StringArray& choices, int defaultIndex,
                                                       int hint = versionHint)
{
    // The hint argument lets one choice carry a version other than versionHint.
    return std::make_unique<juce::AudioParameterChoice>(juce::ParameterID { id, hint }, name, choices,
                                                        defaultIndex);
}

juce::String withOneDecimal(float value)
{
    return juce::String(value, 1);
}
} // namespace

// One decimal place plus a unit, for example 50 gives "50.0 %".
juce::String percentText(float value, int)
{
    return withOneDecimal(value) + " %";
}

juce::String oneDecimalText(float value, int)
{
    return withOneDecimal(value);
}

juce::String clipDriveText(float value, int)
{
    return withOneDecimal(value) + " dB";
}

juce::String clipCeilingText(float value, int)
{
    // Maps the 0–100 plain value linearly onto −12 to 0 dB: 100 gives 0, 50 gives −6 and 0 gives
    // −12.
    const float ceilingDb = value / 100.0f * 12.0f - 12.0f;
    // Values that would print as "-0.0" show as "0.0 dBFS"; for example 99.7 gives about −0.036
    // dB, which rounds to zero.
    if (ceilingDb > -0.05f)
        return "0.0 dBFS";
    return withOneDecimal(ceilingDb) + " dBFS";
}

float plainValueFromText(const juce::String& text)
{
    return leadingNumber(text);
}

float clipCeilingFromText(const juce::String& text)
{
    // The inverse of clipCeilingText, clamped first: "-6 dBFS" gives 50, "+3" clamps to 0 dB and
    // gives 100, "-20" clamps to −12 dB and gives 0.
    const float ceilingDb = juce::jlimit(-12.0f, 0.0f, leadingNumber(text.trim()));
    return (ceilingDb + 12.0f) / 12.0f * 100.0f;
}

float clipCharacterFromText(const juce::String& text)
{
    const auto trimmed = text.trim();
    // The words match the ends of the 0–10 character range in any letter case; any other text is
    // read as a number.
    if (trimmed.equalsIgnoreCase("Cold"))
        return 0.0f;
    if (trimmed.equalsIgnoreCase("Hot"))
        return 10.0f;
    return leadingNumber(trimmed);
}

void addBypassAndLinkParameters(const juce::String& displayPrefix, const juce::String& idPrefix,
                                ParameterList& parameters)
{
    // Built with the same ID version and default as makeBool. The ID is the prefix plus "Bypass"
    // or "Link", so "trans" must produce the ParamIds strings exactly, or the parameter's ID will
    // not match them.
    parameters.push_back(std::make_unique<juce::AudioParameterBool>(
        juce::ParameterID { idPrefix + "Bypass", versionHint }, displayPrefix + " Bypass", false));
    parameters.push_back(std::make_unique<juce::AudioParameterBool>(
        juce::ParameterID { idPrefix + "Link", versionHint }, displayPrefix + " Link", false,
        juce::AudioParameterBoolAttributes().withMeta(true)));
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    using namespace ParamIds;
    constexpr bool meta = true;

    ParameterList p;
    // The ID count sets the reserved size, so the pushes below do not reallocate.
    p.reserve(ParamIds::parameterCount);

    // The push order is the order the host lists the parameters in.
    p.push_back(makeLabelled(inputTrim, "Input Trim", -24.0f, 24.0f, 0.0f, "dB"));
    p.push_back(makeBool(invertPolarity, "Polarity Invert", false));
    p.push_back(makeWithText(tubeDrive, "Tube Drive", 0.0f, 100.0f, 50.0f, percentText));
    p.push_back(makeWithText(transTolerance, "Transformer Tolerance", 0.0f, 100.0f, 50.0f, percentText));
    p.push_back(makeWithText(analogExpansion, "Analog Expansion", 0.0f, 100.0f, 50.0f, percentText));
    p.push_back(makeBool(analogExpansionMS, "Expansion M/S", true));
    p.push_back(makeWithText(hysteresis, "Hysteresis", 0.0f, 10.0f, 2.5f, oneDecimalText));
    p.push_back(makeLabelled(lpfResonance, "LPF Resonance", 0.0f, 100.0f, 50.0f, "%"));
    p.push_back(makeLabelled(hpfResonance, "HPF Resonance", 0.0f, 100.0f, 50.0f, "%"));
    p.push_back(makeWithText(dryWet, "Dry/Wet", 0.0f, 100.0f, 100.0f, percentText));
    p.push_back(makeWithText(hysteresisBloom, "Hysteresis Bloom", 0.0f, 10.0f, 0.0f, oneDecimalText));
    // Defaults to index 2, the "4P" choice, and uses version hint 2.
    p.push_back(makeChoice(hystSubLPF, "Hyst Sub LPF", { "Off", "2P", "4P" }, 2, 2));
    p.push_back(makeBool(deltaMonitor, "Delta Monitor", false));
    p.push_back(makeLabelled(outputTrim, "Output Trim", -24.0f, 24.0f, 0.0f, "dB"));
    p.push_back(makeBool(unityMode, "Unity Gain", false));
    p.push_back(makeBool(lpfBypass, "LPF Bypass", false));
    p.push_back(makeBool(hpfBypass, "HPF Bypass", false));
    p.push_back(makeBool(hpfTight, "HPF Tight", false));
    p.push_back(makeBool(clipperPos, "Clipper Position", false));
    p.push_back(makeBool(transPattern, "Trans Pattern", false));
    p.push_back(makeBool(loudnessMatch, "Loudness Match", false));
    p.push_back(makeBool(compensateGain, "Compensate Gain", false));
    p.push_back(makeWithText(analogClipCeil, "Analog Clip Ceiling", 0.0f, 100.0f, 100.0f, clipCeilingText,
                             clipCeilingFromText));
    // Tube Bypass defaults to true, as do both shelf bypasses below, so these stages start
    // bypassed; the other section bypasses default to false.
    p.push_back(makeBool(tubeBypass, "Tube Bypass", true));
    p.push_back(makeBool(tubeLink, "Tube Link", false, meta));
    // Each call adds one Bypass and one meta Link flag, both false, for the transformer,
    // expansion, clipper and hysteresis sections.
    addBypassAndLinkParameters("Transformer", "trans", p);
    addBypassAndLinkParameters("Expansion", "expansion", p);
    addBypassAndLinkParameters("Clipper", "clip", p);
    addBypassAndLinkParameters("Hysteresis", "hysteresis", p);
    p.push_back(makeBool(lowShelfBypass, "Low Shelf Bypass", true));
    p.push_back(makeBool(lowShelfLink, "Low Shelf Link", false, meta));
    p.push_back(makeBool(highShelfBypass, "High Shelf Bypass", true));
    p.push_back(makeBool(highShelfLink, "High Shelf Link", false, meta));
    p.push_back(makeBool(filterLink, "HPF Link", false, meta));
    p.push_back(makeBool(lpfLink, "LPF Link", false, meta));
    p.push_back(makeBool(bypass, "Main Bypass", false));
    p.push_back(makeBool(bypassLinked, "Bypass Linked", false, meta));
    p.push_back(makeWithText(analogClipChar, "Analog Clip Character", 0.0f, 10.0f, 0.0f, oneDecimalText,
                             clipCharacterFromText));
    // Defaults to index 1, "2x".
    p.push_back(makeChoice(oversample, "Oversampling", { "1x", "2x", "4x" }, 1));
    p.push_back(makeWithText(analogClipTone, "Clip Drive", 0.0f, 24.0f, 0.0f, clipDriveText));
    p.push_back(makeWithText(clipSymmetry, "Clip Symmetry", 0.0f, 100.0f, 50.0f, percentText));
    p.push_back(makeBool(clipPostOutput, "Clip Post Output", false));
    p.push_back(makeChoice(lpfScale, "LPF Scale", { "18.97kHz", "37.95kHz", "75.90kHz" }, 0));
    p.push_back(makeWithText(amplitudeLfo, "Amplitude LFO", 0.0f, 10.0f, 1.0f, oneDecimalText));
    p.push_back(makeLabelled(lowShelfGain, "Low Shelf", -6.0f, 6.0f, 0.0f, "dB"));
    p.push_back(makeLabelled(highShelfGain, "High Shelf", -6.0f, 6.0f, 0.0f, "dB"));
    p.push_back(makeBool(lowShelfPreTrans, "Low Shelf Pre Trans", false));
    p.push_back(makeBool(highShelfPreTrans, "High Shelf Pre Trans", false));
    juce::StringArray modelModeNames;
    // The choice index is each row's position in modelModeTable, and the default is
    // ModelMode::hybridMinus's integer value, used as such a position.
    for (const auto& row : modelModeTable)
        modelModeNames.add(row.name);
    p.push_back(makeChoice(modelMode, "Model Mode", modelModeNames, static_cast<int>(ModelMode::hybridMinus)));

    // Checked only in debug builds: the list must hold exactly parameterCount entries.
    jassert(p.size() == static_cast<size_t>(ParamIds::parameterCount));
    // The move iterators hand each unique_ptr over to the layout, leaving p holding nulls.
    return { std::make_move_iterator(p.begin()), std::make_move_iterator(p.end()) };
}
