#include "editor/PresetMenu.h"

#include "editor/AlertStyle.h"
#include "editor/parts/EditorMenus.h"
#include "editor/components/FixedAlertWindow.h"
#include "processor/FactoryPresets.h"
#include "processor/PluginProcessor.h"
#include "processor/UserPresets.h"

namespace presetmenu
{
namespace
{
// The entry the box showed last for a preset that really loaded: the box's
// own list has already moved on when its change handler learns that a file
// was refused.
const juce::Identifier shownIdProperty { "presetmenuShownId" };

void showEntry(juce::ComboBox& box, int id)
{
    box.setSelectedId(id, juce::dontSendNotification);
    box.getProperties().set(shownIdProperty, id);
}

// Owns the alert while it is modal; the modal manager deletes the callback
// once the modal state has finished.
class LoadFailureCallback : public juce::ModalComponentManager::Callback
{
public:
    explicit LoadFailureCallback(FixedAlertWindow* w) : window(w) {}
    void modalStateFinished(int) override { window.reset(); }

private:
    std::unique_ptr<FixedAlertWindow> window;
};

// In the editor's one alert style.
FixedAlertWindow* showLoadFailure(juce::Component& over, juce::LookAndFeel& lookAndFeel, const juce::File& file)
{
    auto* window =
        new FixedAlertWindow("Load Preset", presetLoadFailureMessage(file), juce::MessageBoxIconType::NoIcon);
    if (&window->getLookAndFeel() != &lookAndFeel)
        window->setLookAndFeel(&lookAndFeel);
    alertstyle::styleWindow(*window);
    window->addButton("OK", 0, juce::KeyPress(juce::KeyPress::returnKey), juce::KeyPress(juce::KeyPress::escapeKey));
    alertstyle::styleButtons(*window);
    window->centreAroundComponent(&over, window->getWidth(), window->getHeight());
    window->enterModalState(true, new LoadFailureCallback(window), false);
    return window;
}

juce::Array<juce::File> sortedChildren(const juce::File& folder, int whatToLookFor, const juce::String& pattern)
{
    auto children = folder.findChildFiles(whatToLookFor, false, pattern);
    children.sort();
    return children;
}

juce::StringArray namesOf(const std::vector<FactoryPreset>& presets)
{
    juce::StringArray names;
    for (const auto& preset : presets)
        names.add(preset.name);
    return names;
}

OptionsPanelItem presetRow(const juce::String& label, const juce::String& key, int id, int selectedId,
                           std::function<void()> callback)
{
    OptionsPanelItem item;
    item.label = label;
    item.kind = OptionsPanelItem::radio;
    item.key = key;
    item.ticked = id == selectedId;
    item.radioGroup = radioGroup;
    item.callback = std::move(callback);
    return item;
}
} // namespace

juce::String displayedName(const juce::File& file)
{
    // The file's own name only: a folder of the path never shows, whatever
    // the platform's separator.
    const auto name = file.getFileName();
    const int dot = name.lastIndexOfChar('.');
    return dot >= 0 ? name.substring(0, dot) : name;
}

FolderListing listPresetFolder(const juce::File& folder)
{
    FolderListing listing;
    if (!folder.isDirectory())
        return listing;

    for (const auto& child : sortedChildren(folder, juce::File::findFilesAndDirectories, "*"))
    {
        if (!child.isDirectory())
            continue;
        auto files = sortedChildren(child, juce::File::findFiles, presetFilePattern);
        if (!files.isEmpty())
            listing.subFolders.push_back({ child.getFileName(), std::move(files) });
    }

    const auto userDefault = folder.getChildFile(userDefaultFileName);
    for (const auto& file : sortedChildren(folder, juce::File::findFiles, presetFilePattern))
        if (!file.getFullPathName().equalsIgnoreCase(userDefault.getFullPathName()))
            listing.looseFiles.add(file);
    return listing;
}

void fillComboBox(juce::ComboBox& box, const juce::StringArray& factoryNames, const FolderListing& listing,
                  juce::Array<juce::File>& userFiles)
{
    box.clear(juce::dontSendNotification);
    box.addItem("User Default", userDefaultId);
    box.addItem("Factory Default", factoryDefaultId);
    if (!factoryNames.isEmpty())
    {
        box.addSeparator();
        juce::PopupMenu factory;
        for (int i = 0; i < factoryNames.size(); ++i)
            factory.addItem(firstFactoryId + i, factoryNames[i]);
        box.getRootMenu()->addSubMenu("Factory", factory);
    }

    userFiles.clearQuick();
    bool separated = false;
    for (const auto& folder : listing.subFolders)
    {
        if (!std::exchange(separated, true))
            box.addSeparator();
        juce::PopupMenu menu;
        for (const auto& file : folder.files)
        {
            userFiles.add(file);
            // A file whose name is all extension keeps its number but is not
            // listed: a menu item needs a text.
            if (const auto name = displayedName(file); name.isNotEmpty())
                menu.addItem(userFiles.size() + userDefaultId, name);
        }
        box.getRootMenu()->addSubMenu(folder.name, menu);
    }
    for (const auto& file : listing.looseFiles)
    {
        if (!std::exchange(separated, true))
            box.addSeparator();
        userFiles.add(file);
        if (const auto name = displayedName(file); name.isNotEmpty())
            box.addItem(name, userFiles.size() + userDefaultId);
    }
    showEntry(box, 0);
}

namespace
{
void addSeparator(std::vector<OptionsPanelItem>& rows)
{
    OptionsPanelItem item;
    item.kind = OptionsPanelItem::separator;
    rows.push_back(std::move(item));
}

void addSubmenu(std::vector<OptionsPanelItem>& rows, const juce::String& label, const juce::String& key)
{
    OptionsPanelItem item;
    item.label = label;
    item.kind = OptionsPanelItem::submenu;
    item.key = key;
    rows.push_back(std::move(item));
}

// The user's presets: a submenu per folder, then the loose files, the
// first of them after a separator.
void addUserRows(std::vector<OptionsPanelItem>& rows, const FolderListing& listing,
                 const juce::Array<juce::File>& userFiles, int selectedId, const Actions& actions)
{
    const auto fileRow = [&](const juce::File& file, const juce::String& key,
                             const std::function<void(const juce::File&, int)>& action) {
        const int index = userFiles.indexOf(file);
        const auto name = displayedName(file);
        if (index < 0 || name.isEmpty())
            return;
        const int id = index + firstUserFileId;
        std::function<void()> callback;
        if (action)
            callback = [action, file, id] { action(file, id); };
        rows.push_back(presetRow(name, key, id, selectedId, std::move(callback)));
    };

    bool separated = false;
    for (const auto& folder : listing.subFolders)
    {
        if (!std::exchange(separated, true))
            addSeparator(rows);
        const auto key = "user_" + folder.name;
        addSubmenu(rows, folder.name, key);
        for (const auto& file : folder.files)
            fileRow(file, key, actions.userFolderFile);
    }
    for (const auto& file : listing.looseFiles)
    {
        if (!std::exchange(separated, true))
            addSeparator(rows);
        fileRow(file, {}, actions.userFile);
    }
}
} // namespace

std::vector<OptionsPanelItem> makeRows(const juce::StringArray& factoryNames, const FolderListing& listing,
                                       const juce::Array<juce::File>& userFiles, int selectedId,
                                       const Actions& actions)
{
    std::vector<OptionsPanelItem> rows;
    rows.reserve(static_cast<size_t>(factoryNames.size() + userFiles.size()) + listing.subFolders.size() + 8);

    rows.push_back(presetRow("User Default", {}, userDefaultId, selectedId, actions.userDefault));
    rows.push_back(presetRow("Factory Default", {}, factoryDefaultId, selectedId, actions.factoryDefault));
    if (!factoryNames.isEmpty())
    {
        addSeparator(rows);
        addSubmenu(rows, "Factory", "factory");
        for (int j = 0; j < factoryNames.size(); ++j)
        {
            const int id = firstFactoryId + j;
            std::function<void()> callback;
            if (actions.factory)
                callback = [action = actions.factory, j, id] { action(j, id); };
            rows.push_back(presetRow(factoryNames[j], "factory", id, selectedId, std::move(callback)));
        }
    }
    addUserRows(rows, listing, userFiles, selectedId, actions);
    return rows;
}
} // namespace presetmenu

//==============================================================================
namespace
{
juce::TextButton* findTextButton(juce::Component& root, const juce::String& text)
{
    for (auto* child : root.getChildren())
    {
        if (auto* button = dynamic_cast<juce::TextButton*>(child); button != nullptr && button->getButtonText() == text)
            return button;
        if (auto* found = findTextButton(*child, text))
            return found;
    }
    return nullptr;
}

std::shared_ptr<void> dressPresetDialog(juce::Component& window);

// The file dialog's "New Folder" prompt is a desktop window of its own that
// the framework builds in the default look: it is dressed as it opens, like
// the dialog's other windows.
void dressNewFolderPrompt(juce::FileChooserDialogBox& dialog)
{
    if (auto* button = findTextButton(dialog, TRANS("New Folder")))
        button->onClick = [open = button->onClick] {
            if (open)
                openInPresetDialogLook(dressPresetDialog, open);
        };
}

// The preset dialogs' windows (the framework's file dialog where the desktop
// offers none, the alerts about the chosen file) draw with a look of the
// editor's kind, so Japanese preset and folder names show. An instance of
// their own: a dialog may outlive the editor, and the editor's instance opens
// pop-up menus inside the editor. The process-wide default stays as it is.
std::shared_ptr<void> dressPresetDialog(juce::Component& window)
{
    auto look = std::make_shared<CustomLookAndFeel>();
    window.setLookAndFeel(look.get());
    // An alert's text box (the New Folder prompt's name) keeps the font it
    // was made with, the default look's.
    if (dynamic_cast<juce::AlertWindow*>(&window) != nullptr)
        for (auto* child : window.getChildren())
            if (auto* box = dynamic_cast<juce::TextEditor*>(child))
                box->applyFontToAllText(look->getAlertWindowMessageFont());
    if (auto* dialog = dynamic_cast<juce::FileChooserDialogBox*>(&window))
        dressNewFolderPrompt(*dialog);
    return look;
}
} // namespace

PresetMenuPart::PresetMenuPart(QuillmereEditor& e, QuillmereProcessor& p, EditorControls& c, CustomLookAndFeel& laf)
    : editor(e), processor(p), controls(c), lookAndFeel(laf)
{
    processor.presetDialogLook = dressPresetDialog;
}

PresetMenuPart::~PresetMenuPart()
{
    processor.presetDialogLook = nullptr;
}

bool PresetMenuPart::reopenListIfPending()
{
    if (!state.presetListReopenPending)
        return false;
    state.presetListReopenPending = false;
    controls.presetBox.showPopup();
    return true;
}

void PresetMenuPart::refreshComboBox()
{
    presetmenu::fillComboBox(controls.presetBox, presetmenu::namesOf(getFactoryPresets()),
                             presetmenu::listPresetFolder(getPresetFolder()), state.userPresetFiles);
}

void PresetMenuPart::buildPanel()
{
    using namespace presetmenu;
    Actions actions;
    // A refused file is reported and leaves the box showing what is loaded.
    const auto loadOrReport = [this](const juce::File& file) {
        if (processor.loadPresetFile(file))
            return true;
        editor.trackAlertWindow(showLoadFailure(editor, lookAndFeel, file));
        return false;
    };
    actions.userDefault = [this, loadOrReport] {
        const auto file = getUserDefaultPresetFile(); // none without a preset folder
        if (file != juce::File() && file.existsAsFile() && !loadOrReport(file))
            return;
        showEntry(controls.presetBox, userDefaultId);
    };
    actions.factoryDefault = [this] {
        processor.applyPresetValues({});
        showEntry(controls.presetBox, factoryDefaultId);
    };
    actions.factory = [this](int index, int id) { applyFactoryPreset(index, id); };
    const auto loadFile = [this, loadOrReport](const juce::File& file, int id) {
        if (loadOrReport(file))
            showEntry(controls.presetBox, id);
    };
    actions.userFolderFile = loadFile;
    actions.userFile = loadFile;

    controls.presetPanel.clearItems();
    for (auto& item : makeRows(namesOf(getFactoryPresets()), listPresetFolder(getPresetFolder()), state.userPresetFiles,
                               controls.presetBox.getSelectedId(), actions))
        controls.presetPanel.addItem(std::move(item));
}

void PresetMenuPart::applyFactoryPreset(int index, int id)
{
    const auto presets = getFactoryPresets();
    processor.applyPresetValues(index >= 0 && index < static_cast<int>(presets.size())
                                    ? presets[static_cast<size_t>(index)].values
                                    : PresetValues {});
    presetmenu::showEntry(controls.presetBox, id);
}

void PresetMenuPart::togglePanel()
{
    if (controls.presetPanel.isVisible())
    {
        controls.presetPanel.hide();
        return;
    }
    controls.optionsPanel.hide();
    buildPanel();
    const float s = static_cast<float>(editor.getWidth()) / static_cast<float>(editorlayout::designWidth);
    controls.presetPanel.setScale(s);
    controls.presetPanel.widthOverride = static_cast<float>(controls.presetBox.getWidth()) / s;
    // Below the box, scrolling when the list is longer than the room there.
    controls.presetPanel.showBelow(controls.presetBox.getRight(),
                                   controls.presetBox.getBottom() + juce::roundToInt(4.0f * s), editor.getHeight());
}

void PresetMenuPart::comboBoxChanged()
{
    const int id = controls.presetBox.getSelectedId();
    if (id <= 0)
        return;
    // A refused file is reported, and the box goes back to what is loaded.
    const auto loadOrReport = [this](const juce::File& file) {
        if (processor.loadPresetFile(file))
            return true;
        presetmenu::showEntry(controls.presetBox,
                              static_cast<int>(controls.presetBox.getProperties()[presetmenu::shownIdProperty]));
        editor.trackAlertWindow(presetmenu::showLoadFailure(editor, lookAndFeel, file));
        return false;
    };
    bool loaded = true;
    if (id == presetmenu::userDefaultId)
    {
        const auto file = getUserDefaultPresetFile(); // none without a preset folder
        if (file != juce::File() && file.existsAsFile())
            loaded = loadOrReport(file);
    }
    else if (id < presetmenu::userDefaultId)
    {
        const auto presets = getFactoryPresets();
        const int index = id - presetmenu::firstFactoryId;
        processor.applyPresetValues(index >= 0 && index < static_cast<int>(presets.size())
                                        ? presets[static_cast<size_t>(index)].values
                                        : PresetValues {});
    }
    else if (const int index = id - presetmenu::firstUserFileId;
             juce::isPositiveAndBelow(index, state.userPresetFiles.size()))
    {
        loaded = loadOrReport(state.userPresetFiles.getReference(index));
    }
    if (!loaded)
        return;
    controls.presetBox.getProperties().set(presetmenu::shownIdProperty, id);
    state.presetListReopenPending = true;
}
