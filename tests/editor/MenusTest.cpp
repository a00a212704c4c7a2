// The settings menu, the About box and the preset lists: the rows the menus
// list, what their actions change, and the preset numbering over a real
// preset folder (each test runs with a fresh temporary HOME).

#include "EditorTestAccess.h"
#include "EditorFixtureSupport.h"

#include "editor/AboutBox.h"
#include "editor/OptionsMenu.h"
#include "editor/PresetMenu.h"
#include "editor/WebLauncher.h"
#include "processor/FactoryPresets.h"
#include "params/ParameterIds.h"
#include "processor/UpdateCheck.h"
#include "processor/UserPresets.h"
#include "../support/UniqueTempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

namespace
{
using Rows = std::vector<OptionsPanelItem>;

// One row as text: label | kind | key | ticked | enabled | radio group.
std::string describe(const OptionsPanelItem& item)
{
    // Flattens a row into pipe-separated text, so whole menus compare as string vectors and a
    // failure shows the differing row. kind prints as its number; the table below has 3 for
    // separators and 4 for sub-menu headings.
    return (item.label + "|" + juce::String(item.kind) + "|" + item.key + "|" + (item.ticked ? "ticked" : "-") + "|"
            + (item.enabled ? "enabled" : "disabled") + "|" + juce::String(item.radioGroup))
        .toStdString();
}

std::vector<std::string> describe(const Rows& rows)
{
    std::vector<std::string> lines;
    for (const auto& item : rows)
        lines.push_back(describe(item));
    return lines;
}

// Returns the first row with exactly this label. A missing row throws, which fails the test
// instead of reading a dummy row.
const OptionsPanelItem& rowLabelled(const Rows& rows, const juce::String& label)
{
    for (const auto& item : rows)
        if (item.label == label)
            return item;
    throw std::runtime_error(("no row " + label).toStdString());
}

void click(const Rows& rows, const juce::String& label)
{
    const auto& item = rowLabelled(rows, label);
    // A fatal assertion in a helper only returns from click. The calling test carries on and
    // reports the failure.
    ASSERT_TRUE(item.callback != nullptr) << label;
    item.callback();
}

// Empty: it only gives these tests their own suite name on top of EditorTestFixture's helpers.
struct MenuFixture : EditorTestFixture
{
};

// Counts the host notifications of one parameter.
struct HostNotifications : juce::AudioProcessorListener
{
    // -1 matches no parameter until a test sets the index.
    int parameterIndex = -1;
    int count = 0;
    // Counts only notifications for the chosen parameter and ignores all others.
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float) override
    {
        if (index == parameterIndex)
            ++count;
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
};

// Records what the web launcher would start.
struct LaunchRecorder
{
    juce::StringArray opened;
    // Replaces the launcher's process starter with one that records the last argument, the
    // address, and reports success, so nothing is started.
    LaunchRecorder()
    {
        weblauncher::setStarterForTesting([this](const juce::StringArray& arguments) {
            opened.add(arguments[arguments.size() - 1]);
            return true;
        });
    }
    // An empty function restores the normal starter. This must happen before the next test, so the
    // recorder lives only within one test.
    ~LaunchRecorder() { weblauncher::setStarterForTesting({}); }
};
} // namespace

//==============================================================================
TEST(OptionsMenuRows, TableOfEveryRow)
{
    // The settings are chosen so the table shows an update offer, ticked toggles, ticked radios
    // and a disabled row.
    optionsmenu::Settings s;
    s.updateAvailable = true;
    s.latestVersion = "1.3.0";
    s.updateUrl = "https://www.quorvane.com/downloads/quillmere-1.3.0.zip";
    s.editorScale = 100;
    s.refLevel = 1;
    s.editWhileBypassed = true;
    s.compatibleMode = true;
    s.bounceAutoOS = true;
    // Model 2 ticks the Hybrid+ row, and film24Loaded = false disables that same row: a row can be
    // ticked and disabled at once.
    s.bounceModel = 2; // Hybrid+, whose network did not load
    s.film8Loaded = true;
    s.film16Loaded = true;
    s.film24Loaded = false;

    // Radio groups are 300 for window size, 100 for reference level and 200 for bounce quality.
    // The bounce sub-menu holds a toggle and a separator under its key, then its radio rows.
    const std::vector<std::string> expected = {
        "Update Available: v1.3.0|0||-|enabled|0",
        "|3||-|enabled|0",
        "About|0||-|enabled|0",
        "|3||-|enabled|0",
        "Window Size|4|windowSize|-|enabled|0",
        "75%|2|windowSize|-|enabled|300",
        "80%|2|windowSize|-|enabled|300",
        "90%|2|windowSize|-|enabled|300",
        "100% (Default)|2|windowSize|ticked|enabled|300",
        "110%|2|windowSize|-|enabled|300",
        "120%|2|windowSize|-|enabled|300",
        "125%|2|windowSize|-|enabled|300",
        "130%|2|windowSize|-|enabled|300",
        "140%|2|windowSize|-|enabled|300",
        "150%|2|windowSize|-|enabled|300",
        "Reference Level|4|refLevel|-|enabled|0",
        "-18 dBFS = +4 dBu (Default)|2|refLevel|ticked|enabled|100",
        "-20 dBFS = +4 dBu|2|refLevel|-|enabled|100",
        "|3||-|enabled|0",
        "Secret Mode|1||-|enabled|0",
        "|3||-|enabled|0",
        "Edit While Bypassed|1||ticked|enabled|0",
        "Value Edit|1||-|enabled|0",
        "Clipper Bias Mode|1||-|enabled|0",
        "|3||-|enabled|0",
        "OpenGL Renderer|1||-|enabled|0",
        "Compatible Mode|1||ticked|enabled|0",
        "|3||-|enabled|0",
        "Bounce Quality|4|bounceQuality|-|enabled|0",
        "Auto 4x Oversampling|1|bounceQuality|ticked|enabled|0",
        "|3|bounceQuality|-|enabled|0",
        "Match Realtime|2|bounceQuality|-|enabled|200",
        "Hybrid-|2|bounceQuality|-|enabled|200",
        "Hybrid|2|bounceQuality|-|enabled|200",
        "Hybrid+|2|bounceQuality|ticked|disabled|200",
        "Professional|2|bounceQuality|-|enabled|200",
        "Professional+|2|bounceQuality|-|enabled|200",
        "Extreme|2|bounceQuality|-|enabled|200",
        "|3||-|enabled|0",
        "Manual|0||-|enabled|0",
    };
    EXPECT_EQ(describe(optionsmenu::makeRows(s, {})), expected);

    // Without an update the first two rows are absent and nothing else moves.
    s.updateAvailable = false;
    // Clearing the offer drops exactly the first two rows, the offer and its separator.
    const auto withoutUpdate = describe(optionsmenu::makeRows(s, {}));
    EXPECT_EQ(withoutUpdate, std::vector<std::string>(expected.begin() + 2, expected.end()));
}

TEST(OptionsMenuRows, EachRowRunsItsActionWithItsValue)
{
    optionsmenu::Settings s;
    s.updateAvailable = true;
    s.latestVersion = "2.0.0";
    s.updateUrl = "https://www.quorvane.com/get/2.0.0";

    juce::StringArray calls;
    optionsmenu::Actions a;
    a.openUpdate = [&](const juce::String& url) { calls.add("update " + url); };
    a.about = [&] { calls.add("about"); };
    a.windowSize = [&](int v) { calls.add("size " + juce::String(v)); };
    a.refLevel = [&](int v) { calls.add("ref " + juce::String(v)); };
    a.secretMode = [&] { calls.add("secret"); };
    a.editWhileBypassed = [&] { calls.add("edit"); };
    a.showValues = [&] { calls.add("values"); };
    a.clipBiasMode = [&] { calls.add("bias"); };
    a.openGL = [&] { calls.add("gl"); };
    a.compatibleMode = [&] { calls.add("compatible"); };
    a.bounceAutoOS = [&] { calls.add("auto"); };
    a.bounceModel = [&](int v) { calls.add("bounce " + juce::String(v)); };
    a.manual = [&] { calls.add("manual"); };

    auto rows = optionsmenu::makeRows(s, a);
    // Changing the settings after makeRows does not reach the rows, because the update callback
    // carries the address it was built with.
    s.updateUrl = "https://www.quorvane.com/changed"; // the row keeps the address it was built with
    for (const auto& row : rows)
        if (row.callback)
            row.callback();
    // Calls follow row order. Window rows pass percentages, "-18" passes 1 and "-20" passes 0, and
    // bounce rows pass models 0, 6, 1, 2, 3, 4, 5, so menu order is not model order. The disabled
    // Hybrid+ row still runs "bounce 2".
    EXPECT_EQ(calls.joinIntoString(", "),
              "update https://www.quorvane.com/get/2.0.0, about, size 75, size 80, size 90, size 100, size 110, "
              "size 120, size 125, size 130, size 140, size 150, ref 1, ref 0, secret, edit, values, bias, gl, "
              "compatible, auto, bounce 0, bounce 6, bounce 1, bounce 2, bounce 3, bounce 4, bounce 5, manual");
    // A row has no callback exactly when it is a separator or a sub-menu heading.
    for (const auto& row : rows)
        EXPECT_EQ(row.callback == nullptr,
                  row.kind == OptionsPanelItem::separator || row.kind == OptionsPanelItem::submenu)
            << row.label;
}

TEST(OptionsMenuRows, InvertIsOneExchange)
{
    // invertSetting returns the new value: false → true returns true, and true → false returns
    // false.
    std::atomic<bool> flag { false };
    EXPECT_TRUE(optionsmenu::invertSetting(flag));
    EXPECT_TRUE(flag.load());
    EXPECT_FALSE(optionsmenu::invertSetting(flag));
    EXPECT_FALSE(flag.load());
}

//==============================================================================
TEST_F(MenuFixture, FreshStartTicksTheDefaults)
{
    auto editor = openEditor();
    QuillmereEditorTestAccess access { *editor };
    editor->buildOptionsMenu();
    const auto& rows = access.optionsPanel().getItems();
    EXPECT_TRUE(rowLabelled(rows, "100% (Default)").ticked);
    EXPECT_TRUE(rowLabelled(rows, "-18 dBFS = +4 dBu (Default)").ticked);
    EXPECT_TRUE(rowLabelled(rows, "Match Realtime").ticked);
    EXPECT_EQ(rows.front().label, "About"); // no update offered in a test
    // Counts ticked radio rows across the whole menu.
    int ticked = 0;
    for (const auto& row : rows)
        ticked += row.kind == OptionsPanelItem::radio && row.ticked ? 1 : 0;
    EXPECT_EQ(ticked, 3); // one per radio group
}

TEST_F(MenuFixture, WindowSizeResizesFromTheCurrentPosition)
{
    struct Case
    {
        int from, to;
        bool rowOpen;
        int width, height;
    };
    // Each case gives the starting scale, the target scale, whether the second row is open, and
    // the expected size. The size depends only on the target and the row: 1078 × 590 at 100% (850
    // tall with the row open) times the target percentage. So 90% gives 970 × 531, and 75% gives
    // 808 × 442 with the halves dropped.
    for (const auto c : { Case { 120, 90, false, 970, 531 }, Case { 100, 150, true, 1617, 1275 },
                          Case { 150, 75, false, 808, 442 }, Case { 90, 100, false, 1078, 590 } })
    {
        // Stored before the editor opens, so it starts at the starting scale and row state.
        processor->editorScale.exchange(c.from);
        processor->row2Expanded.exchange(c.rowOpen);
        auto editor = openEditor();
        editor->setTopLeftPosition(30, 40);
        editor->buildOptionsMenu();
        QuillmereEditorTestAccess access { *editor };
        // Only the 100% row carries the " (Default)" suffix.
        const auto label = juce::String(c.to) + (c.to == 100 ? "% (Default)" : "%");
        click(access.optionsPanel().getItems(), label);
        // The top-left corner set before the click is kept; only the size changes.
        EXPECT_EQ(editor->getBounds(), juce::Rectangle<int>(30, 40, c.width, c.height)) << c.from << " to " << c.to;
        EXPECT_EQ(processor->editorScale.load(), c.to);
        // Rebuilding ticks the new row, since the rows are built from the processor's current
        // scale.
        editor->buildOptionsMenu();
        EXPECT_TRUE(rowLabelled(access.optionsPanel().getItems(), label).ticked);
    }
}

TEST_F(MenuFixture, LeavingSecretModeMovesOnlyTheHiddenModes)
{
    HostNotifications host;
    // Listens for host notifications of the model parameter only.
    host.parameterIndex = parameter(ParamIds::modelMode).getParameterIndex();
    processor->addListener(&host);

    // A hidden mode that moves is announced once (the framework's
    // announcement reaches the host's listeners too); the others are not.
    struct Case
    {
        // Leaving secret mode moves 3 and 4 to 2 and moves 5 to 6. Modes 0, 1, 2 and 6 stay, and
        // each move notifies the host once. The remembered variants are 6 and 2 in every case.
        int mode, after, hybridVariant, professionalVariant, hostNotes;
    };
    // Names: 0 Standard, 1 Hybrid, 2 Professional, 3 Professional+,
    // 4 Extreme, 5 Hybrid+, 6 Hybrid-.
    for (const auto c : { Case { 0, 0, 6, 2, 0 }, Case { 1, 1, 6, 2, 0 }, Case { 2, 2, 6, 2, 0 },
                          Case { 3, 2, 6, 2, 1 }, Case { 4, 2, 6, 2, 1 }, Case { 5, 6, 6, 2, 1 },
                          Case { 6, 6, 6, 2, 0 } })
    {
        setPlain(ParamIds::modelMode, static_cast<float>(c.mode));
        auto editor = openEditor(); // picks its variants up from the mode
        QuillmereEditorTestAccess access { *editor };
        // Secret mode is switched on after the editor opens but before the menu is built, so the
        // first click turns it off.
        processor->proPlusEnabled.exchange(true);
        editor->buildOptionsMenu();
        // Reset after opening the editor, so only the click's notifications are counted.
        host.count = 0;
        click(access.optionsPanel().getItems(), "Secret Mode");
        EXPECT_FALSE(processor->proPlusEnabled.load());
        // Adding 0.5 before truncating rounds the float plain value to the nearest mode number.
        EXPECT_EQ(static_cast<int>(plain(ParamIds::modelMode) + 0.5f), c.after) << "mode " << c.mode;
        EXPECT_EQ(host.count, c.hostNotes) << "mode " << c.mode;
        EXPECT_EQ(access.rememberedHybridVariant(), c.hybridVariant) << "mode " << c.mode;
        EXPECT_EQ(access.rememberedProfessionalVariant(), c.professionalVariant) << "mode " << c.mode;

        // Turning it on again changes nothing but the setting.
        editor->buildOptionsMenu();
        click(access.optionsPanel().getItems(), "Secret Mode");
        EXPECT_TRUE(processor->proPlusEnabled.load());
        // Switching back on leaves the mode where leaving put it, so a hidden mode is not
        // restored.
        EXPECT_EQ(static_cast<int>(plain(ParamIds::modelMode) + 0.5f), c.after);
    }
    processor->removeListener(&host);
}

TEST_F(MenuFixture, SettingRowsWriteTheirSettings)
{
    auto editor = openEditor();
    QuillmereEditorTestAccess access { *editor };
    struct Toggle
    {
        const char* label;
        std::atomic<bool>* setting;
    };
    // Each toggle row is ticked exactly when its setting is on, and one click inverts the setting.
    // All four share one editor and start from whatever the fixture left.
    for (const auto t : { Toggle { "Edit While Bypassed", &processor->editWhileBypassed },
                          Toggle { "Value Edit", &processor->showValues },
                          Toggle { "Clipper Bias Mode", &processor->clipBiasMode },
                          Toggle { "Auto 4x Oversampling", &processor->bounceAutoOS } })
    {
        const bool before = t.setting->load();
        editor->buildOptionsMenu();
        EXPECT_EQ(rowLabelled(access.optionsPanel().getItems(), t.label).ticked, before);
        click(access.optionsPanel().getItems(), t.label);
        EXPECT_EQ(t.setting->load(), !before) << t.label;
    }

    editor->buildOptionsMenu();
    // Each radio row writes the value it passes: "-20" gives 0 and "-18" gives 1.
    click(access.optionsPanel().getItems(), "-20 dBFS = +4 dBu");
    EXPECT_EQ(processor->refLevel.load(), 0);
    click(access.optionsPanel().getItems(), "-18 dBFS = +4 dBu (Default)");
    EXPECT_EQ(processor->refLevel.load(), 1);
    // Walks the bounce models in menu order and skips disabled rows, whose networks may be absent
    // in this build.
    for (const auto model : optionsmenu::bounceMenuOrder)
    {
        const auto& row = rowLabelled(access.optionsPanel().getItems(), optionsmenu::bounceQualityLabel(model));
        if (!row.enabled)
            continue; // a network that did not load here
        row.callback();
        EXPECT_EQ(processor->bounceModel.load(), model);
    }

    // The Hybrid rows follow the loaded networks.
    editor->buildOptionsMenu();
    const auto& rows = access.optionsPanel().getItems();
    // A Hybrid row is enabled when either the tube network or the pair network of its film set has
    // loaded.
    EXPECT_EQ(rowLabelled(rows, "Hybrid-").enabled, processor->models.film8.tubeLoaded || processor->models.film8.pairLoaded);
    EXPECT_EQ(rowLabelled(rows, "Hybrid").enabled, processor->models.film16.tubeLoaded || processor->models.film16.pairLoaded);
    EXPECT_EQ(rowLabelled(rows, "Hybrid+").enabled, processor->models.film24.tubeLoaded || processor->models.film24.pairLoaded);
}

TEST_F(MenuFixture, ManualOpensOnlyTheMakersPage)
{
    // Installed before the click, so the launcher records the address instead of starting
    // anything.
    LaunchRecorder launcher;
    auto editor = openEditor();
    QuillmereEditorTestAccess access { *editor };
    editor->buildOptionsMenu();
    click(access.optionsPanel().getItems(), "Manual");
    // The Manual row opens exactly one fixed address.
    EXPECT_EQ(launcher.opened, juce::StringArray { "https://www.quorvane.com/products/VRM-770_Quillmere/manual.html" });
}

TEST(OptionsMenuEditor, UpdateRowOpensOnlyTheMakersAddress)
{
    // The offered address comes from a downloaded document: the row opens it
    // only when it is https on the maker's host, and never through a shell.
    struct Case
    {
        // url is the offered address; opened is what must be opened, or nullptr for nothing. Only
        // the https address on the expected host opens. Another host, plain http, an address with
        // a space and a semicolon, and an empty address open nothing.
        const char* url;
        const char* opened;
    };
    for (const auto c : { Case { "https://www.quorvane.com/d/1.3.0", "https://www.quorvane.com/d/1.3.0" },
                          Case { "https://evil.example/x", nullptr }, Case { "http://www.quorvane.com/d", nullptr },
                          Case { "https://www.quorvane.com/a b;rm -rf ~", nullptr }, Case { "", nullptr } })
    {
        // Resets the process-wide update service with checking off, so only the offer published by
        // hand below exists.
        UpdateCheckSettings off;
        off.enabled = false;
        ASSERT_TRUE(UpdateCheckService::resetProcessForTesting(off));
        // Stands in for the check's thread, which publishes the offer once.
        const_cast<UpdateOffer&>(*UpdateCheckService::forProcess().offer()).publish("1.3.0", c.url);

        // useOpenGL is cleared before the editor exists. The timer is stopped so only the explicit
        // buildOptionsMenu call builds the rows.
        QuillmereProcessor processor;
        processor.useOpenGL.exchange(false);
        QuillmereEditor editor(processor);
        editor.stopTimer();
        QuillmereEditorTestAccess access { editor };
        editor.buildOptionsMenu();
        const auto& rows = access.optionsPanel().getItems();
        ASSERT_GE(rows.size(), 2u);
        // Any address still shows the offer row and its separator; only the click checks the
        // address.
        EXPECT_EQ(rows[0].label, "Update Available: v1.3.0");
        EXPECT_EQ(rows[1].kind, OptionsPanelItem::separator);

        // Made after the rows are built but before the click, and destroyed each iteration so the
        // starter is restored every time.
        LaunchRecorder launcher;
        rows[0].callback();
        EXPECT_EQ(launcher.opened, c.opened != nullptr ? juce::StringArray { c.opened } : juce::StringArray {}) << c.url;
    }
    // Leaves the process-wide service with checking off, so the published offer does not reach
    // later tests.
    UpdateCheckSettings off;
    off.enabled = false;
    EXPECT_TRUE(UpdateCheckService::resetProcessForTesting(off));
}

TEST_F(MenuFixture, CompatibleModeIsWrittenUnderTheStateLock)
{
    auto editor = openEditor();
    QuillmereEditorTestAccess access { *editor };
    const bool before = processor->compatibleMode.load();
    editor->buildOptionsMenu();
    // A copy of the rows, which the click on the async thread below uses.
    const auto rows = access.optionsPanel().getItems();
    EXPECT_EQ(rowLabelled(rows, "Compatible Mode").ticked, before);

    // While another thread holds the state lock (a host saving), the switch
    // waits: neither the flag nor the tree changes until the lock is free.
    std::promise<void> locked, release;
    // Takes the state lock, reports that it holds it, and keeps it until release is set.
    std::thread host([&] {
        const juce::ScopedLock lock(processor->stateLock);
        locked.set_value();
        release.get_future().wait();
    });
    locked.get_future().wait();
    // The click runs on a third thread. A 100 ms wait that times out shows the switch is blocked
    // on the lock.
    auto switched = std::async(std::launch::async, [&] { click(rows, "Compatible Mode"); });
    EXPECT_EQ(switched.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    EXPECT_EQ(processor->compatibleMode.load(), before);
    // The property is absent before the switch, so its presence afterwards proves the switch wrote
    // it.
    EXPECT_FALSE(processor->getValueTreeState().state.hasProperty("compatibleMode"));
    release.set_value();
    // get() rethrows any failure from the click thread. The host thread can join only after
    // release.
    switched.get();
    host.join();

    EXPECT_EQ(processor->compatibleMode.load(), !before);
    EXPECT_EQ(static_cast<bool>(processor->getValueTreeState().state.getProperty("compatibleMode")), !before);
    // It travels with the host state.
    juce::MemoryBlock state;
    processor->getStateInformation(state);
    const auto xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), static_cast<int>(state.getSize()));
    ASSERT_NE(xml, nullptr);
    // The default is the old value, so a missing attribute fails the check.
    EXPECT_EQ(xml->getBoolAttribute("compatibleMode", before), !before);

    // Switching at run time leaves the chain running on either network set.
    processor->setPlayConfigDetails(2, 2, 48000.0, 256);
    processor->prepareToPlay(48000.0, 256);
    juce::AudioBuffer<float> buffer(2, 256);
    juce::MidiBuffer midi;
    // Four blocks of a sine, switching mode after each, so both network sets process audio twice.
    // Every output sample must be finite.
    for (int i = 0; i < 4; ++i)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int n = 0; n < 256; ++n)
                buffer.setSample(ch, n, 0.25f * std::sin(0.05f * static_cast<float>(n + 256 * i)));
        processor->processBlock(buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int n = 0; n < 256; ++n)
                ASSERT_TRUE(std::isfinite(buffer.getSample(ch, n)));
        optionsmenu::switchCompatibleMode(*processor);
    }
    processor->releaseResources();
}

//==============================================================================
namespace
{
// Creates the parent folders first, so nested preset paths can be written directly.
juce::File makePreset(const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithText("<QuillmereState/>");
    return file;
}

struct ListedEntry
{
    int id;
    juce::String text;
};

// The ComboBox's entries in list order, sub-lists included.
std::vector<ListedEntry> comboEntries(juce::ComboBox& box)
{
    std::vector<ListedEntry> entries;
    // Walks sub-menus recursively. Items with ID 0, such as headers and separators, are skipped.
    for (juce::PopupMenu::MenuItemIterator it(*box.getRootMenu(), true); it.next();)
        if (const auto& item = it.getItem(); item.itemID != 0)
            entries.push_back({ item.itemID, item.text });
    return entries;
}

struct PresetFolderFixture : ::testing::Test
{
    // Each test gets its own temporary folder, which the destructor deletes with its contents.
    juce::File folder = makeUniqueTempFolder("quillmere-presets");
    ~PresetFolderFixture() override { folder.deleteRecursively(); }

    // The panel's rows for this folder, with actions that record IDs.
    std::vector<int> ids;
    // Each action records the ID it is given. The factory action also checks that index j maps to
    // id = j + firstFactoryId.
    presetmenu::Actions recording()
    {
        presetmenu::Actions actions;
        actions.userDefault = [this] { ids.push_back(presetmenu::userDefaultId); };
        actions.factoryDefault = [this] { ids.push_back(presetmenu::factoryDefaultId); };
        actions.factory = [this](int j, int id) {
            EXPECT_EQ(id, j + presetmenu::firstFactoryId);
            ids.push_back(id);
        };
        actions.userFolderFile = [this](const juce::File&, int id) { ids.push_back(id); };
        actions.userFile = [this](const juce::File&, int id) { ids.push_back(id); };
        return actions;
    }
    // Clears the earlier IDs, runs every callback in row order, and returns the IDs they recorded.
    std::vector<int> clickAll(const Rows& rows)
    {
        ids.clear();
        for (const auto& row : rows)
            if (row.callback)
                row.callback();
        return ids;
    }
};
} // namespace

TEST(PresetNames, FileNameWithoutPathOrLastExtension)
{
    // Only the last extension goes, so "v1.2 mix" keeps its dot. A dotted folder name has no
    // effect, a file named only ".qvps" shows as empty, and backslashes and non-ASCII letters are
    // kept.
    const struct
    {
        const char* path;
        const char* name;
    } cases[] = {
        { "/home/u/.config/Quorvane/VRM-770/Presets/Vocal/Warm Lead.qvps", "Warm Lead" },
        { "/p/v1.2 mix.qvps", "v1.2 mix" },
        { "/p/dotted.folder/plain", "plain" },
        { "/p/.qvps", "" },
        { "/p/back\\slash.qvps", "back\\slash" }, // a backslash is part of a Linux file name
        { "/p/Ärger über Öl.qvps", "Ärger über Öl" },
        { "/p/日本語のプリセット.qvps", "日本語のプリセット" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(presetmenu::displayedName(juce::File(juce::CharPointer_UTF8(c.path))),
                  juce::String(juce::CharPointer_UTF8(c.name)))
            << c.path;
}

TEST_F(PresetFolderFixture, IdsInListOrder)
{
    // The layout has a sub-folder with a preset, a loose preset, an empty folder, a folder holding
    // only a non-preset file, and the top-level User Default. User Default has its own entry, not
    // a user-file entry.
    makePreset(folder.getChildFile("Vocal/Lead.qvps"));
    makePreset(folder.getChildFile("Loose.qvps"));
    folder.getChildFile("Empty").createDirectory();       // no presets: no sub-list, no separator
    makePreset(folder.getChildFile("Notes/readme.txt")); // likewise
    makePreset(folder.getChildFile("User Default.qvps"));

    const juce::StringArray factory { "First", "Second" };
    const auto listing = presetmenu::listPresetFolder(folder);
    juce::ComboBox box;
    juce::Array<juce::File> userFiles;
    presetmenu::fillComboBox(box, factory, listing, userFiles);

    std::vector<int> comboIds;
    std::vector<juce::String> comboTexts;
    for (const auto& e : comboEntries(box))
    {
        comboIds.push_back(e.id);
        comboTexts.push_back(e.text);
    }
    // User Default is 1000 and Factory Default is 1. Factory presets number from 2, and user files
    // from 1001 in list order: sub-folders first, then loose files.
    EXPECT_EQ(comboIds, (std::vector<int> { 1000, 1, 2, 3, 1001, 1002 }));
    EXPECT_EQ(comboTexts, (std::vector<juce::String> { "User Default", "Factory Default", "First", "Second", "Lead",
                                                       "Loose" }));
    // Filling the box selects nothing.
    EXPECT_EQ(box.getSelectedId(), 0);
    // userFiles holds the user files in ID order, so userFiles[i] has ID 1001 + i.
    EXPECT_EQ(userFiles, (juce::Array<juce::File> { folder.getChildFile("Vocal/Lead.qvps"),
                                                     folder.getChildFile("Loose.qvps") }));

    // Selected ID 1002 ticks "Loose". Every preset row shares radio group 500. Sub-folder rows
    // carry "user_" plus the folder name as key; loose files have none.
    const auto rows = presetmenu::makeRows(factory, listing, userFiles, 1002, recording());
    EXPECT_EQ(clickAll(rows), (std::vector<int> { 1000, 1, 2, 3, 1001, 1002 }));
    const std::vector<std::string> expected = {
        "User Default|2||-|enabled|500",   "Factory Default|2||-|enabled|500", "|3||-|enabled|0",
        "Factory|4|factory|-|enabled|0",   "First|2|factory|-|enabled|500",    "Second|2|factory|-|enabled|500",
        "|3||-|enabled|0",                 "Vocal|4|user_Vocal|-|enabled|0",   "Lead|2|user_Vocal|-|enabled|500",
        "Loose|2||ticked|enabled|500",
    };
    EXPECT_EQ(describe(rows), expected);

    // No folder at all: only the first entries and the factory list.
    const auto none = presetmenu::listPresetFolder(folder.getChildFile("missing"));
    presetmenu::fillComboBox(box, factory, none, userFiles);
    EXPECT_EQ(comboEntries(box).size(), 4u);
    EXPECT_TRUE(userFiles.isEmpty());
    // A missing folder gives the same first entries and factory list with no user files. Refilling
    // replaces the old entries and empties userFiles. With no factory presets and selected ID 1,
    // only the two first rows remain and "Factory Default" is ticked.
    EXPECT_EQ(clickAll(presetmenu::makeRows(factory, none, userFiles, 0, recording())),
              (std::vector<int> { 1000, 1, 2, 3 }));
    // No factory presets either: no separator, no "Factory" row.
    EXPECT_EQ(describe(presetmenu::makeRows({}, none, userFiles, 1, recording())),
              (std::vector<std::string> { "User Default|2||-|enabled|500", "Factory Default|2||ticked|enabled|500" }));
}

TEST_F(PresetFolderFixture, UserDefaultIsLeftOutOnlyAtTheTop)
{
    // The lower-case name is still left out, so the top-level match ignores case. A User Default
    // inside a sub-folder is an ordinary user preset.
    makePreset(folder.getChildFile("user default.qvps")); // the folder's own, in other case
    makePreset(folder.getChildFile("Mine/User Default.qvps"));
    makePreset(folder.getChildFile("A.qvps"));

    const auto listing = presetmenu::listPresetFolder(folder);
    ASSERT_EQ(listing.subFolders.size(), 1u);
    EXPECT_EQ(listing.subFolders[0].files, juce::Array<juce::File> { folder.getChildFile("Mine/User Default.qvps") });
    EXPECT_EQ(listing.looseFiles, juce::Array<juce::File> { folder.getChildFile("A.qvps") });

    juce::ComboBox box;
    juce::Array<juce::File> userFiles;
    presetmenu::fillComboBox(box, {}, listing, userFiles);
    const auto entries = comboEntries(box);
    // With no factory list there are four entries: the two first entries, the sub-folder's "User
    // Default" as 1001, and "A".
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[2].text, "User Default");
    EXPECT_EQ(entries[2].id, 1001);
    EXPECT_EQ(entries[3].text, "A");
}

TEST_F(PresetFolderFixture, HundredsOfPresetsWithNonAsciiNames)
{
    // Names in several scripts, spaces and dots; more than any screen shows.
    juce::StringArray stems;
    // Five stems cover several scripts, an inner dot and a space.
    for (const auto* stem : { "Größe", "日本語のプリセット", "Ελληνικά", "émigré.v2", "plain name" })
        stems.add(juce::String(juce::CharPointer_UTF8(stem)));
    juce::Array<juce::File> expectedLoose, expectedFolder;
    // The stems cycle through 300 loose files, numbered with three zero-padded digits; a non-ASCII
    // sub-folder gets 200 more.
    for (int i = 0; i < 300; ++i)
        expectedLoose.add(makePreset(folder.getChildFile(stems[i % stems.size()] + " " + juce::String(i).paddedLeft('0', 3)
                                                         + ".qvps")));
    const auto sub = folder.getChildFile(juce::CharPointer_UTF8("Säntis 山"));
    for (int i = 0; i < 200; ++i)
        expectedFolder.add(makePreset(sub.getChildFile(juce::String(juce::CharPointer_UTF8("Ölfarbe ")) + juce::String(i)
                                                       + ".qvps")));
    // The expectations are sorted because the listing is expected in sorted order, with sub-folder
    // files ahead of loose ones.
    expectedLoose.sort();
    expectedFolder.sort();

    const auto listing = presetmenu::listPresetFolder(folder);
    juce::ComboBox box;
    juce::Array<juce::File> userFiles;
    presetmenu::fillComboBox(box, { "F" }, listing, userFiles);
    juce::Array<juce::File> expectedAll(expectedFolder);
    expectedAll.addArray(expectedLoose);
    ASSERT_EQ(userFiles, expectedAll);

    const auto entries = comboEntries(box);
    // Three entries come before the user files: User Default, Factory Default and "F".
    ASSERT_EQ(entries.size(), 3u + 500u);
    for (int i = 0; i < 500; ++i)
    {
        const auto& e = entries[static_cast<size_t>(3 + i)];
        EXPECT_EQ(e.id, 1001 + i);
        EXPECT_EQ(e.text, presetmenu::displayedName(userFiles[i]));
        EXPECT_FALSE(e.text.containsChar('/'));
    }

    std::vector<juce::String> labels;
    // 1234 = 1001 + 233 is one loose file, so exactly one row is ticked.
    const auto rows = presetmenu::makeRows({ "F" }, listing, userFiles, 1234, recording());
    const auto clicked = clickAll(rows);
    ASSERT_EQ(clicked.size(), 3u + 500u);
    for (int i = 0; i < 500; ++i)
        EXPECT_EQ(clicked[static_cast<size_t>(3 + i)], 1001 + i);
    int ticked = 0;
    for (const auto& row : rows)
        ticked += row.ticked ? 1 : 0;
    EXPECT_EQ(ticked, 1);
    // The sub-folder heading's key is "user_" plus its name, non-ASCII kept.
    EXPECT_EQ(rowLabelled(rows, juce::CharPointer_UTF8("Säntis 山")).key,
              juce::String(juce::CharPointer_UTF8("user_Säntis 山")));

    // A file that appeared after the ComboBox was filled gets no panel row
    // until the list is refreshed.
    makePreset(folder.getChildFile("zz new.qvps"));
    // Rows come from userFiles as filled, not from the fresh listing, so the count stays the same.
    const auto later = presetmenu::makeRows({ "F" }, presetmenu::listPresetFolder(folder), userFiles, 0, recording());
    EXPECT_EQ(later.size(), rows.size());
}

TEST_F(MenuFixture, EditorListsThePresetFolderWithATemporaryHome)
{
    // The processor wrote "User Default.qvps" and "Vocal/Vocal Chain.qvps"
    // into the preset folder of this test's own HOME.
    const auto folder = getPresetFolder();
    // The preset folder lies under the temporary home, so the test never reads or writes a real
    // user's presets.
    ASSERT_TRUE(folder.getFullPathName().startsWith(juce::File::getSpecialLocation(juce::File::userHomeDirectory)
                                                        .getFullPathName()));
    ASSERT_TRUE(folder.getChildFile("User Default.qvps").existsAsFile());
    makePreset(folder.getChildFile("My Loose.qvps"));

    auto editor = openEditor();
    QuillmereEditorTestAccess access { *editor };
    const int factoryCount = static_cast<int>(getFactoryPresets().size());
    // Factory presets follow Factory Default's ID 1, starting at 2.
    std::vector<int> expected { 1000, 1 };
    for (int i = 0; i < factoryCount; ++i)
        expected.push_back(i + 2);
    expected.push_back(1001); // Vocal/Vocal Chain
    expected.push_back(1002); // My Loose

    std::vector<int> comboIds;
    for (const auto& e : comboEntries(access.presetComboBox()))
        comboIds.push_back(e.id);
    EXPECT_EQ(comboIds, expected);
    // The loose file comes last, after the sub-folder's preset.
    EXPECT_EQ(access.presetComboBox().getItemText(access.presetComboBox().getNumItems() - 1), "My Loose");
    // The box opens with nothing selected and shows its placeholder text.
    EXPECT_EQ(access.presetComboBox().getText(), "");
    EXPECT_EQ(access.presetComboBox().getTextWhenNothingSelected(), "Presets");

    editor->buildPresetMenu();
    const auto& rows = access.presetPanel().getItems();
    EXPECT_EQ(rowLabelled(rows, "Vocal").key, "user_Vocal");
    EXPECT_EQ(rowLabelled(rows, "Vocal Chain").key, "user_Vocal");
    EXPECT_EQ(rowLabelled(rows, "My Loose").key, "");

    // A preset saved later shows up once the processor raises its flag.
    makePreset(folder.getChildFile("Saved Later.qvps"));
    // A tick without the flag does not reread the folder. After the flag is raised, the next tick
    // refills the list and clears the flag.
    editor->timerCallback();
    EXPECT_EQ(comboEntries(access.presetComboBox()).size(), expected.size());
    processor->presetListChanged.exchange(true);
    editor->timerCallback();
    EXPECT_EQ(comboEntries(access.presetComboBox()).size(), expected.size() + 1);
    EXPECT_FALSE(processor->presetListChanged.load());
}

TEST_F(MenuFixture, PanelEntriesApplyAndStaySelected)
{
    auto editor = openEditor();
    QuillmereEditorTestAccess access { *editor };
    const auto presets = getFactoryPresets();
    ASSERT_GE(presets.size(), 2u);
    const auto& preset = presets[1];
    // A preset with values, so the checks below are not vacuous.
    ASSERT_FALSE(preset.values.empty());

    editor->buildPresetMenu();
    click(access.presetPanel().getItems(), preset.name);
    // presets[1] has ID 3, since factory IDs start at 2.
    EXPECT_EQ(access.presetComboBox().getSelectedId(), 3);
    EXPECT_EQ(access.presetComboBox().getText(), preset.name);
    for (const auto& [id, value] : preset.values)
        EXPECT_NEAR(plain(id), value, 1e-4f) << id;
    EXPECT_FALSE(access.presetListReopenPending()); // the panel is not the ComboBox's list
    editor->buildPresetMenu();
    EXPECT_TRUE(rowLabelled(access.presetPanel().getItems(), preset.name).ticked);

    // "Factory Default" puts every parameter but the model and the factor back.
    editor->buildPresetMenu();
    // "Factory Default" resets every parameter to its default except the model and oversample
    // parameters, which are skipped.
    click(access.presetPanel().getItems(), "Factory Default");
    EXPECT_EQ(access.presetComboBox().getText(), "Factory Default");
    for (const auto& [id, value] : preset.values)
    {
        const auto& p = parameter(id);
        if (juce::String(id) != ParamIds::modelMode && juce::String(id) != ParamIds::oversample)
        {
            EXPECT_NEAR(plain(id), p.convertFrom0to1(p.getDefaultValue()), 1e-4f) << id;
        }
    }

    // A user file: loaded, and the entry keeps its number.
    const auto file = getPresetFolder().getChildFile("Keep.qvps");
    // Saves tubeDrive 7 and then sets it to 1, so loading is visible. refreshPresetComboBox gives
    // the new file an entry before the panel is built.
    setPlain(ParamIds::tubeDrive, 7.0f);
    ASSERT_TRUE(writePresetFile(*processor->createPresetXml(), file).wasOk());
    setPlain(ParamIds::tubeDrive, 1.0f);
    editor->refreshPresetComboBox();
    editor->buildPresetMenu();
    click(access.presetPanel().getItems(), "Keep");
    EXPECT_NEAR(plain(ParamIds::tubeDrive), 7.0f, 1e-4f);
    EXPECT_EQ(access.presetComboBox().getText(), "Keep");

    // A missing User Default selects its entry and loads nothing.
    getPresetFolder().getChildFile("User Default.qvps").deleteFile();
    // The missing file's entry is still selected (1000), but tubeDrive keeps its 7.
    editor->buildPresetMenu();
    click(access.presetPanel().getItems(), "User Default");
    EXPECT_EQ(access.presetComboBox().getSelectedId(), 1000);
    EXPECT_NEAR(plain(ParamIds::tubeDrive), 7.0f, 1e-4f);
}

TEST_F(MenuFixture, ComboBoxChoicesApplyAndAskForTheListAgain)
{
    auto editor = openEditor();
    QuillmereEditorTestAccess access { *editor };
    auto& box = access.presetComboBox();
    const auto presets = getFactoryPresets();

    // ID 2 is the first factory preset. Choosing it in the box applies the preset and asks for the
    // list to reopen.
    box.setSelectedId(2, juce::sendNotificationSync);
    EXPECT_TRUE(access.presetListReopenPending());
    for (const auto& [id, value] : presets[0].values)
        EXPECT_NEAR(plain(id), value, 1e-4f) << id;

    // A user file by its number; numbers beyond the list and "nothing
    // selected" load nothing and ask for nothing.
    const auto file = getPresetFolder().getChildFile("Chosen.qvps");
    // Saves tubeDrive 6, then sets 2. A second editor opens, so its list includes the new file.
    setPlain(ParamIds::tubeDrive, 6.0f);
    ASSERT_TRUE(writePresetFile(*processor->createPresetXml(), file).wasOk());
    setPlain(ParamIds::tubeDrive, 2.0f);
    auto second = openEditor();
    QuillmereEditorTestAccess fresh { *second };
    // indexOf gives -1 for a missing file, which makes the ID 1000 and fails the check below.
    const int id = 1001 + fresh.userPresetFiles().indexOf(file);
    ASSERT_GE(id, 1001);
    // ID 0, nothing selected, loads nothing and does not ask to reopen.
    fresh.presetComboBox().setSelectedId(0, juce::sendNotificationSync);
    EXPECT_FALSE(fresh.presetListReopenPending());
    fresh.presetComboBox().setSelectedId(id, juce::sendNotificationSync);
    EXPECT_NEAR(plain(ParamIds::tubeDrive), 6.0f, 1e-4f);
    EXPECT_TRUE(fresh.presetListReopenPending());
}

TEST_F(MenuFixture, PresetPanelOpensUnderTheComboBoxAsWideAsIt)
{
    // At scale 150 the offsets scale too: the 4 px gap becomes 6.
    processor->editorScale.exchange(150);
    auto editor = openEditor();
    QuillmereEditorTestAccess access { *editor };
    auto& panel = access.presetPanel();
    const auto& box = access.presetComboBox();

    editor->togglePresetMenu();
    ASSERT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.getRight(), box.getRight());
    EXPECT_EQ(panel.getWidth(), box.getWidth());
    EXPECT_EQ(panel.getY(), box.getBottom() + juce::roundToInt(4.0f * 1.5f));
    editor->togglePresetMenu();
    EXPECT_FALSE(panel.isVisible());

    // Taller than the window: still below the box, cut to the room down to
    // the margin above the window's bottom, and scrolled.
    for (int i = 0; i < 120; ++i)
        makePreset(getPresetFolder().getChildFile("Many " + juce::String(i) + ".qvps"));
    // 120 extra presets make the panel's content taller than the room below the box.
    editor->refreshPresetComboBox();
    editor->togglePresetMenu();
    EXPECT_GT(panel.getContentHeight(), panel.getHeight());
    EXPECT_EQ(panel.getY(), box.getBottom() + juce::roundToInt(4.0f * 1.5f));
    // The panel stops 6 × 1.5 = 9 px above the editor's bottom and scrolls the rest.
    EXPECT_EQ(panel.getBottom(), editor->getHeight() - juce::roundToInt(6.0f * 1.5f));

    // Opening the settings menu closes it, and the other way round.
    editor->optionsButtonClicked();
    // The two panels exclude each other: opening one hides the other.
    EXPECT_FALSE(panel.isVisible());
    EXPECT_TRUE(access.optionsPanel().isVisible());
    editor->togglePresetMenu();
    EXPECT_FALSE(access.optionsPanel().isVisible());
    EXPECT_TRUE(panel.isVisible());
    editor->togglePresetMenu();
    EXPECT_FALSE(panel.isVisible());
}

//==============================================================================
// The About box needs a display (an alert window is a desktop window); ctest
// runs these under Xvfb, and they skip without one.
// Its definition is included at the end of the file: Xlib's macros clash
// with the framework's names.
namespace editortest
{
// Declared here and defined by the header included at the end of the file.
inline bool displayAvailable();
}

namespace
{

// The current modal component as an alert window, or null when there is none or it is of another
// kind.
FixedAlertWindow* modalAboutBox()
{
    return dynamic_cast<FixedAlertWindow*>(juce::Component::getCurrentlyModalComponent());
}
} // namespace

TEST_F(MenuFixture, OnScreenAboutBoxIsFixedCentredAndClosedWithTheEditor)
{
    if (!editortest::displayAvailable())
        GTEST_SKIP() << "no display";
    auto editor = openEditor();
    // The editor is put on the desktop so the box becomes a real window with screen positions.
    editor->setTopLeftPosition(100, 80);
    editor->addToDesktop(0);
    editor->setVisible(true);
    pumpMessages(50);

    QuillmereEditorTestAccess access { *editor };
    editor->buildOptionsMenu();
    click(access.optionsPanel().getItems(), "About");
    // SafePointer becomes null when the box deletes itself, which the end of the test checks.
    juce::Component::SafePointer<FixedAlertWindow> about(modalAboutBox());
    ASSERT_NE(about.getComponent(), nullptr);
    EXPECT_EQ(about->getName(), "VRM-770 Quillmere");
    EXPECT_EQ(about->getNumButtons(), 1);
    juce::TextButton* ok = nullptr;
    for (auto* child : about->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*>(child))
            ok = button;
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->getButtonText(), "OK");
    EXPECT_EQ(about->findColour(juce::AlertWindow::backgroundColourId), juce::Colour(0xe00e0e16));
    EXPECT_EQ(ok->findColour(juce::TextButton::buttonColourId), juce::Colour(0xff2a2a4a));
    EXPECT_EQ(ok->findColour(juce::TextButton::textColourOffId), juce::Colour(0xff4fc3f7));
    EXPECT_TRUE(aboutbox::message().startsWith("Version 1.2.0\n\nAnalog Line Amplifier Emulation Plugin\n"));
    EXPECT_TRUE(aboutbox::message().endsWith("\nQuorvane"));
    EXPECT_EQ(&about->getLookAndFeel(), &editor->getLookAndFeel());
    const auto centreOf = [](juce::Component& c) { return c.getScreenBounds().getCentre(); };
    // The box's centre lies within one pixel of the editor's centre.
    EXPECT_LE(centreOf(*about).getDistanceFrom(centreOf(*editor)), 1);

    // Dragging does not move it; a resize underneath is followed at the next tick.
    const auto before = about->getScreenPosition();
    // A synthetic left-button event at (10, 10) inside the box, then dragged to (200, 150).
    const juce::MouseEvent drag(juce::Desktop::getInstance().getMainMouseSource(), { 10.0f, 10.0f }, {}, 1.0f, 0.0f,
                                0.0f, 0.0f, 0.0f, about.getComponent(), about.getComponent(), juce::Time::getCurrentTime(),
                                { 0.0f, 0.0f }, juce::Time::getCurrentTime(), 1, false);
    about->mouseDown(drag);
    about->mouseDrag(drag.withNewPosition(juce::Point<float> { 200.0f, 150.0f }));
    EXPECT_EQ(about->getScreenPosition(), before);
    // After a resize, one timer tick re-centres the box on the editor.
    editor->setSize(1617, 885);
    editor->timerCallback();
    EXPECT_LE(centreOf(*about).getDistanceFrom(centreOf(*editor)), 1);

    // Closing the editor dismisses the box; it deletes itself.
    editor.reset();
    // Pumping messages lets the deferred deletion happen.
    pumpMessages(100);
    EXPECT_EQ(about.getComponent(), nullptr);
    EXPECT_EQ(juce::Component::getCurrentlyModalComponent(), nullptr);
}

TEST_F(MenuFixture, OnScreenAboutBoxClosesWithEscape)
{
    if (!editortest::displayAvailable())
        GTEST_SKIP() << "no display";
    auto editor = openEditor();
    editor->addToDesktop(0);
    editor->setVisible(true);
    editor->showAboutDialog();
    juce::Component::SafePointer<FixedAlertWindow> about(modalAboutBox());
    ASSERT_NE(about.getComponent(), nullptr);
    static_cast<juce::Component&>(*about).keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
    pumpMessages(100);
    EXPECT_EQ(about.getComponent(), nullptr);
    EXPECT_NE(editor, nullptr); // the editor carries on
}

TEST_F(MenuFixture, OnScreenARefusedPresetIsReportedAndNotShownAsLoaded)
{
    if (!editortest::displayAvailable())
        GTEST_SKIP() << "no display";
    const auto good = getPresetFolder().getChildFile("Good.qvps");
    setPlain(ParamIds::tubeDrive, 9.0f);
    ASSERT_TRUE(writePresetFile(*processor->createPresetXml(), good).wasOk());
    setPlain(ParamIds::tubeDrive, 3.0f);
    const auto bad = getPresetFolder().getChildFile("Latin1.qvps");
    // The name holds a byte that is not valid UTF-8 on its own, so loading this file is refused.
    const std::string latin1 = "<?xml version=\"1.0\"?><Parameters name=\"Caf\xe9\"/>";
    ASSERT_TRUE(bad.replaceWithData(latin1.data(), latin1.size()));

    auto editor = openEditor();
    editor->addToDesktop(0);
    editor->setVisible(true);
    pumpMessages(50);
    QuillmereEditorTestAccess access { *editor };
    auto& box = access.presetComboBox();
    const int goodId = 1001 + access.userPresetFiles().indexOf(good);
    const int badId = 1001 + access.userPresetFiles().indexOf(bad);
    ASSERT_GE(goodId, 1001);
    ASSERT_GE(badId, 1001);

    // Expects exactly one "Load Preset" alert, closes it with Escape, and checks nothing modal is
    // left.
    const auto expectOneAlertThenClose = [&](const char* path) {
        SCOPED_TRACE(path);
        juce::Component::SafePointer<FixedAlertWindow> alert(modalAboutBox());
        ASSERT_NE(alert.getComponent(), nullptr);
        EXPECT_EQ(alert->getName(), "Load Preset");
        // The failure message names the refused file.
        EXPECT_TRUE(presetLoadFailureMessage(bad).contains("Latin1.qvps"));
        EXPECT_EQ(alert->findColour(juce::AlertWindow::backgroundColourId), juce::Colour(0xe00e0e16));
        static_cast<juce::Component&>(*alert).keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
        pumpMessages(100);
        EXPECT_EQ(alert.getComponent(), nullptr);
        EXPECT_EQ(juce::Component::getCurrentlyModalComponent(), nullptr);
    };

    // The panel: the box keeps the preset that is loaded.
    editor->buildPresetMenu();
    click(access.presetPanel().getItems(), "Good");
    EXPECT_EQ(box.getText(), "Good");
    EXPECT_NEAR(plain(ParamIds::tubeDrive), 9.0f, 1e-4f);
    setPlain(ParamIds::tubeDrive, 4.0f);
    editor->buildPresetMenu();
    click(access.presetPanel().getItems(), "Latin1");
    expectOneAlertThenClose("panel");
    // After the refusal, the box goes back to Good's ID and the parameters are untouched.
    EXPECT_EQ(box.getSelectedId(), goodId);
    EXPECT_NEAR(plain(ParamIds::tubeDrive), 4.0f, 1e-4f);

    // The ComboBox's own list: it goes back to what is loaded and does not
    // open again.
    box.setSelectedId(badId, juce::sendNotificationSync);
    // A refusal from the ComboBox's own list shows the same alert and clears any reopen request.
    expectOneAlertThenClose("list");
    EXPECT_EQ(box.getSelectedId(), goodId);
    EXPECT_EQ(box.getText(), "Good");
    EXPECT_FALSE(access.presetListReopenPending());
    EXPECT_NEAR(plain(ParamIds::tubeDrive), 4.0f, 1e-4f);
}

TEST_F(MenuFixture, OnScreenComboBoxListOpensAgainOneTickAfterAChoice)
{
    if (!editortest::displayAvailable())
        GTEST_SKIP() << "no display";
    auto editor = openEditor();
    editor->addToDesktop(0);
    editor->setVisible(true);
    pumpMessages(50);
    QuillmereEditorTestAccess access { *editor };

    // Choosing in the box sets the reopen flag. The next tick clears it, and the popup appears
    // once messages are processed.
    access.presetComboBox().setSelectedId(presetmenu::factoryDefaultId, juce::sendNotificationSync);
    EXPECT_TRUE(access.presetListReopenPending());
    EXPECT_FALSE(access.presetComboBox().isPopupActive());
    editor->timerCallback();
    EXPECT_FALSE(access.presetListReopenPending());
    pumpMessages(100);
    EXPECT_TRUE(access.presetComboBox().isPopupActive());
    EXPECT_EQ(access.presetComboBox().getText(), "Factory Default");
    // Hides the popup, so no open menu carries into later tests.
    access.presetComboBox().hidePopup();
    pumpMessages(50);
}

#include "DisplaySupport.h"

