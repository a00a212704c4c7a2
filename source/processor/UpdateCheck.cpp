/*
 * Runs one update check for the whole process. UpdateCheckSettings builds the https address, and
 * runUpdateCheck fetches it through an HttpsClient, following a bounded number of redirects that
 * stay on the same host. A newer version goes into the shared UpdateOffer. UpdateCheckService
 * hands each instance a shared handle to a Run, which owns the thread. A shared atomic stage
 * (idle, running, done) decides whether another check may start, and the Run's destructor cancels
 * the request and joins the thread.
 */
#include "processor/UpdateCheck.h"

#include "processor/UpdateRules.h"

#include <cstdlib>

#ifndef QUILLMERE_UPDATE_CHECK_BUILT_IN
    // The check is on unless the build defines this as 0.
    #define QUILLMERE_UPDATE_CHECK_BUILT_IN 1
#endif

namespace
{
constexpr int maxRedirects = 5;

bool isRedirectStatus(long status) noexcept
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool switchedOffByEnvironment()
{
    const char* value = std::getenv("QUILLMERE_NO_UPDATE_CHECK");
    return value != nullptr && std::string(value) != "" && std::string(value) != "0";
}
} // namespace

//==============================================================================
std::string UpdateCheckSettings::authority() const
{
    return port == 443 ? host : host + ":" + std::to_string(port);
}

std::string UpdateCheckSettings::documentAddress() const
{
    return "https://" + authority() + documentPath;
}

UpdateCheckSettings UpdateCheckSettings::fromEnvironment()
{
    UpdateCheckSettings settings;
#ifdef JucePlugin_VersionString
    settings.ownVersion = JucePlugin_VersionString;
#endif
    // Both must hold: the build allows the check and the environment does not switch it off.
    settings.enabled = QUILLMERE_UPDATE_CHECK_BUILT_IN != 0 && !switchedOffByEnvironment();
    return settings;
}

//==============================================================================
void UpdateOffer::publish(const juce::String& version, const juce::String& url)
{
    // Claiming the flag before writing the strings means a second caller never writes them at the
    // same time as the first.
    if (claimed.exchange(true))
        return;
    latestVersion = version;
    downloadUrl = url;
    available.store(true, std::memory_order_release);
}

void runUpdateCheck(const UpdateCheckSettings& settings, HttpsClient& client, UpdateOffer& offer,
                    const std::function<void()>& onRequestSent) noexcept
{
    try
    {
        const auto authority = settings.authority();
        auto address = settings.documentAddress();
        // The starting address passes the same rule as every redirect, so settings that point
        // elsewhere make no request at all.
        if (!UpdateRules::isMakerAddress(address, authority))
            return;

        // redirects counts the redirects already followed; a sixth redirect response arrives with
        // redirects == 5 and ends the check, so there are at most six GETs.
        for (int redirects = 0;; ++redirects)
        {
            const auto response = client.get(address, onRequestSent);
            // A cancelled or failed transfer ends the check without publishing.
            if (!response.completed)
                return;
            if (isRedirectStatus(response.status))
            {
                // Only to the same scheme and host; never to plain http or
                // another server, whatever the server says.
                if (redirects == maxRedirects || !UpdateRules::isMakerAddress(response.redirectAddress, authority))
                    return;
                address = response.redirectAddress;
                continue;
            }
            if (response.status != 200)
                return;

            if (const auto found = UpdateRules::readVersionDocument(response.body, settings.ownVersion, authority))
                offer.publish(juce::String::fromUTF8(found->version.c_str()),
                              juce::String::fromUTF8(found->downloadUrl.c_str()));
            return;
        }
    }
    catch (...)
    {
    }
}

//==============================================================================
// Owns the check's thread and its client. Destroying it cancels the request
// and joins the thread.
class UpdateCheckService::Run
{
public:
    Run(const UpdateCheckSettings& settings, std::unique_ptr<HttpsClient> httpsClient,
        std::shared_ptr<UpdateOffer> offer, std::shared_ptr<std::atomic<Stage>> stage)
        : client(std::move(httpsClient))
    {
        // Started last: the thread uses the members above.
        thread = std::thread([this, settings, offer = std::move(offer), stage = std::move(stage)] {
            // The flag records that a request actually went out; the stage chosen below depends on
            // it.
            runUpdateCheck(settings, *client, *offer, [this] { requestSent.store(true); });
            // A check cancelled before its request left goes back to idle so that a later instance
            // may retry; anything else, failure included, is done for the process.
            stage->store(cancelled.load() && !requestSent.load() ? Stage::idle : Stage::done);
        });
    }

    ~Run()
    {
        // Setting cancelled before cancelling the client means the thread, once its get returns,
        // already sees the flag when it picks the stage.
        cancelled.store(true);
        client->cancel();
        thread.join();
    }

private:
    const std::unique_ptr<HttpsClient> client;
    std::atomic<bool> cancelled { false };
    std::atomic<bool> requestSent { false };
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE(Run)
};

UpdateCheckService::UpdateCheckService(UpdateCheckSettings checkSettings, ClientFactory clientFactory)
    : settings(std::move(checkSettings)),
      makeClient(std::move(clientFactory)),
      sharedOffer(std::make_shared<UpdateOffer>()),
      stage(std::make_shared<std::atomic<Stage>>(Stage::idle))
{
}

std::shared_ptr<void> UpdateCheckService::acquire()
{
    const std::lock_guard<std::mutex> lock(mutex);
    // While a handle still holds the Run, each caller shares it; the last holder to let go runs
    // ~Run.
    if (auto running = current.lock())
        return running;

    // Stage::running here means the last holder has just let go and the
    // thread is finishing: that check counts as made.
    auto expected = Stage::idle;
    // The compare-exchange lets only one caller move idle to running; done means the process has
    // already made its check.
    if (!settings.enabled || !stage->compare_exchange_strong(expected, Stage::running))
        return nullptr;

    std::unique_ptr<HttpsClient> client;
    try
    {
        // A factory that throws or returns null is treated the same as having no client.
        client = makeClient ? makeClient(settings.limits) : nullptr;
    }
    catch (...)
    {
    }
    if (client == nullptr)
    {
        // Without a client no later instance retries.
        stage->store(Stage::done);
        return nullptr;
    }

    try
    {
        auto run = std::make_shared<Run>(settings, std::move(client), sharedOffer, stage);
        // current is weak, so the service itself never keeps a check alive.
        current = run;
        return run;
    }
    catch (...)
    {
        // No thread could be started: the next instance may try again.
        stage->store(Stage::idle);
        throw;
    }
}

std::shared_ptr<const UpdateOffer> UpdateCheckService::offer() const
{
    const std::lock_guard<std::mutex> lock(mutex);
    // Taken under the lock because resetProcessForTesting may replace sharedOffer.
    return sharedOffer;
}

namespace
{
UpdateCheckService& processService()
{
    static UpdateCheckService service { UpdateCheckSettings::fromEnvironment() };
    return service;
}
} // namespace

UpdateCheckService& UpdateCheckService::forProcess()
{
    return processService();
}

bool UpdateCheckService::resetProcessForTesting(UpdateCheckSettings newSettings, ClientFactory clientFactory)
{
    auto& service = processService();
    const std::lock_guard<std::mutex> lock(service.mutex);
    // A stage of running with no handle left means a thread is still finishing after its Run was
    // released.
    if (!service.current.expired() || service.stage->load() == Stage::running)
        return false;
    service.settings = std::move(newSettings);
    service.makeClient = std::move(clientFactory);
    service.sharedOffer = std::make_shared<UpdateOffer>();
    service.stage = std::make_shared<std::atomic<Stage>>(Stage::idle);
    service.current.reset();
    return true;
}
