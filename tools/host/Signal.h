#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <optional>

// Test signals, WAV files and level measurement for the host. Audio is held in
// double precision whatever the plug-in runs at.
namespace host
{
struct SignalSpec
{
    enum class Kind
    {
        sine,
        impulse,
        noise,
        silence
    };

    Kind kind = Kind::sine;
    double frequency = 1000.0;
    double levelDb = -12.0; // peak level in dBFS

    juce::String describe() const;
};

// "sine[:HZ[:DBFS]]", "impulse[:DBFS]", "noise[:DBFS]" or "silence"; nothing
// when the text is none of these or a number is out of range.
std::optional<SignalSpec> parseSignal(const juce::String& text);

// Every channel carries the same sine or impulse; noise is independent per
// channel and the same on every run.
juce::AudioBuffer<double> generate(const SignalSpec& spec, int channels, int numSamples, double sampleRate);

struct AudioFile
{
    juce::AudioBuffer<double> audio;
    double sampleRate = 0.0;
};

// Throws std::runtime_error when the file cannot be read.
AudioFile readWav(const juce::File& file);

// 32-bit float, so overs above 0 dBFS survive. Throws std::runtime_error.
void writeWav(const juce::File& file, const juce::AudioBuffer<double>& audio, double sampleRate);

struct Level
{
    double rms = 0.0;
    double peak = 0.0;
};

Level measure(const juce::AudioBuffer<double>& audio, int channel);
bool allFinite(const juce::AudioBuffer<double>& audio);

double toDb(double gain);
juce::String formatDb(double gain); // "-12.00 dBFS", "-inf dBFS", "nan"
} // namespace host
