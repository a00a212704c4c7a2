// The block driver: cuts a host block into sub-blocks no longer than the
// prepared size, so that every later stage may rely on that bound, arranges
// each sub-block's channels, reads its parameters once and hands both to the
// chain, and measures the block's processing time against its real-time
// duration for the CPU meter.

#include "processor/ChainParameterRead.h"
#include "processor/PluginProcessor.h"

#include <chrono>

std::int64_t QuillmereProcessor::steadyClockNanoseconds() noexcept
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

template <typename Sample>
void QuillmereProcessor::processInSubBlocks(juce::AudioBuffer<Sample>& buffer, juce::MidiBuffer& midi)
{
    const std::int64_t started = loadClock();

    const int numSamples = buffer.getNumSamples();
    const int subBlockSize = juce::jmax(1, chain.preparedBlockLength());

    if (numSamples <= subBlockSize)
    {
        processSubBlock(buffer);
    }
    else
    {
        // The sub-buffers refer to the host's memory (no copy; up to 32 channels
        // the pointers live inside the buffer object). The plug-in neither reads
        // nor writes MIDI.
        Sample* const* channels = buffer.getArrayOfWritePointers();
        const int numChannels = buffer.getNumChannels();
        for (int offset = 0; offset < numSamples; offset += subBlockSize)
        {
            juce::AudioBuffer<Sample> subBlock(channels, numChannels, offset,
                                               juce::jmin(numSamples - offset, subBlockSize));
            processSubBlock(subBlock);
        }
    }

    // An offline render leaves the meter at its last real-time reading.
    if (isNonRealtime())
        return;

    const double elapsedSeconds = static_cast<double>(loadClock() - started) / 1e9;
    const double sampleRate = getSampleRate();
    const double durationSeconds = sampleRate > 0.0 ? numSamples / sampleRate : 0.0;
    const auto load = static_cast<float>(durationSeconds > 0.0 ? elapsedSeconds / durationSeconds : 0.0);
    cpuLoad.store(0.9f * cpuLoad.load(std::memory_order_relaxed) + 0.1f * load, std::memory_order_relaxed);
}

template <typename Sample>
void QuillmereProcessor::processSubBlock(juce::AudioBuffer<Sample>& buffer)
{
    const juce::ScopedNoDenormals noDenormals;

    const int n = buffer.getNumSamples();
    if (n <= 0)
        return;

    // Before a preparation, or after one with no usable sample rate: silence.
    if (!chain.isPrepared())
    {
        buffer.clear();
        return;
    }

    const int bufferChannels = buffer.getNumChannels();

    // Channels: a mono input feeds both outputs. A host buffer with fewer channels than the layout is
    // never indexed past its end.
    const int ins = juce::jmin(getTotalNumInputChannels(), bufferChannels);
    const int outs = juce::jmin(getTotalNumOutputChannels(), bufferChannels);
    if (ins == 1 && outs >= 2)
        buffer.copyFrom(1, 0, buffer, 0, 0, n);
    const int chans = juce::jmin(outs, 2);
    for (int ch = juce::jmax(ins, chans); ch < outs; ++ch)
        buffer.clear(ch, 0, n);
    if (chans < 1)
        return;

    chain.process(buffer, readParametersForChain(), chans);
}

ChainParameters QuillmereProcessor::readParametersForChain() const noexcept
{
    // A stage whose hidden-32 model did not load cannot run in any mode.
    return readChainParameters(*this, models.tubeLstm32.loaded, models.transLstm32.loaded);
}

template void QuillmereProcessor::processInSubBlocks<float>(juce::AudioBuffer<float>&, juce::MidiBuffer&);
template void QuillmereProcessor::processInSubBlocks<double>(juce::AudioBuffer<double>&, juce::MidiBuffer&);
