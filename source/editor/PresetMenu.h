#pragma once

#include "editor/components/OptionsPanel.h"

#include <functional>
#include <vector>

// The preset lists of the editor: the preset ComboBox's own drop-down list
// and the preset panel, numbered alike. Both list "User Default", "Factory
// Default", the factory presets in a "Factory" sub-list, one sub-list per
// sub-folder of the user preset folder and the loose user preset files.
namespace presetmenu
{
inline constexpr int userDefaultId = 1000;
inline constexpr int factoryDefaultId = 1;
inline constexpr int firstFactoryId = 2;      // factory preset i: i + 2
inline constexpr int firstUserFileId = 1001;  // user file i of the list: i + 1001
inline constexpr int radioGroup = 500;

// The name a user preset file is listed under: its file name without the
// last extension, never a folder of its path ("a.b.qvps" is "a.b"; a name
// that is all extension, ".qvps", is empty).
juce::String displayedName(const juce::File& file);

// What the preset folder holds, in list order: the sub-folders with at least
// one "*.qvps" file, each with its files, then the loose "*.qvps" files
// other than the folder's own "User Default.qvps" (compared without regard to
// case). Everything sorted by full path. A folder that does not exist holds
// nothing.
struct FolderListing
{
    struct SubFolder
    {
        juce::String name;
        juce::Array<juce::File> files;
    };
    std::vector<SubFolder> subFolders;
    juce::Array<juce::File> looseFiles;
};
FolderListing listPresetFolder(const juce::File& folder);

// Refills the ComboBox (no notification; nothing selected afterwards) and
// the list of user files its IDs refer to.
void fillComboBox(juce::ComboBox& box, const juce::StringArray& factoryNames, const FolderListing& listing,
                  juce::Array<juce::File>& userFiles);

struct Actions
{
    std::function<void()> userDefault;
    std::function<void()> factoryDefault;
    std::function<void(int index, int id)> factory;
    std::function<void(const juce::File& file, int id)> userFolderFile;
    std::function<void(const juce::File& file, int id)> userFile;
};

// The preset panel's rows: every row a radio row of one group, ticked when
// its ID is selectedId. A file of the listing that is not in userFiles (the
// folder changed since the ComboBox was filled) gets no row.
std::vector<OptionsPanelItem> makeRows(const juce::StringArray& factoryNames, const FolderListing& listing,
                                       const juce::Array<juce::File>& userFiles, int selectedId,
                                       const Actions& actions);
} // namespace presetmenu
