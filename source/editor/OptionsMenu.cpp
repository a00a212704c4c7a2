/*
 * Builds the settings menu each time it opens and carries out its choices. readSettings copies the
 * processor's atomic settings and the loaded FiLM groups into a Settings snapshot. makeRows turns
 * that snapshot and a set of Actions into the panel's rows in display order.
 * OptionsMenuPart::build supplies Actions that write back to the processor or the editor. Ticks
 * come from the snapshot, so a change shows at the next opening, when build runs again.
 * invertSetting, switchCompatibleMode and secretModeChosen hold the changes that need more than a
 * plain store.
 */
#include "editor/OptionsMenu.h"

#include "editor/ModelSelector.h"
#include "editor/WebLauncher.h"
#include "editor/parts/EditorMenus.h"
#include "params/ParameterIds.h"
#include "processor/PluginProcessor.h"

namespace optionsmenu
{
namespace
{
// Every row is built here. enabled defaults to true, so only rows that pass false show greyed out.
OptionsPanelItem row(const juce::String& label, int kind, const juce::String& key, bool ticked, int group,
                     std::function<void()> callback, bool enabled = true)
{
    OptionsPanelItem item;
    item.label = label;
    item.kind = kind;
    item.key = key;
    item.ticked = ticked;
    item.radioGroup = group;
    item.enabled = enabled;
    item.callback = std::move(callback);
    return item;
}

// The optional key places a separator inside a submenu, like the one after "Auto 4x Oversampling".
OptionsPanelItem separator(const juce::String& key = {})
{
    return row({}, OptionsPanelItem::separator, key, false, 0, nullptr);
}

// A submenu header has no callback; the rows carrying the same key belong to it.
OptionsPanelItem submenu(const juce::String& label, const juce::String& key)
{
    return row(label, OptionsPanelItem::submenu, key, false, 0, nullptr);
}

// A callback that runs an action with a captured argument, or nothing when
// the action is not set.
template <typename Arg>
std::function<void()> bind(const std::function<void(Arg)>& action, Arg value)
{
    // Returning nullptr leaves the row without a callback, instead of one that would call an empty
    // function.
    if (!action)
        return nullptr;
    // Both are captured by value, and with Arg a const reference the lambda still copies the
    // string. Example: bind<int>(a.windowSize, 110) calls windowSize(110) on a click.
    return [action, value] { action(value); };
}
} // namespace

Settings readSettings(const QuillmereProcessor& processor)
{
    Settings s;
    s.updateAvailable = processor.updateAvailable.load();
    // The strings are complete once the flag reads true.
    if (s.updateAvailable)
    {
        s.latestVersion = processor.latestVersion;
        s.updateUrl = processor.updateUrl;
    }
    s.editorScale = processor.editorScale.load();
    s.refLevel = processor.refLevel.load();
    s.proPlusEnabled = processor.proPlusEnabled.load();
    s.editWhileBypassed = processor.editWhileBypassed.load();
    s.showValues = processor.showValues.load();
    s.clipBiasMode = processor.clipBiasMode.load();
    s.useOpenGL = processor.useOpenGL.load();
    s.compatibleMode = processor.compatibleMode.load();
    s.bounceAutoOS = processor.bounceAutoOS.load();
    s.bounceModel = processor.bounceModel.load();
    // Only the three FiLM flags go into Settings; the LSTM flags of Availability are not used by
    // the menu.
    const auto loaded = modelselector::Availability::of(processor);
    s.film8Loaded = loaded.film8;
    s.film16Loaded = loaded.film16;
    s.film24Loaded = loaded.film24;
    return s;
}

namespace
{
// The mode a bounce-quality choice renders in; nullptr for "Match Realtime"
// and for a number no mode has.
const ModelModeRow* modeOfBounceChoice(int bounceModel)
{
    // The first table row with a matching bounceChoice wins. 0 is excluded before comparing, so no
    // row is returned for "Match Realtime" even where a row's bounceChoice is 0.
    for (const auto& row : modelModeTable)
        if (bounceModel != 0 && row.bounceChoice == bounceModel)
            return &row;
    return nullptr;
}
} // namespace

juce::String bounceQualityLabel(int bounceModel)
{
    if (bounceModel == 0)
        return "Match Realtime";
    const auto* mode = modeOfBounceChoice(bounceModel);
    // A number that no mode has gives an empty label.
    return mode != nullptr ? juce::String(mode->name) : juce::String();
}

namespace
{
// A Hybrid choice whose network did not load is shown greyed, with its tick
// when it is the stored choice.
bool bounceChoiceAvailable(const Settings& s, int model)
{
    const auto* mode = modeOfBounceChoice(model);
    // A choice with no mode, or whose mode uses no FiLM network, always counts as available.
    const auto film = mode != nullptr ? mode->film : FilmGroup::none;
    return film == FilmGroup::channels8    ? s.film8Loaded
           : film == FilmGroup::channels16 ? s.film16Loaded
           : film == FilmGroup::channels24 ? s.film24Loaded
                                           : true;
}
} // namespace

std::vector<OptionsPanelItem> makeRows(const Settings& s, const Actions& a)
{
    constexpr int action = OptionsPanelItem::action, toggle = OptionsPanelItem::toggle,
                  radio = OptionsPanelItem::radio;
    std::vector<OptionsPanelItem> rows;
    // 40 is the most rows added here: 38, plus the update row and its separator when an update is
    // offered.
    rows.reserve(40);

    if (s.updateAvailable)
    {
        // The address is copied into the callback now, so a click opens the address that was
        // current when the menu was built.
        rows.push_back(row("Update Available: v" + s.latestVersion, action, {}, false, 0,
                           bind<const juce::String&>(a.openUpdate, s.updateUrl)));
        rows.push_back(separator());
    }
    rows.push_back(row("About", action, {}, false, 0, a.about));
    rows.push_back(separator());

    rows.push_back(submenu("Window Size", "windowSize"));
    // A row is ticked only when editorScale equals its percent, so a stored scale that is not in
    // windowSizes ticks no row.
    for (const int v : windowSizes)
        rows.push_back(row(juce::String(v) + (v == 100 ? "% (Default)" : "%"), radio, "windowSize",
                           s.editorScale == v, windowSizeGroup, bind<int>(a.windowSize, v)));

    rows.push_back(submenu("Reference Level", "refLevel"));
    // refLevel 1 is the first choice and 0 the second; any other stored value ticks neither.
    rows.push_back(row("-18 dBFS = +4 dBu (Default)", radio, "refLevel", s.refLevel == 1, refLevelGroup,
                       bind<int>(a.refLevel, 1)));
    rows.push_back(row("-20 dBFS = +4 dBu", radio, "refLevel", s.refLevel == 0, refLevelGroup,
                       bind<int>(a.refLevel, 0)));
    rows.push_back(separator());

    rows.push_back(row("Secret Mode", toggle, {}, s.proPlusEnabled, 0, a.secretMode));
    rows.push_back(separator());

    rows.push_back(row("Edit While Bypassed", toggle, {}, s.editWhileBypassed, 0, a.editWhileBypassed));
    rows.push_back(row("Value Edit", toggle, {}, s.showValues, 0, a.showValues));
    rows.push_back(row("Clipper Bias Mode", toggle, {}, s.clipBiasMode, 0, a.clipBiasMode));
    rows.push_back(separator());

    rows.push_back(row("OpenGL Renderer", toggle, {}, s.useOpenGL, 0, a.openGL));
    rows.push_back(row("Compatible Mode", toggle, {}, s.compatibleMode, 0, a.compatibleMode));
    rows.push_back(separator());

    rows.push_back(submenu("Bounce Quality", "bounceQuality"));
    rows.push_back(row("Auto 4x Oversampling", toggle, "bounceQuality", s.bounceAutoOS, 0, a.bounceAutoOS));
    rows.push_back(separator("bounceQuality"));
    for (const int model : bounceMenuOrder)
    {
        // The last argument greys out a choice whose network did not load, while the tick still
        // follows the stored choice.
        rows.push_back(row(bounceQualityLabel(model), radio, "bounceQuality", s.bounceModel == model,
                           bounceQualityGroup, bind<int>(a.bounceModel, model), bounceChoiceAvailable(s, model)));
    }
    rows.push_back(separator());

    rows.push_back(row("Manual", action, {}, false, 0, a.manual));
    return rows;
}

bool invertSetting(std::atomic<bool>& setting)
{
    bool current = setting.load();
    // compare_exchange_weak can fail spuriously or because another thread changed the value. On
    // failure it reloads current, so the loop retries from the fresh value until its own flip is
    // stored. Example: false is replaced by true, and true is returned.
    while (!setting.compare_exchange_weak(current, !current))
    {
    }
    return !current;
}

void switchCompatibleMode(QuillmereProcessor& processor)
{
    const juce::ScopedLock lock(processor.stateLock);
    const bool now = invertSetting(processor.compatibleMode);
    // No undo manager is passed, so the switch adds no undo step.
    processor.getValueTreeState().state.setProperty("compatibleMode", now, nullptr);
}
} // namespace optionsmenu

//==============================================================================
OptionsMenuPart::OptionsMenuPart(QuillmereEditor& e, QuillmereProcessor& p, EditorControls& c, EditorTicks& t)
    : editor(e), processor(p), controls(c), ticks(t)
{
}

void OptionsMenuPart::buttonClicked()
{
    // A click while the panel is open only closes it.
    if (controls.optionsPanel.isVisible())
    {
        controls.optionsPanel.hide();
        return;
    }
    // The preset panel is closed first, so this click does not leave both panels open.
    controls.presetPanel.hide();
    build();
    // The scale is the editor's width over its design width. Example: an editor at 1.25 times the
    // design width gives s 1.25 and a 5-pixel gap below the button.
    const float s = static_cast<float>(editor.getWidth()) / static_cast<float>(editorlayout::designWidth);
    controls.optionsPanel.setScale(s);
    editor.repaint();
    controls.optionsPanel.showAt(controls.optionsButton.getRight(),
                                 controls.optionsButton.getBottom() + juce::roundToInt(4.0f * s), editor.getHeight());
}

void OptionsMenuPart::build()
{
    using namespace optionsmenu;
    Actions actions;
    actions.openUpdate = [](const juce::String& url) {
        // An empty address opens nothing.
        if (url.isNotEmpty())
            weblauncher::open(url); // refuses anything but https on the maker's host
    };
    actions.about = [this] { editor.showAboutDialog(); };
    actions.windowSize = [this](int percent) { windowSizeChosen(percent); };
    // The previous value returned by exchange is ignored, so this works as a plain store; the same
    // holds for bounceModel.
    actions.refLevel = [this](int level) { processor.refLevel.exchange(level); };
    actions.secretMode = [this] { secretModeChosen(); };
    actions.editWhileBypassed = [this] { invertSetting(processor.editWhileBypassed); };
    actions.showValues = [this] { invertSetting(processor.showValues); };
    actions.clipBiasMode = [this] { invertSetting(processor.clipBiasMode); };
    // OpenGL goes through the editor with the opposite of the stored flag, not through
    // invertSetting.
    actions.openGL = [this] { editor.setOpenGLEnabled(!processor.useOpenGL.load()); };
    actions.compatibleMode = [this] { switchCompatibleMode(processor); };
    actions.bounceAutoOS = [this] { invertSetting(processor.bounceAutoOS); };
    actions.bounceModel = [this](int model) { processor.bounceModel.exchange(model); };
    actions.manual = [] { weblauncher::open(weblauncher::makerAddress(weblauncher::manualPath)); };

    // The panel is emptied and refilled from a fresh snapshot at every opening.
    controls.optionsPanel.clearItems();
    for (auto& item : makeRows(readSettings(processor), actions))
        controls.optionsPanel.addItem(std::move(item));
}

void OptionsMenuPart::windowSizeChosen(int percent)
{
    // The panel is hidden before the resize.
    controls.optionsPanel.hide();
    processor.editorScale.exchange(percent);
    // The size also depends on whether the second row is expanded, and the window keeps its
    // top-left corner.
    const auto size = editorlayout::windowSizeFor(percent, ticks.row2Expanded);
    editor.setBounds(editor.getX(), editor.getY(), size.x, size.y);
}

void OptionsMenuPart::secretModeChosen()
{
    // invertSetting returns the new value. Turning Secret Mode on changes nothing else; only
    // turning it off resets an upper model mode.
    if (optionsmenu::invertSetting(processor.proPlusEnabled))
        return;

    auto* parameter = processor.getValueTreeState().getParameter(ParamIds::modelMode);
    // Without the parameter, the remembered variants also stay unchanged.
    if (parameter == nullptr)
        return;
    // Modes other than Hybrid+, Professional+ and Extreme keep their value.
    const int mode = modelModeIndex(editor.parameterValue(ParamIds::modelMode));
    if (mode == modelselector::hybridPlus)
    {
        // Hybrid+ becomes Hybrid-: set and announced to the parameter's
        // listeners (the tree, the processor; the framework passes the
        // announcement on to the host's listeners as well), without a change
        // gesture or an undo step of its own.
        ticks.model.lastHybrid = modelselector::hybridMinus;
        // The mode index is normalised through the parameter's own range, and setValue and the
        // listeners get the same normalised value.
        const float normalised = parameter->convertTo0to1(static_cast<float>(modelselector::hybridMinus));
        parameter->setValue(normalised);
        parameter->sendValueChangedMessageToListeners(normalised);
    }
    else if (mode == modelselector::professionalPlus || mode == modelselector::extreme)
    {
        // The memory follows the parameter, so returning to position 2 later does not select
        // Professional+ or Extreme again through variantForPosition.
        ticks.model.lastProfessional = modelselector::professional;
        editor.writeParameterAsUndoStep(ParamIds::modelMode, static_cast<float>(modelselector::professional));
    }
}
