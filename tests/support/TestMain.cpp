// Entry point of the JUCE-linked test programs. A JUCE assertion only prints
// in a test build, so a listener turns every printed assertion into a failure.

#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <string>

namespace
{
// QUILLMERE_TEST_ENGINE=compatible|compatible-baseline|avx2|avx512 runs the whole program with
// every processor on that path (a build this machine lacks is not forced).
void forceEngineFromEnvironment()
{
    const char* value = std::getenv("QUILLMERE_TEST_ENGINE");
    if (value == nullptr)
        return;
    const std::string name(value);
    using Forced = QuillmereProcessor::ForcedEngine;
    if (name == "compatible")
        QuillmereProcessor::forceEngineForTesting(Forced::compatible);
    else if (name == "compatible-baseline")
        QuillmereProcessor::forceEngineForTesting(Forced::compatibleBaseline);
    else if (name == "avx2")
        QuillmereProcessor::forceEngineForTesting(Forced::avx2);
    else if (name == "avx512")
        QuillmereProcessor::forceEngineForTesting(Forced::avx512);
}
} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    forceEngineFromEnvironment();
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
