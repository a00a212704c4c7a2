// User presets: the files a first start writes, the User Default a second
// instance loads, what a preset load keeps and clears, preset files that must
// change nothing, atomic writes, the save dialog's completion and the compare
// slots.

#include "PresetTestSupport.h"

#include "processor/UserPresets.h"

#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace statetest;
using namespace presettest;

namespace
{
// Random parameter values with the link logic kept quiet (no master link), and
// random settings and mutes.
void randomise(QuillmereProcessor& p, std::mt19937& random)
{
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (auto* parameter : rangedParameters(p))
        parameter->setValueNotifyingHost(unit(random));
    setPlain(p, ParamIds::bypassLinked, 0.0f);

    std::bernoulli_distribution coin(0.5);
    for (auto* flag : { &p.row2Expanded, &p.helpMode, &p.proPlusEnabled, &p.muteExpansion, &p.muteLfo, &p.muteHyst,
                        &p.muteBloom, &p.muteClipCh, &p.muteClipSym })
        flag->store(coin(random));
    p.editorScale.store(std::uniform_int_distribution<int>(75, 150)(random));
    p.refLevel.store(coin(random) ? 1 : 0);
}

const std::vector<std::pair<const char*, float>> vocalChain {
    { "tubeBypass", 0.0f },     { "tubeDrive", 12.0f },     { "transTolerance", 20.0f }, { "hysteresis", 1.5f },
    { "analogClipTone", 2.0f }, { "analogClipCeil", 92.0f }, { "analogClipChar", 1.0f }, { "lowShelfGain", 1.0f },
    { "lowShelfBypass", 0.0f }, { "highShelfGain", 2.0f },  { "highShelfBypass", 0.0f }, { "dryWet", 100.0f },
};

// The preset format's frame: declaration on the first line, "\r\n" line ends
// only, indented children.
void expectPresetFormat(const std::string& text)
{
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Parameters", 0), 0u) << text.substr(0, 80);
    for (size_t i = text.find('\n'); i != std::string::npos; i = text.find('\n', i + 1))
        ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "bare line feed at " << i;
    EXPECT_NE(text.find("\r\n  <PARAM id="), std::string::npos);
}

std::string stateSnapshot(QuillmereProcessor& p)
{
    const auto blob = save(p);
    return textOf(blob);
}
} // namespace

//==============================================================================
TEST(UserPresets, FirstStartWritesTheFoldersTheUserDefaultAndTheVocalChain)
{
    const ScopedHome home;
    QuillmereProcessor processor;

    const auto folder = home.presetFolder();
    ASSERT_TRUE(folder.getChildFile("Vocal").isDirectory());
    EXPECT_EQ(getPresetFolder(), folder);

    const auto userDefault = readBytes(folder.getChildFile("User Default.qvps"));
    const auto vocal = readBytes(folder.getChildFile("Vocal").getChildFile("Vocal Chain.qvps"));
    expectPresetFormat(userDefault);
    expectPresetFormat(vocal);

    EXPECT_EQ(rootAttributeInText(userDefault, "userDefaultVersion").value_or("absent"), "3");
    EXPECT_EQ(rootAttributeInText(userDefault, "editorScale").value_or("absent"), "100");
    EXPECT_EQ(rootAttributeInText(userDefault, "muteHyst").value_or("absent"), "0");
    // The tree carried no properties when the Vocal Chain was written.
    EXPECT_FALSE(rootAttributeInText(vocal, "userDefaultVersion"));
    EXPECT_FALSE(rootAttributeInText(vocal, "refLevel"));

    for (auto* parameter : rangedParameters(processor))
    {
        const auto& id = parameter->paramID;
        float vocalValue = defaultPlain(*parameter);
        for (const auto& [vocalId, value] : vocalChain)
            if (id == vocalId)
                vocalValue = value;
        EXPECT_NEAR(valueInText(userDefault, id).value_or(-999.0), defaultPlain(*parameter), 1.0e-6) << id;
        EXPECT_NEAR(valueInText(vocal, id).value_or(-999.0), vocalValue, 1.0e-6) << id;
    }
}

TEST(UserPresets, ASecondInstanceLoadsTheUserDefaultAndLeavesTheVocalChainAlone)
{
    const ScopedHome home;
    std::mt19937 random(7);
    const auto vocalFile = home.presetFolder().getChildFile("Vocal").getChildFile("Vocal Chain.qvps");

    auto first = std::make_unique<QuillmereProcessor>();
    randomise(*first, random);
    first->refLevel.store(0);
    first->proPlusEnabled.store(true);
    first->muteBloom.store(true);
    first->editorScale.store(140);
    ASSERT_TRUE(first->writeUserDefaultPreset());
    // A user's own edit of the Vocal Chain survives later starts.
    const std::string edited = readBytes(vocalFile) + "<!-- edited -->\r\n";
    writeBytes(vocalFile, edited);

    QuillmereProcessor second;
    const auto a = rangedParameters(*first);
    const auto b = rangedParameters(second);
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_NEAR(b[i]->convertFrom0to1(b[i]->getValue()), a[i]->convertFrom0to1(a[i]->getValue()), stepOf(*a[i]))
            << a[i]->paramID;
    EXPECT_EQ(second.refLevel.load(), 0);
    EXPECT_TRUE(second.proPlusEnabled.load());
    EXPECT_TRUE(second.muteBloom.load());
    EXPECT_EQ(second.muteHyst.load(), first->muteHyst.load());
    // The editor's own settings are not taken from the User Default.
    EXPECT_EQ(second.editorScale.load(), 100);
    EXPECT_EQ(readBytes(vocalFile), edited);
}

TEST(UserPresets, AUserDefaultOlderThanThisVersionIsReplacedWithTheDefaults)
{
    struct Case
    {
        const char* version;
        bool kept;
    };
    for (const auto& c : { Case { nullptr, false }, Case { "2", false }, Case { "3", true }, Case { "7", true } })
    {
        SCOPED_TRACE(c.version != nullptr ? c.version : "no version");
        const ScopedHome home;
        const auto file = home.presetFolder().getChildFile("User Default.qvps");
        std::string text;
        {
            QuillmereProcessor writer;
            setPlain(writer, ParamIds::tubeDrive, 77.0f);
            text = writer.createPresetXml()->toString().toStdString();
        }
        if (c.version != nullptr)
            text = withRootAttribute(text, "userDefaultVersion", c.version);
        writeBytes(file, text);

        QuillmereProcessor processor;
        const auto after = readBytes(file);
        if (c.kept)
        {
            EXPECT_FLOAT_EQ(plain(processor, ParamIds::tubeDrive), 77.0f);
            EXPECT_EQ(after, text);
        }
        else
        {
            EXPECT_FLOAT_EQ(plain(processor, ParamIds::tubeDrive), defaultPlain(parameter(processor, ParamIds::tubeDrive)));
            EXPECT_EQ(rootAttributeInText(after, "userDefaultVersion").value_or("absent"), "3");
            EXPECT_NEAR(valueInText(after, ParamIds::tubeDrive).value_or(-1.0),
                        defaultPlain(parameter(processor, ParamIds::tubeDrive)), 1.0e-6);
        }
    }
}

//==============================================================================
TEST(UserPresets, LoadingKeepsTheModelModeAndAMissingScaleAndClearsAMissingMute)
{
    const ScopedHome home;
    QuillmereProcessor processor;
    const auto file = home.home().getChildFile("extreme.qvps");
    {
        QuillmereProcessor writer;
        setPlain(writer, ParamIds::modelMode, 4.0f); // "Extreme"
        setPlain(writer, ParamIds::tubeDrive, 33.0f);
        auto text = writer.createPresetXml()->toString().toStdString();
        auto xml = juce::parseXML(text);
        xml->removeAttribute("editorScale");
        xml->removeAttribute("muteHyst");
        ASSERT_TRUE(writePresetFile(*xml, file).wasOk());
    }

    setPlain(processor, ParamIds::modelMode, 1.0f); // "Hybrid"
    processor.editorScale.store(130);
    processor.muteHyst.store(true);

    // The chain must not see the file's mode even for a moment.
    struct ModeWatch : juce::AudioProcessorValueTreeState::Listener
    {
        int changes = 0;
        void parameterChanged(const juce::String&, float) override { ++changes; }
    } watch;
    processor.getValueTreeState().addParameterListener(ParamIds::modelMode, &watch);
    ASSERT_TRUE(processor.loadPresetFile(file));
    processor.getValueTreeState().removeParameterListener(ParamIds::modelMode, &watch);

    EXPECT_EQ(watch.changes, 0);
    EXPECT_FLOAT_EQ(plain(processor, ParamIds::modelMode), 1.0f);
    EXPECT_FLOAT_EQ(plain(processor, ParamIds::tubeDrive), 33.0f);
    EXPECT_EQ(processor.editorScale.load(), 130);
    EXPECT_FALSE(processor.muteHyst.load());
    EXPECT_TRUE(processor.editorRefreshPending.load());
    EXPECT_FALSE(processor.isLoadingState.load());
}

TEST(UserPresets, ValuesFromAFileAreSettledLikeAHostState)
{
    const ScopedHome home;
    QuillmereProcessor processor;
    auto text = processor.createPresetXml()->toString().toStdString();
    text = withParameterValue(text, "tubeDrive", "nan");
    text = withParameterValue(text, "inputTrim", "1e30");
    text = withParameterValue(text, "outputTrim", "-inf");
    text = withRootAttribute(text, "editorScale", "1000");
    text = withRootAttribute(text, "refLevel", "-5");
    text = withRootAttribute(text, "unknownSetting", "1");
    text.insert(text.find("</Parameters>"), "<PARAM id=\"noSuchParameter\" value=\"5\"/>");
    const auto file = home.home().getChildFile("odd.qvps");
    writeBytes(file, text);

    setPlain(processor, ParamIds::tubeDrive, 60.0f);
    ASSERT_TRUE(processor.loadPresetFile(file));
    EXPECT_FLOAT_EQ(plain(processor, "tubeDrive"), defaultPlain(parameter(processor, "tubeDrive")));
    EXPECT_FLOAT_EQ(plain(processor, "inputTrim"), parameter(processor, "inputTrim").getNormalisableRange().end);
    EXPECT_FLOAT_EQ(plain(processor, "outputTrim"), defaultPlain(parameter(processor, "outputTrim")));
    EXPECT_EQ(processor.editorScale.load(), 150);
    EXPECT_EQ(processor.refLevel.load(), 0);
    for (auto* p : rangedParameters(processor))
        EXPECT_TRUE(std::isfinite(p->getValue())) << p->paramID;
}

TEST(UserPresets, AnExternalEntityIsNeverResolved)
{
    const ScopedHome home;
    QuillmereProcessor processor;
    const auto secret = home.home().getChildFile("secret.txt");
    writeBytes(secret, "42");

    const auto valid = processor.createPresetXml()->toString().toStdString();
    const auto body = valid.substr(valid.find("<Parameters"));
    const std::string payloads[] = {
        "<?xml version=\"1.0\"?>\n<!DOCTYPE Parameters [<!ENTITY x SYSTEM \"file://"
            + secret.getFullPathName().toStdString() + "\">]>\n" + withParameterValue(body, "tubeDrive", "&x;"),
        "<?xml version=\"1.0\"?>\n<!DOCTYPE Parameters [<!ENTITY x \"42\">]>\n"
            + withParameterValue(body, "tubeDrive", "&x;"),
        "<?xml version=\"1.0\"?>\n<!DOCTYPE Parameters SYSTEM \"file://" + secret.getFullPathName().toStdString()
            + "\">\n" + body,
    };
    for (const auto& payload : payloads)
    {
        const auto file = home.home().getChildFile("entity.qvps");
        writeBytes(file, payload);
        const auto before = stateSnapshot(processor);
        EXPECT_FALSE(processor.loadPresetFile(file));
        EXPECT_EQ(stateSnapshot(processor), before);
        EXPECT_NE(plain(processor, ParamIds::tubeDrive), 42.0f);
    }
}

TEST(UserPresets, BadPresetFilesLeaveTheInstanceUnchanged)
{
    const ScopedHome home;
    QuillmereProcessor processor;
    std::mt19937 random(3);
    randomise(processor, random);

    const auto valid = processor.createPresetXml()->toString().toStdString();
    const auto folder = home.home().getChildFile("bad");
    folder.createDirectory();

    std::string binary(4096, '\0');
    for (auto& c : binary)
        c = static_cast<char>(random());
    const std::string huge = valid.substr(0, valid.find("<Parameters")) + "<!--"
                             + std::string(static_cast<size_t>(maximumPresetFileBytes), ' ') + "-->"
                             + valid.substr(valid.find("<Parameters"));

    struct Case
    {
        const char* name;
        std::function<juce::File()> make;
    };
    const auto written = [&](const char* name, const std::string& bytes) {
        return [&, name, bytes] {
            const auto file = folder.getChildFile(name);
            writeBytes(file, bytes);
            return file;
        };
    };
    std::string wrongRoot = valid;
    wrongRoot.replace(wrongRoot.find("<Parameters"), 11, "<Parameterz");
    wrongRoot.replace(wrongRoot.find("</Parameters>"), 13, "</Parameterz>");

    const Case cases[] = {
        { "truncated", written("truncated.qvps", valid.substr(0, valid.size() / 2)) },
        { "binary", written("binary.qvps", binary) },
        { "huge", written("huge.qvps", huge) },
        { "empty", written("empty.qvps", "") },
        { "wrong root", written("root.qvps", wrongRoot) },
        { "not utf-8", written("latin1.qvps", withRootAttribute(valid, "x", "\xe9\xff")) },
        { "missing", [&] { return folder.getChildFile("missing.qvps"); } },
        { "directory",
          [&] {
              const auto dir = folder.getChildFile("dir.qvps");
              dir.createDirectory();
              return dir;
          } },
        { "fifo",
          [&] {
              const auto fifo = folder.getChildFile("fifo.qvps");
              ::mkfifo(fifo.getFullPathName().toRawUTF8(), 0600);
              return fifo;
          } },
        { "no file", [] { return juce::File(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto file = c.make();
        processor.editorRefreshPending.store(false);
        const auto before = stateSnapshot(processor);
        EXPECT_FALSE(processor.loadPresetFile(file));
        EXPECT_EQ(stateSnapshot(processor), before);
        EXPECT_FALSE(processor.editorRefreshPending.load());
        EXPECT_FALSE(processor.abSlotA.isValid());
    }
}

//==============================================================================
TEST(UserPresets, SaveThenLoadRestoresEverythingAndReSavesTheSameBytes)
{
    const ScopedHome home;
    std::mt19937 random(11);
    QuillmereProcessor source;
    randomise(source, random);

    const auto first = home.home().getChildFile("round trip");
    ASSERT_TRUE(savePresetChosen(first, *source.createPresetXml()).wasOk());
    const auto firstFile = home.home().getChildFile("round trip.qvps");
    ASSERT_TRUE(firstFile.existsAsFile());

    QuillmereProcessor target;
    setPlain(target, ParamIds::modelMode, plain(source, ParamIds::modelMode));
    ASSERT_TRUE(target.loadPresetFile(firstFile));

    const auto a = rangedParameters(source);
    const auto b = rangedParameters(target);
    // Plain values, as the file holds them (a switch holds 0 or 1 whatever
    // in-between value a host left on it).
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_EQ(b[i]->convertFrom0to1(b[i]->getValue()), a[i]->convertFrom0to1(a[i]->getValue())) << a[i]->paramID;
    for (auto flag : { &QuillmereProcessor::row2Expanded, &QuillmereProcessor::helpMode,
                       &QuillmereProcessor::proPlusEnabled, &QuillmereProcessor::muteExpansion,
                       &QuillmereProcessor::muteLfo, &QuillmereProcessor::muteHyst, &QuillmereProcessor::muteBloom,
                       &QuillmereProcessor::muteClipCh, &QuillmereProcessor::muteClipSym })
        EXPECT_EQ((target.*flag).load(), (source.*flag).load());
    EXPECT_EQ(target.editorScale.load(), source.editorScale.load());
    EXPECT_EQ(target.refLevel.load(), source.refLevel.load());

    const auto again = home.home().getChildFile("again.qvps");
    ASSERT_TRUE(savePresetChosen(again, *target.createPresetXml()).wasOk());
    EXPECT_EQ(readBytes(again), readBytes(firstFile));
}

TEST(UserPresets, TheSaveCompletionNamesAndVersionsItsFile)
{
    const ScopedHome home;
    QuillmereProcessor processor;
    const auto folder = home.presetFolder();
    const auto element = processor.createPresetXml();

    EXPECT_EQ(presetFileForChosen(folder.getChildFile("x.txt")), folder.getChildFile("x.txt.qvps"));
    EXPECT_EQ(presetFileForChosen(folder.getChildFile("Warm")), folder.getChildFile("Warm.qvps"));
    EXPECT_EQ(presetFileForChosen(folder.getChildFile("a.qvps")), folder.getChildFile("a.qvps"));

    // The chooser has already asked about the chosen name itself; a redirect
    // onto an existing preset asks again.
    EXPECT_FALSE(saveNeedsOverwriteConfirmation(folder.getChildFile("x.txt")));
    ASSERT_TRUE(savePresetChosen(folder.getChildFile("x.txt"), *element).wasOk());
    EXPECT_TRUE(folder.getChildFile("x.txt.qvps").existsAsFile());
    EXPECT_FALSE(folder.getChildFile("x.txt").exists());
    EXPECT_TRUE(saveNeedsOverwriteConfirmation(folder.getChildFile("x.txt")));
    EXPECT_FALSE(saveNeedsOverwriteConfirmation(folder.getChildFile("x.txt.qvps")));

    EXPECT_TRUE(savePresetChosen(juce::File(), *element).wasOk());

    // A User Default saved through the dialog is kept by the next start.
    setPlain(processor, ParamIds::tubeDrive, 61.0f);
    ASSERT_TRUE(savePresetChosen(folder.getChildFile("User Default"), *processor.createPresetXml()).wasOk());
    EXPECT_EQ(rootAttributeInText(readBytes(folder.getChildFile("User Default.qvps")), "userDefaultVersion")
                  .value_or("absent"),
              "3");
    QuillmereProcessor next;
    EXPECT_FLOAT_EQ(plain(next, ParamIds::tubeDrive), 61.0f);
    EXPECT_FALSE(rootAttributeInText(readBytes(folder.getChildFile("x.txt.qvps")), "userDefaultVersion"));
}

TEST(UserPresets, AFailedWriteReportsItAndLeavesTheOldPresetIntact)
{
    const ScopedHome home;
    QuillmereProcessor processor;
    const auto folder = home.home().getChildFile("presets");
    folder.createDirectory();
    const auto file = folder.getChildFile("keep.qvps");
    ASSERT_TRUE(writePresetFile(*processor.createPresetXml(), file).wasOk());
    const auto old = readBytes(file);
    setPlain(processor, ParamIds::tubeDrive, 70.0f);
    const auto element = processor.createPresetXml();

    // A full disk: the process may write no more than a few bytes per file.
    {
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit previous {};
        ::getrlimit(RLIMIT_FSIZE, &previous);
        rlimit tight = previous;
        tight.rlim_cur = 64;
        ::setrlimit(RLIMIT_FSIZE, &tight);
        const auto result = writePresetFile(*element, file);
        ::setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
        EXPECT_TRUE(result.failed());
        EXPECT_FALSE(result.getErrorMessage().isEmpty());
    }
    EXPECT_EQ(readBytes(file), old);

    // A target that cannot be replaced (a folder of that name).
    const auto blocked = folder.getChildFile("blocked.qvps");
    blocked.getChildFile("inside").create();
    EXPECT_TRUE(writePresetFile(*element, blocked).failed());
    EXPECT_TRUE(blocked.getChildFile("inside").existsAsFile());

    // A folder that does not exist.
    EXPECT_TRUE(writePresetFile(*element, folder.getChildFile("none").getChildFile("a.qvps")).failed());

    // Nothing half-written is left beside the files.
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 2);
    EXPECT_EQ(folder.findChildFiles(juce::File::findFiles, false, ".*.tmp").size(), 0);
}

TEST(UserPresets, WithoutAnApplicationDataFolderNoPresetFileIsTouched)
{
    const juce::File rootConfig("/.config/Quorvane");
    const bool existedBefore = rootConfig.exists();
    {
        const ScopedHome emptyHome(std::string {});
        EXPECT_EQ(getPresetFolder(), juce::File());
        EXPECT_EQ(getUserDefaultPresetFile(), juce::File());
        QuillmereProcessor processor;
        EXPECT_FALSE(processor.writeUserDefaultPreset());
        EXPECT_FLOAT_EQ(plain(processor, ParamIds::tubeDrive), defaultPlain(parameter(processor, ParamIds::tubeDrive)));
    }
    if (!existedBefore)
    {
        EXPECT_FALSE(rootConfig.exists());
    }
}

//==============================================================================
TEST(UserPresets, CompareSlotsSwitchAndCopy)
{
    const ScopedHome home;
    QuillmereProcessor processor;
    setPlain(processor, ParamIds::tubeDrive, 20.0f);
    const auto start = stateSnapshot(processor);

    // Both slots empty: switching to B keeps what is heard and fills A.
    processor.selectAbSlot(true);
    EXPECT_TRUE(processor.abSlotBActive.load());
    EXPECT_EQ(stateSnapshot(processor), start);
    ASSERT_TRUE(processor.abSlotA.isValid());
    EXPECT_FALSE(processor.abSlotB.isValid());

    setPlain(processor, ParamIds::tubeDrive, 55.0f);
    processor.selectAbSlot(false);
    EXPECT_FLOAT_EQ(plain(processor, ParamIds::tubeDrive), 20.0f);
    processor.selectAbSlot(true);
    EXPECT_FLOAT_EQ(plain(processor, ParamIds::tubeDrive), 55.0f);

    // Back on A, a copy puts the live values into B without changing them.
    processor.selectAbSlot(false);
    setPlain(processor, ParamIds::hysteresis, 7.0f);
    processor.copySlotAToB();
    EXPECT_FLOAT_EQ(plain(processor, ParamIds::hysteresis), 7.0f);
    EXPECT_FLOAT_EQ(plain(processor, ParamIds::tubeDrive), 20.0f);
    processor.selectAbSlot(true);
    EXPECT_FLOAT_EQ(plain(processor, ParamIds::tubeDrive), 20.0f);
    EXPECT_FLOAT_EQ(plain(processor, ParamIds::hysteresis), 7.0f);

    // From B, the mirror image.
    setPlain(processor, ParamIds::tubeDrive, 90.0f);
    processor.copySlotBToA();
    processor.selectAbSlot(false);
    EXPECT_FLOAT_EQ(plain(processor, ParamIds::tubeDrive), 90.0f);

    // A slot is a copy: later edits of the live tree do not reach it.
    setPlain(processor, ParamIds::tubeDrive, 5.0f);
    EXPECT_NEAR(static_cast<float>(processor.abSlotB.getChildWithProperty("id", "tubeDrive").getProperty("value")), 90.0f,
                1.0e-4f);
    EXPECT_FALSE(processor.isLoadingState.load());
}

TEST(UserPresets, ALoadedPresetBecomesTheActiveSlot)
{
    const ScopedHome home;
    QuillmereProcessor processor;
    const auto file = home.home().getChildFile("slot.qvps");
    setPlain(processor, ParamIds::tubeDrive, 44.0f);
    ASSERT_TRUE(writePresetFile(*processor.createPresetXml(), file).wasOk());
    setPlain(processor, ParamIds::tubeDrive, 10.0f);

    processor.selectAbSlot(true);
    ASSERT_TRUE(processor.loadPresetFile(file));
    setPlain(processor, ParamIds::tubeDrive, 12.0f);
    // The slot holds what was loaded, not what was edited since.
    EXPECT_NEAR(static_cast<float>(processor.abSlotB.getChildWithProperty("id", "tubeDrive").getProperty("value")), 44.0f,
                1.0e-4f);
    processor.selectAbSlot(false);
    EXPECT_FLOAT_EQ(plain(processor, ParamIds::tubeDrive), 10.0f);
}

TEST(UserPresets, LinkedBypassesHoldAfterAPresetLoad)
{
    const ScopedHome home;
    QuillmereProcessor processor;
    const auto file = home.home().getChildFile("linked.qvps");
    setPlain(processor, ParamIds::tubeLink, 1.0f);
    setPlain(processor, ParamIds::bypassLinked, 1.0f);
    auto text = processor.createPresetXml()->toString().toStdString();
    text = withParameterValue(text, ParamIds::tubeBypass, "0");
    writeBytes(file, text);

    ASSERT_TRUE(processor.loadPresetFile(file));
    EXPECT_TRUE(isOn(processor, ParamIds::tubeBypass));
}

//==============================================================================
namespace
{
std::string utf16WithMark(const std::string& utf8, bool bigEndian)
{
    const auto text = juce::String::fromUTF8(utf8.data(), static_cast<int>(utf8.size()));
    std::string bytes = bigEndian ? std::string("\xfe\xff") : std::string("\xff\xfe");
    for (auto* unit = text.toUTF16().getAddress(); *unit != 0; ++unit)
    {
        const auto high = static_cast<char>(*unit >> 8);
        const auto low = static_cast<char>(*unit & 0xff);
        bytes += bigEndian ? std::string { high, low } : std::string { low, high };
    }
    return bytes;
}

// A preset as a user would have it: some values, settings and a mute off
// their defaults, and a comment in Japanese with a character beyond the
// basic plane, so that every conversion has something to convert.
std::string presetText(QuillmereProcessor& writer)
{
    setPlain(writer, ParamIds::tubeDrive, 33.0f);
    setPlain(writer, ParamIds::inputTrim, -4.5f);
    setPlain(writer, ParamIds::lowShelfBypass, 1.0f);
    writer.editorScale.store(125);
    writer.refLevel.store(0);
    writer.muteBloom.store(true);
    auto text = writer.createPresetXml()->toString().toStdString();
    text.insert(text.find("<Parameters"), "<!-- \xe3\x83\x9c\xe3\x83\xbc\xe3\x82\xab\xe3\x83\xab \xf0\x9f\x8e\xa4 -->\r\n");
    return text;
}

std::string replacedAll(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}
} // namespace

// What a text editor or another program may make of a preset: other
// encodings, other line ends and quotes, references, CDATA and text in
// Japanese with a character beyond the basic plane, under a Japanese name.
TEST(UserPresets, EveryEncodingAndSpellingOfAPresetLoadsAlike)
{
    const ScopedHome home;
    std::string text;
    {
        QuillmereProcessor writer;
        text = presetText(writer);
    }
    const std::string vocal = "\xe3\x83\x9c\xe3\x83\xbc\xe3\x82\xab\xe3\x83\xab \xf0\x9f\x8e\xa4";
    const auto withCData = [&](const std::string& content) {
        auto edited = text;
        edited.insert(edited.rfind("</Parameters>"), "<![CDATA[" + content + "]]>\r\n");
        return edited;
    };
    const struct
    {
        const char* name;
        std::string bytes;
        std::string fileName = "encoded.qvps";
    } variants[] = {
        { "UTF-8, line ends CR LF", text },
        { "UTF-8 with a byte-order mark", "\xef\xbb\xbf" + text },
        { "UTF-16 LE with a byte-order mark", utf16WithMark(text, false) },
        { "UTF-16 BE with a byte-order mark", utf16WithMark(text, true) },
        { "line ends LF", replacedAll(text, "\r\n", "\n") },
        { "single quotes", replacedAll(text, "\"", "'") },
        { "a value of numeric references", withParameterValue(text, ParamIds::tubeDrive, "&#x33;&#51;") },
        { "named and numeric references in a value not read",
          withRootAttribute(text, "note", "&amp;&lt;&gt;&quot;&apos; &#x30DC;&#12540;&#x1F3A4;") },
        { "a CDATA section holding markup", withCData("<PARAM id=\"tubeDrive\" value=\"0\"/> " + vocal) },
        { "a Japanese value with an emoji, under a Japanese name", withRootAttribute(text, "note", vocal),
          vocal + ".qvps" },
        { "a Japanese value with an emoji in UTF-16", utf16WithMark(withRootAttribute(text, "note", vocal), false) },
    };

    std::optional<std::string> expected;
    for (const auto& variant : variants)
    {
        SCOPED_TRACE(variant.name);
        const auto file = home.home().getChildFile(juce::String::fromUTF8(variant.fileName.c_str()));
        writeBytes(file, variant.bytes);
        QuillmereProcessor processor;
        ASSERT_TRUE(processor.loadPresetFile(file));
        EXPECT_FLOAT_EQ(plain(processor, ParamIds::tubeDrive), 33.0f);
        EXPECT_FLOAT_EQ(plain(processor, ParamIds::inputTrim), -4.5f);
        EXPECT_TRUE(isOn(processor, ParamIds::lowShelfBypass));
        EXPECT_EQ(processor.editorScale.load(), 125);
        EXPECT_EQ(processor.refLevel.load(), 0);
        EXPECT_TRUE(processor.muteBloom.load());
        const auto state = stateSnapshot(processor);
        if (!expected)
            expected = state;
        EXPECT_EQ(state, *expected);
    }
}

TEST(UserPresets, TextThatIsNoUnicodeIsRefusedAndChangesNothing)
{
    const ScopedHome home;
    std::string text;
    {
        QuillmereProcessor writer;
        text = writer.createPresetXml()->toString().toStdString();
    }
    const auto utf16 = utf16WithMark(text, false);
    std::string unpaired = utf16;
    unpaired.insert(unpaired.find('<', 2) + 2, std::string("\x00\xd8", 2)); // a lone high surrogate
    const struct
    {
        const char* name;
        std::string bytes;
    } cases[] = {
        { "a Latin-1 byte in a name", withRootAttribute(text, "name", "Caf\xe9") },
        { "UTF-16 cut in a code unit", utf16.substr(0, utf16.size() - 1) },
        { "UTF-16 with an unpaired surrogate", unpaired },
        { "UTF-16 without a mark", utf16.substr(2) },
        { "UTF-32 with a mark", std::string("\xff\xfe\x00\x00", 4) + std::string(text.size() * 4, '\0') },
    };
    QuillmereProcessor processor;
    setPlain(processor, ParamIds::tubeDrive, 12.0f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto file = home.home().getChildFile("refused.qvps");
        writeBytes(file, c.bytes);
        const auto before = stateSnapshot(processor);
        EXPECT_FALSE(processor.loadPresetFile(file));
        EXPECT_EQ(stateSnapshot(processor), before);
    }
    EXPECT_TRUE(presetLoadFailureMessage(home.home().getChildFile("refused.qvps")).contains("\"refused.qvps\""));
}

TEST(UserPresets, TheSavedFileIsTheNameTypedWithTheExtensionAppended)
{
    const ScopedHome home;
    QuillmereProcessor processor;
    const auto folder = home.presetFolder();
    const auto element = processor.createPresetXml();
    const struct
    {
        const char* typed;
        const char* written;
    } cases[] = {
        { "Vocal v1.2", "Vocal v1.2.qvps" },
        { "Mr. Smith's Lead", "Mr. Smith's Lead.qvps" },
        { "a.b.c", "a.b.c.qvps" },
        { "Trailing.", "Trailing..qvps" },
        { "Lead  with  spaces ", "Lead  with  spaces .qvps" },
        { "\xe3\x83\x9c\xe3\x83\xbc\xe3\x82\xab\xe3\x83\xab v2.0", "\xe3\x83\x9c\xe3\x83\xbc\xe3\x82\xab\xe3\x83\xab v2.0.qvps" },
        { "x.txt", "x.txt.qvps" },
        { "x.qvps", "x.qvps" },
        { "y.QVPS", "y.qvps" },
        { "Warm", "Warm.qvps" },
    };
    for (const auto& c : cases)
    {
        const auto typed = juce::String(juce::CharPointer_UTF8(c.typed));
        const auto written = juce::String(juce::CharPointer_UTF8(c.written));
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(presetFileForChosen(folder.getChildFile(typed)), folder.getChildFile(written));
        ASSERT_TRUE(savePresetChosen(folder.getChildFile(typed), *element).wasOk());
        EXPECT_TRUE(folder.getChildFile(written).existsAsFile());
        // Listed under the typed name, less the extension it was given.
        EXPECT_EQ(folder.getChildFile(written).getFileNameWithoutExtension(),
                  written.dropLastCharacters(juce::String(presetFileExtension).length()));
        EXPECT_TRUE(folder.getChildFile(written).getFileName().endsWith(presetFileExtension));
    }
    // One file per name, beside the User Default.
    EXPECT_EQ(folder.findChildFiles(juce::File::findFiles, false, "*.qvps").size(),
              static_cast<int>(std::size(cases)) + 1);
}

TEST(UserPresets, NamesAsLongAsTheFileSystemTakesAreSaved)
{
    const ScopedHome home;
    QuillmereProcessor processor;
    const auto folder = home.presetFolder();
    const auto element = processor.createPresetXml();
    const std::string japanese = "\xe3\x83\x9c"; // three bytes in UTF-8

    std::string longestJapanese;
    for (int i = 0; i < 83; ++i) // 249 bytes, 254 with the extension
        longestJapanese += japanese;
    const std::string tooLong = longestJapanese + japanese; // 257 with the extension

    for (const auto& name : { std::string(229, 'a'), std::string(250, 'b'), longestJapanese.substr(0, 77 * 3),
                              longestJapanese })
    {
        const auto typed = juce::String::fromUTF8(name.data(), static_cast<int>(name.size()));
        SCOPED_TRACE(name.size());
        const auto result = savePresetChosen(folder.getChildFile(typed), *element);
        EXPECT_TRUE(result.wasOk()) << result.getErrorMessage();
        EXPECT_TRUE(folder.getChildFile(typed + ".qvps").existsAsFile());
    }

    const auto result =
        savePresetChosen(folder.getChildFile(juce::String::fromUTF8(tooLong.data(), static_cast<int>(tooLong.size()))),
                         *element);
    EXPECT_TRUE(result.failed());
    EXPECT_FALSE(result.getErrorMessage().isEmpty());
    EXPECT_EQ(folder.findChildFiles(juce::File::findFiles, false, ".*.tmp").size(), 0);
}

//==============================================================================
namespace
{
// A preset or a host state load, with what it keeps.
struct Loader
{
    const char* name;
    std::function<bool(QuillmereProcessor&, const std::string& text, const juce::File& scratch)> load;
};

const Loader loaders[] = {
    { "preset file",
      [](QuillmereProcessor& p, const std::string& text, const juce::File& scratch) {
          writeBytes(scratch, text);
          return p.loadPresetFile(scratch);
      } },
    { "host state",
      [](QuillmereProcessor& p, const std::string& text, const juce::File&) {
          const auto before = save(p);
          load(p, wrap(text));
          return save(p) != before;
      } },
};

std::string withChildren(std::string text, const std::string& children)
{
    text.insert(text.find("</Parameters>"), children);
    return text;
}
} // namespace

TEST(UserPresets, OnlyKnownParametersAndSettingsAreKeptFromALoad)
{
    const ScopedHome home;
    for (const auto& loader : loaders)
    {
        SCOPED_TRACE(loader.name);
        QuillmereProcessor processor;
        auto text = processor.createPresetXml()->toString().toStdString();
        // Unknown children by the thousand: the reader takes no more than
        // maximumXmlNodes elements.
        std::string junk;
        for (int i = 0; i < 2000; ++i)
            junk += "<PARAM id=\"unknown" + std::to_string(i) + "\" value=\"1\"/>";
        junk += "<Other id=\"tubeDrive\" value=\"9\"/><PARAM value=\"3\"/>";
        junk += "<PARAM id=\"hysteresis\" value=\"2\" extra=\"x\"><Nested a=\"b\"/></PARAM>";
        text = withChildren(withRootAttribute(text, "unknownSetting", std::string(1000, 'z')), junk);
        text = withParameterValue(text, ParamIds::tubeDrive, "44");

        ASSERT_TRUE(loader.load(processor, text, home.home().getChildFile("junk.qvps")));
        EXPECT_FLOAT_EQ(plain(processor, ParamIds::tubeDrive), 44.0f);
        EXPECT_FLOAT_EQ(plain(processor, ParamIds::hysteresis), 2.0f);

        const auto& tree = processor.getValueTreeState().state;
        EXPECT_EQ(tree.getNumChildren(), static_cast<int>(rangedParameters(processor).size()));
        for (const auto& child : tree)
        {
            EXPECT_TRUE(child.hasType("PARAM"));
            EXPECT_EQ(child.getNumProperties(), 2) << child.getProperty("id").toString();
            EXPECT_EQ(child.getNumChildren(), 0);
        }
        EXPECT_FALSE(tree.hasProperty("unknownSetting"));

        // Nothing of it travels on: neither in the host state nor in a
        // preset saved afterwards.
        const auto state = stateSnapshot(processor);
        EXPECT_LT(state.size(), 8000u);
        EXPECT_EQ(state.find("unknown"), std::string::npos);
        const auto preset = processor.createPresetXml()->toString().toStdString();
        EXPECT_EQ(preset.find("unknown"), std::string::npos);
        EXPECT_EQ(preset.find("Nested"), std::string::npos);
        EXPECT_EQ(preset.find("extra"), std::string::npos);
    }
}

TEST(UserPresets, RepeatedAndValuelessParametersKeepWhatTheFrameworkApplies)
{
    const ScopedHome home;
    for (const auto& loader : loaders)
    {
        SCOPED_TRACE(loader.name);
        QuillmereProcessor processor;
        auto text = processor.createPresetXml()->toString().toStdString();
        text = withParameterValue(text, ParamIds::tubeDrive, "10");
        // The framework applies the last child of an ID; one without a value
        // gives the parameter its default.
        text = withChildren(text, "<PARAM id=\"tubeDrive\" value=\"20\"/><PARAM id=\"tubeDrive\" value=\"30\"/>"
                                  "<PARAM id=\"inputTrim\" value=\"3\"/><PARAM id=\"inputTrim\"/>");
        setPlain(processor, ParamIds::inputTrim, 5.0f);

        ASSERT_TRUE(loader.load(processor, text, home.home().getChildFile("repeated.qvps")));
        EXPECT_FLOAT_EQ(plain(processor, ParamIds::tubeDrive), 30.0f);
        EXPECT_FLOAT_EQ(plain(processor, ParamIds::inputTrim), defaultPlain(parameter(processor, ParamIds::inputTrim)));

        const auto& tree = processor.getValueTreeState().state;
        int drives = 0;
        int trims = 0;
        for (const auto& child : tree)
        {
            const auto id = child.getProperty("id").toString();
            drives += id == ParamIds::tubeDrive ? 1 : 0;
            trims += id == ParamIds::inputTrim ? 1 : 0;
            EXPECT_TRUE(child.hasProperty("value")) << id;
        }
        EXPECT_EQ(drives, 1);
        EXPECT_EQ(trims, 1);
        EXPECT_NEAR(valueInText(stateSnapshot(processor), ParamIds::tubeDrive).value_or(-1.0), 30.0, 1.0e-6);
        EXPECT_NEAR(valueInText(stateSnapshot(processor), ParamIds::inputTrim).value_or(-1.0),
                    defaultPlain(parameter(processor, ParamIds::inputTrim)), 1.0e-6);
    }
}
