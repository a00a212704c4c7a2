#pragma once

#include "processor/HttpsClient.h"
#include "processor/MakerSite.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// Where and how the version document is fetched. The defaults are the
// maker's; tests point the check at a server of their own on the loopback
// interface.
struct UpdateCheckSettings
{
    bool enabled = true;
    std::string host = makerWebHost;
    int port = 443;
    std::string documentPath = "/api/quillmere/version.json";
    std::string ownVersion = "1.2.0";
    HttpsClient::Limits limits {};

    // "host", or "host:port" when the port is not 443.
    std::string authority() const;
    std::string documentAddress() const;

    // The shipped settings, switched off when the environment variable
    // QUILLMERE_NO_UPDATE_CHECK is set to anything but "" or "0", or when the
    // library was built with the check off.
    static UpdateCheckSettings fromEnvironment();
};

// What the check publishes for the editor's options menu. It lives apart from
// every processor, shared by them and by the check's thread, so the thread
// never touches a processor. Written once: the two strings first, then
// `available` (release); readers load `available` and look at the strings
// only when it is true.
class UpdateOffer
{
public:
    std::atomic<bool> available { false };
    juce::String latestVersion;
    juce::String downloadUrl;

    // The check's thread. Only the first call publishes.
    void publish(const juce::String& version, const juce::String& url);

private:
    std::atomic<bool> claimed { false };
};

// The body of the check's thread: the GET of the version document (with at
// most five redirects, each to an https address on the maker's host), then
// the document's offer published when it is newer. Any failure publishes
// nothing; no exception leaves it. onRequestSent as for HttpsClient::get.
void runUpdateCheck(const UpdateCheckSettings& settings, HttpsClient& client, UpdateOffer& offer,
                    const std::function<void()>& onRequestSent) noexcept;

// One check for the whole process, however many instances a host makes.
//
// Each instance asks for a handle. The first request starts the check on a
// thread owned by the handle's shared state; later requests share it. When the
// last handle goes (the last instance is destroyed), a check still running is
// cancelled and its thread joined, so it never outlives the instances and so
// never the library. A check cancelled before its request went out may start
// again with the next instance; once a request has gone out, or the check has
// ended, there is no other in this process. The offer object outlives all of it.
class UpdateCheckService
{
public:
    using ClientFactory = std::function<std::unique_ptr<HttpsClient>(const HttpsClient::Limits&)>;

    explicit UpdateCheckService(UpdateCheckSettings settings, ClientFactory makeClient = makeCurlHttpsClient);

    // Message thread of the constructing instance. Null when the check is off
    // or already done. Throws std::system_error when no thread can be started.
    std::shared_ptr<void> acquire();

    std::shared_ptr<const UpdateOffer> offer() const;

    // The process's service, with UpdateCheckSettings::fromEnvironment().
    static UpdateCheckService& forProcess();

    // Test hook: starts the process's service afresh (new settings, a new
    // offer, no check made yet). Refused (false) while a check runs.
    static bool resetProcessForTesting(UpdateCheckSettings settings, ClientFactory makeClient = makeCurlHttpsClient);

private:
    enum class Stage
    {
        idle,
        running,
        done
    };
    class Run;

    mutable std::mutex mutex;
    UpdateCheckSettings settings;
    ClientFactory makeClient;
    std::shared_ptr<UpdateOffer> sharedOffer;
    std::shared_ptr<std::atomic<Stage>> stage;
    std::weak_ptr<Run> current;
};
