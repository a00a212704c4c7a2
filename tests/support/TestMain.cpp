// Entry point of the JUCE-linked test programs. A JUCE assertion only prints
// in a test build, so a listener turns every printed assertion into a failure.

#include "processor/PluginProcessor.h"
#include "UniqueTempFolder.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <optional>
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
// Every processor reads or writes the User Default in the home folder when it
// is constructed. Each test starts with an empty home folder of its own, so a
// run of the whole program in one process sees what a run of each test alone
// sees: the first instance of a test writes the User Default, a later one of
// the same test loads it.
class FreshHomePerTest : public ::testing::EmptyTestEventListener
{
public:
    void OnTestStart(const ::testing::TestInfo&) override
    {
        oldHome = variable("HOME");
        oldConfig = variable("XDG_CONFIG_HOME");
        home = makeUniqueTempFolder("quillmere-test-home");
        ::setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
        ::setenv("XDG_CONFIG_HOME", home.getChildFile(".config").getFullPathName().toRawUTF8(), 1);
    }

    void OnTestEnd(const ::testing::TestInfo&) override
    {
        restore("HOME", oldHome);
        restore("XDG_CONFIG_HOME", oldConfig);
        home.deleteRecursively();
    }

private:
    static std::optional<std::string> variable(const char* name)
    {
        const char* value = std::getenv(name);
        return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    }

    static void restore(const char* name, const std::optional<std::string>& value)
    {
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }

    juce::File home;
    std::optional<std::string> oldHome, oldConfig;
};
} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    forceEngineFromEnvironment();
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshHomePerTest);
    // No processor of a test asks the maker's server; the update-check tests
    // point the check at servers of their own.
    auto noUpdateCheck = UpdateCheckSettings::fromEnvironment();
    noUpdateCheck.enabled = false;
    UpdateCheckService::resetProcessForTesting(noUpdateCheck);
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
