// The first host block after a preparation against the blocks that follow: a
// host that prepares the plug-in and starts playback hands it that block
// first, and a late one is heard as a dropout at the start. Default settings,
// stereo at 48 kHz in blocks of 512 (10.7 ms each), for every model mode and
// oversampling factor; "instance" 0 prepares a new instance, 1 prepares again an
// instance that has already played.
//
// The manual time is the first block's. Counters: "firstBlockUs" and
// "steadyBlockUs" (the mean of 64 blocks after a second of playing), their
// ratio "firstOverSteady", and "firstBlockPercentOfRealTime" (above 100 the
// first block is late).

#include "PluginBenchLoop.h"

#include <memory>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

std::unique_ptr<QuillmereProcessor> makeInstance(float mode, float power)
{
    auto processor = std::make_unique<QuillmereProcessor>();
    bench::setPlain(*processor, ParamIds::modelMode, mode);
    bench::setPlain(*processor, ParamIds::oversample, power);
    return processor;
}

double timeOneBlock(QuillmereProcessor& processor, juce::AudioBuffer<float>& buffer,
                    const juce::AudioBuffer<float>& source)
{
    juce::MidiBuffer midi;
    buffer.makeCopyOf(source, true);
    const auto start = std::chrono::steady_clock::now();
    processor.processBlock(buffer, midi);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(buffer.getReadPointer(0));
    return seconds;
}

void firstBlockAfterPreparation(benchmark::State& state)
{
    const auto mode = static_cast<float>(state.range(0));
    const auto power = static_cast<float>(state.range(1));
    const bool reprepare = state.range(2) != 0;
    const auto source = bench::noiseBlock<float>(blockSize, 0.25f, 31);
    juce::AudioBuffer<float> buffer(2, blockSize);
    constexpr int playedBlocks = 94; // about a second
    constexpr int steadyBlocks = 64;

    std::unique_ptr<QuillmereProcessor> processor;
    if (reprepare)
    {
        processor = makeInstance(mode, power);
        bench::prepareStereo<float>(*processor, sampleRate, blockSize);
        for (int b = 0; b < playedBlocks; ++b)
            timeOneBlock(*processor, buffer, source);
    }

    double firstTotal = 0.0;
    double steadyTotal = 0.0;
    double firstWorst = 0.0;
    for (auto _ : state)
    {
        if (!reprepare)
            processor = makeInstance(mode, power);
        bench::prepareStereo<float>(*processor, sampleRate, blockSize);

        const double first = timeOneBlock(*processor, buffer, source);
        for (int b = 0; b < playedBlocks; ++b)
            timeOneBlock(*processor, buffer, source);
        double steady = 0.0;
        for (int b = 0; b < steadyBlocks; ++b)
            steady += timeOneBlock(*processor, buffer, source);

        state.SetIterationTime(first);
        firstTotal += first;
        firstWorst = std::max(firstWorst, first);
        steadyTotal += steady / steadyBlocks;
    }

    const auto iterations = static_cast<double>(state.iterations());
    const double firstMean = firstTotal / iterations;
    const double steadyMean = steadyTotal / iterations;
    state.counters["firstBlockUs"] = 1e6 * firstMean;
    state.counters["worstFirstBlockUs"] = 1e6 * firstWorst;
    state.counters["steadyBlockUs"] = 1e6 * steadyMean;
    state.counters["firstOverSteady"] = firstMean / steadyMean;
    state.counters["firstBlockPercentOfRealTime"] = 100.0 * firstWorst / (blockSize / sampleRate);
}
} // namespace

BENCHMARK(firstBlockAfterPreparation)
    ->ArgNames({ "mode", "power", "instance" })
    ->ArgsProduct({ { 0, 1, 2, 3, 4, 5, 6 }, { 0, 1, 2 }, { 0, 1 } })
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
