/*
 * Decides and carries out what a click on the three-position model selector does. The free
 * functions in modelselector work only on plain values. Availability::of records which networks
 * loaded, click turns a State and a clicked position into an Action, and the variant helpers pick
 * a mode inside the Hybrid or Professional family. ModelSelectorPart gathers the State from the
 * "modelMode" parameter, its ModelView memory and the processor's flags. It then applies the
 * Action by writing the parameter as an undo step and moving the selector. The first switch to the
 * Professional position opens a warning first, and only that warning's OK, handled in
 * warningClosed, completes the switch.
 */
#include "editor/ModelSelector.h"

#include "editor/AlertStyle.h"
#include "editor/parts/EditorMenus.h"
#include "editor/components/ThemeColours.h"
#include "params/ParameterIds.h"
#include "processor/PluginProcessor.h"

namespace modelselector
{
// Each flag is true when either network of that size loaded, so a mode stays available even if
// only one of its two networks failed to load.
Availability Availability::of(const QuillmereProcessor& p)
{
    Availability a;
    a.film16 = p.models.film16.tubeLoaded || p.models.film16.pairLoaded;
    a.film24 = p.models.film24.tubeLoaded || p.models.film24.pairLoaded;
    a.film8 = p.models.film8.tubeLoaded || p.models.film8.pairLoaded;
    a.lstm64 = p.models.tubeLstm64.loaded || p.models.transLstm64.loaded;
    a.lstm96 = p.models.tubeLstm96.loaded || p.models.transLstm96.loaded;
    return a;
}

// Position 0 and any number outside 1..2 give standard. Example: position 1 with lastHybrid
// hybridPlus whose networks did not load gives hybrid.
int variantForPosition(int position, int lastHybrid, int lastProfessional, const Availability& available) noexcept
{
    if (position == 1)
    {
        // Only the upper variants are checked against availability; the family's base mode is the
        // fallback and is returned without a check.
        const bool upper = lastHybrid == hybridPlus || lastHybrid == hybridMinus;
        return upper && available.available(lastHybrid) ? lastHybrid : hybrid;
    }
    if (position == 2)
    {
        const bool upper = lastProfessional == professionalPlus || lastProfessional == extreme;
        return upper && available.available(lastProfessional) ? lastProfessional : professional;
    }
    return standard;
}

// The forward order is Hybrid- → Hybrid → Hybrid+ → Hybrid-, and reverse goes the other way. An
// unavailable step is skipped, and Hybrid+ counts only with secret mode on. Example: mode hybrid,
// forward, secret mode off gives hybridMinus. A mode outside the family comes back unchanged.
int nextHybridVariant(int mode, bool reverse, bool secretMode, const Availability& available) noexcept
{
    const bool hybridOk = available.available(hybrid);
    const bool plusOk = secretMode && available.available(hybridPlus);
    switch (mode)
    {
        // Hybrid- is never checked for availability: it is where every branch lands when nothing
        // else is possible.
        case hybridMinus:
            if (reverse)
                return plusOk ? hybridPlus : hybridOk ? hybrid : hybridMinus;
            return hybridOk ? hybrid : hybridMinus;
        case hybrid:
            if (reverse)
                return hybridMinus;
            return plusOk ? hybridPlus : hybridMinus;
        case hybridPlus:
            if (reverse)
                return hybridOk ? hybrid : hybridMinus;
            return hybridMinus;
        default: return mode;
    }
}

// The forward order is Professional → Professional+ → Extreme → Professional, and reverse goes the
// other way. An unavailable step is replaced by professional. Example: mode extreme, reverse, with
// Professional+ not loaded, gives professional. click calls this only with secret mode on.
int nextProfessionalVariant(int mode, bool reverse, const Availability& available) noexcept
{
    const bool plusOk = available.available(professionalPlus);
    const bool extremeOk = available.available(extreme);
    switch (mode)
    {
        case professional:
            if (reverse)
                return extremeOk ? extreme : professional;
            return plusOk ? professionalPlus : professional;
        case professionalPlus:
            if (reverse)
                return professional;
            return extremeOk ? extreme : professional;
        case extreme:
            if (reverse)
                return plusOk ? professionalPlus : professional;
            return professional;
        default: return mode;
    }
}

// Gives the same mode as variantForPosition for position 2: the remembered upper variant when it
// is loaded, otherwise professional.
int variantAfterWarning(int lastProfessional, const Availability& available) noexcept
{
    if (lastProfessional == extreme && available.available(extreme))
        return extreme;
    if (lastProfessional == professionalPlus && available.available(professionalPlus))
        return professionalPlus;
    return professional;
}

// Example: mode standard (position 0), click on 2, warningShown false gives showWarning carrying
// the unchanged position 0 and mode, so nothing switches yet. reverse only matters when the click
// lands on the position already selected.
Action click(const State& state, int position, bool reverse, const Availability& available) noexcept
{
    const int current = positionOf(state.mode);
    if (position != current)
    {
        // Only a switch to position 2 can be held back for the warning; switches to positions 0
        // and 1 always go straight through.
        if (position == 2 && !state.warningShown)
            return { Action::showWarning, current, state.mode };
        return { Action::selectPosition, position,
                 variantForPosition(position, state.lastHybrid, state.lastProfessional, available) };
    }
    // A repeat click on position 1 cycles even with secret mode off; secretMode only decides
    // whether Hybrid+ is part of the cycle.
    if (position == 1)
        return { Action::cycleVariant, 1, nextHybridVariant(state.mode, reverse, state.secretMode, available) };
    if (position == 2 && state.secretMode)
        return { Action::cycleVariant, 2, nextProfessionalVariant(state.mode, reverse, available) };
    // A repeat click on Standard, or on Professional with secret mode off, gives the default
    // Action, which is nothing.
    return {};
}

//==============================================================================
std::unique_ptr<FixedAlertWindow> makeProfessionalWarning(juce::LookAndFeel& lookAndFeel)
{
    const juce::String english =
        "Dynamic real-time processing performs inference that differs from conventional DSP processing. "
        "Depending on your computer's CPU performance, you may not be able to run multiple instances within "
        "the same session.";
    // The second body text is built from UTF-8 bytes and joined to the English one after a blank
    // line.
    const juce::String japanese = juce::CharPointer_UTF8(
        "\xe3\x83\xaa\xe3\x82\xa2\xe3\x83\xab\xe3\x82\xbf\xe3\x82\xa4\xe3\x83\xa0\xe3\x81\xae\xe5\x8b\x95\xe7\x9a"
        "\x84\xe5\x87\xa6\xe7\x90\x86\xe3\x81\xaf\xe9\x80\x9a\xe5\xb8\xb8\xe3\x81\xae DSP \xe5\x87\xa6\xe7\x90\x86"
        "\xe3\x81\xa8\xe3\x81\xaf\xe7\x95\xb0\xe3\x81\xaa\xe3\x82\x8b\xe6\x8e\xa8\xe8\xab\x96\xe3\x82\x92\xe8\xa1"
        "\x8c\xe3\x81\x86\xe3\x81\x9f\xe3\x82\x81\xe3\x80\x81\xe3\x81\x8a\xe4\xbd\xbf\xe3\x81\x84\xe3\x81\xae\xe3"
        "\x82\xb3\xe3\x83\xb3\xe3\x83\x94\xe3\x83\xa5\xe3\x83\xbc\xe3\x82\xbf\xe3\x81\xae CPU \xe6\x80\xa7\xe8\x83"
        "\xbd\xe3\x81\xab\xe3\x82\x88\xe3\x81\xa3\xe3\x81\xa6\xe3\x81\xaf\xe5\x90\x8c\xe4\xb8\x80\xe3\x82\xbb\xe3"
        "\x83\x83\xe3\x82\xb7\xe3\x83\xa7\xe3\x83\xb3\xe4\xb8\x8a\xe3\x81\xa7\xe8\xa4\x87\xe6\x95\xb0\xe3\x81\xae"
        "\xe3\x82\xa4\xe3\x83\xb3\xe3\x82\xb9\xe3\x82\xbf\xe3\x83\xb3\xe3\x82\xb9\xe3\x82\x92\xe7\xab\x8b\xe3\x81"
        "\xa1\xe4\xb8\x8a\xe3\x81\x92\xe3\x82\x89\xe3\x82\x8c\xe3\x81\xaa\xe3\x81\x84\xe5\x8f\xaf\xe8\x83\xbd\xe6"
        "\x80\xa7\xe3\x81\x8c\xe3\x81\x82\xe3\x82\x8a\xe3\x81\xbe\xe3\x81\x99\xe3\x80\x82");

    auto window = std::make_unique<FixedAlertWindow>("Professional Mode", english + "\n\n" + japanese,
                                                     juce::MessageBoxIconType::NoIcon, nullptr);
    // The look-and-feel is attached here; presentOnScreen detaches it again when the window
    // closes.
    window->setLookAndFeel(&lookAndFeel);
    alertstyle::styleWindow(*window);
    window->addButton("OK", 1, juce::KeyPress(juce::KeyPress::returnKey));
    window->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));
    alertstyle::styleButtons(*window);
    return window;
}

namespace
{
// Empty until a test installs a presenter. As a function-local static it is created on first use.
WarningPresenter& presenterForTesting()
{
    static WarningPresenter presenter;
    return presenter;
}

void presentOnScreen(QuillmereEditor& editor, std::function<void(int)> onClosed)
{
    // Released from the unique_ptr: from here the modal state owns the window, and the editor only
    // tracks the raw pointer.
    auto* window = makeProfessionalWarning(editor.getLookAndFeel()).release();
    editor.trackAlertWindow(window);
    window->centreAroundComponent(&editor, window->getWidth(), window->getHeight());
    // The SafePointer lets the callback find out whether the window still exists before touching
    // it.
    juce::Component::SafePointer<juce::Component> alive(window);
    // The modal manager deletes the window once this has run.
    window->enterModalState(true,
                            juce::ModalCallbackFunction::create([alive, onClosed = std::move(onClosed)](int result) {
                                // The look-and-feel is detached before onClosed runs, so the
                                // window no longer refers to the editor's look-and-feel when it is
                                // deleted.
                                if (auto* w = alive.getComponent())
                                    w->setLookAndFeel(nullptr);
                                onClosed(result);
                            }),
                            true);
}
} // namespace

void presentProfessionalWarning(QuillmereEditor& editor, std::function<void(int)> onClosed)
{
    // A non-empty test presenter replaces the on-screen window entirely.
    if (auto& presenter = presenterForTesting())
        presenter(editor, std::move(onClosed));
    else
        presentOnScreen(editor, std::move(onClosed));
}

void setWarningPresenterForTesting(WarningPresenter presenter)
{
    presenterForTesting() = std::move(presenter);
}
} // namespace modelselector

//==============================================================================
ModelSelectorPart::ModelSelectorPart(QuillmereEditor& e, QuillmereProcessor& p, EditorControls& c,
                                     EditorTicks::ModelView& v)
    : editor(e), processor(p), controls(c), view(v)
{
}

void ModelSelectorPart::listen()
{
    // The lambda captures this, so the part has to outlive the selector's use of this callback.
    controls.modelSelector.onSegmentClickWithModifiers = [this](int position, bool reverse) {
        clicked(position, reverse);
    };
}

int ModelSelectorPart::currentMode() const
{
    // Clamping turns any out-of-range stored value into the nearest valid mode index.
    return juce::jlimit(0, modelModeCount - 1, modelModeIndex(editor.parameterValue(ParamIds::modelMode)));
}

void ModelSelectorPart::writeMode(int mode)
{
    // The mode is clamped the same way before it is written, and each write is one undo step.
    editor.writeParameterAsUndoStep(ParamIds::modelMode,
                                    static_cast<float>(juce::jlimit(0, modelModeCount - 1, mode)));
}

void ModelSelectorPart::moveTo(int position)
{
    const int index = juce::jlimit(0, controls.modelSelector.getNumPositions() - 1, position);
    // The index is set only on a change, so an index the selector already shows is not set again.
    if (index != controls.modelSelector.getSelectedIndex())
        controls.modelSelector.setSelectedIndex(index, true);
}

void ModelSelectorPart::clicked(int position, bool reverse)
{
    using modelselector::Action;
    // Availability and State are read afresh on every click, so a network that loads or a Secret
    // Mode change between clicks takes effect at the next click.
    const auto available = modelselector::Availability::of(processor);
    const modelselector::State state { currentMode(), view.lastHybrid, view.lastProfessional,
                                       processor.proPlusEnabled.load(), proWarningShown.load() };
    const auto action = modelselector::click(state, position, reverse, available);
    switch (action.kind)
    {
        case Action::nothing: break;
        case Action::selectPosition: selectPosition(action.position); break;
        case Action::cycleVariant:
            (action.position == 1 ? view.lastHybrid : view.lastProfessional) = action.mode;
            writeMode(action.mode);
            break;
        case Action::showWarning: showWarning(); break;
    }
}

void ModelSelectorPart::selectPosition(int position)
{
    const auto available = modelselector::Availability::of(processor);
    // The mode is written first, then the selector follows to the position.
    writeMode(modelselector::variantForPosition(position, view.lastHybrid, view.lastProfessional, available));
    moveTo(position);
}

void ModelSelectorPart::showWarning()
{
    // Set before the window opens: a later click on the Professional
    // position switches directly, even when this warning is cancelled.
    proWarningShown.exchange(true);
    // The mode does not change while the window is open.
    moveTo(modelselector::positionOf(currentMode()));
    // The part lives as long as its editor: a warning closed after the editor
    // went changes nothing.
    juce::Component::SafePointer<QuillmereEditor> alive(&editor);
    // The same callback goes to a test presenter, so tests reach warningClosed through it.
    modelselector::presentProfessionalWarning(editor, [alive, this](int result) {
        if (alive != nullptr)
            warningClosed(result);
    });
}

void ModelSelectorPart::warningClosed(int result)
{
    // Any result other than 1 (Cancel or Escape) leaves the mode and the selector where
    // showWarning put them.
    if (result != 1)
        return;
    proWarningShown.exchange(true);
    const auto available = modelselector::Availability::of(processor);
    // Example: lastProfessional extreme and loaded gives extreme, and if it is not loaded,
    // professional. The selector then moves to position 2.
    writeMode(modelselector::variantAfterWarning(view.lastProfessional, available));
    moveTo(2);
}
