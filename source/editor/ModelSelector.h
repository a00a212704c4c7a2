#pragma once

#include "editor/components/FixedAlertWindow.h"
#include "chain/ModelModes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class QuillmereProcessor;
class QuillmereEditor;

// The three-position model selector: Standard, the hybrid family (Hybrid-,
// Hybrid, Hybrid+) and the Professional family (Professional,
// Professional+, Extreme). What a click does is decided here from plain
// values; the editor's model selector part applies the decision (ModelSelector.cpp).
namespace modelselector
{
// Whether the models of each mode loaded (either the tube or the
// transformer model of the mode's size suffices). The base modes Standard,
// Hybrid and Professional are taken without looking here.
struct Availability
{
    bool film16 = false, film24 = false, film8 = false;
    bool lstm64 = false, lstm96 = false;

    // Whether any FiLM network loaded: the middle position is usable.
    bool anyFilm() const noexcept { return film16 || film24 || film8; }

    // Through the mode table: a FiLM mode needs its group, a larger LSTM mode
    // its hidden size; everything else is available.
    bool available(int mode) const noexcept
    {
        const auto& row = modelModeRow(mode);
        switch (row.film)
        {
            case FilmGroup::channels16: return film16;
            case FilmGroup::channels24: return film24;
            case FilmGroup::channels8: return film8;
            case FilmGroup::none: break;
        }
        return row.lstmHidden == 96 ? lstm96 : row.lstmHidden == 64 ? lstm64 : true;
    }

    static Availability of(const QuillmereProcessor& processor);
};

constexpr int standard = static_cast<int>(ModelMode::standard);
constexpr int hybrid = static_cast<int>(ModelMode::hybrid);
constexpr int professional = static_cast<int>(ModelMode::professional);
constexpr int professionalPlus = static_cast<int>(ModelMode::professionalPlus);
constexpr int extreme = static_cast<int>(ModelMode::extreme);
constexpr int hybridPlus = static_cast<int>(ModelMode::hybridPlus);
constexpr int hybridMinus = static_cast<int>(ModelMode::hybridMinus);

// The selector position of a mode: 1 for Hybrid+ and Hybrid-, else the mode
// clamped to 0..2.
inline int positionOf(int mode) noexcept
{
    return (mode == hybridPlus || mode == hybridMinus) ? 1 : juce::jlimit(0, 2, mode);
}

// The families the middle and the right position select from.
inline bool isHybridFamily(int mode) noexcept
{
    return mode == hybrid || mode == hybridPlus || mode == hybridMinus;
}
inline bool isProfessionalFamily(int mode) noexcept
{
    return mode == professional || mode == professionalPlus || mode == extreme;
}

// The colour of each mode's position when it is selected, in mode order; its
// label is the mode's name in the mode table.
inline const juce::Colour modeColours[modelModeCount] = {
    juce::Colour(0xff4fc3f7u), // Standard
    juce::Colour(0xff4db6acu), // Hybrid
    juce::Colour(0xffff8800u), // Professional
    juce::Colour(0xffe91e70u), // Professional+
    juce::Colour(0xffe53935u), // Extreme
    juce::Colour(0xffffc107u), // Hybrid+
    juce::Colour(0xff1976d2u), // Hybrid-
};

// The variant a position shows while the mode is elsewhere: the selected
// mode when it is of the position's family, else the family's remembered
// variant when that is one of its own, else the family's base mode.
inline int shownHybridVariant(int mode, int lastHybrid) noexcept
{
    if (isHybridFamily(mode))
        return mode;
    return lastHybrid == hybridPlus || lastHybrid == hybridMinus ? lastHybrid : hybrid;
}
inline int shownProfessionalVariant(int mode, int lastProfessional) noexcept
{
    if (isProfessionalFamily(mode))
        return mode;
    return isProfessionalFamily(lastProfessional) ? lastProfessional : professional;
}

struct State
{
    int mode = standard;            // the current "modelMode" choice
    int lastHybrid = hybridMinus;   // remembered variant at position 1
    int lastProfessional = professional; // remembered variant at position 2
    bool secretMode = false;        // the "Secret Mode" option
    bool warningShown = false;      // the process-wide Professional warning flag
};

struct Action
{
    enum Kind
    {
        nothing,
        selectPosition, // switch to the remembered variant of `position`
        cycleVariant,   // `mode` becomes the mode and the family's remembered variant
        showWarning     // the first switch to the Professional family
    };
    Kind kind = nothing;
    int position = 0;
    int mode = standard;
};

// The mode a position switches to: its remembered variant when that is one of
// the family's upper variants and loaded, else the family's base mode.
int variantForPosition(int position, int lastHybrid, int lastProfessional, const Availability& available) noexcept;

// The next variant of the selected hybrid family on a click on its position.
int nextHybridVariant(int mode, bool reverse, bool secretMode, const Availability& available) noexcept;

// The next variant of the selected Professional family (Secret Mode on).
int nextProfessionalVariant(int mode, bool reverse, const Availability& available) noexcept;

// The mode the warning's OK switches to.
int variantAfterWarning(int lastProfessional, const Availability& available) noexcept;

// A click on position (0..2), reverse for a right or ctrl click.
Action click(const State& state, int position, bool reverse, const Availability& available) noexcept;
} // namespace modelselector

namespace modelselector
{
// The "Professional Mode" warning with its texts, colours and two buttons
// (OK: result 1, Return; Cancel: result 0, Escape), drawn with lookAndFeel.
std::unique_ptr<FixedAlertWindow> makeProfessionalWarning(juce::LookAndFeel& lookAndFeel);

// Shows the warning for an editor and reports its result once, when it is
// dismissed. The editor may be gone by then; onClosed checks that itself.
// The default presenter opens makeProfessionalWarning with the editor's
// look-and-feel, centred on the editor, modally and without blocking; the
// editor keeps it (and closes it when it goes first); after reporting, the
// window loses its look-and-feel and is deleted. Tests present it their own
// way: no modal loop and no desktop window.
using WarningPresenter = std::function<void(QuillmereEditor& editor, std::function<void(int result)> onClosed)>;

void presentProfessionalWarning(QuillmereEditor& editor, std::function<void(int result)> onClosed);
// An empty presenter restores the default one.
void setWarningPresenterForTesting(WarningPresenter presenter);
} // namespace modelselector
