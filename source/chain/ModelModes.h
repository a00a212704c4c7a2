#pragma once

// The model modes: what each "modelMode" choice runs in the tube and the
// transformer, in one table. Every other place asks this table.
//
//   curve       the static curve tables (the "Standard" mode)
//   lstmHidden  the LSTM a neural mode runs: its own hidden size when that
//               model loaded, else the hidden-32 one (which every neural mode
//               falls back to; a stage whose hidden-32 model did not load
//               cannot run at all)
//   film        the FiLM group of a Hybrid mode; without its model loaded
//               the mode runs the hidden-32 LSTM
//   bounceChoice the "bounceModel" setting (offline renders) that selects
//               this mode, 0 for none

enum class ModelMode : int
{
    standard = 0,
    hybrid = 1,
    professional = 2,
    professionalPlus = 3,
    extreme = 4,
    hybridPlus = 5,
    hybridMinus = 6
};

// The FiLM groups, in FiLM type order (the engine's numbering too).
enum class FilmGroup : int
{
    none = -1,
    channels16 = 0, // 16 channels, 10 layers
    channels24 = 1, // 24 channels, 20 layers
    channels8 = 2   // 8 channels, 10 layers
};

struct ModelModeRow
{
    ModelMode mode;
    const char* name; // the choice's text
    bool curve;
    int lstmHidden;
    FilmGroup film;
    int bounceChoice;
};

inline constexpr int modelModeCount = 7;

inline constexpr ModelModeRow modelModeTable[modelModeCount] = {
    { ModelMode::standard, "Standard", true, 32, FilmGroup::none, 0 },
    { ModelMode::hybrid, "Hybrid", false, 32, FilmGroup::channels16, 1 },
    { ModelMode::professional, "Professional", false, 32, FilmGroup::none, 3 },
    { ModelMode::professionalPlus, "Professional+", false, 64, FilmGroup::none, 4 },
    { ModelMode::extreme, "Extreme", false, 96, FilmGroup::none, 5 },
    { ModelMode::hybridPlus, "Hybrid+", false, 32, FilmGroup::channels24, 2 },
    { ModelMode::hybridMinus, "Hybrid-", false, 32, FilmGroup::channels8, 6 },
};

// The row of a mode index; an index outside the choices reads as "Standard".
constexpr const ModelModeRow& modelModeRow(int mode) noexcept
{
    return modelModeTable[mode >= 0 && mode < modelModeCount ? mode : 0];
}

inline int modelModeIndex(float plainValue) noexcept
{
    return static_cast<int>(plainValue + 0.5f);
}

// The hidden size of the LSTM a stage runs in a mode, given which of the
// larger models loaded.
constexpr int lstmHiddenSizeFor(int mode, bool loaded64, bool loaded96) noexcept
{
    const int hidden = modelModeRow(mode).lstmHidden;
    if ((hidden == 64 && loaded64) || (hidden == 96 && loaded96))
        return hidden;
    return 32;
}

// Whether the tube model of each bounce choice's mode is loaded in the
// built-in copy; a choice whose model is missing renders with the real-time mode.
struct BounceAvailability
{
    bool film16Tube = false;
    bool film24Tube = false;
    bool film8Tube = false;
    bool lstm32Tube = false;
    bool lstm64Tube = false;
    bool lstm96Tube = false;

    constexpr bool tubeLoaded(const ModelModeRow& row) const noexcept
    {
        switch (row.film)
        {
            case FilmGroup::channels16: return film16Tube;
            case FilmGroup::channels24: return film24Tube;
            case FilmGroup::channels8: return film8Tube;
            case FilmGroup::none: break;
        }
        return row.lstmHidden == 96 ? lstm96Tube : row.lstmHidden == 64 ? lstm64Tube : lstm32Tube;
    }
};

// The mode of an oversampled block: the parameter's mode, replaced while the
// host renders offline by a loadable "bounceModel" choice (0 "Match Realtime").
constexpr int effectiveModelMode(int realtimeMode, bool offline, int bounceChoice,
                                 const BounceAvailability& available) noexcept
{
    if (!offline || bounceChoice == 0)
        return realtimeMode;
    for (const auto& row : modelModeTable)
        if (row.bounceChoice == bounceChoice)
            return available.tubeLoaded(row) ? static_cast<int>(row.mode) : realtimeMode;
    return realtimeMode;
}
