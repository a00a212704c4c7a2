#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace editortest
{
/** Makes the embedded Latin face the default sans-serif face, so that text
    drawn in the default font looks the same whatever fonts the machine has. */
void useEmbeddedDefaultFont();

/** The component rendered with createComponentSnapshot at the display scale,
    laid over the editor's background colour so that its translucent parts
    look as they do in the window. */
juce::Image renderOnBackground(juce::Component& component, float displayScale);

/** Compares the image with tests/editor/reference/<name>.png: equal sizes,
    a mean channel difference below 1.0 and at most 0.5 % of the pixels off
    by more than 24 in any channel (font rasterisers of other FreeType
    releases move edges a little). A failing image is written next to the
    test program as <name>.actual.png. With QUILLMERE_UPDATE_REFERENCES=1
    the reference is rewritten and the comparison skipped. */
::testing::AssertionResult matchesReference(const juce::Image& image, const juce::String& name);

/** Runs the check at display scales 1 and 1.5, the names suffixed "@1x" and
    "@1.5x". */
void expectSnapshotsMatch(juce::Component& component, const juce::String& name);
} // namespace editortest
