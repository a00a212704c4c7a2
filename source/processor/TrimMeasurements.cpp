// Gain compensation and loudness match in the processor: the message-thread
// callbacks that change the trims with a finished measurement's result, and
// the filter document's values that the chain's preparation takes.

#include "processor/PluginProcessor.h"

namespace
{
constexpr float trimLimitDb = 24.0f;

juce::RangedAudioParameter* find(QuillmereProcessor& processor, const char* id)
{
    return processor.getValueTreeState().getParameter(id);
}

void setPlain(juce::RangedAudioParameter* parameter, float plainValue)
{
    if (parameter != nullptr)
        parameter->setValueNotifyingHost(parameter->convertTo0to1(plainValue));
}

float plainValueOf(const juce::RangedAudioParameter* parameter)
{
    return parameter->convertFrom0to1(parameter->getValue());
}
} // namespace

// Message thread: a finished measurement changes the trims. Parameters are
// looked up by ID each time; a missing one is skipped. Without a value (the
// signal was too quiet to measure) no trim moves.
void QuillmereProcessor::finishGainCompensation(QuillmereProcessor& processor, bool hasValue, float valueDb)
{
    if (hasValue)
        setPlain(find(processor, ParamIds::inputTrim), juce::jlimit(-trimLimitDb, trimLimitDb, valueDb));

    setPlain(find(processor, ParamIds::compensateGain), 0.0f);

    // A silent input set no trim, so there is no level for the loudness match
    // to follow up on.
    if (!hasValue)
        return;
    auto* clipPostOutput = find(processor, ParamIds::clipPostOutput);
    if (clipPostOutput == nullptr || plainValueOf(clipPostOutput) <= 0.5f)
        setPlain(find(processor, ParamIds::loudnessMatch), 1.0f);
}

void QuillmereProcessor::finishLoudnessMatch(QuillmereProcessor& processor, bool hasValue, float gainDb)
{
    if (!hasValue)
        return;
    if (auto* outputTrim = find(processor, ParamIds::outputTrim))
        setPlain(outputTrim, juce::jlimit(-trimLimitDb, trimLimitDb, plainValueOf(outputTrim) + gainDb));
    setPlain(find(processor, ParamIds::loudnessMatch), 0.0f);
}

// The document's corners and base Q values, as the chain's preparation takes them.
ResonantFilterSettings QuillmereProcessor::filterDocument() const noexcept
{
    ResonantFilterSettings document;
    document.tubeLpfBaseQ = tubeLpfBaseQ;
    document.xfmrHpfFreq = xfmrHpfFreq;
    document.xfmrHpfBaseQ = xfmrHpfBaseQ;
    document.tubeHpfFreq = tubeHpfFreq;
    document.tubeHpfBaseQ = tubeHpfBaseQ;
    return document;
}
