// What the update check accepts from a version document: versions, addresses
// and whole documents, as tables of cases.

#include "processor/UpdateRules.h"

#include <gtest/gtest.h>

#include <string>

using namespace UpdateRules;

namespace
{
constexpr const char* maker = "maker.example";
}

TEST(UpdateRules, PlainVersionsAreDigitsJoinedBySingleDots)
{
    struct Case
    {
        std::string text;
        bool plain;
    };
    const Case cases[] = {
        { "1", true },
        { "1.2.0", true },
        { "10.20.30.40", true },
        { "007.1", true },
        { std::string(32, '1'), true },
        { std::string(33, '1'), false },
        { "", false },
        { ".", false },
        { "1.", false },
        { ".1", false },
        { "1..2", false },
        { "v1.3", false },
        { "1.2.0-rc1", false },
        { "beta", false },
        { "1.2.0 ", false },
        { " 1.2.0", false },
        { "1,2,0", false },
        { "1.2.\xd9\xa3", false }, // an Arabic-Indic digit
        { std::string("1.2\0.0", 6), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(isPlainVersion(c.text), c.plain) << '"' << c.text << '"';
}

TEST(UpdateRules, VersionsCompareNumericallyComponentByComponent)
{
    struct Case
    {
        const char* a;
        const char* b;
        int expected;
    };
    const Case cases[] = {
        { "1.2.1", "1.2.0", 1 },
        { "1.10.0", "1.2.0", 1 },
        { "1.9.9", "1.10.0", -1 },
        { "2", "1.99.99", 1 },
        { "1.2.0", "1.2.0", 0 },
        { "1.2", "1.2.0", 0 },
        { "1.2.0.0", "1.2.0", 0 },
        { "1.2.0.1", "1.2.0", 1 },
        { "1.1.9", "1.2.0", -1 },
        { "01.002.0000", "1.2.0", 0 },
        { "0.0.0", "0", 0 },
        // Far beyond any integer type: compared by length, then digit by digit.
        { "1.99999999999999999999999999", "1.99999999999999999999999998", 1 },
        { "1.100000000000000000000000000", "1.99999999999999999999999999", 1 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(compareVersions(c.a, c.b), c.expected) << c.a << " vs " << c.b;
        EXPECT_EQ(compareVersions(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
    }
}

TEST(UpdateRules, OnlyHttpsAddressesOnTheMakersHostPass)
{
    struct Case
    {
        std::string address;
        bool accepted;
    };
    const Case cases[] = {
        { "https://maker.example/download/VRM-770_Quillmere-1.3.0.zip", true },
        { "https://maker.example", true },
        { "https://maker.example/", true },
        { "https://MAKER.example/products", true },
        { "https://maker.example/get?version=1.3.0", true },
        { "https://maker.example/a%20b", true },
        { "https://maker.example/a%2", false },
        { "https://maker.example/a%zz", false },
        { "http://maker.example/download", false },
        { "HTTPS://maker.example/download", false },
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
        { "data:text/html,hello", false },
        { "ftp://maker.example/download", false },
        { "//maker.example/download", false },
        { "maker.example/download", false },
        { "https://elsewhere.example/download", false },
        { "https://maker.example.elsewhere.example/download", false },
        { "https://elsewhere.example/maker.example", false },
        { "https://maker.example@elsewhere.example/download", false },
        { "https://maker.example:password@elsewhere.example/", false },
        { "https://user@maker.example/download", false },
        { "https://maker.example:8443/download", false },
        { "https://maker.example./download", false },
        { "https://maker.example\\@elsewhere.example/", false },
        { "https://maker.example/download\"; rm -rf ~; \"", false },
        { "https://maker.example/download'", false },
        { "https://maker.example/$(reboot)", false },
        { "https://maker.example/`reboot`", false },
        { "https://maker.example/a;b", false },
        { "https://maker.example/a|b", false },
        { "https://maker.example/a&b", false },
        { "https://maker.example/a b", false },
        { "https://maker.example/a\nb", false },
        { "https://maker.example/a#fragment", false },
        { "https://maker.example/a<b>", false },
        { "https://maker.example/\xc3\xa9t\xc3\xa9", false },
        { "https://m\xd0\xb0ker.example/download", false }, // a Cyrillic "a"
        { std::string("https://maker.example/a\0b", 25), false },
        { "https://maker.example/" + std::string(490, 'a'), true },
        { "https://maker.example/" + std::string(491, 'a'), false },
        { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(isMakerAddress(c.address, maker), c.accepted) << '"' << c.address << '"';

    // With a port the authority must carry the same port.
    EXPECT_TRUE(isMakerAddress("https://127.0.0.1:8443/download", "127.0.0.1:8443"));
    EXPECT_FALSE(isMakerAddress("https://127.0.0.1/download", "127.0.0.1:8443"));
    EXPECT_FALSE(isMakerAddress("https://127.0.0.1:8444/download", "127.0.0.1:8443"));
    EXPECT_FALSE(isMakerAddress("https://127.0.0.1:8443@evil.example/", "127.0.0.1:8443"));
    EXPECT_FALSE(isMakerAddress("https://anything/", ""));
}

TEST(UpdateRules, VersionDocumentsGiveAnOfferOnlyWhenNewerAndWellFormed)
{
    struct Case
    {
        std::string body;
        bool offered;
        std::string version;
        std::string url;
    };
    const std::string download = "https://maker.example/download/1.3.0";
    const Case cases[] = {
        { R"({"latest":"1.2.1","url":")" + download + R"("})", true, "1.2.1", download },
        { R"({"latest":"1.10.0","url":")" + download + R"(","notes":[1,2]})", true, "1.10.0", download },
        { R"({"latest":"1.3"})", true, "1.3", "" },
        { R"({"latest":"1.3","url":""})", true, "1.3", "" },
        { R"({"latest":"1.2.0","url":")" + download + R"("})", false, "", "" },
        { R"({"latest":"1.2","url":")" + download + R"("})", false, "", "" },
        { R"({"latest":"1.1.9","url":")" + download + R"("})", false, "", "" },
        { R"({"latest":"v1.3","url":")" + download + R"("})", false, "", "" },
        { R"({"latest":"beta","url":")" + download + R"("})", false, "", "" },
        { R"({"latest":"1.2.0-rc1","url":")" + download + R"("})", false, "", "" },
        { R"({"latest":")" + std::string(40, '9') + R"("})", false, "", "" },
        { R"({"latest":1.3,"url":")" + download + R"("})", false, "", "" },
        { R"({"latest":"1.3","url":42})", false, "", "" },
        { R"({"latest":"1.3","url":"https://elsewhere.example/x"})", false, "", "" },
        { R"({"latest":"1.3","url":"file:///bin/sh"})", false, "", "" },
        { R"doc({"latest":"1.3","url":"javascript:alert(1)"})doc", false, "", "" },
        { R"({"url":")" + download + R"("})", false, "", "" },
        { R"({"latest":""})", false, "", "" },
        { R"(["1.3"])", false, "", "" },
        { R"("1.3")", false, "", "" },
        { "<html><body>502 Bad Gateway</body></html>", false, "", "" },
        { R"({"latest":"1.3",)", false, "", "" },
        { "", false, "", "" },
        { std::string(16000, '['), false, "", "" },
        { R"({"latest":"1.3","pad":")" + std::string(maxDocumentBytes, ' ') + R"("})", false, "", "" },
    };
    for (const auto& c : cases)
    {
        const auto offer = readVersionDocument(c.body, "1.2.0", maker);
        ASSERT_EQ(offer.has_value(), c.offered) << c.body.substr(0, 80);
        if (offer)
        {
            EXPECT_EQ(offer->version, c.version);
            EXPECT_EQ(offer->downloadUrl, c.url);
        }
    }
}
