// Text from a project or a preset file reaches the framework's XML parser only
// in shapes it is known to handle: these cases once made it spin forever or
// overflow its stack (markup written in overlong UTF-8), took minutes (a
// document with many names or many elements), or gave a live value that
// differed from the one the next save wrote.

#include "StateTestSupport.h"

#include "processor/HostState.h"
#include "processor/UserPresets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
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

// The problem the check names, or "" when the text passes.
std::string problemOf(const std::string& text)
{
    const char* problem = checkUntrustedXml(text.data(), text.size()).problem;
    return problem != nullptr ? problem : "";
}

// A root with one attribute per name: "a0", "a1", ... up to about `bytes`.
std::string distinctAttributesText(size_t bytes)
{
    std::string text = xmlDeclaration + "\n<Parameters";
    for (int i = 0; text.size() + 16 < bytes; ++i)
        text += " a" + std::to_string(i) + "=\"\"";
    return text + "/>";
}

// A root with tiny children, to about `bytes`.
std::string manyChildrenText(size_t bytes)
{
    std::string text = xmlDeclaration + "\n<Parameters>";
    while (text.size() + 16 < bytes)
        text += "<a/>";
    return text + "</Parameters>";
}

// `count` distinct names in all: the root's, its children's and their
// attributes' (half as many on a child as one may carry).
std::string distinctNamesText(int count)
{
    std::string text = "<Parameters>";
    int names = 2;
    for (int next = 0; names < count;)
    {
        text += "<PARAM";
        for (int a = 0; a < maximumXmlAttributesPerElement / 2 && names < count; ++a, ++names)
            text += " n" + std::to_string(next++) + "=\"\"";
        text += "/>";
    }
    return text + "</Parameters>";
}

// `count` distinct element names: the root's and its children's.
std::string distinctElementNamesText(int count)
{
    std::string text = "<Parameters>";
    for (int i = 1; i < count; ++i)
        text += "<e" + std::to_string(i) + "/>";
    return text + "</Parameters>";
}

// A root with `count` attributes.
std::string attributesText(int count)
{
    std::string text = "<Parameters";
    for (int i = 0; i < count; ++i)
        text += " a" + std::to_string(i) + "=\"1\"";
    return text + "/>";
}

// A root holding `piece` `count` times.
std::string repeatedText(const std::string& piece, int count)
{
    std::string text = "<Parameters>";
    for (int i = 0; i < count; ++i)
        text += piece;
    return text + "</Parameters>";
}

// A tree `depth` levels deep: the root, open elements inside it, and an
// element that closes itself at the bottom.
std::string treeOfDepth(int depth)
{
    std::string text = "<Parameters>";
    for (int i = 2; i < depth; ++i)
        text += "<a>";
    text += "<PARAM/>";
    for (int i = 2; i < depth; ++i)
        text += "</a>";
    return text + "</Parameters>";
}

// The same depth with open elements only.
std::string openTreeOfDepth(int depth)
{
    std::string text = "<Parameters>";
    for (int i = 1; i < depth; ++i)
        text += "<a>";
    for (int i = 1; i < depth; ++i)
        text += "</a>";
    return text + "</Parameters>";
}

// The spellings of '<' the framework's decoder reads as one: the character
// in two, three and four bytes, each longer than its one-byte form.
const std::string overlongOpenings[] = { "\xc0\xbc", "\xe0\x80\xbc", "\xf0\x80\x80\xbc" };

// `count` pieces, each given the index it stands at, inside a root.
template <typename Piece>
std::string rootHolding(int count, Piece&& piece)
{
    std::string text = "<Parameters>";
    for (int i = 0; i < count; ++i)
        text += piece(i);
    return text + "</Parameters>";
}

// A state the plug-in wrote, with white space before its root to make the
// text `bytes` long.
std::string paddedStateText(QuillmereProcessor& p, size_t bytes)
{
    auto text = textOf(save(p));
    const size_t root = text.find("<Parameters");
    if (root == std::string::npos || text.size() > bytes)
        throw std::runtime_error("no state to pad");
    text.insert(root, bytes - text.size(), ' ');
    return text;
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

    // As many attributes as one tag may carry, the last one repeating the first.
    std::string many = "<Parameters";
    for (int i = 0; i < maximumXmlAttributesPerElement - 1; ++i)
        many += " a" + std::to_string(i) + "=\"1\"";
    EXPECT_TRUE(parses(many + "/>"));
    EXPECT_FALSE(parses(many + " a0=\"2\"/>"));
    EXPECT_NE(problemOf(many + " a0=\"2\"/>").find("twice"), std::string::npos);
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

TEST(UntrustedXml, TextIsRefusedJustPastEachBoundAndTakenAtIt)
{
    const int names = maximumXmlDistinctNames;
    const int nodes = maximumXmlNodes;
    const struct
    {
        const char* name;
        std::string atBound;
        std::string pastBound;
        const char* problem; // a word of the reason given past the bound
    } cases[] = {
        { "attributes on one element", attributesText(maximumXmlAttributesPerElement),
          attributesText(maximumXmlAttributesPerElement + 1), "attributes" },
        { "distinct names over several elements", distinctNamesText(names), distinctNamesText(names + 1),
          "names" },
        { "distinct element names", distinctElementNamesText(names), distinctElementNamesText(names + 1), "names" },
        { "children", repeatedText("<PARAM/>", nodes - 1), repeatedText("<PARAM/>", nodes), "elements" },
        // White space between elements is no node; other text is.
        { "children on lines of their own", repeatedText("\r\n  <PARAM/>", nodes - 1),
          repeatedText("\r\n  <PARAM/>", nodes), "elements" },
        { "text between children", repeatedText("t&amp;<PARAM/>", (nodes - 1) / 2),
          repeatedText("t&amp;<PARAM/>", (nodes - 1) / 2 + 1), "text" },
        { "CDATA sections", repeatedText("<![CDATA[c]]>", nodes - 1), repeatedText("<![CDATA[c]]>", nodes),
          "text" },
        { "references in attribute values", repeatedText("<PARAM v=\"x&#x41;\"/>", maximumXmlValueReferences),
          repeatedText("<PARAM v=\"x&#x41;\"/>", maximumXmlValueReferences + 1), "references" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(parses(c.atBound));
        EXPECT_FALSE(parses(c.pastBound));
        EXPECT_NE(problemOf(c.pastBound).find(c.problem), std::string::npos) << problemOf(c.pastBound);
    }
}

// Each rule at its edge, in a root attribute's value where a byte sequence
// is concerned: the last form taken and the first refused.
TEST(UntrustedXml, EachUtf8AndDepthRuleAtItsEdge)
{
    const auto inValue = [](const std::string& bytes) { return "<Parameters v=\"" + bytes + "\"/>"; };
    const struct
    {
        const char* name;
        std::string text;
        const char* problem; // a word of the reason given, or null when taken
    } cases[] = {
        { "two bytes, the smallest", inValue("\xc2\x80"), nullptr },
        { "two bytes, the largest", inValue("\xdf\xbf"), nullptr },
        { "three bytes, the smallest", inValue("\xe0\xa0\x80"), nullptr },
        { "three bytes, just below the surrogates", inValue("\xed\x9f\xbf"), nullptr },
        { "three bytes, just above the surrogates", inValue("\xee\x80\x80"), nullptr },
        { "four bytes, the smallest", inValue("\xf0\x90\x80\x80"), nullptr },
        { "four bytes, U+10FFFF", inValue("\xf4\x8f\xbf\xbf"), nullptr },
        { "'<' in two bytes", inValue("\xc0\xbc"), "overlong" },
        { "U+007F in two bytes", inValue("\xc1\xbf"), "overlong" },
        { "'<' in three bytes", inValue("\xe0\x80\xbc"), "overlong" },
        { "U+07FF in three bytes", inValue("\xe0\x9f\xbf"), "overlong" },
        { "'<' in four bytes", inValue("\xf0\x80\x80\xbc"), "overlong" },
        { "U+FFFF in four bytes", inValue("\xf0\x8f\xbf\xbf"), "overlong" },
        { "the first surrogate", inValue("\xed\xa0\x80"), "surrogate" },
        { "the last surrogate", inValue("\xed\xbf\xbf"), "surrogate" },
        { "U+110000", inValue("\xf4\x90\x80\x80"), "U+10FFFF" },
        { "a lead byte past F4", inValue("\xf5\x80\x80\x80"), "U+10FFFF" },
        { "the byte FF", inValue("\xff"), "never" },
        { "a continuation byte alone", inValue("\x80"), "continuation" },
        { "a continuation byte after a whole character", inValue("\xc3\xa9\xbf"), "continuation" },
        { "two bytes cut by a quote", inValue("\xc3"), "cut" },
        { "four bytes cut by a space", inValue("\xf0\x9f\x8e \xa4"), "cut" },
        { "three bytes cut by the end", "<Parameters/>\xe3\x83", "cut" },
        { "three bytes cut by a zero byte", std::string("<Parameters v=\"\xe3\x83\x00\x9c\"/>", 22), "cut" },
        { "a tree as deep as allowed, its bottom closing itself", treeOfDepth(maximumXmlNesting), nullptr },
        { "one level deeper, its bottom closing itself", treeOfDepth(maximumXmlNesting + 1), "nests" },
        { "a tree as deep as allowed, of open elements", openTreeOfDepth(maximumXmlNesting), nullptr },
        { "one level deeper, of open elements", openTreeOfDepth(maximumXmlNesting + 1), "nests" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parses(c.text), c.problem == nullptr);
        if (c.problem != nullptr)
        {
            EXPECT_NE(problemOf(c.text).find(c.problem), std::string::npos) << problemOf(c.text);
        }
    }
}

// A '<' in an overlong form once carried markup past every bound: the reader
// never returned on a processing instruction written so, overflowed its stack
// on 50,000 levels, and took children, depth, names and references past each
// bound. Each text is refused unread by both paths, which change nothing.
TEST(UntrustedXml, MarkupInOverlongFormsChangesNothing)
{
    struct Case
    {
        std::string name;
        std::string text;
    };
    std::vector<Case> cases;
    for (const auto& lt : overlongOpenings)
    {
        const auto spelled = std::to_string(lt.size()) + "-byte '<': ";
        cases.push_back({ spelled + "a processing instruction that text follows",
                          "<Parameters>" + lt + "?x?>t</Parameters>" });
        cases.push_back({ spelled + "50,000 levels", rootHolding(50000, [&](int) { return lt + "b>"; }) });
    }
    const std::string lt = overlongOpenings[0];
    cases.push_back({ "5,000 children", rootHolding(5000, [&](int) { return lt + "PARAM/>"; }) });
    cases.push_back({ "41 levels", rootHolding(80, [&](int i) { return lt + (i < 40 ? "a>" : "/a>"); }) });
    cases.push_back({ "94,001 distinct names",
                      rootHolding(94000, [&](int i) { return lt + "n" + std::to_string(i) + "/>"; }) });
    cases.push_back({ "200,000 references", rootHolding(1000, [&](int) {
                          std::string piece = lt + "a v=\"";
                          for (int r = 0; r < 200; ++r)
                              piece += "&lt;";
                          return piece + "\"/>";
                      }) });
    EXPECT_EQ(cases[0].text.size(), 32u);
    EXPECT_EQ(cases[1].text.size(), 200025u);

    QuillmereProcessor p;
    setPlain(p, ParamIds::tubeDrive, 3.0f);
    p.editorScale.store(90);
    p.muteLfo.store(true);
    const auto before = save(p);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_LE(c.text.size(), maximumStateTextBytes);
        EXPECT_NE(problemOf(c.text).find("overlong"), std::string::npos) << problemOf(c.text);

        const auto blob = wrap(c.text);
        mustReturn("state: " + c.name, [&] { load(p, blob); });
        EXPECT_EQ(save(p), before);

        const auto file = writeTemporaryFile(c.text);
        bool loaded = true;
        mustReturn("preset: " + c.name, [&] { loaded = p.loadPresetFile(file); });
        EXPECT_FALSE(loaded);
        EXPECT_EQ(save(p), before);
        file.deleteFile();
    }
    EXPECT_EQ(p.editorScale.load(), 90);
    EXPECT_TRUE(p.muteLfo.load());
}

// Neither path hands such text to the framework's reader, and neither reads
// more of it than the text itself: each load returns and leaves every
// parameter and setting as it was.
TEST(UntrustedXml, HugeOrCrowdedStatesAndPresetsChangeNothing)
{
    QuillmereProcessor p;
    setPlain(p, ParamIds::tubeDrive, 3.0f);
    p.editorScale.store(90);
    p.muteLfo.store(true);

    constexpr size_t huge = 16u << 20;
    const struct
    {
        const char* name;
        std::string text;
    } cases[] = {
        { "16 MiB of distinct attribute names", distinctAttributesText(huge) },
        { "16 MiB of tiny children", manyChildrenText(huge) },
        { "a state of the plug-in padded past the size limit", paddedStateText(p, maximumStateTextBytes + 1) },
        { "distinct attribute names within the size limit", distinctAttributesText(maximumStateTextBytes) },
        { "tiny children within the size limit", manyChildrenText(maximumStateTextBytes) },
    };
    static_assert(maximumStateTextBytes == static_cast<size_t>(maximumPresetFileBytes),
                  "the cases within the size limit are within a preset file's too");

    const auto before = save(p);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.text.size() <= maximumStateTextBytes)
        {
            EXPECT_FALSE(problemOf(c.text).empty());
        }

        const auto blob = wrap(c.text);
        mustReturn(std::string("state: ") + c.name, [&] { load(p, blob); });
        EXPECT_EQ(save(p), before);

        const auto file = writeTemporaryFile(c.text);
        bool loaded = true;
        mustReturn(std::string("preset: ") + c.name, [&] { loaded = p.loadPresetFile(file); });
        EXPECT_FALSE(loaded);
        EXPECT_EQ(save(p), before);
        file.deleteFile();
    }
    EXPECT_EQ(p.editorScale.load(), 90);
    EXPECT_TRUE(p.muteLfo.load());
}

TEST(UntrustedXml, AStateUpToTheSizeLimitLoads)
{
    QuillmereProcessor writer;
    writer.editorScale.store(140);
    const auto atLimit = paddedStateText(writer, maximumStateTextBytes);
    const auto pastLimit = paddedStateText(writer, maximumStateTextBytes + 1);

    QuillmereProcessor p;
    p.editorScale.store(90);
    load(p, wrap(pastLimit));
    EXPECT_EQ(p.editorScale.load(), 90);
    load(p, wrap(atLimit));
    EXPECT_EQ(p.editorScale.load(), 140);
}

// The bounds sit far above what the plug-in writes: its state, a preset, the
// User Default (one attribute more) and the legacy entries of older versions.
TEST(UntrustedXml, WhatThePluginWritesIsFarWithinEveryBound)
{
    QuillmereProcessor p;
    auto preset = p.createPresetXml();
    preset->setAttribute(userDefaultVersionProperty, userDefaultVersion);
    auto legacy = withRootAttribute(withRootAttribute(textOf(save(p)), "useFiLMHybrid", "1"),
                                    "professionalWarningShown", "1");
    legacy.insert(legacy.rfind("</Parameters>"),
                  "<standardMode/><hybridMode/><professionalMode/><bypassMasterLink/>");
    const std::string texts[] = { textOf(save(p)), preset->toString().toStdString(), legacy };

    for (const auto& text : texts)
    {
        const auto xml = juce::parseXML(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())));
        ASSERT_NE(xml, nullptr);
        std::set<juce::String> names { xml->getTagName() };
        int mostAttributes = xml->getNumAttributes();
        int nodes = 1;
        for (int i = 0; i < xml->getNumAttributes(); ++i)
            names.insert(xml->getAttributeName(i));
        for (const auto* child : xml->getChildIterator())
        {
            ++nodes;
            names.insert(child->getTagName());
            mostAttributes = std::max(mostAttributes, child->getNumAttributes());
            for (int i = 0; i < child->getNumAttributes(); ++i)
                names.insert(child->getAttributeName(i));
            EXPECT_EQ(child->getNumChildElements(), 0);
        }
        EXPECT_LE(mostAttributes * 2, maximumXmlAttributesPerElement);
        EXPECT_LE(static_cast<int>(names.size()) * 2, maximumXmlDistinctNames);
        EXPECT_LE(nodes * 16, maximumXmlNodes);
        EXPECT_LE(text.size() * 64, maximumStateTextBytes);
        EXPECT_TRUE(problemOf(text).empty());
    }
}
