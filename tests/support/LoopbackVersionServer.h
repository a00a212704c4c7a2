#pragma once

#include <juce_core/juce_core.h>

#include "UniqueTempFolder.h"

#include <memory>
#include <string>
#include <vector>

// A fresh temporary folder, removed with everything in it.
class ScratchFolder
{
public:
    ScratchFolder() : folder(makeUniqueTempFolder("quillmere-update")) {}
    ~ScratchFolder() { folder.deleteRecursively(); }
    const juce::File& getFile() const { return folder; }

private:
    juce::File folder;
    JUCE_DECLARE_NON_COPYABLE(ScratchFolder)
};

// A throw-away certificate for 127.0.0.1 and localhost, made with the openssl
// program in a temporary folder (removed with the object).
class TestCertificate
{
public:
    TestCertificate();
    bool isValid() const { return valid; }
    juce::File certificate() const { return folder.getFile().getChildFile("cert.pem"); }
    juce::File key() const { return folder.getFile().getChildFile("key.pem"); }

private:
    ScratchFolder folder;
    bool valid = false;
};

// The test server of version_server.py, run as a child process on the
// loopback interface, over TLS with the given certificate or over plain HTTP
// without one. The tests write the documents it serves and read the log of the
// requests it received.
class LoopbackVersionServer
{
public:
    explicit LoopbackVersionServer(const TestCertificate* tls);
    ~LoopbackVersionServer();

    bool isRunning() const { return port > 0; }
    int getPort() const { return port; }
    std::string authority() const { return "127.0.0.1:" + std::to_string(port); }

    void serve(const std::string& name, const std::string& body) const;
    std::vector<std::string> requests() const;
    // Waits up to the given time for at least `count` requests.
    bool waitForRequests(std::size_t count, int timeoutMs) const;
    void clearLog() const;

private:
    ScratchFolder folder;
    juce::ChildProcess process;
    int port = 0;
};

// A loopback port that nothing listens on (bound once, then closed).
int unusedLoopbackPort();

// Polls a condition every few milliseconds, up to the given time.
template <typename Condition>
bool waitUntil(Condition condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMs);
    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::Thread::sleep(5);
    }
    return true;
}
