#include "editor/WebLauncher.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace weblauncher
{
namespace
{
Starter& starterSlot()
{
    static Starter starter;
    return starter;
}

// Holds the started launchers until they exit and waits for each then, so
// that none is left behind as a defunct process until the host exits. A
// message-thread timer asks each one without blocking (a launcher that is
// still running is asked again later); the timer runs only while there are
// launchers to wait for. Deleted when the framework shuts down.
class LauncherReaper : private juce::Timer, public juce::DeletedAtShutdown
{
public:
    ~LauncherReaper() override
    {
        stopTimer();
        clearSingletonInstance();
    }

    bool start(const juce::StringArray& arguments)
    {
        // ChildProcess execs the program with these arguments directly.
        auto process = std::make_unique<juce::ChildProcess>();
        if (!process->start(arguments, 0))
            return false;
        running.push_back(std::move(process));
        if (!isTimerRunning())
            startTimer(pollIntervalMs);
        return true;
    }

    size_t waitingFor() const noexcept { return running.size(); }

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL(LauncherReaper)

private:
    static constexpr int pollIntervalMs = 250;

    void timerCallback() override
    {
        // isRunning() collects the exit status of a launcher that has ended.
        running.erase(std::remove_if(running.begin(), running.end(),
                                     [](const auto& process) { return !process->isRunning(); }),
                      running.end());
        if (running.empty())
            stopTimer();
    }

    std::vector<std::unique_ptr<juce::ChildProcess>> running;
};

JUCE_IMPLEMENT_SINGLETON(LauncherReaper)
} // namespace

bool startAndWait(const juce::StringArray& arguments)
{
    return LauncherReaper::getInstance()->start(arguments);
}

size_t launchersStillRunning()
{
    auto* reaper = LauncherReaper::getInstanceWithoutCreating();
    return reaper != nullptr ? reaper->waitingFor() : 0;
}

juce::String makerAddress(const char* path)
{
    return juce::String("https://") + makerHost + path;
}

bool isAllowedAddress(const juce::String& address)
{
    const juce::String prefix = juce::String("https://") + makerHost;
    if (!address.startsWith(prefix))
        return false;
    const auto rest = address.substring(prefix.length());
    // The host must end here: "https://www.quorvane.com.evil.test/" or
    // "https://www.quorvane.com@evil.test/" are other hosts.
    if (rest.isNotEmpty() && rest[0] != '/')
        return false;
    for (auto c : address)
        if (c <= 0x20 || c == 0x7f || c == '"' || c == '\'' || c == '<' || c == '>' || c == '\\' || c == '`')
            return false;
    return true;
}

void setStarterForTesting(Starter starter)
{
    starterSlot() = std::move(starter);
}

bool open(const juce::String& address)
{
    if (!isAllowedAddress(address))
        return false;
    const juce::StringArray arguments { "xdg-open", address };
    if (auto& starter = starterSlot())
        return starter(arguments);
    return startAndWait(arguments);
}
} // namespace weblauncher
