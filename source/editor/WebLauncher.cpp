#include "editor/WebLauncher.h"

namespace weblauncher
{
namespace
{
Starter& starterSlot()
{
    static Starter starter;
    return starter;
}

bool startDetached(const juce::StringArray& arguments)
{
    // ChildProcess execs the program with these arguments directly. It is
    // let go at once: xdg-open hands the address to the browser and exits.
    juce::ChildProcess process;
    return process.start(arguments, 0);
}
} // namespace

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
    return startDetached(arguments);
}
} // namespace weblauncher
