// Preset files, the User Default and the Vocal Chain preset, lists of preset
// values (factory presets, "Factory Default") and the A/B compare slots. All
// of it runs on the message thread; every change of the live parameter tree
// goes through ScopedBulkTreeChange, so the link logic sits out the mass of
// parameter changes and the linked bypasses are re-applied once at the end.

#include "processor/UserPresets.h"

#include "processor/HostState.h"
#include "params/ParameterIds.h"
#include "processor/PluginProcessor.h"
#include "processor/ScopedBulkTreeChange.h"
#include "processor/XmlTextEncoding.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <vector>

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
    #include <fcntl.h>
    #include <sys/stat.h>
    #include <unistd.h>
#endif

namespace
{
const juce::Identifier parameterIdProperty { "id" };
const juce::Identifier parameterValueProperty { "value" };

// The settings a preset file carries, in the order they are written.
const juce::Identifier row2ExpandedProperty { "row2Expanded" };
const juce::Identifier editorScaleProperty { "editorScale" };
const juce::Identifier helpModeProperty { "helpMode" };
const juce::Identifier refLevelProperty { "refLevel" };
const juce::Identifier proPlusEnabledProperty { "proPlusEnabled" };

// The root properties a preset load keeps: those it reads, and
// "compatibleMode", which travels without being read back.
const std::vector<juce::Identifier>& presetFileProperties()
{
    static const std::vector<juce::Identifier> names {
        row2ExpandedProperty, editorScaleProperty, helpModeProperty, refLevelProperty, proPlusEnabledProperty,
        "compatibleMode",
    };
    static const std::vector<juce::Identifier> withMutes = [] {
        auto all = names;
        for (const auto& mute : muteFlagEntries)
            all.emplace_back(mute.id);
        return all;
    }();
    return withMutes;
}

constexpr const char* vocalFolderName = "Vocal";
constexpr const char* vocalChainFileName = "Vocal Chain.qvps";

// Written over the parameters' defaults into "Vocal Chain.qvps".
const PresetValues& vocalChainValues()
{
    using namespace ParamIds;
    static const PresetValues values {
        { tubeBypass, 0.0f },     { tubeDrive, 12.0f },     { transTolerance, 20.0f }, { hysteresis, 1.5f },
        { analogClipTone, 2.0f }, { analogClipCeil, 92.0f }, { analogClipChar, 1.0f }, { lowShelfGain, 1.0f },
        { lowShelfBypass, 0.0f }, { highShelfGain, 2.0f },  { highShelfBypass, 0.0f }, { dryWet, 100.0f },
    };
    return values;
}

void logOnceThatPresetsAreOff()
{
    static std::atomic<bool> logged { false };
    if (!logged.exchange(true))
        juce::Logger::writeToLog("VRM-770 Quillmere: no application-data folder (the home folder is empty or the "
                                 "root); preset files are neither read nor written.");
}

// Every child of the tree that holds the parameter's value (the framework
// reads the first, a hand-edited file may hold more).
template <typename Function>
void forEachParameterChild(juce::ValueTree& tree, const juce::String& id, Function&& function)
{
    for (auto child : tree)
        if (child.getProperty(parameterIdProperty).toString() == id)
            function(child);
}

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
// Opens without blocking (a FIFO would otherwise wait for a writer), then asks
// the open descriptor, not the path, what it is: nothing can be swapped in
// between the check and the read.
bool readRegularFileText(const juce::File& file, juce::MemoryBlock& text)
{
    const int fd = ::open(file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;

    bool ok = false;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0
        && info.st_size <= maximumPresetFileBytes)
    {
        // One byte more than allowed, so a file that grew meanwhile is noticed.
        text.setSize(static_cast<size_t>(maximumPresetFileBytes) + 1);
        size_t filled = 0;
        for (;;)
        {
            const auto got = ::read(fd, static_cast<char*>(text.getData()) + filled, text.getSize() - filled);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
            {
                ok = got == 0;
                break;
            }
            filled += static_cast<size_t>(got);
            if (filled == text.getSize())
                break;
        }
        ok = ok && filled > 0 && filled <= static_cast<size_t>(maximumPresetFileBytes);
        text.setSize(filled);
    }
    ::close(fd);
    return ok;
}
#else
bool readRegularFileText(const juce::File& file, juce::MemoryBlock& text)
{
    if (!file.existsAsFile() || file.getSize() <= 0 || file.getSize() > maximumPresetFileBytes)
        return false;
    return file.loadFileAsData(text) && text.getSize() <= static_cast<size_t>(maximumPresetFileBytes);
}
#endif

// Builds the folder with any missing parents; false when it is not there after.
bool createFolder(const juce::File& folder)
{
    return folder != juce::File() && (folder.isDirectory() || folder.createDirectory().wasOk());
}

// The open choosers, owned here until their completions have run. Where the
// desktop offers no file dialog of its own, a chooser shows the framework's
// dialog, a modal component that lives inside the chooser. A dialog may
// outlive its processor, but not the plug-in's framework: should the last
// instance go while one is open, the framework's shutdown would delete the
// dialog as a modal component it owns, freeing memory it never allocated.
// The choosers still open are deleted first (their dialogs close, their
// completions never run): this object is made after the modal manager, so
// the shutdown, which deletes in the reverse order, deletes it first.
class OpenPresetDialogs : public juce::DeletedAtShutdown
{
public:
    static void keep(std::shared_ptr<juce::FileChooser> chooser)
    {
        auto*& open = instance();
        if (open == nullptr)
        {
            juce::ModalComponentManager::getInstance();
            open = new OpenPresetDialogs();
        }
        open->choosers.push_back(std::move(chooser));
    }

    // Called from the chooser's completion: the chooser goes once the
    // completion has returned.
    static void releaseLater(const juce::FileChooser& finished)
    {
        juce::MessageManager::callAsync([chooser = &finished] {
            if (auto* open = instance())
                open->choosers.erase(std::remove_if(open->choosers.begin(), open->choosers.end(),
                                                    [chooser](const auto& c) { return c.get() == chooser; }),
                                     open->choosers.end());
        });
    }

    ~OpenPresetDialogs() override { instance() = nullptr; }

private:
    static OpenPresetDialogs*& instance()
    {
        static OpenPresetDialogs* open = nullptr;
        return open;
    }

    std::vector<std::shared_ptr<juce::FileChooser>> choosers;
};

} // namespace

//==============================================================================
// What keeps the look alive rides on a modal callback of the window: the
// framework deletes a modal window's callbacks only after the window itself,
// however it goes (closed, or deleted at shutdown).
void openInPresetDialogLook(const PresetDialogLook& look, const std::function<void()>& open)
{
    auto& modal = *juce::ModalComponentManager::getInstance();
    auto* const before = modal.getNumModalComponents() > 0 ? modal.getModalComponent(0) : nullptr;
    open();
    auto* const opened = modal.getNumModalComponents() > 0 ? modal.getModalComponent(0) : nullptr;
    if (look == nullptr || opened == nullptr || opened == before)
        return;
    modal.attachCallback(opened, juce::ModalCallbackFunction::create([keep = look(*opened)](int) {}));
}

//==============================================================================
juce::File getPresetFolder()
{
    // An empty or root home folder would put the presets at the filesystem
    // root ("/.config/..."): no folder then.
    const auto home = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    const auto base = juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory);
    if (home.getFullPathName().isEmpty() || home.isRoot() || base.getFullPathName().isEmpty() || base.isRoot())
    {
        logOnceThatPresetsAreOff();
        return {};
    }
    return base.getChildFile("Quorvane").getChildFile("VRM-770").getChildFile("Presets");
}

juce::File getUserDefaultPresetFile()
{
    const auto folder = getPresetFolder();
    return folder == juce::File() ? juce::File() : folder.getChildFile(userDefaultFileName);
}

bool isUserDefaultPresetFile(const juce::File& file)
{
    const auto userDefault = getUserDefaultPresetFile();
    return userDefault != juce::File() && file.getFullPathName().equalsIgnoreCase(userDefault.getFullPathName());
}

std::unique_ptr<juce::XmlElement> readPresetXml(const juce::File& file)
{
    if (file == juce::File())
        return {};
    juce::MemoryBlock bytes;
    if (!readRegularFileText(file, bytes))
        return {};
    const auto text = xmlTextAsUtf8(bytes.getData(), bytes.getSize());
    if (!text)
        return {};
    return parseUntrustedXml(static_cast<const char*>(text->getData()), text->getSize());
}

juce::Result writePresetFile(const juce::XmlElement& element, const juce::File& file)
{
    if (file == juce::File())
        return juce::Result::fail("no preset folder");
    const auto folder = file.getParentDirectory();
    if (!folder.isDirectory())
        return juce::Result::fail("the folder " + folder.getFullPathName() + " does not exist");

    // A short hidden name without the preset extension, so that an interrupted
    // write never shows up in the preset list, and any name the file system
    // takes for the preset fits for the temporary file too.
    const auto temporary = folder.getChildFile(
        "." + juce::String::toHexString(juce::Random::getSystemRandom().nextInt64()).paddedLeft('0', 16) + ".tmp");
    juce::MemoryOutputStream text;
    element.writeTo(text, {});

    // A short write (a full disk) is not always reported by the stream: the
    // size on disk decides.
    juce::String failure;
    {
        juce::FileOutputStream out(temporary);
        if (!out.openedOk())
            return juce::Result::fail("cannot write in " + folder.getFullPathName() + ": "
                                      + out.getStatus().getErrorMessage());
        out.write(text.getData(), text.getDataSize());
        out.flush();
        failure = out.getStatus().getErrorMessage();
    }
    if (failure.isNotEmpty() || temporary.getSize() != static_cast<juce::int64>(text.getDataSize()))
    {
        temporary.deleteFile();
        return juce::Result::fail("cannot write " + file.getFullPathName() + ": "
                                  + (failure.isNotEmpty() ? failure : juce::String("the disk may be full")));
    }
    // rename() replaces the old file in one step, or leaves it as it was.
    if (!temporary.replaceFileIn(file))
    {
        temporary.deleteFile();
        return juce::Result::fail("cannot replace " + file.getFullPathName());
    }
    return juce::Result::ok();
}

juce::File presetFileForChosen(const juce::File& chosen)
{
    // Everything the user typed is the name: "Vocal v1.2" and "Mr. Smith's
    // Lead" keep their dots, "x.txt" becomes "x.txt.qvps". Only the preset
    // extension itself, in any case, is not doubled.
    const auto name = chosen.getFileName();
    const juce::String extension(presetFileExtension);
    if (name.endsWith(extension))
        return chosen;
    const auto stem = name.endsWithIgnoreCase(extension) ? name.dropLastCharacters(extension.length()) : name;
    return chosen.getSiblingFile(stem + extension);
}

bool saveNeedsOverwriteConfirmation(const juce::File& chosen)
{
    const auto target = presetFileForChosen(chosen);
    return target != chosen && target.exists();
}

juce::Result savePresetChosen(const juce::File& chosen, const juce::XmlElement& element)
{
    if (chosen.getFullPathName().isEmpty())
        return juce::Result::ok();

    const auto target = presetFileForChosen(chosen);
    if (!isUserDefaultPresetFile(target))
        return writePresetFile(element, target);

    juce::XmlElement userDefault(element);
    userDefault.setAttribute(userDefaultVersionProperty, userDefaultVersion);
    return writePresetFile(userDefault, target);
}

bool loadPresetChosen(const juce::File& chosen, QuillmereProcessor* processor,
                      const std::shared_ptr<std::atomic<bool>>& processorAlive)
{
    if (processor == nullptr || processorAlive == nullptr || !processorAlive->load())
        return true;
    if (chosen.getFullPathName().isEmpty())
        return true;
    return processor->loadPresetFile(chosen);
}

juce::String presetLoadFailureMessage(const juce::File& file)
{
    return "The preset \"" + file.getFileName()
           + "\" could not be loaded: it is not a preset file of VRM-770 Quillmere, or it is damaged or "
             "unreadable. Nothing was changed.";
}

juce::File loadDialogStartFolder()
{
    const auto folder = getPresetFolder();
    if (folder != juce::File() && folder.isDirectory())
        return folder;
    return juce::File::getSpecialLocation(juce::File::userDocumentsDirectory);
}

//==============================================================================
void QuillmereProcessor::writePresetSettings(juce::ValueTree& tree) const
{
    tree.setProperty(row2ExpandedProperty, row2Expanded.load(), nullptr);
    tree.setProperty(editorScaleProperty, editorScale.load(), nullptr);
    tree.setProperty(helpModeProperty, helpMode.load(), nullptr);
    tree.setProperty(refLevelProperty, refLevel.load(), nullptr);
    tree.setProperty(proPlusEnabledProperty, proPlusEnabled.load(), nullptr);
    writeMuteFlags(tree);
}

// The tree with the five preset settings and the mutes, as a preset file holds it.
std::unique_ptr<juce::XmlElement> QuillmereProcessor::createPresetXml()
{
    auto tree = parameterState.copyState();
    writePresetSettings(tree);
    return tree.createXml();
}

// Writes the current state as "User Default.qvps"; false when not written.
bool QuillmereProcessor::writeUserDefaultPreset()
{
    auto tree = parameterState.copyState();
    writePresetSettings(tree);
    tree.setProperty(userDefaultVersionProperty, userDefaultVersion, nullptr);
    const auto xml = tree.createXml();
    const auto file = getUserDefaultPresetFile();
    if (xml == nullptr || !createFolder(file.getParentDirectory()))
        return false;

    const auto result = writePresetFile(*xml, file);
    if (result.failed())
        juce::Logger::writeToLog("VRM-770 Quillmere: the User Default was not saved: " + result.getErrorMessage());
    return result.wasOk();
}

// Loads "User Default.qvps" into the tree, or writes it when it is missing or
// older than this version (constructor).
void QuillmereProcessor::loadUserDefaultPreset()
{
    const auto file = getUserDefaultPresetFile();
    if (!createFolder(file.getParentDirectory()))
        return;

    if (!file.existsAsFile())
    {
        writeUserDefaultPreset();
        return;
    }

    const auto xml = readPresetXml(file);
    if (xml == nullptr || xml->getTagName() != parameterState.state.getType().toString())
        return;
    auto tree = juce::ValueTree::fromXml(*xml);
    if (!tree.isValid())
        return;

    if (readClampedInt(tree, userDefaultVersionProperty, 0, 0, userDefaultVersion) < userDefaultVersion)
    {
        // Older layouts: replaced by this version's defaults, which the tree
        // still holds during construction.
        writeUserDefaultPreset();
        return;
    }

    removeLegacyStateEntries(tree);
    keepKnownStateEntries(tree, parameterState, presetFileProperties());
    settleParameterValues(tree, parameterState);

    const ScopedBulkTreeChange bulkChange(*this);
    refLevel.exchange(readClampedInt(tree, refLevelProperty, 1, 0, maximumRefLevel));
    proPlusEnabled.exchange(static_cast<bool>(tree.getProperty(proPlusEnabledProperty, false)));
    readMuteFlags(tree);
    parameterState.replaceState(tree);
}

// Writes "Vocal/Vocal Chain.qvps" (defaults plus its values) when missing.
void QuillmereProcessor::writeVocalChainPreset()
{
    const auto presetFolder = getPresetFolder();
    if (presetFolder == juce::File())
        return;
    const auto folder = presetFolder.getChildFile(vocalFolderName);
    const auto file = folder.getChildFile(vocalChainFileName);
    if (file.existsAsFile() || !createFolder(folder))
        return;

    auto tree = parameterState.copyState();
    for (auto* parameter : getParameters())
    {
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
        {
            const float plainDefault = ranged->convertFrom0to1(ranged->getDefaultValue());
            forEachParameterChild(tree, ranged->paramID,
                                  [&](juce::ValueTree& child) { child.setProperty(parameterValueProperty, plainDefault, nullptr); });
        }
    }
    for (const auto& entry : vocalChainValues())
    {
        const auto value = entry.second; // a lambda may not capture a structured binding in C++17
        forEachParameterChild(tree, entry.first,
                              [&](juce::ValueTree& child) { child.setProperty(parameterValueProperty, value, nullptr); });
    }

    if (const auto xml = tree.createXml())
    {
        const auto result = writePresetFile(*xml, file);
        if (result.failed())
            juce::Logger::writeToLog("VRM-770 Quillmere: the Vocal Chain preset was not written: "
                                     + result.getErrorMessage());
    }
}

// Loads a preset file, keeping the current model mode; false (nothing changed)
// for a file that is not a readable preset.
bool QuillmereProcessor::loadPresetFile(const juce::File& file)
{
    const auto xml = readPresetXml(file);
    if (xml == nullptr || xml->getTagName() != parameterState.state.getType().toString())
        return false;
    auto tree = juce::ValueTree::fromXml(*xml);
    if (!tree.isValid())
        return false;

    removeLegacyStateEntries(tree);
    keepKnownStateEntries(tree, parameterState, presetFileProperties());
    settleParameterValues(tree, parameterState);

    // The file's model mode is never applied: the tree takes the current one
    // before it replaces the live tree, so the chain sees no change of mode
    // (a change would reset and warm up the networks twice).
    const float mode = readParameter(CachedParam::modelMode);
    forEachParameterChild(tree, ParamIds::modelMode,
                          [&](juce::ValueTree& child) { child.setProperty(parameterValueProperty, mode, nullptr); });

    const ScopedBulkTreeChange bulkChange(*this);
    row2Expanded.exchange(static_cast<bool>(tree.getProperty(row2ExpandedProperty, row2Expanded.load())));
    editorScale.exchange(
        readClampedInt(tree, editorScaleProperty, editorScale.load(), minimumEditorScale, maximumEditorScale));
    helpMode.exchange(static_cast<bool>(tree.getProperty(helpModeProperty, helpMode.load())));
    refLevel.exchange(readClampedInt(tree, refLevelProperty, refLevel.load(), 0, maximumRefLevel));
    proPlusEnabled.exchange(static_cast<bool>(tree.getProperty(proPlusEnabledProperty, proPlusEnabled.load())));
    readMuteFlags(tree);

    parameterState.replaceState(tree);
    // The slot keeps its own copy: the live tree goes on changing.
    (abSlotBActive.load() ? abSlotB : abSlotA) = tree.createCopy();
    return true;
}

// Every parameter but the model mode and the oversampling factor to its
// default, then the listed values; clears the mutes.
void QuillmereProcessor::applyPresetValues(const PresetValues& values)
{
    const ScopedBulkTreeChange bulkChange(*this);

    for (auto* parameter : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        if (ranged == nullptr || ranged->paramID == ParamIds::modelMode || ranged->paramID == ParamIds::oversample)
            continue;
        ranged->setValueNotifyingHost(ranged->getDefaultValue());
    }

    // The model mode stays as it is, so a list naming it is not followed
    // there (setting it and setting it back would warm the networks twice).
    for (const auto& [id, value] : values)
    {
        if (id == nullptr || juce::String(id) == ParamIds::modelMode || !std::isfinite(value))
            continue;
        if (auto* parameter = parameterState.getParameter(id))
            parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
    }

    for (const auto& mute : muteFlagEntries)
        (this->*mute.flag).exchange(false);
    editorRefreshPending.exchange(true);
}

//==============================================================================
void QuillmereProcessor::selectAbSlot(bool toB)
{
    const ScopedBulkTreeChange bulkChange(*this);

    (abSlotBActive.load() ? abSlotB : abSlotA) = parameterState.copyState();
    abSlotBActive.exchange(toB);

    const auto& target = toB ? abSlotB : abSlotA;
    if (!target.isValid())
        return; // the live state stays; the slot receives it at the next switch away

    parameterState.replaceState(target.createCopy());
}

void QuillmereProcessor::copySlotBToA()
{
    if (abSlotBActive.load())
        abSlotB = parameterState.copyState();
    if (abSlotB.isValid())
        abSlotA = abSlotB.createCopy();
}

void QuillmereProcessor::copySlotAToB()
{
    if (!abSlotBActive.load())
        abSlotA = parameterState.copyState();
    if (abSlotA.isValid())
        abSlotB = abSlotA.createCopy();
}

//==============================================================================
void QuillmereProcessor::showSavePresetDialog()
{
    // The element is taken now: later changes do not reach the file.
    const std::shared_ptr<const juce::XmlElement> element = createPresetXml();
    if (element == nullptr)
        return;

    auto chooser = std::make_shared<juce::FileChooser>("Save Preset", getPresetFolder(), presetFilePattern, true);
    const auto flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                       | juce::FileBrowserComponent::warnAboutOverwriting;

    // The completion may run after this processor is gone: it still writes the
    // file, and touches the processor only while the alive token holds. Its
    // alerts show in the look the dialog was opened with.
    OpenPresetDialogs::keep(chooser);
    auto completion = [this, alive = processorAlive, element,
                       look = presetDialogLook](const juce::FileChooser& finished) {
        const auto chosen = finished.getResult();
        OpenPresetDialogs::releaseLater(finished);
        if (chosen.getFullPathName().isEmpty())
            return;

        auto save = [this, alive, chosen, element, look] {
            const auto result = savePresetChosen(chosen, *element);
            if (alive->load())
                presetListChanged.exchange(true);
            if (result.failed())
                openInPresetDialogLook(look, [&] {
                    juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, "Save Preset",
                                                           "The preset could not be saved.\n"
                                                               + result.getErrorMessage());
                });
        };

        if (!saveNeedsOverwriteConfirmation(chosen))
        {
            save();
            return;
        }
        openInPresetDialogLook(look, [&] {
            juce::AlertWindow::showOkCancelBox(
                juce::MessageBoxIconType::WarningIcon, "Save Preset",
                presetFileForChosen(chosen).getFileName() + " already exists. Do you want to replace it?", "Replace",
                "Cancel", nullptr, juce::ModalCallbackFunction::create([save](int button) {
                    if (button != 0)
                        save();
                }));
        });
    };
    openInPresetDialogLook(presetDialogLook, [&] { chooser->launchAsync(flags, std::move(completion)); });
}

void QuillmereProcessor::showLoadPresetDialog()
{
    auto chooser =
        std::make_shared<juce::FileChooser>("Load Preset", loadDialogStartFolder(), presetFilePattern, true);
    const auto flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    OpenPresetDialogs::keep(chooser);
    auto completion = [this, alive = processorAlive, look = presetDialogLook](const juce::FileChooser& finished) {
        const auto chosen = finished.getResult();
        OpenPresetDialogs::releaseLater(finished);
        if (!loadPresetChosen(chosen, alive->load() ? this : nullptr, alive))
            openInPresetDialogLook(look, [&] {
                juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, "Load Preset",
                                                       presetLoadFailureMessage(chosen));
            });
    };
    openInPresetDialogLook(presetDialogLook, [&] { chooser->launchAsync(flags, std::move(completion)); });
}
