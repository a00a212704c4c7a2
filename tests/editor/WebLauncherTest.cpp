/*
 * Tests for the web launcher. A Recorder swaps the process starter for one that only records each
 * argument list, so the first two tests can check which addresses reach the starter and with which
 * arguments. Refused addresses must leave the record empty. The last test starts real processes
 * through startAndWait, polls launchersStillRunning while pumping messages, and then counts
 * exited-but-unwaited children in /proc to check that every finished launcher was reaped.
 */
#include "editor/WebLauncher.h"

#include "EditorTestAccess.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <unistd.h>

namespace
{
// The replacement starter is installed in the constructor and an empty function is handed back in
// the destructor, so it lasts only as long as one test's Recorder.
struct Recorder
{
    juce::Array<juce::StringArray> calls;

    Recorder()
    {
        // The lambda captures this, so the Recorder must outlive every open call made while it is
        // installed.
        weblauncher::setStarterForTesting([this](const juce::StringArray& arguments) {
            calls.add(arguments);
            // Reporting a successful start is what lets open return true in the first test without
            // launching anything.
            return true;
        });
    }
    ~Recorder() { weblauncher::setStarterForTesting({}); }
};
} // namespace

TEST(WebLauncher, OpensTheMakersPagesWithAnArgumentList)
{
    Recorder recorder;
    const auto product = weblauncher::makerAddress(weblauncher::productPagePath);
    EXPECT_EQ(product, "https://www.quorvane.com/products");
    EXPECT_TRUE(weblauncher::open(product));
    const auto manual = weblauncher::makerAddress(weblauncher::manualPath);
    EXPECT_TRUE(weblauncher::open(manual));
    // Each open must start exactly one process, with the program name and the address as separate
    // list entries rather than one command string.
    ASSERT_EQ(recorder.calls.size(), 2);
    EXPECT_EQ(recorder.calls[0], juce::StringArray("xdg-open", product));
    EXPECT_EQ(recorder.calls[1], juce::StringArray("xdg-open", manual));
}

TEST(WebLauncher, RefusesEveryOtherAddress)
{
    Recorder recorder;
    // Each entry differs from an allowed address in one respect: plain http, a longer host, user
    // info before an @, an explicit port, the allowed address only inside the query, a space,
    // shell characters, quotes, a newline, a file scheme, an option-like string, or nothing at
    // all.
    const char* refused[] = {
        "http://www.quorvane.com/products",
        "https://www.quorvane.com.evil.test/products",
        "https://www.quorvane.com@evil.test/",
        "https://www.quorvane.com:8443/products",
        "https://evil.test/?https://www.quorvane.com/",
        "https://www.quorvane.com/a b",
        "https://www.quorvane.com/$(reboot)`id`",
        "https://www.quorvane.com/\";rm -rf ~;\"",
        "https://www.quorvane.com/\nsecond",
        "file:///etc/passwd",
        "--help",
        "",
    };
    for (const char* address : refused)
        EXPECT_FALSE(weblauncher::open(address)) << address;
    // A refused address must never reach the starter, not merely make open return false.
    EXPECT_EQ(recorder.calls.size(), 0);
    EXPECT_TRUE(weblauncher::isAllowedAddress("https://www.quorvane.com"));
    // The bare host and a path with a query are both accepted, so the check neither demands a path
    // nor forbids the ? and = characters.
    EXPECT_TRUE(weblauncher::isAllowedAddress("https://www.quorvane.com/download/1.3.0?os=linux"));
}

namespace
{
// Children of this process that have exited and were never waited for.
int defunctChildren()
{
    int count = 0;
    // Only directories with numeric names are processes, and each one's stat file gives its state
    // and parent.
    for (const auto& entry : juce::File("/proc").findChildFiles(juce::File::findDirectories, false, "[0-9]*"))
    {
        std::ifstream stat(entry.getChildFile("stat").getFullPathName().toStdString());
        std::string line;
        if (!std::getline(stat, line))
            continue;
        // "pid (name) state ppid ...": the name may hold spaces and brackets.
        const auto close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        // The text after the last ')' begins with the one-letter state and then the parent's pid.
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        long parent = 0;
        rest >> state >> parent;
        // Counts only zombies (state Z) whose parent is this test process.
        count += state == 'Z' && parent == static_cast<long>(::getpid()) ? 1 : 0;
    }
    return count;
}
} // namespace

TEST(WebLauncher, AStartedLauncherIsWaitedForOnceItExits)
{
    // A baseline is taken so that zombies left by earlier tests do not fail this one.
    const int before = defunctChildren();
    // A launcher that exits at once and one that takes a moment, as xdg-open
    // does while it hands the address over.
    ASSERT_TRUE(weblauncher::startAndWait({ "true" }));
    ASSERT_TRUE(weblauncher::startAndWait({ "sleep", "0.3" }));
    // Both launchers are still counted right after starting, even the one running true, so reaping
    // has to come from the message loop and not from inside startAndWait.
    EXPECT_EQ(weblauncher::launchersStillRunning(), 2u);

    // This polls for up to 200 rounds of pumpMessages(25) and stops as soon as nothing is left
    // running.
    for (int i = 0; i < 200 && weblauncher::launchersStillRunning() > 0; ++i)
        pumpMessages(25);
    EXPECT_EQ(weblauncher::launchersStillRunning(), 0u);
    EXPECT_EQ(defunctChildren(), before);
}
