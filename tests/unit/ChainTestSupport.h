#pragma once

// Helpers shared by the tests of the audio path: a prepared processor, plain
// parameter values set the way a host sets them, and host-block processing.

#include "processor/PluginProcessor.h"

#include <memory>
#include <vector>

namespace chaintest
{
inline void setPlain(QuillmereProcessor& processor, const char* id, float plainValue)
{
    auto* parameter = processor.getValueTreeState().getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(plainValue));
}

enum class Path
{
    plain,       // no oversampled stage runs
    oversampled, // a shelf keeps the oversampled chain running
    bypassed,
};

// The stage switches of a path: the tube and transformer stay bypassed, so the
// clipper and the shelves decide. The base-rate filters and the fluctuation
// are switched off so that the path itself is seen.
inline void selectPath(QuillmereProcessor& processor, Path path)
{
    setPlain(processor, ParamIds::tubeBypass, 1.0f);
    setPlain(processor, ParamIds::transBypass, 1.0f);
    setPlain(processor, ParamIds::lpfBypass, 1.0f);
    setPlain(processor, ParamIds::hpfBypass, 1.0f);
    setPlain(processor, ParamIds::amplitudeLfo, 0.0f);
    setPlain(processor, ParamIds::clipBypass, 1.0f);
    setPlain(processor, ParamIds::lowShelfBypass, path == Path::oversampled ? 0.0f : 1.0f);
    setPlain(processor, ParamIds::highShelfBypass, 1.0f);
    setPlain(processor, ParamIds::bypass, path == Path::bypassed ? 1.0f : 0.0f);
}

inline std::unique_ptr<QuillmereProcessor> makePrepared(double sampleRate, int blockSize, int power,
                                                        int inputs = 2, int outputs = 2)
{
    auto processor = std::make_unique<QuillmereProcessor>();
    processor->setPlayConfigDetails(inputs, outputs, sampleRate, blockSize);
    setPlain(*processor, ParamIds::oversample, static_cast<float>(power));
    processor->prepareToPlay(sampleRate, blockSize);
    return processor;
}

// Processes `input` (channels x samples) in host blocks of `hostBlock` samples
// and returns what came out.
template <typename Sample>
std::vector<std::vector<Sample>> processInHostBlocks(QuillmereProcessor& processor,
                                                    const std::vector<std::vector<Sample>>& input, int hostBlock)
{
    const int numChannels = static_cast<int>(input.size());
    const int total = static_cast<int>(input[0].size());
    auto output = input;
    juce::MidiBuffer midi;
    for (int start = 0; start < total; start += hostBlock)
    {
        const int n = juce::jmin(hostBlock, total - start);
        juce::AudioBuffer<Sample> buffer(numChannels, n);
        for (int c = 0; c < numChannels; ++c)
            buffer.copyFrom(c, 0, input[static_cast<size_t>(c)].data() + start, n);
        processor.processBlock(buffer, midi);
        for (int c = 0; c < numChannels; ++c)
            std::copy(buffer.getReadPointer(c), buffer.getReadPointer(c) + n,
                      output[static_cast<size_t>(c)].begin() + start);
    }
    return output;
}

template <typename Sample>
std::vector<std::vector<Sample>> silence(int numChannels, int numSamples)
{
    return std::vector<std::vector<Sample>>(static_cast<size_t>(numChannels),
                                            std::vector<Sample>(static_cast<size_t>(numSamples), Sample(0)));
}

// Only the stages under test: no base-rate filters, fluctuation, hysteresis,
// shelves or clipper unless a case switches them on.
inline void quietChain(QuillmereProcessor& processor)
{
    setPlain(processor, ParamIds::lpfBypass, 1.0f);
    setPlain(processor, ParamIds::hpfBypass, 1.0f);
    setPlain(processor, ParamIds::amplitudeLfo, 0.0f);
    setPlain(processor, ParamIds::hysteresisBypass, 1.0f);
    setPlain(processor, ParamIds::analogExpansion, 0.0f);
    setPlain(processor, ParamIds::clipBypass, 1.0f);
    setPlain(processor, ParamIds::lowShelfBypass, 1.0f);
    setPlain(processor, ParamIds::highShelfBypass, 1.0f);
    setPlain(processor, ParamIds::modelMode, 0.0f);
    setPlain(processor, ParamIds::tubeBypass, 0.0f);
    setPlain(processor, ParamIds::transBypass, 0.0f);
}

// Enough silent samples for every de-click, ramp and latency line to settle.
inline constexpr int settleSamples = 8192;
} // namespace chaintest
