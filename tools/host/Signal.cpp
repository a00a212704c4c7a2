/*
 * Turns text specs into test signals, moves audio between WAV files and double-precision buffers,
 * and measures the results. parseSignal splits "kind:number:number" text and reads each number
 * through numberIn; the SignalSpec it builds is rendered by generate. readWav and writeWav convert
 * between float samples on disk and double buffers, raising std::runtime_error on failure.
 * measure, allFinite, toDb and formatDb report levels. No state is shared between calls, and
 * generate reseeds its noise source each time.
 */
#include "Signal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace host
{
namespace
{
// A missing field yields the fallback, but a field that is present must be a complete finite
// number. For "sine:440", index 2 is past the end and gives -12. An empty field as in "sine::-6",
// trailing text as in "440Hz", or an out-of-range "1e999" all give nothing instead.
std::optional<double> numberIn(const juce::StringArray& fields, int index, double fallback)
{
    if (index >= fields.size())
        return fallback;
    const auto text = fields[index].trim().toStdString();
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}
} // namespace

juce::String SignalSpec::describe() const
{
    const auto level = juce::String(levelDb, 1) + " dBFS";
    switch (kind)
    {
        case Kind::sine: return "sine " + juce::String(frequency, 1) + " Hz at " + level;
        case Kind::impulse: return "impulse at " + level;
        case Kind::noise: return "white noise at " + level + " peak";
        case Kind::silence: return "silence";
    }
    return {};
}

std::optional<SignalSpec> parseSignal(const juce::String& text)
{
    // fields[0] of an empty array is an empty string, so empty text falls through to the final
    // else and is rejected.
    const auto fields = juce::StringArray::fromTokens(text, ":", "");
    const auto kind = fields[0].trim().toLowerCase();
    SignalSpec spec;

    if (kind == "sine")
    {
        const auto frequency = numberIn(fields, 1, 1000.0);
        const auto level = numberIn(fields, 2, -12.0);
        // The size check rejects extra fields. There is no upper bound against the sample rate
        // here.
        if (!frequency || !level || fields.size() > 3 || *frequency <= 0.0)
            return std::nullopt;
        spec.frequency = *frequency;
        spec.levelDb = *level;
    }
    else if (kind == "impulse" || kind == "noise")
    {
        // A missing level defaults to 0 dBFS for an impulse and -12 dBFS for noise.
        const auto level = numberIn(fields, 1, kind == "impulse" ? 0.0 : -12.0);
        if (!level || fields.size() > 2)
            return std::nullopt;
        spec.kind = kind == "impulse" ? SignalSpec::Kind::impulse : SignalSpec::Kind::noise;
        spec.levelDb = *level;
    }
    else if (kind == "silence" && fields.size() == 1)
    {
        spec.kind = SignalSpec::Kind::silence;
    }
    else
    {
        return std::nullopt;
    }

    // This cap applies to every kind and there is no lower bound. Silence keeps the default -12
    // and passes.
    if (spec.levelDb > 40.0)
        return std::nullopt;
    return spec;
}

juce::AudioBuffer<double> generate(const SignalSpec& spec, int channels, int numSamples, double sampleRate)
{
    juce::AudioBuffer<double> audio(channels, numSamples);
    audio.clear();
    // For example, -12 dBFS gives 10^(-0.6) ≈ 0.251.
    const double amplitude = std::pow(10.0, spec.levelDb / 20.0);
    // The seed is fixed per call. The generator carries on across the channel loop, so channels
    // differ from one another but every call repeats the same noise.
    juce::Random random(0x5eed);

    for (int ch = 0; ch < channels; ++ch)
    {
        auto* samples = audio.getWritePointer(ch);
        switch (spec.kind)
        {
            case SignalSpec::Kind::sine:
            {
                // Phase from the sample index, not an accumulator, so long
                // renders do not drift.
                const double step = juce::MathConstants<double>::twoPi * spec.frequency / sampleRate;
                // At 1000 Hz and 48000 Hz the step is about 0.1309 rad per sample.
                for (int i = 0; i < numSamples; ++i)
                    samples[i] = amplitude * std::sin(step * static_cast<double>(i));
                break;
            }
            case SignalSpec::Kind::impulse:
                if (numSamples > 0)
                    samples[0] = amplitude;
                break;
            case SignalSpec::Kind::noise:
                for (int i = 0; i < numSamples; ++i)
                    samples[i] = amplitude * (2.0 * random.nextDouble() - 1.0);
                break;
            case SignalSpec::Kind::silence: break;
        }
    }
    return audio;
}

AudioFile readWav(const juce::File& file)
{
    auto stream = file.createInputStream();
    if (stream == nullptr)
        throw std::runtime_error(("cannot open " + file.getFullPathName()).toStdString());

    juce::WavAudioFormat wav;
    // The stream is released into the reader, which deletes it even when opening fails.
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(stream.release(), true));
    if (reader == nullptr)
        throw std::runtime_error(("cannot read a WAV file from " + file.getFullPathName()).toStdString());
    // The same bounds as for generated signals; the header's length is checked
    // before anything is allocated for it.
    const double rate = reader->sampleRate;
    // The negated range test also rejects a NaN rate. At 48000 Hz the length limit is 172,800,000
    // samples.
    if (!(rate >= 8000.0 && rate <= 768000.0) || reader->numChannels < 1
        || reader->lengthInSamples > static_cast<juce::int64>(3600.0 * rate))
        throw std::runtime_error(("unsupported WAV file (rate, channels or over an hour long): "
                                  + file.getFullPathName()).toStdString());

    const int channels = static_cast<int>(reader->numChannels);
    const int length = static_cast<int>(reader->lengthInSamples);
    juce::AudioBuffer<float> samples(channels, length);
    reader->read(&samples, 0, length, 0, true, true);

    AudioFile result;
    result.sampleRate = reader->sampleRate;
    result.audio.setSize(channels, length);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < length; ++i)
            result.audio.setSample(ch, i, samples.getSample(ch, i));
    return result;
}

void writeWav(const juce::File& file, const juce::AudioBuffer<double>& audio, double sampleRate)
{
    // createOutputStream appends to an existing file, so the old file is removed to start fresh.
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        throw std::runtime_error(("cannot write " + file.getFullPathName()).toStdString());

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(
        stream.get(), sampleRate, static_cast<unsigned int>(audio.getNumChannels()), 32, {}, 0));
    if (writer == nullptr)
        throw std::runtime_error(("cannot write a WAV file to " + file.getFullPathName()).toStdString());
    // Ownership passes only once the writer exists, because a failed createWriterFor leaves the
    // stream with the caller.
    stream.release(); // the writer owns the stream now

    juce::AudioBuffer<float> samples(audio.getNumChannels(), audio.getNumSamples());
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            samples.setSample(ch, i, static_cast<float>(audio.getSample(ch, i)));
    // The writer finalises the header and closes the file when it is destroyed at scope end.
    if (!writer->writeFromAudioSampleBuffer(samples, 0, samples.getNumSamples()))
        throw std::runtime_error(("writing failed: " + file.getFullPathName()).toStdString());
}

Level measure(const juce::AudioBuffer<double>& audio, int channel)
{
    Level level;
    const int length = audio.getNumSamples();
    // An empty buffer reports zero RMS and peak. The channel index must be valid.
    if (length == 0)
        return level;

    double sumOfSquares = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const double x = audio.getSample(channel, i);
        sumOfSquares += x * x;
        // A NaN must show in the peak rather than vanish in a comparison.
        level.peak = std::isnan(x) || std::isnan(level.peak) ? std::numeric_limits<double>::quiet_NaN()
                                                             : std::max(level.peak, std::abs(x));
    }
    // A full-scale sine of amplitude 0.251 gives an RMS of about 0.178, which is 0.251 divided by
    // √2.
    level.rms = std::sqrt(sumOfSquares / length);
    return level;
}

// Any NaN or infinity in any channel gives false. A buffer with no samples gives true.
bool allFinite(const juce::AudioBuffer<double>& audio)
{
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            if (!std::isfinite(audio.getSample(ch, i)))
                return false;
    return true;
}

double toDb(double gain)
{
    // NaN fails the comparison as well, so it maps to minus infinity along with zero and negative
    // gains.
    return gain > 0.0 ? 20.0 * std::log10(gain) : -std::numeric_limits<double>::infinity();
}

// NaN is tested first because toDb would turn it into minus infinity. An infinity of either sign
// prints as "inf". A gain of 0.5 gives "-6.02 dBFS".
juce::String formatDb(double gain)
{
    if (std::isnan(gain))
        return "nan";
    if (std::isinf(gain))
        return "inf";
    if (!(gain > 0.0))
        return "-inf dBFS";
    return juce::String(toDb(gain), 2) + " dBFS";
}
} // namespace host
