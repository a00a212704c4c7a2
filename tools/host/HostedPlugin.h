#pragma once

#include "params/ParameterIds.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

// Loading, configuring and driving one instance of a VST3 plug-in from the
// command line, always on the message thread.
namespace host
{
using Parameter = juce::HostedAudioProcessorParameter;

// Loads the first plug-in found in a VST3 bundle; throws std::runtime_error
// with the loader's own message when there is none.
std::unique_ptr<juce::AudioPluginInstance> loadPlugin(const juce::String& bundlePath);

// Every parameter ID the plug-in declares, in declaration order.
const std::array<const char*, ParamIds::parameterCount>& knownParameterIds();

// A VST3 host only sees a number per parameter: the wrapper hashes the string
// ID. Maps that number back to our string ID, or returns the number as text.
juce::String stringIdOf(const Parameter& parameter);

// Finds a parameter by string ID, VST3 number or name (case-insensitive).
Parameter* findParameter(const juce::AudioPluginInstance& plugin, const juce::String& idOrName);

// Lets queued notifications (latency changes, parameter echoes) arrive; hosts
// only hear of a new latency through the message thread.
void pumpMessages(int milliseconds = 20);

struct Layout
{
    int inputs;
    int outputs;
    const char* name;
};

inline constexpr std::array<Layout, 3> layouts { { { 1, 1, "mono->mono" },
                                                  { 1, 2, "mono->stereo" },
                                                  { 2, 2, "stereo->stereo" } } };

juce::AudioProcessor::BusesLayout busesLayoutFor(int inputs, int outputs);

struct RenderSettings
{
    double sampleRate = 48000.0;
    int blockSize = 512;
    bool doublePrecision = false;
    // Block sizes to cycle through, none above blockSize; empty means every
    // block is blockSize long (the last may be shorter).
    std::vector<int> blockPattern;
    // Changes made between blocks, as automation from a host: each runs
    // before the first block that starts at or after its sample, in order.
    struct TimedChange
    {
        int sample = 0;
        std::function<void()> apply;
    };
    std::vector<TimedChange> changes;
};

struct RenderResult
{
    juce::AudioBuffer<double> output;
    int latencySamples = 0;
    double wallSeconds = 0.0;
};

// Prepares the plug-in for input's channel count into outputChannels, runs the
// whole input through it and releases it again; throws as prepare() does.
RenderResult render(juce::AudioPluginInstance& plugin, const juce::AudioBuffer<double>& input, int outputChannels,
                    const RenderSettings& settings);

// Runs the whole input through a plug-in that is already prepared for the
// input's channel count, outputChannels and the settings' precision, leaving
// it prepared, so that a host can change parameters between calls as during
// playback. Returns the wall time spent inside the plug-in.
double processPrepared(juce::AudioPluginInstance& plugin, const juce::AudioBuffer<double>& input,
                       juce::AudioBuffer<double>& output, const RenderSettings& settings);

// Releases the plug-in, then prepares it for the layout and precision and lets
// its latency report arrive. Throws std::runtime_error when the plug-in refuses
// the layout or the precision.
void prepare(juce::AudioPluginInstance& plugin, int inputs, int outputs, double sampleRate, int maxBlockSize,
             bool doublePrecision);

juce::MemoryBlock saveState(juce::AudioPluginInstance& plugin);
void loadState(juce::AudioPluginInstance& plugin, const juce::MemoryBlock& state);

// A host keeps the plug-in's state as an opaque blob: the plug-in's own state
// (the framework's binary XML: "VC2!", a 32-bit length, the text and its zero,
// then whatever the VST3 wrapper appends) base64-encoded inside the host's
// "VST3PluginState" element. Returns the blob with the plug-in's XML edited as
// a project file would carry it. Throws std::runtime_error for a blob of
// another shape.
juce::MemoryBlock editPluginState(const juce::MemoryBlock& hostState,
                                  const std::function<void(juce::XmlElement&)>& edit);

// Loads a preset file of the plug-in ("*.qvps", a regular file of at most
// 1 MiB) as its own preset load does: the file's bytes, unread by the host,
// go to the plug-in's own reader through its state, so the plug-in alone
// decides what it takes (encodings, shape, values, the linked bypasses).
// Like the plug-in's preset load, the model mode and the settings that the
// file does not name keep their current values. Throws std::runtime_error,
// leaving the plug-in as it was, when the plug-in refuses the file.
void loadPresetFile(juce::AudioPluginInstance& plugin, const juce::File& file);
} // namespace host
