// Short renders of the whole plug-in over every model mode, oversampling
// factor, precision and channel count and a set of non-default settings,
// reduced to a 64-bit hash of each output's bytes. A restructuring that must
// not change the sound compares these hashes bit for bit with the ones that a
// reference build recorded.
//
//   quillmere_golden record MANIFEST      render on every path this machine runs
//                                         and write the hashes
//   quillmere_golden check MANIFEST       render on the path the processor picks
//                                         (or QUILLMERE_TEST_ENGINE forces) and
//                                         compare; exit 1 on a difference
//   quillmere_golden dump DIR             write each render's raw samples to DIR
//   quillmere_golden compare DIR DIR      where two dumps differ per case, and by how much
//
// The engine's builds differ in their rounding (the AVX-512 dense sum), so a
// manifest holds one hash per path; a check compares the path it runs on.
// The wow's generators are seeded with fixed values, so every render repeats.

#include "engine/ModelEngine.h"
#include "processor/PluginProcessor.h"
#include "../support/ForcedEngine.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using Forced = QuillmereProcessor::ForcedEngine;

// A parameter id with a value in the parameter's own plain units; setPlain converts it to the 0 to
// 1 range.
struct Setting
{
    const char* id;
    float plainValue;
};

// The defaults are mode 6, power 1 (2x, since power indexes factorNames), single precision,
// stereo, 48 kHz and 512-sample blocks; a case overrides only what it names.
struct GoldenCase
{
    std::string name;
    int mode = 6;
    int power = 1;
    bool doublePrecision = false;
    int channels = 2;
    double sampleRate = 48000.0;
    std::vector<Setting> settings;
    // Instance settings outside the parameter tree, set before preparation.
    std::function<void(QuillmereProcessor&)> instanceSettings;
    // Host block sizes, repeated until the render is full.
    std::vector<int> blocks { 512 };
};

// At 48 kHz this gives lround(0.25 × 48000) = 12000 samples per channel; at 44.1 kHz it gives
// 11025 and at 96 kHz 24000.
constexpr double renderSeconds = 0.25;

// Built afresh on each call; record, check, dump and compare each call it. Cases are matched by
// name (the manifest's key, the dump's file name), so names must stay unique: a repeated name
// would overwrite the other's hash in the manifest. The mode-and-factor matrix gives 7 × 3 × 2 =
// 42 cases.
std::vector<GoldenCase> goldenCases()
{
    std::vector<GoldenCase> cases;
    static const char* factorNames[] = { "1x", "2x", "4x" };

    // Every mode at every factor: stereo in float, mono in double.
    for (int mode = 0; mode <= 6; ++mode)
        for (int power = 0; power <= 2; ++power)
        {
            GoldenCase stereoFloat;
            stereoFloat.name = "mode" + std::to_string(mode) + "_" + factorNames[power] + "_float_stereo";
            stereoFloat.mode = mode;
            stereoFloat.power = power;
            cases.push_back(stereoFloat);

            // A copy of the stereo case, so mode and power carry over; only name, precision and
            // channel count change.
            GoldenCase monoDouble = stereoFloat;
            monoDouble.name = "mode" + std::to_string(mode) + "_" + factorNames[power] + "_double_mono";
            monoDouble.doublePrecision = true;
            monoDouble.channels = 1;
            cases.push_back(monoDouble);
        }

    // Each case starts from a default GoldenCase, so these render in stereo, single precision, at
    // 48 kHz in 512-sample blocks.
    auto add = [&cases](std::string name, int mode, int power, std::vector<Setting> settings,
                        std::function<void(QuillmereProcessor&)> instance = {}) {
        GoldenCase c;
        c.name = std::move(name);
        c.mode = mode;
        c.power = power;
        c.settings = std::move(settings);
        c.instanceSettings = std::move(instance);
        cases.push_back(std::move(c));
    };

    using namespace ParamIds;
    // Settings away from the defaults, in the Standard mode (no network
    // rounding) and in the modes whose stages they reach.
    add("ms_expansion_standard_2x", 0, 1, { { analogExpansionMS, 1.0f }, { analogExpansion, 80.0f } });
    add("ms_expansion_hybrid_2x", 1, 1, { { analogExpansionMS, 1.0f }, { analogExpansion, 80.0f } });
    add("ms_expansion_professional_1x", 2, 0, { { analogExpansionMS, 1.0f }, { analogExpansion, 80.0f } });
    add("stereo_expansion_off_ms_4x", 0, 2, { { analogExpansionMS, 0.0f }, { analogExpansion, 30.0f } });
    add("clipper_pre_hot_2x", 0, 1,
        { { clipperPos, 1.0f }, { analogClipTone, 12.0f }, { analogClipChar, 10.0f }, { analogClipCeil, 50.0f },
          { clipSymmetry, 80.0f } });
    add("clipper_post_output_2x", 6, 1,
        { { clipPostOutput, 1.0f }, { analogClipTone, 9.0f }, { outputTrim, 6.0f } });
    // The lambda sets a flag outside the parameter tree; render calls it after the parameters and
    // before preparation.
    add("clipper_bias_mode_1x", 0, 0, { { analogClipTone, 9.0f } },
        [](QuillmereProcessor& p) { p.clipBiasMode.exchange(true); });
    add("shelves_post_2x", 0, 1,
        { { lowShelfBypass, 0.0f }, { highShelfBypass, 0.0f }, { lowShelfGain, 5.0f }, { highShelfGain, -4.0f } });
    add("shelves_pre_trans_4x", 5, 2,
        { { lowShelfBypass, 0.0f }, { highShelfBypass, 0.0f }, { lowShelfGain, -3.0f }, { highShelfGain, 6.0f },
          { lowShelfPreTrans, 1.0f }, { highShelfPreTrans, 1.0f } });
    add("shelves_only_1x", 0, 0,
        { { tubeBypass, 1.0f }, { transBypass, 1.0f }, { clipBypass, 1.0f }, { lowShelfBypass, 0.0f },
          { lowShelfGain, 6.0f } });
    add("pattern_b_standard_2x", 0, 1, { { transPattern, 1.0f } });
    add("pattern_b_professional_2x", 2, 1, { { transPattern, 1.0f } });
    add("pattern_b_hybrid_plus_1x", 5, 0, { { transPattern, 1.0f } });
    add("pattern_b_hybrid_minus_4x", 6, 2, { { transPattern, 1.0f } });
    add("tube_bypassed_2x", 4, 1, { { tubeBypass, 1.0f } });
    add("transformer_bypassed_2x", 1, 1, { { transBypass, 1.0f } });
    add("hysteresis_bypassed_2x", 0, 1, { { hysteresisBypass, 1.0f } });
    add("hysteresis_bloom_sublpf_2x", 0, 1, { { hysteresis, 8.0f }, { hysteresisBloom, 6.0f }, { hystSubLPF, 1.0f } });
    add("filters_bypassed_2x", 0, 1, { { lpfBypass, 1.0f }, { hpfBypass, 1.0f } });
    add("filters_tight_resonant_4x", 0, 2,
        { { hpfTight, 1.0f }, { lpfResonance, 90.0f }, { hpfResonance, 10.0f }, { lpfScale, 1.0f } });
    add("every_stage_bypassed_2x", 0, 1,
        { { tubeBypass, 1.0f }, { transBypass, 1.0f }, { clipBypass, 1.0f }, { hysteresisBypass, 1.0f },
          { lpfBypass, 1.0f }, { hpfBypass, 1.0f } });
    add("main_bypass_2x", 0, 1, { { bypass, 1.0f } });
    add("dry_wet_polarity_trims_2x", 0, 1,
        { { dryWet, 40.0f }, { invertPolarity, 1.0f }, { inputTrim, 6.0f }, { outputTrim, -3.0f },
          { unityMode, 1.0f } });
    add("delta_monitor_2x", 2, 1, { { deltaMonitor, 1.0f } });
    add("drive_and_tolerance_4x", 0, 2, { { tubeDrive, 100.0f }, { transTolerance, 10.0f } });
    add("wow_strong_2x", 0, 1, { { amplitudeLfo, 10.0f } });
    add("reference_level_0_standard_2x", 0, 1, {}, [](QuillmereProcessor& p) { p.refLevel.exchange(0); });
    add("reference_level_2_professional_2x", 2, 1, {}, [](QuillmereProcessor& p) { p.refLevel.exchange(2); });
    add("reference_level_0_hybrid_1x", 1, 0, {}, [](QuillmereProcessor& p) { p.refLevel.exchange(0); });
    add("mutes_2x", 0, 1, {}, [](QuillmereProcessor& p) {
        p.muteExpansion.exchange(true);
        p.muteHyst.exchange(true);
        p.muteLfo.exchange(true);
    });
    add("mutes_clipper_2x", 0, 1, { { analogClipTone, 9.0f } }, [](QuillmereProcessor& p) {
        p.muteClipCh.exchange(true);
        p.muteClipSym.exchange(true);
        p.muteBloom.exchange(true);
    });

    // All defaults except mode 0 and the rate; rate96 below copies it and then overrides mode,
    // factor, rate and precision.
    GoldenCase rate441;
    rate441.name = "rate_44100_standard_2x";
    rate441.mode = 0;
    rate441.sampleRate = 44100.0;
    cases.push_back(rate441);

    GoldenCase rate96 = rate441;
    rate96.name = "rate_96000_hybrid_minus_4x_double";
    rate96.mode = 6;
    rate96.power = 2;
    rate96.sampleRate = 96000.0;
    rate96.doublePrecision = true;
    cases.push_back(rate96);

    // Block sizes cycle 1, 7, 300, 1024, 64, so block boundaries fall at uneven offsets. render
    // passes the largest (1024) to prepareToPlay, above the 512 given to setPlayConfigDetails.
    GoldenCase oddBlocks;
    oddBlocks.name = "odd_blocks_hybrid_plus_2x";
    oddBlocks.mode = 5;
    oddBlocks.blocks = { 1, 7, 300, 1024, 64 };
    cases.push_back(oddBlocks);

    // Mid/side expansion at its extreme with a single channel, so the mono path of that stage is
    // hashed too.
    GoldenCase monoSettings;
    monoSettings.name = "mono_ms_expansion_extreme_4x_double";
    monoSettings.mode = 4;
    monoSettings.power = 2;
    monoSettings.channels = 1;
    monoSettings.doublePrecision = true;
    monoSettings.settings = { { analogExpansionMS, 1.0f }, { analogExpansion, 100.0f } };
    cases.push_back(monoSettings);
    return cases;
}

// A level that rises from -36 to +3 dBFS over the render, two tones and a
// little noise; the channels differ so that mid/side has a side.
std::vector<std::vector<double>> makeInput(int channels, int numSamples, double sampleRate)
{
    // One vector per channel, each holding numSamples values.
    std::vector<std::vector<double>> input(static_cast<size_t>(channels), std::vector<double>(static_cast<size_t>(numSamples)));
    std::uint32_t state = 12345u;
    // A 32-bit linear congruential generator with a fixed start, so the input repeats. The top 24
    // bits divided by 2^24 lie in [0, 1), and ×2 − 1 maps them to [-1, 1).
    auto noise = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / static_cast<double>(1u << 24) * 2.0 - 1.0;
    };
    const double pi = 3.14159265358979323846;
    for (int n = 0; n < numSamples; ++n)
    {
        const double t = n / sampleRate;
        // A linear ramp in dB: n = 0 gives -36 dB (gain about 0.0158), and the last sample comes
        // just short of +3 dB (gain about 1.41).
        const double levelDb = -36.0 + 39.0 * n / numSamples;
        const double gain = std::pow(10.0, levelDb / 20.0);
        for (int c = 0; c < channels; ++c)
        {
            // The right channel's tone is 247 Hz against 220 Hz, and its 3100 Hz partial is
            // shifted by one radian. The peak amplitude is at most 0.7 + 0.25 + 0.05 = 1.0 before
            // the gain, so the loudest part exceeds 0 dBFS.
            const double tone = 0.7 * std::sin(2.0 * pi * (c == 0 ? 220.0 : 247.0) * t)
                                + 0.25 * std::sin(2.0 * pi * 3100.0 * t + c)
                                + 0.05 * noise();
            input[static_cast<size_t>(c)][static_cast<size_t>(n)] = gain * tone;
        }
    }
    return input;
}

// The FNV-1a 64-bit hash with the standard offset basis and prime; the hash parameter lets a
// caller continue from an earlier result.
std::uint64_t fnv1a(const void* data, size_t size, std::uint64_t hash = 1469598103934665603ull)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i)
    {
        hash ^= bytes[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

// The bytes are kept beside the hash so that dump can write them out.
struct Render
{
    std::vector<unsigned char> bytes; // the output samples, channel after channel, in the render's precision
    std::uint64_t hash = 0;
};

// Renders one case in the given sample type. The input is computed in double and cast to Sample
// per block, so float and double renders start from the same signal.
template <typename Sample>
Render renderIn(QuillmereProcessor& processor, const GoldenCase& c)
{
    const int total = static_cast<int>(std::lround(renderSeconds * c.sampleRate));
    const auto input = makeInput(c.channels, total, c.sampleRate);
    std::vector<std::vector<Sample>> output(static_cast<size_t>(c.channels), std::vector<Sample>(static_cast<size_t>(total)));

    juce::MidiBuffer midi;
    size_t blockIndex = 0;
    for (int start = 0; start < total;)
    {
        // Block sizes cycle through the case's list; the last block is cut to what remains (for
        // example 12000 − 11168 = 832 with 512-sample blocks fits whole).
        const int n = std::min(c.blocks[blockIndex++ % c.blocks.size()], total - start);
        // A new buffer of exactly n samples each block, so the processor sees the block length a
        // host would give.
        juce::AudioBuffer<Sample> buffer(c.channels, n);
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < n; ++i)
                buffer.setSample(ch, i, static_cast<Sample>(input[static_cast<size_t>(ch)][static_cast<size_t>(start + i)]));
        processor.processBlock(buffer, midi);
        for (int ch = 0; ch < c.channels; ++ch)
            std::copy(buffer.getReadPointer(ch), buffer.getReadPointer(ch) + n,
                      output[static_cast<size_t>(ch)].begin() + start);
        start += n;
    }

    // Channel after channel, in the render's precision. compare relies on this layout when it
    // turns an index into a sample position within a channel.
    Render render;
    for (const auto& channel : output)
    {
        const auto* first = reinterpret_cast<const unsigned char*>(channel.data());
        render.bytes.insert(render.bytes.end(), first, first + channel.size() * sizeof(Sample));
    }
    render.hash = fnv1a(render.bytes.data(), render.bytes.size());
    return render;
}

// Stops the program with exit code 2 on an unknown id, so a renamed parameter fails the run
// instead of rendering with its default.
void setPlain(QuillmereProcessor& processor, const char* id, float plainValue)
{
    auto* parameter = processor.getValueTreeState().getParameter(id);
    if (parameter == nullptr)
    {
        std::cerr << "no parameter " << id << "\n";
        std::exit(2);
    }
    parameter->setValueNotifyingHost(parameter->convertTo0to1(plainValue));
}

// The name of the path the processor uses, which is the manifest key: compatible whenever the
// model engine is not in use, whatever build was selected.
const char* pathName(const QuillmereProcessor& processor)
{
    if (!processor.isModelEngineInUse())
        return "compatible";
    return processor.getSelectedEngineBuild() == EngineBuild::avx512 ? "avx512" : "avx2";
}

// A new processor for each case, so that no state carries from one render to the next. Parameters
// and instance settings are applied before the precision is set and prepareToPlay is called, and
// the fluctuation generators get fixed seeds. The path is read before preparation.
Render render(const GoldenCase& c, std::string& path)
{
    QuillmereProcessor processor;
    path = pathName(processor);
    processor.setPlayConfigDetails(c.channels, c.channels, c.sampleRate, 512);
    processor.seedFluctuation(1001, 2002);
    using namespace ParamIds;
    // The tube is bypassed by default; every render runs it unless a case says otherwise.
    setPlain(processor, tubeBypass, 0.0f);
    setPlain(processor, modelMode, static_cast<float>(c.mode));
    setPlain(processor, oversample, static_cast<float>(c.power));
    for (const auto& s : c.settings)
        setPlain(processor, s.id, s.plainValue);
    if (c.instanceSettings)
        c.instanceSettings(processor);
    processor.setProcessingPrecision(c.doublePrecision ? juce::AudioProcessor::doublePrecision
                                                       : juce::AudioProcessor::singlePrecision);
    // The largest block in the case's cycle, so that no block passed to processBlock exceeds what
    // prepareToPlay was told.
    int largestBlock = 0;
    for (int b : c.blocks)
        largestBlock = std::max(largestBlock, b);
    processor.prepareToPlay(c.sampleRate, largestBlock);
    return c.doublePrecision ? renderIn<double>(processor, c) : renderIn<float>(processor, c);
}

// Always 16 lower-case hex digits, zero-padded, so that hashes compare as text against the
// manifest.
std::string hex(std::uint64_t value)
{
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

using testsupport::runsHere;

// path -> case -> hash
using Manifest = std::map<std::string, std::map<std::string, std::string>>;

// One case per line, as path, name and hash separated by whitespace; blank lines and lines
// starting with '#' are skipped. A later line for the same path and name replaces an earlier one.
// Exits with code 2 if the file cannot be opened.
Manifest readManifest(const std::string& file)
{
    Manifest manifest;
    std::ifstream in(file);
    if (!in)
    {
        std::cerr << "cannot read " << file << "\n";
        std::exit(2);
    }
    std::string line;
    while (std::getline(in, line))
    {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string path, name, hash;
        fields >> path >> name >> hash;
        manifest[path][name] = hash;
    }
    return manifest;
}

// For each path that runs on this machine, forces it with a scoped override and renders every
// case. The key written is what pathName reports, not the forced value. main calls this before
// reading QUILLMERE_TEST_ENGINE, so the variable does not apply here. Returns 2 if the output
// stream failed.
int record(const std::string& file)
{
    std::ofstream out(file);
    out << "# Hashes (FNV-1a, 64 bits) of the golden renders' output bytes, one line per\n"
           "# engine path and case: written by `quillmere_golden record`, compared by\n"
           "# `quillmere_golden check` (tests/golden/GoldenRenders.cpp).\n";
    for (Forced forced : { Forced::compatible, Forced::avx2, Forced::avx512 })
    {
        if (!runsHere(forced))
            continue;
        const testsupport::ScopedForcedEngine scope(forced);
        for (const auto& c : goldenCases())
        {
            std::string path;
            const auto r = render(c, path);
            out << path << " " << c.name << " " << hex(r.hash) << "\n";
            std::cout << path << " " << c.name << " " << hex(r.hash) << std::endl;
        }
    }
    return out ? 0 : 2;
}

// Renders every case on the one path in use. If the manifest has no entry for that path, the first
// case ends the check with success and nothing compared. A case with no recorded hash counts as a
// failure.
int check(const std::string& file)
{
    const auto manifest = readManifest(file);
    int failures = 0, compared = 0;
    for (const auto& c : goldenCases())
    {
        std::string path;
        const auto r = render(c, path);
        const auto pathEntries = manifest.find(path);
        if (pathEntries == manifest.end())
        {
            std::cout << "no hashes recorded for the " << path << " path: nothing to compare\n";
            return 0;
        }
        const auto expected = pathEntries->second.find(c.name);
        ++compared;
        if (expected == pathEntries->second.end())
        {
            std::cout << "FAIL " << c.name << ": no recorded hash\n";
            ++failures;
        }
        else if (expected->second != hex(r.hash))
        {
            std::cout << "FAIL " << c.name << " (" << path << "): " << hex(r.hash) << ", recorded "
                      << expected->second << "\n";
            ++failures;
        }
    }
    std::cout << compared - failures << " of " << compared << " renders bit-identical\n";
    return failures == 0 ? 0 : 1;
}

// Writes one file per case, named after the case with .f32 or .f64 by precision, into a directory
// given by the caller.
int dump(const std::string& directory)
{
    for (const auto& c : goldenCases())
    {
        std::string path;
        const auto r = render(c, path);
        std::ofstream out(directory + "/" + c.name + (c.doublePrecision ? ".f64" : ".f32"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(r.bytes.data()), static_cast<std::streamsize>(r.bytes.size()));
        std::cout << path << " " << c.name << " " << hex(r.hash) << std::endl;
    }
    return 0;
}

// Reads whole samples until a read comes up short, so trailing partial bytes are dropped and a
// missing file gives an empty vector. The samples are widened to double for comparison.
template <typename Sample>
std::vector<double> readSamples(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    std::vector<Sample> samples;
    Sample s;
    while (in.read(reinterpret_cast<char*>(&s), sizeof s))
        samples.push_back(s);
    return { samples.begin(), samples.end() };
}

// For each case, reports the first and last differing sample position within a channel, over all
// channels. Example: with 12000 samples per channel, index 12005 is sample 5 of the second
// channel. first starts at perChannel, which marks that no difference was found.
int compare(const std::string& a, const std::string& b)
{
    int differing = 0;
    for (const auto& c : goldenCases())
    {
        const auto name = c.name + (c.doublePrecision ? ".f64" : ".f32");
        const auto x = c.doublePrecision ? readSamples<double>(a + "/" + name) : readSamples<float>(a + "/" + name);
        const auto y = c.doublePrecision ? readSamples<double>(b + "/" + name) : readSamples<float>(b + "/" + name);
        if (x.size() != y.size() || x.empty())
        {
            std::cout << c.name << ": missing or of different length\n";
            ++differing;
            continue;
        }
        // The dump holds the channels one after the other: the span is given
        // in samples of one channel, over all channels.
        const size_t perChannel = x.size() / static_cast<size_t>(c.channels);
        double worst = 0.0;
        size_t first = perChannel;
        size_t last = 0;
        for (size_t i = 0; i < x.size(); ++i)
            if (std::memcmp(&x[i], &y[i], sizeof(double)) != 0)
            {
                worst = std::max(worst, std::abs(x[i] - y[i]));
                first = std::min(first, i % perChannel);
                last = std::max(last, i % perChannel);
            }
        if (first < perChannel)
        {
            ++differing;
            std::cout << c.name << ": differs in samples " << first << " to " << last << " of " << perChannel
                      << ", largest difference " << worst << "\n";
        }
    }
    std::cout << (differing == 0 ? "all renders bit-identical\n" : "") << std::flush;
    return differing == 0 ? 0 : 1;
}

// Any unset or unknown value leaves the engine to the processor's own choice.
void forceEngineFromEnvironment()
{
    const char* value = std::getenv("QUILLMERE_TEST_ENGINE");
    if (value == nullptr)
        return;
    const std::string name(value);
    if (name == "compatible")
        QuillmereProcessor::forceEngineForTesting(Forced::compatible);
    else if (name == "avx2")
        QuillmereProcessor::forceEngineForTesting(Forced::avx2);
    else if (name == "avx512")
        QuillmereProcessor::forceEngineForTesting(Forced::avx512);
}
} // namespace

// The framework stays initialised for the whole run. record is dispatched before the environment
// variable is read, so that it can force each path itself.
int main(int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "record" && argc == 3)
        return record(argv[2]);
    forceEngineFromEnvironment();
    if (command == "check" && argc == 3)
        return check(argv[2]);
    if (command == "dump" && argc == 3)
        return dump(argv[2]);
    if (command == "compare" && argc == 4)
        return compare(argv[2], argv[3]);
    std::cerr << "usage: quillmere_golden record|check MANIFEST | dump DIR | compare DIR DIR\n";
    return 2;
}
