// The block driver: cuts a host block into sub-blocks no longer than the
// prepared size, so that every later stage may rely on that bound, and measures
// the block's processing time against its real-time duration for the CPU meter.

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
    const int subBlockSize = juce::jmax(1, preparedBlockSize);

    if (numSamples <= subBlockSize)
    {
        processSubBlock(buffer, midi);
    }
    else
    {
        // The sub-buffers refer to the host's memory (no copy; up to 32 channels
        // the pointers live inside the buffer object). The plug-in neither reads
        // nor writes MIDI, so every sub-block gets an empty buffer.
        Sample* const* channels = buffer.getArrayOfWritePointers();
        const int numChannels = buffer.getNumChannels();
        for (int offset = 0; offset < numSamples; offset += subBlockSize)
        {
            juce::AudioBuffer<Sample> subBlock(channels, numChannels, offset,
                                               juce::jmin(numSamples - offset, subBlockSize));
            juce::MidiBuffer noMidi;
            processSubBlock(subBlock, noMidi);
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

template void QuillmereProcessor::processInSubBlocks<float>(juce::AudioBuffer<float>&, juce::MidiBuffer&);
template void QuillmereProcessor::processInSubBlocks<double>(juce::AudioBuffer<double>&, juce::MidiBuffer&);
