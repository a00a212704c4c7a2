// The host state blob: its bytes, what a load restores or settles, what an
// unusable blob leaves alone, and the lock that serialises bulk changes.

#include "StateTestSupport.h"

#include "processor/HostState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <thread>

using namespace statetest;

namespace
{
// The order matters: BlobIsTheFrameworksWrappingOfOneLineOfXml expects the root attributes in
// exactly this order, followed by muteNames.
const std::vector<std::string> settingNames { "row2Expanded", "editorScale",  "helpMode",     "refLevel",
                                               "proPlusEnabled", "editWhileBypassed", "showValues",
                                               "bounceAutoOS", "bounceModel",  "clipBiasMode", "proWarningShown",
                                               "useOpenGL" };
const std::vector<std::string> muteNames { "muteExpansion", "muteLfo",    "muteHyst",
                                           "muteBloom",     "muteClipCh", "muteClipSym" };

// Every setting and mute as an int, by its property name.
std::atomic<int>* numberSetting(QuillmereProcessor& p, const std::string& name)
{
    // Only these three settings are integers; any other name returns null and falls through to
    // flagSetting.
    if (name == "editorScale")
        return &p.editorScale;
    if (name == "refLevel")
        return &p.refLevel;
    if (name == "bounceModel")
        return &p.bounceModel;
    return nullptr;
}

std::atomic<bool>* flagSetting(QuillmereProcessor& p, const std::string& name)
{
    // proWarningShown is taken without the processor, unlike the rest, because it is a single flag
    // shared by every instance (see ProWarningIsOneFlagForTheWholeProcess).
    const std::pair<const char*, std::atomic<bool>*> flags[] = {
        { "row2Expanded", &p.row2Expanded },   { "helpMode", &p.helpMode },
        { "proPlusEnabled", &p.proPlusEnabled }, { "editWhileBypassed", &p.editWhileBypassed },
        { "showValues", &p.showValues },       { "bounceAutoOS", &p.bounceAutoOS },
        { "clipBiasMode", &p.clipBiasMode },   { "proWarningShown", &proWarningShown },
        { "useOpenGL", &p.useOpenGL },         { "muteExpansion", &p.muteExpansion },
        { "muteLfo", &p.muteLfo },             { "muteHyst", &p.muteHyst },
        { "muteBloom", &p.muteBloom },         { "muteClipCh", &p.muteClipCh },
        { "muteClipSym", &p.muteClipSym },
    };
    for (const auto& [id, flag] : flags)
        if (name == id)
            return flag;
    // An unknown name yields null, and getSetting and setSetting dereference the result unchecked,
    // so only names from the two lists above may be passed to them.
    return nullptr;
}

int getSetting(QuillmereProcessor& p, const std::string& name)
{
    if (auto* number = numberSetting(p, name))
        return number->load();
    // Flags read as 0 or 1 so that they compare directly with the integer defaults and saved
    // values.
    return flagSetting(p, name)->load() ? 1 : 0;
}

void setSetting(QuillmereProcessor& p, const std::string& name, int value)
{
    if (auto* number = numberSetting(p, name))
        number->store(value);
    else
        flagSetting(p, name)->store(value != 0);
}

std::vector<std::string> allSettingAndMuteNames()
{
    // Settings first and then mutes, which is the order a save writes them in.
    auto names = settingNames;
    names.insert(names.end(), muteNames.begin(), muteNames.end());
    return names;
}

std::vector<juce::RangedAudioParameter*> rangedParameters(QuillmereProcessor& p)
{
    std::vector<juce::RangedAudioParameter*> result;
    // Parameters that do not cast to RangedAudioParameter are skipped, so every helper below only
    // ever sees ranged ones.
    for (auto* parameter : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            result.push_back(ranged);
    return result;
}

// One step of the parameter's range: the framework snaps and normalises, so a
// value read back may differ by that much from the one written.
float stepOf(const juce::RangedAudioParameter& parameter)
{
    const auto& range = parameter.getNormalisableRange();
    // An interval of 0 marks a continuous range; its tolerance is then 1e-5 of the span, e.g. a
    // range of -24 to 24 gives 0.00048.
    return range.interval > 0.0f ? range.interval : 1.0e-5f * (range.end - range.start);
}

// Settings within their documented ranges, every mute, every parameter random.
void randomise(QuillmereProcessor& p, std::mt19937& random)
{
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (auto* parameter : rangedParameters(p))
        parameter->setValueNotifyingHost(unit(random));

    std::bernoulli_distribution coin(0.5);
    // The coin gives every setting and mute 0 or 1. For the integer settings, editorScale and
    // bounceModel are overwritten just below, while refLevel keeps its 0 or 1, which is already
    // its whole range.
    for (const auto& name : allSettingAndMuteNames())
        setSetting(p, name, coin(random) ? 1 : 0);
    // The bounds are inclusive and match the ranges that expectSettingsInRange checks.
    p.editorScale.store(std::uniform_int_distribution<int>(75, 150)(random));
    p.bounceModel.store(std::uniform_int_distribution<int>(0, 6)(random));
}

void expectSameParameters(QuillmereProcessor& expected, QuillmereProcessor& actual)
{
    const auto a = rangedParameters(expected);
    const auto b = rangedParameters(actual);
    // The parameters are compared by position, so both instances must list them in the same order.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
    {
        // Values are compared in plain units, the units a save writes.
        const float want = a[i]->convertFrom0to1(a[i]->getValue());
        const float got = b[i]->convertFrom0to1(b[i]->getValue());
        EXPECT_NEAR(got, want, stepOf(*a[i])) << a[i]->paramID;
    }
}

void expectAllParametersFinite(QuillmereProcessor& p)
{
    for (auto* parameter : rangedParameters(p))
    {
        // Besides being finite, the normalised value must lie within 0 to 1; the raw value the
        // tree holds must be finite as well.
        const float normalised = parameter->getValue();
        ASSERT_TRUE(std::isfinite(normalised)) << parameter->paramID;
        ASSERT_GE(normalised, 0.0f) << parameter->paramID;
        ASSERT_LE(normalised, 1.0f) << parameter->paramID;
        ASSERT_TRUE(std::isfinite(p.getValueTreeState().getRawParameterValue(parameter->paramID)->load()))
            << parameter->paramID;
    }
}

void expectSettingsInRange(QuillmereProcessor& p)
{
    // These same bounds are the values BadValuesAreSettled expects out-of-range input to be
    // clamped to.
    ASSERT_GE(p.editorScale.load(), 75);
    ASSERT_LE(p.editorScale.load(), 150);
    ASSERT_GE(p.refLevel.load(), 0);
    ASSERT_LE(p.refLevel.load(), 1);
    ASSERT_GE(p.bounceModel.load(), 0);
    ASSERT_LE(p.bounceModel.load(), 6);
}

class HostStateTest : public ::testing::Test
{
protected:
    // proWarningShown is process-wide, so it is reset both before and after each test to keep one
    // test's value from reaching the next.
    void SetUp() override { proWarningShown.store(false); }
    void TearDown() override { proWarningShown.store(false); }
};
} // namespace

//==============================================================================
TEST_F(HostStateTest, BlobIsTheFrameworksWrappingOfOneLineOfXml)
{
    QuillmereProcessor p;
    const auto blob = save(p);

    // At least an 8-byte header plus the terminating zero byte.
    ASSERT_GE(blob.size(), 9u);
    EXPECT_EQ(std::string(blob.begin(), blob.begin() + 4), "VC2!");
    EXPECT_EQ(readLittleEndian32(blob.data()), 0x21324356u);
    // The length field counts only the text, without the 8 header bytes and the terminator, hence
    // size minus 9.
    EXPECT_EQ(readLittleEndian32(blob.data() + 4), blob.size() - 9);
    EXPECT_EQ(blob.back(), 0);

    const auto text = textOf(blob);
    // No embedded zero and no newline: the text is a single line.
    EXPECT_EQ(text.find('\0'), std::string::npos);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    // rfind with a start position of 0 matches only at the very start, so this is a prefix test.
    EXPECT_EQ(text.rfind(xmlDeclaration + " <Parameters ", 0), 0u) << text.substr(0, 80);

    auto expectedOrder = settingNames;
    expectedOrder.insert(expectedOrder.end(), muteNames.begin(), muteNames.end());
    EXPECT_EQ(rootAttributeNames(text), expectedOrder);

    const auto xml = juce::parseXML(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())));
    ASSERT_NE(xml, nullptr);
    // Exactly one child element per parameter.
    EXPECT_EQ(xml->getNumChildElements(), ParamIds::parameterCount);
    for (auto* parameter : rangedParameters(p))
    {
        const auto* child = xml->getChildByAttribute("id", parameter->paramID);
        ASSERT_NE(child, nullptr) << parameter->paramID;
        EXPECT_EQ(child->getTagName(), "PARAM");
        // Each PARAM's value attribute holds the plain value, to within 1e-6.
        EXPECT_NEAR(child->getDoubleAttribute("value"), parameter->convertFrom0to1(parameter->getValue()), 1.0e-6)
            << parameter->paramID;
    }
}

TEST_F(HostStateTest, SettingsAreWrittenAsTheFrameworkWritesBoolsAndInts)
{
    QuillmereProcessor p;
    p.editorScale.store(125);
    p.refLevel.store(0);
    p.bounceModel.store(4);
    p.helpMode.store(true);
    p.useOpenGL.store(false);
    p.muteBloom.store(true);
    // The process-wide flag is saved along with the instance's own settings.
    proWarningShown.store(true);

    const auto text = textOf(save(p));
    // Bools are written as "1" or "0" and ints as decimal text; muteLfo is never set here, so it
    // must come out as its default, "0".
    const std::pair<const char*, const char*> expected[] = {
        { "editorScale", "125" }, { "refLevel", "0" },  { "bounceModel", "4" },     { "helpMode", "1" },
        { "useOpenGL", "0" },     { "muteBloom", "1" }, { "proWarningShown", "1" }, { "muteLfo", "0" },
    };
    for (const auto& [name, value] : expected)
        EXPECT_EQ(rootAttribute(text, name), value) << name;
}

TEST_F(HostStateTest, PropertiesAlreadyOnTheTreeKeepTheirPlace)
{
    QuillmereProcessor p;
    // The loaded root carries an attribute the plug-in does not list, compatibleMode, and three
    // listed ones in an order of their own.
    const std::string text = xmlDeclaration
                             + " <Parameters useOpenGL=\"0\" compatibleMode=\"1\" row2Expanded=\"1\" muteHyst=\"1\"/>";
    load(p, wrap(text));

    const auto saved = textOf(save(p));
    const std::vector<std::string> expected { "useOpenGL",       "compatibleMode", "row2Expanded",  "muteHyst",
                                              "editorScale",     "helpMode",       "refLevel",      "proPlusEnabled",
                                              "editWhileBypassed", "showValues",   "bounceAutoOS",  "bounceModel",
                                              "clipBiasMode",    "proWarningShown", "muteExpansion", "muteLfo",
                                              "muteBloom",       "muteClipCh",     "muteClipSym" };
    // The loaded attributes keep their places at the front, the unknown one included. The
    // remaining settings follow in settingNames order, then the mutes, leaving out those already
    // present.
    EXPECT_EQ(rootAttributeNames(saved), expected);
    EXPECT_EQ(rootAttribute(saved, "compatibleMode"), "1");

    // A listed property takes the current value, not the loaded one.
    p.useOpenGL.store(true);
    EXPECT_EQ(rootAttribute(textOf(save(p)), "useOpenGL"), "1");
}

TEST_F(HostStateTest, SaveLoadSaveRestoresEverything)
{
    // The first round loads into a fresh instance, later ones over a loaded one.
    std::mt19937 random(0x5eed0104);
    QuillmereProcessor source;
    // restored is reused across rounds, so rounds after the first load over a state that is
    // already loaded.
    QuillmereProcessor restored;
    for (int round = 0; round < 4; ++round)
    {
        SCOPED_TRACE(round);
        randomise(source, random);

        const auto first = save(source);
        // Two saves with no change between them must give identical bytes.
        EXPECT_EQ(save(source), first) << "two saves without a change differ";

        // Cleared before the load so that the check after it sees the flag set by the load itself.
        restored.editorRefreshPending.store(false);
        load(restored, first);

        expectSameParameters(source, restored);
        for (const auto& name : allSettingAndMuteNames())
            EXPECT_EQ(getSetting(restored, name), getSetting(source, name)) << name;
        EXPECT_TRUE(restored.editorRefreshPending.load());
        EXPECT_FALSE(restored.isLoadingState.load());

        const auto second = save(restored);
        const auto firstText = textOf(first);
        const auto secondText = textOf(second);
        // Attribute order and setting text must match exactly. Parameter values are compared
        // numerically within one step, since snapping can change their text.
        EXPECT_EQ(rootAttributeNames(secondText), rootAttributeNames(firstText));
        for (const auto& name : allSettingAndMuteNames())
            EXPECT_EQ(rootAttribute(secondText, name), rootAttribute(firstText, name)) << name;

        const auto a = juce::parseXML(firstText);
        const auto b = juce::parseXML(secondText);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        for (auto* parameter : rangedParameters(source))
        {
            const auto* x = a->getChildByAttribute("id", parameter->paramID);
            const auto* y = b->getChildByAttribute("id", parameter->paramID);
            ASSERT_TRUE(x != nullptr && y != nullptr) << parameter->paramID;
            EXPECT_NEAR(y->getDoubleAttribute("value"), x->getDoubleAttribute("value"), stepOf(*parameter))
                << parameter->paramID;
        }

        // A third save of the restored state gives the same bytes as the second, so a loaded state
        // saves stably.
        EXPECT_EQ(save(restored), second);
    }
}

TEST_F(HostStateTest, MissingSettingsTakeTheirDefaults)
{
    QuillmereProcessor p;
    // Every flag is raised and the integers are moved off their defaults. helpMode, useOpenGL and
    // refLevel are set to 0 because their defaults are 1, so each default has to be written by the
    // load to pass.
    for (const auto& name : allSettingAndMuteNames())
        setSetting(p, name, 1);
    p.editorScale.store(150);
    p.refLevel.store(0);
    p.bounceModel.store(5);
    p.useOpenGL.store(false);
    p.helpMode.store(false);

    // A root with no attributes at all.
    load(p, wrap(xmlDeclaration + " <Parameters/>"));

    const std::pair<const char*, int> defaults[] = {
        { "row2Expanded", 0 },   { "editorScale", 100 },     { "helpMode", 1 },      { "refLevel", 1 },
        { "proPlusEnabled", 0 }, { "editWhileBypassed", 0 }, { "showValues", 0 },    { "bounceAutoOS", 0 },
        { "bounceModel", 0 },    { "clipBiasMode", 0 },      { "proWarningShown", 0 }, { "useOpenGL", 1 },
        { "muteExpansion", 0 },  { "muteLfo", 0 },           { "muteHyst", 0 },      { "muteBloom", 0 },
        { "muteClipCh", 0 },     { "muteClipSym", 0 },
    };
    for (const auto& [name, value] : defaults)
        EXPECT_EQ(getSetting(p, name), value) << name;
}

TEST_F(HostStateTest, ParametersMissingFromTheBlobReturnToTheirDefaults)
{
    QuillmereProcessor p;
    setPlain(p, ParamIds::tubeDrive, 7.0f);
    setPlain(p, ParamIds::dryWet, 20.0f);

    // Saved from a temporary default instance, so every value in this blob is a default.
    const auto defaultsBlob = save(*std::make_unique<QuillmereProcessor>());
    auto text = textOf(defaultsBlob);
    // Drop the dryWet element altogether; the framework gives it its default.
    const size_t at = text.find("<PARAM id=\"dryWet\"");
    ASSERT_NE(at, std::string::npos);
    // Erases from the element's start through its closing "/>", which is why 2 is added for that
    // marker's length.
    text.erase(at, text.find("/>", at) + 2 - at);
    load(p, wrap(text));

    auto& dryWet = parameter(p, ParamIds::dryWet);
    auto& tubeDrive = parameter(p, ParamIds::tubeDrive);
    // dryWet returns to its default because its element is missing; tubeDrive does because the
    // blob holds the default drive.
    EXPECT_FLOAT_EQ(dryWet.getValue(), dryWet.getDefaultValue());
    EXPECT_FLOAT_EQ(tubeDrive.getValue(), tubeDrive.getDefaultValue());
}

TEST_F(HostStateTest, LegacyEntriesAreDroppedOnLoad)
{
    QuillmereProcessor p;
    auto text = textOf(save(p));
    text = withRootAttribute(text, "useFiLMHybrid", "1");
    text = withRootAttribute(text, "professionalWarningShown", "1");
    const size_t close = text.rfind("</Parameters>");
    ASSERT_NE(close, std::string::npos);
    // Unknown and legacy children are inserted just before the root's end tag.
    text.insert(close, "<standardMode value=\"1\"/><hybridMode/><professionalMode a=\"2\"/>"
                       "<bypassMasterLink/><unknownChild/>");

    load(p, wrap(text));
    const auto saved = textOf(save(p));
    for (const char* legacy :
         { "useFiLMHybrid", "professionalWarningShown", "standardMode", "hybridMode", "professionalMode",
           "bypassMasterLink" })
        EXPECT_EQ(saved.find(legacy), std::string::npos) << legacy;
    // Any other child the plug-in does not know goes as well.
    EXPECT_EQ(saved.find("unknownChild"), std::string::npos);
}

TEST_F(HostStateTest, UnusableBlobsChangeNothing)
{
    QuillmereProcessor reference;
    const auto valid = save(reference);
    const auto validText = textOf(valid);

    // Each lambda copies the valid blob and changes one part: the length field, the four magic
    // bytes, or the whole text.
    auto withLength = [&](std::uint32_t length) {
        auto blob = valid;
        writeLittleEndian32(blob, 4, length);
        return blob;
    };
    auto withMagic = [&](const char* magic) {
        auto blob = valid;
        std::copy(magic, magic + 4, blob.begin());
        return blob;
    };
    auto withText = [](std::string text) { return wrap(text); };
    std::string deep = xmlDeclaration + " ";
    // 5000 nested, unclosed roots.
    for (int i = 0; i < 5000; ++i)
        deep += "<Parameters editorScale=\"150\">";

    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> blob;
    };
    // Every blob here must be rejected outright. The later checks require the same saved bytes as
    // before, no editor refresh, the global flag still set, and the scale still at 90.
    const Case cases[] = {
        { "empty", {} },
        { "header only", std::vector<std::uint8_t>(valid.begin(), valid.begin() + 8) },
        { "one byte short of a header and a byte", std::vector<std::uint8_t>(valid.begin(), valid.begin() + 8) },
        { "zero length", withLength(0) },
        { "negative length", withLength(0x80000010u) },
        { "all length bits", withLength(0xffffffffu) },
        { "other magic", withMagic("VC1!") },
        { "big-endian magic", withMagic("!2CV") },
        { "truncated text", std::vector<std::uint8_t>(valid.begin(), valid.begin() + valid.size() / 2) },
        { "truncated short of the root", std::vector<std::uint8_t>(valid.begin(), valid.begin() + 30) },
        { "not XML", withText("hello, host") },
        { "other root", withText(xmlDeclaration + " <Preset editorScale=\"150\"/>") },
        { "root differing in case", withText(xmlDeclaration + " <parameters editorScale=\"150\"/>") },
        { "invalid UTF-8", withText(xmlDeclaration + " <Parameters editorScale=\"150\" x=\"\xff\xfe\"/>") },
        { "self-expanding entity",
          withText("<!DOCTYPE x [<!ENTITY a \"&xa;\">]><Parameters editorScale=\"150\" v=\"&a;\"/>") },
        { "nesting beyond any state", withText(deep) },
        { "element name XML does not allow",
          withText(xmlDeclaration + " <Parameters editorScale=\"150\"><1PARAM id=\"tubeDrive\"/></Parameters>") },
        { "attribute name XML does not allow", withText(xmlDeclaration + " <Parameters editorScale=\"150\" -x=\"1\"/>") },
        { "unknown entity", withText(xmlDeclaration + " <Parameters editorScale=\"150\" x=\"&foo;\"/>") },
        { "mismatched end tag", withText(xmlDeclaration + " <Parameters editorScale=\"150\"></Parameter>") },
        { "unclosed root", withText(xmlDeclaration + " <Parameters editorScale=\"150\">") },
    };

    QuillmereProcessor p;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Non-default values are set before each case, so a load that applied defaults instead of
        // rejecting the blob would show.
        p.editorScale.store(90);
        p.muteLfo.store(true);
        proWarningShown.store(true);
        setPlain(p, ParamIds::tubeDrive, 3.0f);
        const auto before = save(p);
        p.editorRefreshPending.store(false);

        load(p, c.blob);

        EXPECT_EQ(save(p), before);
        EXPECT_FALSE(p.editorRefreshPending.load());
        EXPECT_TRUE(proWarningShown.load());
        EXPECT_EQ(p.editorScale.load(), 90);
    }

    // The same calls with a null pointer and a negative size.
    const auto before = save(p);
    // setStateInformation is called directly, because these arguments cannot be expressed as a
    // byte vector.
    p.setStateInformation(nullptr, 100);
    p.setStateInformation(valid.data(), -5);
    EXPECT_EQ(save(p), before);
}

TEST_F(HostStateTest, LengthBeyondTheDataIsReadToTheEnd)
{
    QuillmereProcessor p;
    auto blob = wrap(xmlDeclaration + " <Parameters editorScale=\"140\"/>");
    // A length field beyond the actual data is read to the end, and the load is applied.
    writeLittleEndian32(blob, 4, 0x7fffffffu);
    load(p, blob);
    EXPECT_EQ(p.editorScale.load(), 140);
}

TEST_F(HostStateTest, BadValuesAreSettled)
{
    QuillmereProcessor p;
    const std::string base = textOf(save(p));
    auto& trim = parameter(p, ParamIds::inputTrim);
    // The default converted to plain units, which is what plain() returns.
    const float trimDefault = trim.convertFrom0to1(trim.getDefaultValue());
    const float trimMin = trim.getNormalisableRange().start;
    const float trimMax = trim.getNormalisableRange().end;

    struct Case
    {
        const char* name;
        std::string text;
        std::function<void(QuillmereProcessor&)> check;
    };
    // trimIs and settingIs each build a check that holds its expected value for one case.
    auto trimIs = [](float expected) {
        return [expected](QuillmereProcessor& loaded) {
            EXPECT_FLOAT_EQ(plain(loaded, ParamIds::inputTrim), expected);
        };
    };
    auto settingIs = [](const char* name, int expected) {
        return [name, expected](QuillmereProcessor& loaded) { EXPECT_EQ(getSetting(loaded, name), expected); };
    };
    // Non-finite values and values beyond float fall back to the default, while finite values
    // outside the range clamp to its nearer bound. editorScale clamps to 75 to 150, with "nan"
    // going to 75; refLevel clamps to 0 to 1 and bounceModel to 0 to 6.
    const Case cases[] = {
        { "NaN value", withParameterValue(base, "inputTrim", "nan"), trimIs(trimDefault) },
        { "infinite value", withParameterValue(base, "inputTrim", "inf"), trimIs(trimDefault) },
        { "negative infinite value", withParameterValue(base, "inputTrim", "-inf"), trimIs(trimDefault) },
        { "value beyond float", withParameterValue(base, "inputTrim", "1e39"), trimIs(trimDefault) },
        { "value beyond double", withParameterValue(base, "inputTrim", "1e400"), trimIs(trimDefault) },
        { "value above the range", withParameterValue(base, "inputTrim", "1e6"), trimIs(trimMax) },
        { "value below the range", withParameterValue(base, "inputTrim", "-1e6"), trimIs(trimMin) },
        { "huge scale", withRootAttribute(base, "editorScale", "100000"), settingIs("editorScale", 150) },
        { "scale beyond int", withRootAttribute(base, "editorScale", "99999999999999"), settingIs("editorScale", 150) },
        { "small scale", withRootAttribute(base, "editorScale", "20"), settingIs("editorScale", 75) },
        { "negative scale", withRootAttribute(base, "editorScale", "-120"), settingIs("editorScale", 75) },
        { "scale not a number", withRootAttribute(base, "editorScale", "nan"), settingIs("editorScale", 75) },
        { "reference level too high", withRootAttribute(base, "refLevel", "7"), settingIs("refLevel", 1) },
        { "reference level negative", withRootAttribute(base, "refLevel", "-2"), settingIs("refLevel", 0) },
        { "bounce model too high", withRootAttribute(base, "bounceModel", "42"), settingIs("bounceModel", 6) },
        { "bounce model negative", withRootAttribute(base, "bounceModel", "-1"), settingIs("bounceModel", 0) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The trim and the settings are reset before each case, so no case inherits the previous
        // one's result; the trim starts one unit above its range's midpoint.
        setPlain(p, ParamIds::inputTrim, 0.5f * (trimMin + trimMax) + 1.0f);
        p.editorScale.store(110);
        p.refLevel.store(1);
        p.bounceModel.store(3);
        load(p, wrap(c.text));
        c.check(p);
        expectAllParametersFinite(p);
        expectSettingsInRange(p);
    }
}

TEST_F(HostStateTest, TextContentIsDropped)
{
    QuillmereProcessor p;
    auto text = withRootAttribute(textOf(save(p)), "editorScale", "120");
    text = withParameterValue(text, "tubeDrive", "4.0");
    const size_t firstChild = text.find("<PARAM");
    ASSERT_NE(firstChild, std::string::npos);
    // Stray text goes before the first child and, as an entity-bearing run, before the root's end
    // tag.
    text.insert(firstChild, "stray text");
    text.insert(text.rfind("</Parameters>"), "more &amp; more");

    load(p, wrap(text));
    EXPECT_EQ(p.editorScale.load(), 120);
    EXPECT_FLOAT_EQ(plain(p, ParamIds::tubeDrive), 4.0f);
    const auto saved = textOf(save(p));
    // Text content is not written back by the next save.
    EXPECT_EQ(saved.find("stray"), std::string::npos);
    EXPECT_EQ(saved.find("more"), std::string::npos);
}

TEST_F(HostStateTest, MutatedBlobsNeverLeaveANonFiniteParameter)
{
    std::mt19937 random(0xf022104);
    QuillmereProcessor source;
    randomise(source, random);
    const auto valid = save(source);
    const auto validText = textOf(valid);
    const auto ids = rangedParameters(source);

    QuillmereProcessor p;
    // pick returns a uniform index from 0 to n-1; every caller passes n of at least 1, since edits
    // stop once the blob is empty.
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };
    // XML punctuation, digits, number characters and two bytes outside ASCII; the terminating zero
    // is excluded by the sizeof - 1 used below.
    const char interesting[] = "<>/\"=&;#x0123456789.eE-+ \xc3\xff";

    // A load that goes through asks the editor to refresh; counting those
    // shows that the edits reach the tree and not only the rejection paths.
    int accepted = 0;
    for (int iteration = 0; iteration < 5000; ++iteration)
    {
        auto blob = valid;
        // Each blob gets between 1 and 8 edits.
        const int edits = 1 + static_cast<int>(pick(8));
        for (int e = 0; e < edits && !blob.empty(); ++e)
        {
            // There are seven kinds of edit: a random byte, a flipped bit, an inserted interesting
            // character, an erased byte, a truncation, a random length field (only once a header
            // is present), and an overwrite with an interesting character.
            switch (pick(7))
            {
                case 0: blob[pick(blob.size())] = static_cast<std::uint8_t>(pick(256)); break;
                case 1: blob[pick(blob.size())] ^= static_cast<std::uint8_t>(1u << pick(8)); break;
                case 2:
                    blob.insert(blob.begin() + static_cast<long>(pick(blob.size() + 1)),
                                static_cast<std::uint8_t>(interesting[pick(sizeof(interesting) - 1)]));
                    break;
                case 3: blob.erase(blob.begin() + static_cast<long>(pick(blob.size()))); break;
                case 4: blob.resize(pick(blob.size() + 1)); break;
                case 5:
                    if (blob.size() >= 8)
                        writeLittleEndian32(blob, 4, static_cast<std::uint32_t>(random()));
                    break;
                default:
                    blob[pick(blob.size())] = static_cast<std::uint8_t>(interesting[pick(sizeof(interesting) - 1)]);
                    break;
            }
        }
        p.editorRefreshPending.store(false);
        load(p, blob);
        accepted += p.editorRefreshPending.load() ? 1 : 0;
        ASSERT_NO_FATAL_FAILURE(expectAllParametersFinite(p)) << "iteration " << iteration;
        ASSERT_NO_FATAL_FAILURE(expectSettingsInRange(p)) << "iteration " << iteration;
    }
    // More than 300 of the 5000 loads must go through, so the mutations reach the tree and not
    // only the rejection paths.
    EXPECT_GT(accepted, 300);

    // Edits aimed at the values themselves.
    const char* values[] = { "nan", "-nan", "inf", "-inf", "1e39", "-1e39", "1e308", "1e-320", "", "abc",
                             "0x7f", "3.4028236e38", "-0", "1e", "." };
    const char* settings[] = { "editorScale", "refLevel", "bounceModel", "helpMode" };
    // Each of these iterations writes odd values into four random parameters and one setting, then
    // loads the result.
    for (int iteration = 0; iteration < 1000; ++iteration)
    {
        auto text = validText;
        for (int e = 0; e < 4; ++e)
            text = withParameterValue(text, ids[pick(ids.size())]->paramID.toStdString(),
                                      values[pick(std::size(values))]);
        text = withRootAttribute(text, settings[pick(std::size(settings))], values[pick(std::size(values))]);
        load(p, wrap(text));
        ASSERT_NO_FATAL_FAILURE(expectAllParametersFinite(p)) << "value iteration " << iteration;
        ASSERT_NO_FATAL_FAILURE(expectSettingsInRange(p)) << "value iteration " << iteration;
    }
}

TEST_F(HostStateTest, ProWarningIsOneFlagForTheWholeProcess)
{
    QuillmereProcessor first;
    QuillmereProcessor second;
    const auto base = textOf(save(first));

    // Loading a flag of 1 into the first instance sets the global, so the second instance's save
    // writes it too.
    load(first, wrap(withRootAttribute(base, "proWarningShown", "1")));
    EXPECT_TRUE(proWarningShown.load());
    EXPECT_EQ(rootAttribute(textOf(save(second)), "proWarningShown"), "1");

    auto lacking = base;
    const size_t at = lacking.find(" proWarningShown=\"");
    ASSERT_NE(at, std::string::npos);
    // Removes the attribute along with its value; 18 is the length of the leading space, the name,
    // '=' and the opening quote, so the search finds the closing quote.
    lacking.erase(at, lacking.find('"', at + 18) + 1 - at);
    load(second, wrap(lacking));
    // A blob without the attribute sets the global back to its default, false, even though the
    // other instance had loaded it as set.
    EXPECT_FALSE(proWarningShown.load());
}

TEST_F(HostStateTest, AHostMayReEnterTheStateCallsWhileALoadHoldsTheLock)
{
    // A listener standing for a host that asks for the state while the
    // framework reports the loaded values (a spin lock would never return).
    struct ReEnteringListener : juce::AudioProcessorValueTreeState::Listener
    {
        QuillmereProcessor& processor;
        int calls = 0;
        size_t lastSize = 0;
        explicit ReEnteringListener(QuillmereProcessor& p) : processor(p) {}
        void parameterChanged(const juce::String&, float) override
        {
            ++calls;
            juce::MemoryBlock block;
            // The save runs on the same thread while the load still holds the state lock, so the
            // lock must let the same thread re-enter.
            processor.getStateInformation(block);
            lastSize = block.getSize();
        }
    };

    QuillmereProcessor source;
    setPlain(source, ParamIds::tubeDrive, 9.0f);
    const auto blob = save(source);

    QuillmereProcessor p;
    ReEnteringListener listener(p);
    p.getValueTreeState().addParameterListener(ParamIds::tubeDrive, &listener);
    load(p, blob);
    p.getValueTreeState().removeParameterListener(ParamIds::tubeDrive, &listener);

    // The drive changes once during the load, and the re-entered save returns more than a bare
    // header and terminator.
    EXPECT_EQ(listener.calls, 1);
    EXPECT_GT(listener.lastSize, 9u);
    EXPECT_NEAR(plain(p, ParamIds::tubeDrive), 9.0f, stepOf(parameter(p, ParamIds::tubeDrive)));
}

TEST_F(HostStateTest, OneLockSerialisesEveryBulkChange)
{
    QuillmereProcessor p;
    // tryEnter does not block, so the helper reports whether a fresh thread could take the lock at
    // that moment.
    auto otherThreadCanEnter = [&p] {
        bool entered = false;
        std::thread other([&] {
            entered = p.stateLock.tryEnter();
            if (entered)
                p.stateLock.exit();
        });
        other.join();
        return entered;
    };

    {
        // A bulk change holds stateLock and raises isLoadingState for as long as it exists.
        const QuillmereProcessor::ScopedBulkTreeChange outer(p);
        EXPECT_TRUE(p.isLoadingState.load());
        EXPECT_FALSE(otherThreadCanEnter());
        {
            // Re-entry on the same thread: a preset load inside a state load.
            const QuillmereProcessor::ScopedBulkTreeChange inner(p);
            EXPECT_TRUE(p.isLoadingState.load());
        }
        // Leaving the inner change must not lower the flag that the outer one raised.
        EXPECT_TRUE(p.isLoadingState.load()) << "the inner change ended the outer one's flag";
        EXPECT_FALSE(otherThreadCanEnter());
    }
    EXPECT_FALSE(p.isLoadingState.load());
    EXPECT_TRUE(otherThreadCanEnter());

    // A load on another thread waits for the change in progress and then runs.
    QuillmereProcessor source;
    source.editorScale.store(130);
    const auto blob = save(source);
    std::thread loader;
    {
        const QuillmereProcessor::ScopedBulkTreeChange change(p);
        // The loader blocks on the lock held by change, so editorScale is still its default of 100
        // here.
        loader = std::thread([&] { load(p, blob); });
        EXPECT_EQ(p.editorScale.load(), 100) << "a load ran inside another bulk change";
    }
    // Joined after the scope has released the lock, by which point the load has run and applied
    // 130.
    loader.join();
    EXPECT_EQ(p.editorScale.load(), 130);
}

TEST_F(HostStateTest, EveryParameterHoldsExactlyTheRestoredValue)
{
    // Raw values between the steps, as a validator or an automation lane sets
    // them: an on/off parameter at 0.134 reads as off, like a saved 0, and the
    // restore must still write the saved value.
    std::mt19937 random(0x0e4ac7);
    QuillmereProcessor processor;
    for (int round = 0; round < 6; ++round)
    {
        SCOPED_TRACE(round);
        randomise(processor, random);
        std::map<juce::String, float> rawAtSave;
        for (auto* parameter : rangedParameters(processor))
            rawAtSave[parameter->paramID] = parameter->getValue();
        const auto blob = save(processor);
        const auto xml = juce::AudioProcessor::getXmlFromBinary(blob.data(), static_cast<int>(blob.size()));
        ASSERT_NE(xml, nullptr);

        randomise(processor, random);
        load(processor, blob);

        // With bypassLinked on, any section whose link is on holds its bypass at 1, whatever the
        // blob says.
        const bool linked = isOn(processor, ParamIds::bypassLinked);
        for (auto* parameter : rangedParameters(processor))
        {
            const auto* saved = xml->getChildByAttribute("id", parameter->paramID);
            ASSERT_NE(saved, nullptr) << parameter->paramID;
            // The expected normalised value is the saved plain value converted back, and it must
            // match the parameter's value exactly.
            const float expected = parameter->convertTo0to1(static_cast<float>(saved->getDoubleAttribute("value")));
            bool heldByLink = false;
            for (const auto& section : linkedSectionIds)
                heldByLink = heldByLink || (linked && parameter->paramID == section.bypass && isOn(processor, section.link));
            if (heldByLink)
            {
                EXPECT_EQ(parameter->getValue(), 1.0f) << parameter->paramID << " is held bypassed by its link";
            }
            else
            {
                EXPECT_EQ(parameter->getValue(), expected) << parameter->paramID;
            }
            // A continuous parameter comes back where it was.
            if (parameter->getNormalisableRange().interval == 0.0f)
            {
                // For a continuous parameter, the saved value must also match the raw value it had
                // at save time.
                EXPECT_NEAR(expected, rawAtSave[parameter->paramID], 1e-6f) << parameter->paramID;
            }
        }
    }
}

TEST_F(HostStateTest, SavingNeverTouchesTheUndoManagerOrTheLiveTree)
{
    QuillmereProcessor p;
    auto& undo = p.undoManager;
    undo.beginNewTransaction();
    const int actionsBefore = undo.getNumActionsInCurrentTransaction();
    auto liveValue = [&] {
        return static_cast<float>(
            p.getValueTreeState().state.getChildWithProperty("id", ParamIds::tubeDrive).getProperty("value"));
    };
    const float liveBefore = liveValue();

    // A value the editor set that the tree's timer has not flushed yet.
    setPlain(p, ParamIds::tubeDrive, 7.0f);
    const auto text = textOf(save(p));

    // The save reads the parameter's current value, not a stale one left in the tree.
    EXPECT_NE(text.find("id=\"tubeDrive\" value=\"7"), std::string::npos) << "the save missed the current value";
    EXPECT_EQ(undo.getNumActionsInCurrentTransaction(), actionsBefore);
    EXPECT_FALSE(undo.canUndo());
    // Saving neither adds undo actions nor writes the value into the live tree.
    EXPECT_EQ(liveValue(), liveBefore);
}

// A host that autosaves from a thread of its own while the user turns
// controls. Run under ThreadSanitizer (a tree configured with
// -DQUILLMERE_THREAD_SANITIZE=ON) this reports any access the two threads
// share without order; elsewhere it checks that every save loads.
TEST_F(HostStateTest, ABackgroundSaverRunsBesideEditorGestures)
{
    QuillmereProcessor p;
    auto& state = p.getValueTreeState();
    auto& drive = parameter(p, ParamIds::tubeDrive);

    std::atomic<bool> stop { false };
    std::atomic<int> saves { 0 };
    // blobs is touched only by the saver thread until the join below.
    std::vector<std::vector<std::uint8_t>> blobs;
    std::thread saver([&] {
        while (!stop.load())
        {
            auto blob = save(p);
            if (blobs.size() < 8)
                blobs.push_back(std::move(blob));
            ++saves;
        }
    });

    // The gestures of the editor on the message thread: a drag with its undo
    // transaction, a flush of the values into the tree through the undo
    // manager (as the tree's timer and a compare-slot copy do), a value
    // written as an undo step, and an undo.
    for (int i = 0; i < 3000 || saves.load() < 50; ++i)
    {
        p.undoManager.beginNewTransaction();
        drive.beginChangeGesture();
        drive.setValueNotifyingHost(static_cast<float>(i % 100) / 100.0f);
        drive.endChangeGesture();
        // copyState stands for the timer's flush of the parameter values into the tree.
        state.copyState();
        state.state.getChildWithProperty("id", ParamIds::clipSymmetry)
            .setProperty("value", static_cast<float>(i % 50), &p.undoManager);
        // An undo every seventh iteration.
        if (i % 7 == 0)
            p.undoManager.undo();
        if (i > 100000)
            break;
    }
    stop.store(true);
    saver.join();

    EXPECT_GE(saves.load(), 1);
    for (const auto& blob : blobs)
    {
        QuillmereProcessor restored;
        load(restored, blob);
        // Each kept blob loads into a fresh instance and saves back to the same bytes.
        EXPECT_EQ(save(restored), blob);
    }
}
