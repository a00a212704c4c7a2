#pragma once

#include "chain/ModelModes.h"
#include "editor/components/OptionsPanel.h"

#include <atomic>
#include <functional>
#include <vector>

class QuillmereProcessor;

// The rows of the settings menu, apart from the editor that shows them: what
// the menu lists follows from a snapshot of the processor's settings taken
// when the menu opens, and every row's action is handed in. The menu is built
// anew at every opening, so nothing here outlives one opening.
namespace optionsmenu
{
// Radio groups of the settings menu.
inline constexpr int windowSizeGroup = 300;
inline constexpr int refLevelGroup = 100;
inline constexpr int bounceQualityGroup = 200;

// The window sizes offered, in percent.
inline constexpr int windowSizes[] = { 75, 80, 90, 100, 110, 120, 125, 130, 140, 150 };

// The bounce-quality choice that renders offline in a mode (its
// "bounceChoice" in the mode table); 0 is "Match Realtime".
constexpr int bounceChoiceOf(ModelMode mode) noexcept
{
    return modelModeRow(static_cast<int>(mode)).bounceChoice;
}

// The bounce-quality choices in menu order: "Match Realtime", then the Hybrid
// family from the lightest, then the Professional family.
inline constexpr int bounceMenuOrder[] = {
    0,
    bounceChoiceOf(ModelMode::hybridMinus),
    bounceChoiceOf(ModelMode::hybrid),
    bounceChoiceOf(ModelMode::hybridPlus),
    bounceChoiceOf(ModelMode::professional),
    bounceChoiceOf(ModelMode::professionalPlus),
    bounceChoiceOf(ModelMode::extreme),
};

struct Settings
{
    bool updateAvailable = false;
    juce::String latestVersion;
    juce::String updateUrl;
    int editorScale = 100;
    int refLevel = 1;
    bool proPlusEnabled = false;
    bool editWhileBypassed = false;
    bool showValues = false;
    bool clipBiasMode = false;
    bool useOpenGL = false;
    bool compatibleMode = false;
    bool bounceAutoOS = false;
    int bounceModel = 0;
    // Whether a FiLM network of each width loaded (tube or transformer).
    bool film8Loaded = false, film16Loaded = false, film24Loaded = false;
};

// The settings as the processor holds them now.
Settings readSettings(const QuillmereProcessor& processor);

struct Actions
{
    std::function<void(const juce::String& url)> openUpdate;
    std::function<void()> about;
    std::function<void(int percent)> windowSize;
    std::function<void(int refLevel)> refLevel;
    std::function<void()> secretMode, editWhileBypassed, showValues, clipBiasMode, openGL, compatibleMode,
        bounceAutoOS;
    std::function<void(int bounceModel)> bounceModel;
    std::function<void()> manual;
};

// The rows in menu order. Rows of a submenu carry its key; the update row
// (and its separator) exist only while an update is offered, and capture the
// address as it is now.
std::vector<OptionsPanelItem> makeRows(const Settings& settings, const Actions& actions);

// Menu texts of the bounce-quality choices, by BounceQuality number.
juce::String bounceQualityLabel(int bounceModel);

//==============================================================================
// The setting changes behind the rows, each on the message thread.

// Flips a bool setting with one atomic exchange; returns the new value.
bool invertSetting(std::atomic<bool>& setting);

// Flips the compatible mode and records the new value as the "compatibleMode"
// property of the parameter tree's state, under the processor's state lock,
// so that a host copying the state on another thread never reads the tree
// half-way through the change. The audio thread switches networks at its next
// block; both sets were warmed by the last preparation (the engine is
// prepared whatever the mode), so the switch computes nothing there.
void switchCompatibleMode(QuillmereProcessor& processor);

} // namespace optionsmenu
