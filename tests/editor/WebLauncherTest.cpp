#include "editor/WebLauncher.h"

#include <gtest/gtest.h>

namespace
{
struct Recorder
{
    juce::Array<juce::StringArray> calls;

    Recorder()
    {
        weblauncher::setStarterForTesting([this](const juce::StringArray& arguments) {
            calls.add(arguments);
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
    ASSERT_EQ(recorder.calls.size(), 2);
    EXPECT_EQ(recorder.calls[0], juce::StringArray("xdg-open", product));
    EXPECT_EQ(recorder.calls[1], juce::StringArray("xdg-open", manual));
}

TEST(WebLauncher, RefusesEveryOtherAddress)
{
    Recorder recorder;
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
    EXPECT_EQ(recorder.calls.size(), 0);
    EXPECT_TRUE(weblauncher::isAllowedAddress("https://www.quorvane.com"));
    EXPECT_TRUE(weblauncher::isAllowedAddress("https://www.quorvane.com/download/1.3.0?os=linux"));
}
