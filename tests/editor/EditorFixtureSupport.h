#pragma once

#include "processor/PluginProcessor.h"
#include "editor/QuillmereEditor.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

// A processor whose editor renders in software (headless tests have no
// OpenGL, so the setting is switched off before any editor is built), with the
// editor's timer stopped so that the tests drive its ticks themselves.
struct EditorTestFixture : ::testing::Test
{
    std::unique_ptr<QuillmereProcessor> processor = makeProcessor();

    static std::unique_ptr<QuillmereProcessor> makeProcessor()
    {
        auto p = std::make_unique<QuillmereProcessor>();
        p->useOpenGL.exchange(false);
        return p;
    }

    std::unique_ptr<QuillmereEditor> openEditor()
    {
        auto editor = std::make_unique<QuillmereEditor>(*processor);
        editor->stopTimer();
        return editor;
    }

    juce::RangedAudioParameter& parameter(const char* id)
    {
        auto* p = processor->getValueTreeState().getParameter(id);
        if (p == nullptr)
            throw std::runtime_error(id);
        return *p;
    }
    float plain(const char* id) { return processor->getValueTreeState().getRawParameterValue(id)->load(); }
    void setPlain(const char* id, float value)
    {
        auto& p = parameter(id);
        p.setValueNotifyingHost(p.convertTo0to1(value));
    }
};
