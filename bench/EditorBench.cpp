// Cost of the editor on the host's message thread: one update tick (with the
// meters moving, so the change-gated work runs) and one full repaint of the
// window in software, at 100 % and 150 % (also while the second row opens and
// closes), and the meters a playing tick repaints. At 30 ticks a second,
// 0.3 ms per tick is about 1 % of the message thread.

#include "RepaintRecorder.h"
#include "editor/QuillmereEditor.h"
#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{
std::unique_ptr<QuillmereEditor> openEditor(QuillmereProcessor& processor, int scale)
{
    processor.useOpenGL.exchange(false);
    processor.editorScale.exchange(scale);
    auto editor = std::make_unique<QuillmereEditor>(processor);
    editor->stopTimer();
    return editor;
}

void editorTick(benchmark::State& state)
{
    QuillmereProcessor processor;
    auto editor = openEditor(processor, static_cast<int>(state.range(0)));
    float phase = 0.0f;
    for (auto _ : state)
    {
        // Levels that move every tick, as while audio plays.
        phase += 0.1f;
        const float level = 0.25f + 0.2f * std::sin(phase);
        for (auto* meter : { &processor.inputRms, &processor.outputRms, &processor.inputPeak, &processor.outputPeak })
        {
            (*meter)[0].store(level);
            (*meter)[1].store(level * 0.9f);
        }
        processor.cpuLoad.store(0.1f + 0.05f * std::sin(phase));
        editor->timerCallback();
    }
}

void editorRepaint(benchmark::State& state)
{
    QuillmereProcessor processor;
    auto editor = openEditor(processor, static_cast<int>(state.range(0)));
    editor->timerCallback();
    juce::Image image(juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
    {
        juce::Graphics g(image); // the first paint renders the background
        editor->paintEntireComponent(g, true);
    }
    for (auto _ : state)
    {
        juce::Graphics g(image);
        editor->paintEntireComponent(g, true);
        benchmark::DoNotOptimize(image.getPixelAt(10, 10));
    }
}

// The background's glows and grain rendered anew, as after a resize by the
// window's corner (the width alternates by one pixel). Without a display the
// editor paints at display scale 2, so the image has four times the pixels
// of the window.
void editorBackgroundRender(benchmark::State& state)
{
    QuillmereProcessor processor;
    auto editor = openEditor(processor, static_cast<int>(state.range(0)));
    const int width = editor->getWidth(), height = editor->getHeight();
    juce::Image image(juce::Image::ARGB, 64, 64, true);
    int step = 0;
    for (auto _ : state)
    {
        editor->setSize(width - (step++ & 1), height);
        juce::Graphics g(image);
        editor->paint(g);
        benchmark::DoNotOptimize(image.getPixelAt(10, 10));
    }
}
// A tick and a full repaint while the second row opens and closes: every
// animation tick resizes the editor, so the background image is rendered
// again for each new height (the row moves for 9 ticks each way).
void editorRow2AnimationRepaint(benchmark::State& state)
{
    QuillmereProcessor processor;
    auto editor = openEditor(processor, static_cast<int>(state.range(0)));
    editor->timerCallback();
    {
        juce::Image first(juce::Image::ARGB, editor->getWidth(), editor->getHeight(), false);
        juce::Graphics g(first); // the first paint renders the background
        editor->paintEntireComponent(g, true);
    }
    bool open = false;
    int ticks = 0;
    for (auto _ : state)
    {
        if (ticks++ % 10 == 0)
        {
            open = !open;
            editor->setRow2Expanded(open);
        }
        editor->timerCallback();
        juce::Image image(juce::Image::ARGB, editor->getWidth(), editor->getHeight(), false);
        juce::Graphics g(image);
        editor->paintEntireComponent(g, true);
        benchmark::DoNotOptimize(image.getPixelAt(10, 10));
    }
}

// What a tick repaints while audio plays: the needle meters (the rest is
// repainted only when something changes).
void editorMeterRepaint(benchmark::State& state)
{
    QuillmereProcessor processor;
    auto editor = openEditor(processor, static_cast<int>(state.range(0)));
    juce::Component* meter = nullptr;
    for (auto* child : editor->getChildren())
        if (dynamic_cast<RmsMeter*>(child) != nullptr)
            meter = child;
    if (meter == nullptr)
    {
        state.SkipWithError("no meter");
        return;
    }
    juce::Image image(juce::Image::ARGB, meter->getWidth(), meter->getHeight(), true);
    float phase = 0.0f;
    for (auto _ : state)
    {
        phase += 0.1f;
        const float level = 0.25f + 0.2f * std::sin(phase);
        for (auto* rms : { &processor.inputRms, &processor.outputRms })
        {
            (*rms)[0].store(level);
            (*rms)[1].store(level * 0.9f);
        }
        editor->timerCallback();
        juce::Graphics g(image);
        meter->paintEntireComponent(g, true);
        benchmark::DoNotOptimize(image.getPixelAt(1, 1));
    }
}
// One second of an open editor with the second row open: 30 ticks, each
// followed by painting in software what the tick asked to repaint, as the
// window does on its next frame. At rest (no audio, nothing moving) the ticks
// should ask for nothing; with audio (levels moving every tick) only the
// meters, readouts and level rings repaint. The time per iteration is the
// editor's cost per second on the message thread; "core" is that as a share
// of one core.
void editorSecond(benchmark::State& state)
{
    QuillmereProcessor processor;
    processor.row2Expanded.exchange(true);
    auto editor = openEditor(processor, static_cast<int>(state.range(0)));
    const bool audio = state.range(1) != 0;
    auto& recorder = RepaintRecorder::installOn(*editor);
    juce::Image canvas(juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
    for (int i = 0; i < 30; ++i) // the first ticks apply everything once
    {
        editor->timerCallback();
        recorder.paintDirty(canvas);
    }
    recorder.clear();
    float phase = 0.0f;
    juce::int64 pixels = 0;
    for (auto _ : state)
        for (int tick = 0; tick < 30; ++tick)
        {
            if (audio)
            {
                phase += 0.1f;
                const float level = 0.25f + 0.2f * std::sin(phase);
                for (auto* meter :
                     { &processor.inputRms, &processor.outputRms, &processor.inputPeak, &processor.outputPeak })
                {
                    (*meter)[0].store(level);
                    (*meter)[1].store(level * 0.9f);
                }
                processor.cpuLoad.store(0.1f + 0.05f * std::sin(phase));
            }
            editor->timerCallback();
            pixels += recorder.paintDirty(canvas);
        }
    const auto seconds = static_cast<double>(state.iterations());
    state.counters["repaints/s"] = benchmark::Counter(static_cast<double>(recorder.requests) / seconds);
    state.counters["pixels/s"] = benchmark::Counter(static_cast<double>(pixels) / seconds);
    state.counters["core"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK(editorSecond)
    ->ArgNames({ "scale", "audio" })
    ->Args({ 100, 0 })
    ->Args({ 150, 0 })
    ->Args({ 100, 1 })
    ->Args({ 150, 1 })
    ->Unit(benchmark::kMillisecond);
BENCHMARK(editorMeterRepaint)->Arg(100)->Arg(150)->Unit(benchmark::kMillisecond);
BENCHMARK(editorTick)->Arg(100)->Arg(150)->Unit(benchmark::kMicrosecond);
BENCHMARK(editorRepaint)->Arg(100)->Arg(150)->Unit(benchmark::kMillisecond);
BENCHMARK(editorRow2AnimationRepaint)->Arg(100)->Arg(150)->Unit(benchmark::kMillisecond);
BENCHMARK(editorBackgroundRender)->Arg(100)->Arg(150)->Unit(benchmark::kMillisecond);
