// Gain compensation and loudness match in the processor: the measuring steps of
// the sub-block and the message-thread callbacks that change the trims.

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

template <typename Sample>
void QuillmereProcessor::measureUntrimmedInput(const Sample* const* channels, int numChannels, int numSamples,
                                               const ChainParameters& parameters) noexcept
{
    // Start or stop the machines.
    loudnessMatcher.startOrStop(parameters.loudnessMatch);
    gainCompensation.startOrStop(parameters.compensateGain);

    // Gain compensation measures the untrimmed input against the reference level.
    if (gainCompensation.isMeasuring())
    {
        const float referenceDb = parameters.refLevel == 0 ? -20.0f : -18.0f;
        const auto result = gainCompensation.measure(channels, numChannels, numSamples, referenceDb);
        if (result.finished)
            gainCompensationMessage->send(result.hasValue, result.value);
    }

    // The loudness match's input side.
    loudnessMatcher.measureInput(channels, numChannels, numSamples);
}

template <typename Sample>
void QuillmereProcessor::measureFinalOutput(const Sample* const* channels, int numChannels, int numSamples) noexcept
{
    const auto result = loudnessMatcher.measureOutput(channels, numChannels, numSamples);
    // A measurement that found silence at either end ends without a message:
    // it has nothing to change.
    if (result.finished && result.hasValue)
        loudnessMatchMessage->send(true, result.value);
}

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

void QuillmereProcessor::takeFilterDocumentValues() noexcept
{
    auto& s = resonantFilters.settings;
    s.tubeLpfQ = tubeLpfQ.load();
    s.tubeLpfBaseQ = tubeLpfBaseQ;
    s.xfmrHpfFreq = xfmrHpfFreq;
    s.xfmrHpfQ = xfmrHpfQ.load();
    s.xfmrHpfBaseQ = xfmrHpfBaseQ;
    s.tubeHpfFreq = tubeHpfFreq;
    s.tubeHpfQ = tubeHpfQ.load();
    s.tubeHpfBaseQ = tubeHpfBaseQ;
}

void QuillmereProcessor::publishFilterQ() noexcept
{
    const auto& s = resonantFilters.settings;
    tubeLpfQ.exchange(s.tubeLpfQ);
    xfmrHpfQ.exchange(s.xfmrHpfQ);
    tubeHpfQ.exchange(s.tubeHpfQ);
    lastHpfTight.exchange(resonantFilters.tight());
}

template void QuillmereProcessor::measureUntrimmedInput<float>(const float* const*, int, int,
                                                               const ChainParameters&) noexcept;
template void QuillmereProcessor::measureUntrimmedInput<double>(const double* const*, int, int,
                                                                const ChainParameters&) noexcept;
template void QuillmereProcessor::measureFinalOutput<float>(const float* const*, int, int) noexcept;
template void QuillmereProcessor::measureFinalOutput<double>(const double* const*, int, int) noexcept;
