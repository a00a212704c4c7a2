// Text from a project or a preset file reaches the framework's XML parser only
// in shapes it is known to handle: these cases once made it spin forever, or
// gave a live value that differed from the one the next save wrote.

#include "StateTestSupport.h"

#include "processor/HostState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

using namespace statetest;

namespace
{
// Runs work on a thread of its own and ends the whole test program when it
// has not returned after a generous while: a parser that never returns must
// fail the run, not hang it until ctest's timeout.
template <typename Work>
void mustReturn(const std::string& what, Work&& work)
{
    std::atomic<bool> done { false };
    std::thread worker([&] {
        work();
        done.store(true);
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!done.load())
    {
        std::fprintf(stderr, "never returned: %s\n", what.c_str());
        std::fflush(stderr);
        std::_Exit(1);
    }
    worker.join();
}

bool parses(const std::string& text)
{
    bool result = false;
    mustReturn(text, [&] { result = parseUntrustedXml(text.data(), text.size()) != nullptr; });
    return result;
}

struct ShapeCase
{
    const char* text;
    bool accepted;
};

template <size_t count>
void expectShapes(const ShapeCase (&cases)[count])
{
    for (const auto& c : cases)
        EXPECT_EQ(parses(c.text), c.accepted) << c.text;
}

const std::string hangingText = "<Parameters><?x?>t</Parameters>";

juce::File writeTemporaryFile(const std::string& text)
{
    auto file = juce::File::getSpecialLocation(juce::File::tempDirectory)
                    .getNonexistentChildFile("untrusted", ".qvps", false);
    file.replaceWithData(text.data(), text.size());
    return file;
}
} // namespace

TEST(UntrustedXml, ShapesAroundAProcessingInstructionInsideAnElement)
{
    const ShapeCase cases[] = {
        { "<Parameters><?x?>t</Parameters>", false },
        { "<Parameters>t<?x?></Parameters>", false },
        { "<Parameters>t<?x?>u</Parameters>", false },
        { "<Parameters><?x?> t </Parameters>", false },
        { "<Parameters><?x?></Parameters>", false },
        { "<Parameters><PARAM id=\"a\"><?x y?>t</PARAM></Parameters>", false },
        { "<Parameters><PARAM id=\"a\"/><?x?><PARAM id=\"b\"/></Parameters>", false },
        { "<Parameters><!--c--><?x?>t</Parameters>", false },
        { "<Parameters><?x?><!--c-->t</Parameters>", false },
        { "<Parameters><![CDATA[c]]><?x?>t</Parameters>", false },
        { "<Parameters><?x?><![CDATA[c]]></Parameters>", false },
        { "<Parameters><?x", false },
        // Instructions around the root, comments and CDATA beside text: the
        // parser handles these.
        { "<?xml version=\"1.0\"?><?x?><Parameters/><?y?>", true },
        { "<Parameters><!--c-->t</Parameters>", true },
        { "<Parameters>t<!--c-->u</Parameters>", true },
        { "<Parameters><![CDATA[c]]>t</Parameters>", true },
        { "<Parameters>t<![CDATA[c]]></Parameters>", true },
        { "<Parameters><PARAM id=\"a\"><!--c-->t</PARAM></Parameters>", true },
    };
    expectShapes(cases);
}

TEST(UntrustedXml, AnAttributeGivenTwiceIsRefused)
{
    const ShapeCase cases[] = {
        { "<Parameters><PARAM id=\"clipSymmetry\" value=\"5\" value=\"0\"/></Parameters>", false },
        { "<Parameters><PARAM id=\"clipSymmetry\" value=\"5\" id=\"tubeDrive\"></PARAM></Parameters>", false },
        { "<Parameters editorScale=\"100\" editorScale=\"150\"/>", false },
        { "<Parameters><PARAM id=\"a\" value=\"1\"/><PARAM id=\"a\" value=\"2\"/></Parameters>", true },
        { "<Parameters value=\"1\"><PARAM value=\"2\"/></Parameters>", true },
        { "<Parameters a=\"1\" A=\"2\" a.b=\"3\"/>", true },
    };
    expectShapes(cases);

    // Many attributes on one tag are checked quickly, the last one repeating the first.
    std::string many = "<Parameters";
    for (int i = 0; i < 50000; ++i)
        many += " a" + std::to_string(i) + "=\"1\"";
    EXPECT_TRUE(parses(many + "/>"));
    EXPECT_FALSE(parses(many + " a0=\"2\"/>"));
}

TEST(UntrustedXml, TheHangingTextAsStateOrPresetChangesNothing)
{
    QuillmereProcessor p;
    setPlain(p, ParamIds::tubeDrive, 3.0f);
    const auto before = save(p);

    mustReturn("state", [&] { load(p, wrap(hangingText)); });
    EXPECT_EQ(save(p), before);

    const auto file = writeTemporaryFile(hangingText);
    bool loaded = true;
    mustReturn("preset", [&] { loaded = p.loadPresetFile(file); });
    EXPECT_FALSE(loaded);
    EXPECT_EQ(save(p), before);
    file.deleteFile();
}

TEST(UntrustedXml, ADuplicatedValueNeverSplitsWhatIsHeardFromWhatIsSaved)
{
    const std::string text = xmlDeclaration
                             + "<Parameters><PARAM id=\"clipSymmetry\" value=\"5\" value=\"0\"/></Parameters>";
    QuillmereProcessor p;
    setPlain(p, ParamIds::clipSymmetry, 20.0f);
    const auto before = save(p);

    load(p, wrap(text));
    EXPECT_EQ(save(p), before);

    const auto file = writeTemporaryFile(text);
    EXPECT_FALSE(p.loadPresetFile(file));
    EXPECT_EQ(save(p), before);
    EXPECT_FLOAT_EQ(plain(p, ParamIds::clipSymmetry), 20.0f);
    file.deleteFile();
}
