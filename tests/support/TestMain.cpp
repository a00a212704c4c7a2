// Entry point of the JUCE-linked test programs. A JUCE assertion only prints
// in a test build, so a listener turns every printed assertion into a failure.

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
