// The update check against a real HTTPS server that the test starts on the
// loopback interface, with a certificate made for the test and trusted by the
// client alone. Nothing here reaches beyond this machine.

#include "processor/PluginProcessor.h"
#include "processor/UpdateCheck.h"
#include "../support/LoopbackVersionServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace
{
const std::string newerDocumentFor(const std::string& authority, const std::string& version = "1.3.0")
{
    return R"({"latest":")" + version + R"(","url":"https://)" + authority + R"(/download/quillmere-)" + version
           + R"(.zip"})";
}

struct Timed
{
    bool published;
    double seconds;
};
} // namespace

class UpdateCheckLoopback : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // A proxy from the environment would stand between the client and
        // the loopback server.
        for (const char* name : { "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY" })
            unsetenv(name);
        certificate = std::make_unique<TestCertificate>();
        otherCertificate = std::make_unique<TestCertificate>();
        server = std::make_unique<LoopbackVersionServer>(certificate.get());
    }

    static void TearDownTestSuite()
    {
        server.reset();
        otherCertificate.reset();
        certificate.reset();
    }

    void SetUp() override
    {
        ASSERT_TRUE(certificate->isValid() && otherCertificate->isValid());
        ASSERT_TRUE(server->isRunning());
        server->clearLog();
        server->serve("newer.json", newerDocumentFor(server->authority()));
    }

    void TearDown() override
    {
        // Every processor is gone by now, so no check runs and the reset holds.
        auto off = UpdateCheckSettings::fromEnvironment();
        off.enabled = false;
        EXPECT_TRUE(UpdateCheckService::resetProcessForTesting(off));
    }

    static UpdateCheckSettings settingsFor(const std::string& path, int port = 0)
    {
        UpdateCheckSettings settings;
        settings.host = "127.0.0.1";
        settings.port = port != 0 ? port : server->getPort();
        settings.documentPath = path;
        settings.ownVersion = "1.2.0";
        settings.limits.trustedCertificateFile = certificate->certificate().getFullPathName().toStdString();
        settings.limits.connectTimeoutMs = 2000;
        settings.limits.totalTimeoutMs = 4000;
        return settings;
    }

    static Timed check(const UpdateCheckSettings& settings, UpdateOffer& offer)
    {
        const auto client = makeCurlHttpsClient(settings.limits);
        const auto start = std::chrono::steady_clock::now();
        runUpdateCheck(settings, *client, offer, [] {});
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        return { offer.available.load(), elapsed.count() };
    }

    static Timed check(const UpdateCheckSettings& settings)
    {
        UpdateOffer offer;
        return check(settings, offer);
    }

    static inline std::unique_ptr<TestCertificate> certificate;
    static inline std::unique_ptr<TestCertificate> otherCertificate;
    static inline std::unique_ptr<LoopbackVersionServer> server;
};

TEST_F(UpdateCheckLoopback, OnlyANewerWellFormedDocumentIsOffered)
{
    const auto authority = server->authority();
    const std::string padding(17 * 1024, ' ');
    struct Case
    {
        const char* name;
        std::string body;
        std::string prefix; // steers the server's answer
        bool offered;
    };
    const Case cases[] = {
        { "newer", newerDocumentFor(authority), "", true },
        { "newer, two-digit minor", newerDocumentFor(authority, "1.10.0"), "", true },
        { "newer, sent without a length", newerDocumentFor(authority), "stream/", true },
        { "newer, without an address", R"({"latest":"1.2.1"})", "", true },
        { "equal", newerDocumentFor(authority, "1.2.0"), "", false },
        { "older", newerDocumentFor(authority, "1.1.9"), "", false },
        { "malformed", "<html>Service Unavailable</html>", "", false },
        { "not a plain version", newerDocumentFor(authority, "1.2.0-rc1"), "", false },
        { "address on another host", R"({"latest":"1.3.0","url":"https://localhost/x"})", "", false },
        { "oversized", R"({"latest":"1.3.0","pad":")" + padding + R"("})", "", false },
        { "oversized, sent without a length", R"({"latest":"1.3.0","pad":")" + padding + R"("})", "stream/",
          false },
        { "error status", newerDocumentFor(authority), "status404/", false },
        { "server error", newerDocumentFor(authority), "status500/", false },
    };
    int index = 0;
    for (const auto& c : cases)
    {
        const auto name = "case" + std::to_string(index++) + ".json";
        server->serve(name, c.body);
        UpdateOffer offer;
        EXPECT_EQ(check(settingsFor("/" + c.prefix + name), offer).published, c.offered) << c.name;
        if (offer.available.load() && c.body.find("\"url\"") != std::string::npos)
        {
            EXPECT_EQ(offer.downloadUrl.toStdString(), "https://" + authority + "/download/quillmere-"
                                                           + offer.latestVersion.toStdString() + ".zip")
                << c.name;
        }
    }
}

TEST_F(UpdateCheckLoopback, RedirectsStayOnTheMakersHostAndScheme)
{
    const auto port = std::to_string(server->getPort());
    struct Case
    {
        const char* name;
        std::string location;
        bool offered;
    };
    const Case cases[] = {
        { "same host", "https://127.0.0.1:" + port + "/newer.json", true },
        { "relative", "/newer.json", true },
        // The certificate holds localhost as well: only the policy refuses it.
        { "other host name", "https://localhost:" + port + "/newer.json", false },
        { "plain http", "http://127.0.0.1:" + port + "/newer.json", false },
        { "user-info", "https://127.0.0.1:" + port + "@localhost:" + port + "/newer.json", false },
    };
    int index = 0;
    for (const auto& c : cases)
    {
        const auto name = "hop" + std::to_string(index++) + ".redirect";
        server->serve(name, c.location);
        server->clearLog();
        EXPECT_EQ(check(settingsFor("/" + name)).published, c.offered) << c.name;
        EXPECT_EQ(server->requests().size(), c.offered ? 2u : 1u) << c.name;
    }
}

TEST_F(UpdateCheckLoopback, ASlowServerIsGivenUpAfterTheTimeout)
{
    auto settings = settingsFor("/hold20/newer.json");
    settings.limits.totalTimeoutMs = 1000;
    const auto result = check(settings);
    EXPECT_FALSE(result.published);
    EXPECT_GE(result.seconds, 0.9);
    EXPECT_LT(result.seconds, 5.0);
}

TEST_F(UpdateCheckLoopback, AnUnreachableServerGivesNothingAtOnce)
{
    const auto result = check(settingsFor("/newer.json", unusedLoopbackPort()));
    EXPECT_FALSE(result.published);
    EXPECT_LT(result.seconds, 2.0);
}

TEST_F(UpdateCheckLoopback, TheServersCertificateIsAlwaysVerified)
{
    // A certificate the client does not trust: the handshake fails before a
    // request is made.
    auto settings = settingsFor("/newer.json");
    settings.limits.trustedCertificateFile = otherCertificate->certificate().getFullPathName().toStdString();
    EXPECT_FALSE(check(settings).published);
    EXPECT_TRUE(server->requests().empty());

    // A server without TLS at all.
    LoopbackVersionServer plain(nullptr);
    ASSERT_TRUE(plain.isRunning());
    plain.serve("newer.json", newerDocumentFor(plain.authority()));
    EXPECT_FALSE(check(settingsFor("/newer.json", plain.getPort())).published);
    EXPECT_TRUE(plain.requests().empty());

    // And the trusted one, for contrast.
    EXPECT_TRUE(check(settingsFor("/newer.json")).published);
}

//==============================================================================
// Processors: one check per process, published to every instance, never
// touching an instance.

TEST_F(UpdateCheckLoopback, ANewerVersionReachesEveryInstanceFromOneRequest)
{
    ASSERT_TRUE(UpdateCheckService::resetProcessForTesting(settingsFor("/newer.json")));
    auto first = std::make_unique<QuillmereProcessor>();
    EXPECT_TRUE(waitUntil([&] { return first->updateAvailable.load(); }, 10000));
    auto second = std::make_unique<QuillmereProcessor>();
    for (const auto* p : { first.get(), second.get() })
    {
        ASSERT_TRUE(p->updateAvailable.load());
        EXPECT_EQ(p->latestVersion, "1.3.0");
        EXPECT_EQ(p->updateUrl.toStdString(), "https://" + server->authority() + "/download/quillmere-1.3.0.zip");
    }
    second.reset();
    first.reset();
    EXPECT_EQ(server->requests().size(), 1u);
}

TEST_F(UpdateCheckLoopback, FiftyInstancesMakeAtMostOneRequest)
{
    // A host scan: each instance goes at once and cancels the check it
    // started. A check whose request went out counts as made; one cancelled
    // earlier may start again with the next instance.
    ASSERT_TRUE(UpdateCheckService::resetProcessForTesting(settingsFor("/newer.json")));
    for (int i = 0; i < 50; ++i)
        std::make_unique<QuillmereProcessor>().reset();
    // Destroying the last instance joined any check; the pause lets the
    // server's log catch up with a request that was on its way.
    server->waitForRequests(2, 1000);
    const auto madeDuringScan = server->requests().size();
    EXPECT_LE(madeDuringScan, 1u);

    // An instance that stays either makes the request or shares the one made:
    // its answer if it completed during the scan, nothing if it was cancelled
    // after going out (that check counts as made, and no second one starts).
    auto staying = std::make_unique<QuillmereProcessor>();
    const bool offered = waitUntil([&] { return staying->updateAvailable.load(); }, madeDuringScan == 0 ? 10000 : 500);
    staying.reset();
    server->waitForRequests(2, 300);
    EXPECT_EQ(server->requests().size(), 1u);
    if (madeDuringScan == 0)
    {
        EXPECT_TRUE(offered) << "the staying instance made the request and must hear its answer";
    }
}

TEST_F(UpdateCheckLoopback, DestroyingAnInstanceWhileTheRequestWaitsTouchesNothing)
{
    // Another instance still holds the check: it goes on and publishes for
    // the survivor, and the destroyed instance's memory is never written
    // (AddressSanitizer builds would report it).
    ASSERT_TRUE(UpdateCheckService::resetProcessForTesting(settingsFor("/hold1/newer.json")));
    auto leaving = std::make_unique<QuillmereProcessor>();
    auto staying = std::make_unique<QuillmereProcessor>();
    ASSERT_TRUE(server->waitForRequests(1, 10000));
    leaving.reset();
    EXPECT_TRUE(waitUntil([&] { return staying->updateAvailable.load(); }, 10000));
    EXPECT_EQ(staying->latestVersion, "1.3.0");
    staying.reset();
}

TEST_F(UpdateCheckLoopback, DestroyingTheLastInstanceCancelsAWaitingRequestAtOnce)
{
    ASSERT_TRUE(UpdateCheckService::resetProcessForTesting(settingsFor("/hold20/newer.json")));
    auto only = std::make_unique<QuillmereProcessor>();
    ASSERT_TRUE(server->waitForRequests(1, 10000));
    const auto start = std::chrono::steady_clock::now();
    only.reset();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_LT(elapsed.count(), 2.0);
    EXPECT_FALSE(UpdateCheckService::forProcess().offer()->available.load());

    // The request had gone out: later instances make no other.
    auto later = std::make_unique<QuillmereProcessor>();
    juce::Thread::sleep(200);
    later.reset();
    EXPECT_EQ(server->requests().size(), 1u);
}
