// What the update ticks ask to repaint: nothing at all while nothing on the
// panel changes, and only what moves while audio plays.

#include "EditorFixtureSupport.h"
#include "EditorTestAccess.h"
#include "../support/RepaintRecorder.h"

#include <cmath>

namespace
{
struct RestCase
{
    int scale;
    bool row2Open;
    bool helpMode;
    bool editWhileBypassed;
};

struct EditorRepaintTest : EditorTestFixture, ::testing::WithParamInterface<RestCase>
{
};

using EditorRepaintWithAudioTest = EditorTestFixture;

// Levels as while a signal plays: every published level moves every tick.
void publishMovingLevels(QuillmereProcessor& p, int tick)
{
    const float level = 0.25f + 0.2f * std::sin(0.3f * static_cast<float>(tick));
    for (auto* meter : { &p.inputRms, &p.outputRms, &p.inputPeak, &p.outputPeak })
    {
        (*meter)[0].store(level);
        (*meter)[1].store(level * 0.9f);
    }
    p.cpuLoad.store(0.1f + 0.05f * std::sin(0.2f * static_cast<float>(tick)));
}
} // namespace

TEST_P(EditorRepaintTest, NothingRepaintsAtRest)
{
    const auto c = GetParam();
    processor->editorScale.exchange(c.scale);
    processor->row2Expanded.exchange(c.row2Open);
    processor->helpMode.exchange(c.helpMode);
    processor->editWhileBypassed.exchange(c.editWhileBypassed);
    auto editor = openEditor();
    auto& recorder = RepaintRecorder::installOn(*editor);
    QuillmereEditorTestAccess access { *editor };
    access.setHelpPointer(std::nullopt);

    // The first ticks apply every group once; the meters settle at silence.
    juce::Image canvas(juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
    for (int i = 0; i < 30; ++i)
    {
        editor->timerCallback();
        recorder.paintDirty(canvas);
    }
    recorder.clear();
    for (int i = 0; i < 300; ++i)
        editor->timerCallback();
    EXPECT_EQ(recorder.requests, 0) << "dirty area " << recorder.dirty.getBounds().toString();
}

INSTANTIATE_TEST_SUITE_P(Sizes, EditorRepaintTest,
                         ::testing::Values(RestCase { 75, false, false, false }, RestCase { 100, true, false, false },
                                           RestCase { 125, true, true, false }, RestCase { 150, true, false, true },
                                           RestCase { 150, false, true, true }));

// After the levels stop, the needles reach their rest within a few ticks and
// the ticks stop asking for repaints.
TEST_F(EditorRepaintWithAudioTest, RepaintsStopWhenTheAudioStops)
{
    auto editor = openEditor();
    auto& recorder = RepaintRecorder::installOn(*editor);
    juce::Image canvas(juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
    const auto tickAndPaint = [&] {
        editor->timerCallback();
        recorder.paintDirty(canvas);
    };
    for (int tick = 0; tick < 40; ++tick)
    {
        publishMovingLevels(*processor, tick);
        tickAndPaint();
    }
    EXPECT_GT(recorder.requests, 0);
    publishMovingLevels(*processor, 0);
    for (auto* meter : { &processor->inputRms, &processor->outputRms })
        for (auto& channel : *meter)
            channel.store(0.0f);
    processor->cpuLoad.store(0.0f);
    // The peak holds fall by 0.015 a tick from at most 0.45, the level
    // readouts change on every tenth tick.
    for (int tick = 0; tick < 60; ++tick)
        tickAndPaint();
    recorder.clear();
    for (int tick = 0; tick < 100; ++tick)
        tickAndPaint();
    EXPECT_EQ(recorder.requests, 0) << "dirty area " << recorder.dirty.getBounds().toString();
}

// While levels move, the ticks repaint the meters, the level and peak
// readouts, the trim knobs' rings and the CPU readout, and nothing else.
TEST_F(EditorRepaintWithAudioTest, OnlyTheMovingPartsRepaintWhileAudioPlays)
{
    processor->row2Expanded.exchange(true);
    auto editor = openEditor();
    auto& recorder = RepaintRecorder::installOn(*editor);
    QuillmereEditorTestAccess access { *editor };
    for (int i = 0; i < 30; ++i)
        editor->timerCallback();
    recorder.clear();
    for (int tick = 0; tick < 60; ++tick)
    {
        publishMovingLevels(*processor, tick);
        editor->timerCallback();
    }
    EXPECT_GT(recorder.requests, 0);

    juce::RectangleList<int> moving;
    juce::Component* meter = nullptr;
    for (auto* child : editor->getChildren())
        if (dynamic_cast<RmsMeter*>(child) != nullptr)
            meter = child;
    ASSERT_NE(meter, nullptr);
    moving.add(meter->getBounds());
    moving.add(access.peakMeterArea());
    for (auto* caption : { "Input Trim", "Output Trim" })
        moving.add(access.knob(caption).getBounds().expanded(4));
    for (size_t i = 0; i < 2; ++i)
        moving.add(access.inputLevelLabel(i).getBounds());
    for (auto* c : access.peakControls())
        moving.add(c->getBounds());
    moving.add(access.cpuLabel().getBounds());
    for (auto* child : editor->getChildren())
        if (dynamic_cast<CpuBar*>(child) != nullptr)
            moving.add(child->getBounds());
    // The output level labels sit beside the output meter's caption.
    for (auto* child : editor->getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child); label != nullptr && label->getText().endsWith(" dB"))
            moving.add(label->getBounds());

    for (const auto& area : recorder.dirty)
        EXPECT_TRUE(moving.containsRectangle(area)) << area.toString();
}

// The pointer resting on a knob in help mode: once the reveal overlay, the
// value popup and the help box have faded in, the ticks repaint nothing.
TEST_F(EditorRepaintWithAudioTest, NothingRepaintsWhileThePointerRestsOnAKnob)
{
    for (auto* caption : { "Clip Drive", "Output Trim", "Low Shelf" })
    {
        processor->row2Expanded.exchange(true);
        processor->helpMode.exchange(true);
        auto editor = openEditor();
        auto& recorder = RepaintRecorder::installOn(*editor);
        QuillmereEditorTestAccess access { *editor };
        auto& knob = access.knob(caption);
        access.setHelpPointer(knob.getBounds().getCentre());
        editor->setActiveKnob(&knob);
        juce::Image canvas(juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
        for (int i = 0; i < 120; ++i)
        {
            editor->timerCallback();
            recorder.paintDirty(canvas);
        }
        EXPECT_TRUE(access.valuePopup().isVisible()) << caption;
        EXPECT_GT(access.helpAlpha(), 0.999f) << caption;
        recorder.clear();
        for (int i = 0; i < 200; ++i)
            editor->timerCallback();
        EXPECT_EQ(recorder.requests, 0) << caption << ": dirty area " << recorder.dirty.getBounds().toString();
    }
}
