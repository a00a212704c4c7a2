// Factory presets: the table's shape, its IDs and ranges, and what applying a
// preset (or "Factory Default") does from an arbitrary state.

#include "PresetTestSupport.h"

#include "processor/FactoryPresets.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

using namespace statetest;
using namespace presettest;

namespace
{
// Sets every ranged parameter to a uniform random normalised value through the host path and
// raises all six mutes, so a later apply has something to put back.
void randomiseEverything(QuillmereProcessor& p, std::mt19937& random)
{
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (auto* parameter : rangedParameters(p))
        parameter->setValueNotifyingHost(unit(random));
    // The mutes go up rather than being randomised because expectDefaultsWith requires every one
    // of them to be down afterwards, and a mute that was already down would not show that the
    // apply lowered it.
    for (auto* mute : { &p.muteExpansion, &p.muteLfo, &p.muteHyst, &p.muteBloom, &p.muteClipCh, &p.muteClipSym })
        mute->store(true);
}

// What applying `values` must give: every default, then the listed values;
// the mode and the factor as they were.
void expectDefaultsWith(QuillmereProcessor& p, const PresetValues& values, float mode, float factor)
{
    // Builds the expected plain value for each parameter ID in three layers. Each parameter's
    // default comes first, then the preset's listed values overwrite it, and the mode and the
    // factor are pinned last to the values captured before the apply.
    std::map<juce::String, float> expected;
    for (auto* parameter : rangedParameters(p))
        expected[parameter->paramID] = defaultPlain(*parameter);
    for (const auto& [id, value] : values)
        expected[id] = value;
    expected[ParamIds::modelMode] = mode;
    expected[ParamIds::oversample] = factor;

    // The tolerance is one step of the parameter's range, because the framework snaps and
    // normalises what it is given.
    for (auto* parameter : rangedParameters(p))
        EXPECT_NEAR(plain(p, parameter->paramID.toRawUTF8()), expected[parameter->paramID], stepOf(*parameter))
            << parameter->paramID;
    for (auto* mute : { &p.muteExpansion, &p.muteLfo, &p.muteHyst, &p.muteBloom, &p.muteClipCh, &p.muteClipSym })
        EXPECT_FALSE(mute->load());
    // A successful apply must ask the editor to refresh and must leave the loading flag down once
    // it returns.
    EXPECT_TRUE(p.editorRefreshPending.load());
    EXPECT_FALSE(p.isLoadingState.load());
}
} // namespace

TEST(FactoryPresets, ThirteenInMenuOrderWithKnownIdsAndValuesInRange)
{
    const ScopedHome home;
    QuillmereProcessor processor;
    const auto presets = getFactoryPresets();
    // ASSERT rather than EXPECT, so that front() and back() below are never called on an empty
    // table.
    ASSERT_EQ(presets.size(), 13u);
    EXPECT_EQ(presets.front().name, "Gentle Warmth");
    EXPECT_EQ(presets.back().name, "Clipper Only");

    std::set<juce::String> names;
    for (const auto& preset : presets)
    {
        SCOPED_TRACE(preset.name);
        // The second member of insert's result is false when the name was already in the set,
        // which catches duplicate preset names.
        EXPECT_TRUE(names.insert(preset.name).second);
        EXPECT_FALSE(preset.values.empty());
        for (const auto& [id, value] : preset.values)
        {
            // An ID the tree does not know gives null here, and the ASSERT then ends the test
            // before the range is read through it.
            auto* p = processor.getValueTreeState().getParameter(id);
            ASSERT_NE(p, nullptr) << id;
            const auto& range = p->getNormalisableRange();
            EXPECT_GE(value, range.start) << id;
            EXPECT_LE(value, range.end) << id;
            // A preset may not name the mode or the oversampling factor; expectDefaultsWith relies
            // on both staying as they were.
            EXPECT_NE(juce::String(id), ParamIds::modelMode);
            EXPECT_NE(juce::String(id), ParamIds::oversample);
        }
    }
}

TEST(FactoryPresets, EachGivesTheDefaultsPlusItsValuesFromARandomState)
{
    const ScopedHome home;
    QuillmereProcessor processor;
    // The fixed seed makes the random states the same on every run.
    std::mt19937 random(5);

    auto presets = getFactoryPresets();
    // An empty value list stands for "Factory Default", so applying it must give the plain
    // defaults.
    presets.push_back({ "Factory Default", {} });
    for (const auto& preset : presets)
    {
        SCOPED_TRACE(preset.name);
        randomiseEverything(processor, random);
        // The mode and the factor are read after randomising; the apply must keep these random
        // values.
        const float mode = plain(processor, ParamIds::modelMode);
        const float factor = plain(processor, ParamIds::oversample);
        // The A/B compare slot's validity must not change because of an apply.
        const auto slotsBefore = processor.abSlotA.isValid();
        // Cleared first so that the check in expectDefaultsWith can only pass if the apply set the
        // flag itself.
        processor.editorRefreshPending.store(false);

        processor.applyPresetValues(preset.values);
        expectDefaultsWith(processor, preset.values, mode, factor);
        EXPECT_EQ(processor.abSlotA.isValid(), slotsBefore);
    }
}

TEST(FactoryPresets, SpotChecksOfTheTable)
{
    const ScopedHome home;
    QuillmereProcessor processor;
    const auto presets = getFactoryPresets();
    // Returns a copy of the named preset's values. An unknown name records a failure and yields an
    // empty list, so the applies after it still run.
    const auto find = [&](const char* name) {
        for (const auto& preset : presets)
            if (preset.name == name)
                return preset.values;
        ADD_FAILURE() << "no preset " << name;
        return PresetValues {};
    };

    processor.applyPresetValues(find("Subtle Tube"));
    EXPECT_FALSE(isOn(processor, ParamIds::tubeBypass));
    EXPECT_FLOAT_EQ(plain(processor, ParamIds::tubeDrive), 15.0f);
    EXPECT_TRUE(isOn(processor, ParamIds::transBypass));

    processor.applyPresetValues(find("Aggressive"));
    EXPECT_FLOAT_EQ(plain(processor, ParamIds::clipSymmetry), 50.0f);
    // The symmetry's expected 50 is also its default, so this line passes whether the preset lists
    // the value or the default restoration supplies it.
    EXPECT_FLOAT_EQ(plain(processor, ParamIds::clipSymmetry), defaultPlain(parameter(processor, ParamIds::clipSymmetry)));
    EXPECT_FLOAT_EQ(plain(processor, ParamIds::highShelfGain), -2.0f);
    EXPECT_FALSE(isOn(processor, ParamIds::highShelfBypass));
}

TEST(FactoryPresets, AListNamingTheModelModeOrBadValuesCannotMoveOrPoisonIt)
{
    const ScopedHome home;
    QuillmereProcessor processor;
    // The mode is set to 2 first, so a preset that succeeded in moving it to 4 would show.
    setPlain(processor, ParamIds::modelMode, 2.0f);
    // One list carries four bad entries. The mode entry must be ignored, NaN must leave the drive
    // at its default, 1e9 must clamp to the trim range's end, and an unknown ID must change
    // nothing.
    processor.applyPresetValues({ { ParamIds::modelMode, 4.0f },
                                  { ParamIds::tubeDrive, std::numeric_limits<float>::quiet_NaN() },
                                  { ParamIds::inputTrim, 1.0e9f },
                                  { "noSuchParameter", 1.0f } });
    EXPECT_FLOAT_EQ(plain(processor, ParamIds::modelMode), 2.0f);
    EXPECT_FLOAT_EQ(plain(processor, ParamIds::tubeDrive), defaultPlain(parameter(processor, ParamIds::tubeDrive)));
    EXPECT_FLOAT_EQ(plain(processor, ParamIds::inputTrim),
                    parameter(processor, ParamIds::inputTrim).getNormalisableRange().end);
}
