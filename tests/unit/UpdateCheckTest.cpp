// The update check's redirect policy and its one-check-per-process service,
// with a scripted client in place of the network.

#include "processor/UpdateCheck.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace
{
// Every scripted test uses these settings. Their own version, 1.2.0, is older than the 1.3.0 in
// newerDocument, so any successful answer that reaches the parser gets published.
UpdateCheckSettings makerSettings()
{
    UpdateCheckSettings settings;
    settings.host = "maker.example";
    settings.documentPath = "/api/quillmere/version.json";
    settings.ownVersion = "1.2.0";
    return settings;
}

// Answers are keyed by this exact string. The check must request it for makerSettings, or every
// lookup misses and the check sees a failed request.
const std::string documentAddress = "https://maker.example/api/quillmere/version.json";
const std::string newerDocument = R"({"latest":"1.3.0","url":"https://maker.example/download"})";

// The first member is true here. A default Response {} is what the client returns for a cancelled
// get or an unknown address, and runWith({}) shows that such a response publishes nothing.
HttpsClient::Response answer(long status, std::string body, std::string redirect = {})
{
    return { true, status, std::move(body), std::move(redirect) };
}

// Answers from a table; an address not in it fails. Optionally holds every
// get after "sending" until released or cancelled.
struct ScriptedClient final : HttpsClient
{
    // Shared by the test thread and every client the factory makes. Each field is read and written
    // only under mutex, and changed is notified whenever waiting, hold or a client's cancel flag
    // moves.
    struct Shared
    {
        std::mutex mutex;
        std::condition_variable changed;
        std::map<std::string, Response> answers;
        std::vector<std::string> requested;
        int clientsMade = 0;
        // While hold is true, each get blocks until release() or its own cancel().
        // holdBeforeSending decides where it blocks: before onRequestSent and the log, so a cancel
        // leaves no request made, or after both.
        bool hold = false;
        bool holdBeforeSending = false;
        // Counts gets currently blocked. waitForWaiting uses it to know the check has reached its
        // hold point.
        int waiting = 0;
    };

    explicit ScriptedClient(std::shared_ptr<Shared> s) : shared(std::move(s)) {}

    Response get(const std::string& address, const std::function<void()>& onRequestSent) override
    {
        std::unique_lock<std::mutex> lock(shared->mutex);
        // The wait releases the mutex while blocked, so cancel() and release() can take it. The
        // notify wakes a waitForWaiting caller.
        const auto wait = [&] {
            ++shared->waiting;
            shared->changed.notify_all();
            shared->changed.wait(lock, [&] { return cancelled || !shared->hold; });
            --shared->waiting;
        };
        if (shared->holdBeforeSending)
            wait();
        // A cancel during a hold before sending returns before onRequestSent, so the service never
        // learns a request went out.
        if (cancelled)
            return {};
        // Called with the mutex still held, then logged. With the hold after sending, the test
        // therefore sees the request recorded before waiting rises.
        onRequestSent();
        shared->requested.push_back(address);
        if (!shared->holdBeforeSending)
            wait();
        if (cancelled)
            return {};
        const auto it = shared->answers.find(address);
        // An address missing from the table gives the same failed Response {} as a cancel.
        return it == shared->answers.end() ? Response {} : it->second;
    }

    // Sets this client's own flag and wakes its blocked get. The flag is read only under the same
    // mutex.
    void cancel() noexcept override
    {
        const std::lock_guard<std::mutex> lock(shared->mutex);
        cancelled = true;
        shared->changed.notify_all();
    }

    std::shared_ptr<Shared> shared;
    bool cancelled = false;
};

// Counts clients under the mutex, so tests can tell whether the service made one: none when
// switched off, two when a check restarts.
UpdateCheckService::ClientFactory factoryFor(const std::shared_ptr<ScriptedClient::Shared>& shared)
{
    return [shared](const HttpsClient::Limits&) -> std::unique_ptr<HttpsClient> {
        const std::lock_guard<std::mutex> lock(shared->mutex);
        ++shared->clientsMade;
        return std::make_unique<ScriptedClient>(shared);
    };
}

// Returns true once some get is blocked, or false after five seconds if none ever blocks.
bool waitForWaiting(ScriptedClient::Shared& shared)
{
    std::unique_lock<std::mutex> lock(shared.mutex);
    return shared.changed.wait_for(lock, std::chrono::seconds(5), [&] { return shared.waiting > 0; });
}

// Clears hold for every client, including ones made later, so their gets pass straight through.
void release(ScriptedClient::Shared& shared)
{
    const std::lock_guard<std::mutex> lock(shared.mutex);
    shared.hold = false;
    shared.changed.notify_all();
}

// Polls every 5 ms up to 1000 times, about five seconds, and then reports the final state.
bool waitUntilPublished(const UpdateOffer& offer)
{
    for (int i = 0; i < 1000 && !offer.available.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return offer.available.load();
}

struct CheckResult
{
    bool published;
    std::vector<std::string> requested;
};

// Runs one check synchronously on this thread with a fresh, unheld client. It returns whether an
// offer was published and the addresses requested, in order.
CheckResult runWith(const std::map<std::string, HttpsClient::Response>& answers)
{
    auto shared = std::make_shared<ScriptedClient::Shared>();
    shared->answers = answers;
    ScriptedClient client(shared);
    UpdateOffer offer;
    runUpdateCheck(makerSettings(), client, offer, [] {});
    return { offer.available.load(), shared->requested };
}
} // namespace

TEST(UpdateCheck, RedirectsAreFollowedOnlyToTheMakersHostOverHttps)
{
    struct Case
    {
        const char* name;
        std::string location;
        bool published;
    };
    // Host case is ignored, but any change of scheme, host, port or user-info, and an empty
    // location, are refused.
    const Case cases[] = {
        { "same host", "https://maker.example/v2/version.json", true },
        { "same host, other case", "https://MAKER.example/v2/version.json", true },
        { "plain http", "http://maker.example/v2/version.json", false },
        { "other host", "https://elsewhere.example/v2/version.json", false },
        { "user-info", "https://maker.example@elsewhere.example/v2/version.json", false },
        { "other port", "https://maker.example:8443/v2/version.json", false },
        { "file", "file:///etc/passwd", false },
        { "none", "", false },
    };
    for (const auto& c : cases)
    {
        // The target is always in the table, so a refused case fails by policy alone and not
        // because the address is missing.
        const auto result = runWith({ { documentAddress, answer(302, "", c.location) },
                                      { c.location, answer(200, newerDocument) } });
        EXPECT_EQ(result.published, c.published) << c.name;
        // A refused redirect is not even requested.
        EXPECT_EQ(result.requested.size(), c.published ? 2u : 1u) << c.name;
    }
}

TEST(UpdateCheck, FiveRedirectsAreFollowedAndASixthIsNot)
{
    // With 5 hops the chain is document, then hop0 through hop4, and the answer 200 comes at hop4
    // after five redirects. With 6 hops the sixth redirect, to hop5, is not followed.
    for (const int hops : { 5, 6 })
    {
        std::map<std::string, HttpsClient::Response> answers;
        std::string from = documentAddress;
        for (int i = 0; i < hops; ++i)
        {
            const auto to = "https://maker.example/hop" + std::to_string(i);
            // Alternates 301 and 307, so both codes count toward the limit.
            answers[from] = answer(i % 2 == 0 ? 301 : 307, "", to);
            from = to;
        }
        answers[from] = answer(200, newerDocument);
        EXPECT_EQ(runWith(answers).published, hops == 5) << hops << " redirects";
    }
}

TEST(UpdateCheck, OnlyASuccessfulAnswerCounts)
{
    // Only 200 publishes; 203 and 204 do not, even though they are 2xx.
    for (const long status : { 200L, 203L, 204L, 404L, 500L, 304L })
        EXPECT_EQ(runWith({ { documentAddress, answer(status, newerDocument) } }).published, status == 200)
            << status;
    EXPECT_FALSE(runWith({}).published) << "a failed request";
}

TEST(UpdateCheck, TheOfferIsPublishedWholeAndOnce)
{
    UpdateOffer offer;
    // The second publish is ignored. The offer keeps the first version and address together.
    offer.publish("1.3.0", "https://maker.example/a");
    offer.publish("9.9.9", "https://maker.example/b");
    EXPECT_TRUE(offer.available.load());
    EXPECT_EQ(offer.latestVersion, "1.3.0");
    EXPECT_EQ(offer.downloadUrl, "https://maker.example/a");
}

TEST(UpdateCheck, ServiceRunsOneCheckSharedByEveryHolder)
{
    auto shared = std::make_shared<ScriptedClient::Shared>();
    shared->answers = { { documentAddress, answer(200, newerDocument) } };
    shared->hold = true;
    UpdateCheckService service(makerSettings(), factoryFor(shared));

    // Both holders share one check, which starts on the first acquire.
    auto first = service.acquire();
    auto second = service.acquire();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    // The hold keeps the request waiting, so the offer can be seen still unpublished.
    ASSERT_TRUE(waitForWaiting(*shared));
    EXPECT_FALSE(service.offer()->available.load());

    release(*shared);
    const auto offer = service.offer();
    EXPECT_TRUE(waitUntilPublished(*offer));
    first.reset();
    second.reset(); // joins the finished thread
    EXPECT_EQ(offer->latestVersion, "1.3.0");
    EXPECT_EQ(offer->downloadUrl, "https://maker.example/download");

    // Done for this process: later instances only read the offer.
    EXPECT_EQ(service.acquire(), nullptr);
    // Two holders, yet only one client and one request.
    EXPECT_EQ(shared->clientsMade, 1);
    EXPECT_EQ(shared->requested.size(), 1u);
}

TEST(UpdateCheck, LastHolderGoingCancelsAndJoinsAWaitingCheck)
{
    auto shared = std::make_shared<ScriptedClient::Shared>();
    shared->answers = { { documentAddress, answer(200, newerDocument) } };
    shared->hold = true;
    UpdateCheckService service(makerSettings(), factoryFor(shared));

    auto holder = service.acquire();
    ASSERT_TRUE(waitForWaiting(*shared));
    holder.reset(); // returns only after the thread has ended
    // A count of zero shows the get left its wait before reset returned.
    EXPECT_EQ(shared->waiting, 0);
    EXPECT_FALSE(service.offer()->available.load());

    // The request had gone out: no second one in this process.
    EXPECT_EQ(service.acquire(), nullptr);
    // The request was logged before the hold, so the check counts as made and acquire gives
    // nothing.
    EXPECT_EQ(shared->requested.size(), 1u);
}

TEST(UpdateCheck, ACheckCancelledBeforeItsRequestMayStartAgain)
{
    auto shared = std::make_shared<ScriptedClient::Shared>();
    shared->answers = { { documentAddress, answer(200, newerDocument) } };
    shared->hold = true;
    // The cancel now lands before onRequestSent, so the check does not count as made.
    shared->holdBeforeSending = true;
    UpdateCheckService service(makerSettings(), factoryFor(shared));

    auto holder = service.acquire();
    ASSERT_TRUE(waitForWaiting(*shared));
    holder.reset();
    EXPECT_TRUE(shared->requested.empty());

    // Releasing first lets the second client pass straight through.
    release(*shared);
    holder = service.acquire();
    ASSERT_NE(holder, nullptr);
    EXPECT_TRUE(waitUntilPublished(*service.offer()));
    holder.reset();
    // Two clients were made for one request, because the first was cancelled unsent.
    EXPECT_EQ(shared->clientsMade, 2);
    EXPECT_EQ(shared->requested.size(), 1u);
}

TEST(UpdateCheck, SwitchedOffMeansNoClientAndNoThread)
{
    auto shared = std::make_shared<ScriptedClient::Shared>();
    auto settings = makerSettings();
    // Switched off, acquire gives no holder and the factory is never called.
    settings.enabled = false;
    UpdateCheckService service(settings, factoryFor(shared));
    EXPECT_EQ(service.acquire(), nullptr);
    EXPECT_EQ(shared->clientsMade, 0);
}

TEST(UpdateCheck, EnvironmentVariableSwitchesTheCheckOff)
{
    // A build configured without the check never enables it.
    const bool builtIn = QUILLMERE_UPDATE_CHECK_BUILT_IN != 0;
    // The previous value is kept so it can be restored for the rest of the process.
    const char* previous = std::getenv("QUILLMERE_NO_UPDATE_CHECK");
    const bool hadPrevious = previous != nullptr;
    const std::string saved = hadPrevious ? previous : "";
    struct Case
    {
        const char* value;
        bool enabled;
    };
    // "1" and "yes" switch the check off; "0" and an empty value leave it as the build allows.
    for (const auto& c : { Case { "1", false }, Case { "yes", false }, Case { "0", true }, Case { "", true } })
    {
        setenv("QUILLMERE_NO_UPDATE_CHECK", c.value, 1);
        EXPECT_EQ(UpdateCheckSettings::fromEnvironment().enabled, c.enabled && builtIn) << '"' << c.value << '"';
    }
    unsetenv("QUILLMERE_NO_UPDATE_CHECK");
    EXPECT_EQ(UpdateCheckSettings::fromEnvironment().enabled, builtIn);
    if (hadPrevious)
        setenv("QUILLMERE_NO_UPDATE_CHECK", saved.c_str(), 1);

    // Read after the environment is restored. These are the shipped defaults: the fixed document
    // path under the host, a 3000 ms connect timeout and no extra trusted certificate file.
    const auto shipped = UpdateCheckSettings::fromEnvironment();
    EXPECT_EQ(shipped.documentAddress(), "https://" + shipped.host + "/api/quillmere/version.json");
    EXPECT_EQ(shipped.ownVersion, "1.2.0");
    EXPECT_EQ(shipped.limits.connectTimeoutMs, 3000);
    EXPECT_TRUE(shipped.limits.trustedCertificateFile.empty());
}
