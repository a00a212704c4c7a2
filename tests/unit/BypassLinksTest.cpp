// The master bypass link, checked against a small model of the rule written
// here, through the parameters the way a host or the editor changes them.

#include "../support/AllocationCounter.h"
#include "StateTestSupport.h"

#include "processor/BypassLinks.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <random>

using namespace statetest;

namespace
{
// The eight sections, in the order of the link table: link and bypass IDs.
const std::array<std::pair<const char*, const char*>, 8> sections { {
    { "tubeLink", "tubeBypass" },
    { "transLink", "transBypass" },
    { "expansionLink", "expansionBypass" },
    { "clipLink", "clipBypass" },
    { "filterLink", "hpfBypass" },
    { "lpfLink", "lpfBypass" },
    { "lowShelfLink", "lowShelfBypass" },
    { "highShelfLink", "highShelfBypass" },
} };

// The rule in words: while the master is on every linked section is held
// bypassed; switching the master on bypasses the linked sections and switching
// it off restores them; unlinking leaves a bypass as it is. Only a change of
// value reaches the rule.
struct LinkModel
{
    // Mirrors bypassLinked; while it is true every section whose link is true must read as
    // bypassed.
    bool master = false;
    // Indexed like sections: link[k] mirrors sections[k].first and bypass[k] mirrors
    // sections[k].second.
    std::array<bool, 8> link {};
    std::array<bool, 8> bypass {};

    void setMaster(bool on)
    {
        // Setting the current value again is no change, so it returns before any bypass is
        // touched.
        if (on == master)
            return;
        master = on;
        // On switches every linked bypass on and off switches every linked bypass off; unlinked
        // bypasses keep their value, as the "master off restores them" case checks with
        // clipBypass.
        for (size_t k = 0; k < 8; ++k)
            if (link[k])
                bypass[k] = on;
    }

    void setLink(size_t k, bool on)
    {
        if (on == link[k])
            return;
        link[k] = on;
        // Only a new link under the master forces its bypass on; unlinking, or linking with the
        // master off, leaves the bypass as it was.
        if (on && master)
            bypass[k] = true;
    }

    void setBypass(size_t k, bool on)
    {
        if (on == bypass[k])
            return;
        // A linked bypass under the master cannot be switched off: with master and link true, a
        // request for off still stores true.
        bypass[k] = on || (master && link[k]);
    }
};

// Reads the processor's current switches so that the model starts from whatever state the load
// left, not from its own zero defaults.
LinkModel modelOf(QuillmereProcessor& p)
{
    LinkModel model;
    // A switch is read as on when its value passes one half; the normalised 0.25 and 0.75 values
    // used below rely on that threshold.
    model.master = isOn(p, ParamIds::bypassLinked);
    for (size_t k = 0; k < 8; ++k)
    {
        model.link[k] = isOn(p, sections[k].first);
        model.bypass[k] = isOn(p, sections[k].second);
    }
    return model;
}

// Goes through the parameter the way a host does, so the change reaches the processor's listener
// and, through it, the link rule.
void setSwitch(QuillmereProcessor& p, const char* id, float normalised)
{
    parameter(p, id).setValueNotifyingHost(normalised);
}

// Table cases: switches set in order, then the expected state of some switches.
struct EdgeCase
{
    // Shown by SCOPED_TRACE so that a failure names its case.
    const char* name;
    // Parameter IDs with normalised values, applied in this order; the order matters, since
    // linking before or after the master gives different results.
    std::vector<std::pair<const char*, float>> steps;
    // Only the listed switches are checked; the others may hold anything.
    std::map<std::string, bool> expected;
};
} // namespace

// Each case builds its state from a few steps and checks one consequence of the rule named in its
// text.
TEST(BypassLinksTest, EdgeCasesOfTheRule)
{
    const EdgeCase cases[] = {
        { "master on bypasses the linked sections",
          { { "tubeBypass", 0 }, { "hpfBypass", 0 }, { "clipBypass", 0 }, { "tubeLink", 1 }, { "filterLink", 1 },
            { "bypassLinked", 1 } },
          { { "tubeBypass", true }, { "hpfBypass", true }, { "clipBypass", false } } },
        { "master off restores them",
          { { "tubeBypass", 0 }, { "hpfBypass", 0 }, { "clipBypass", 1 }, { "tubeLink", 1 }, { "filterLink", 1 },
            { "bypassLinked", 1 }, { "bypassLinked", 0 } },
          { { "tubeBypass", false }, { "hpfBypass", false }, { "clipBypass", true } } },
        { "linking under the master bypasses at once; unlinking leaves it",
          { { "lowShelfBypass", 0 }, { "bypassLinked", 1 }, { "lowShelfLink", 1 } },
          { { "lowShelfBypass", true } } },
        { "unlinking leaves the bypass on",
          { { "lowShelfBypass", 0 }, { "bypassLinked", 1 }, { "lowShelfLink", 1 }, { "lowShelfLink", 0 } },
          { { "lowShelfBypass", true }, { "lowShelfLink", false } } },
        { "a linked bypass switched off returns to on",
          { { "bypassLinked", 1 }, { "clipLink", 1 }, { "clipBypass", 0 } },
          { { "clipBypass", true } } },
        { "an unlinked bypass may be switched off under the master",
          { { "clipBypass", 1 }, { "bypassLinked", 1 }, { "clipBypass", 0 } },
          { { "clipBypass", false } } },
        { "master off: links and bypasses have no side effect",
          { { "transBypass", 0 }, { "transLink", 1 }, { "transBypass", 0 }, { "lpfLink", 1 } },
          { { "transBypass", false }, { "lpfBypass", false } } },
        { "the hysteresis link is no pair",
          { { "hysteresisBypass", 0 }, { "hysteresisLink", 1 }, { "bypassLinked", 1 }, { "hysteresisBypass", 0 } },
          { { "hysteresisBypass", false } } },
        { "the LPF link holds the LPF bypass, the filter link the HPF bypass",
          { { "lpfBypass", 0 }, { "hpfBypass", 0 }, { "lpfLink", 1 }, { "bypassLinked", 1 } },
          { { "lpfBypass", true }, { "hpfBypass", false } } },
        { "values are on above one half",
          { { "tubeBypass", 0.25f }, { "tubeLink", 0.75f }, { "bypassLinked", 0.75f }, { "tubeBypass", 0.25f } },
          { { "tubeBypass", true } } },
    };

    // Each case starts from the defaults, restored by a load with the master
    // off (which leaves the link rule nothing to do).
    QuillmereProcessor p;
    // Saved once from a fresh processor; its master is off, so loading it back runs nothing in the
    // link rule.
    const auto defaults = save(p);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Loading the defaults before each case keeps the cases independent of one another.
        load(p, defaults);
        for (const auto& [id, value] : c.steps)
            setSwitch(p, id, value);
        for (const auto& [id, on] : c.expected)
            EXPECT_EQ(isOn(p, id.c_str()), on) << id;
    }
}

TEST(BypassLinksTest, RandomEventsFollowTheModel)
{
    // 0.25 and 0.75 are not exact switch values, so they also check the one-half threshold against
    // the model.
    const float values[] = { 0.0f, 1.0f, 0.25f, 0.75f };
    // The hysteresis switches are mixed in to show that they have no pairing: the hysteresis
    // bypass only follows its own value.
    std::vector<const char*> targets { ParamIds::bypassLinked, ParamIds::hysteresisLink, ParamIds::hysteresisBypass };
    for (const auto& [link, bypass] : sections)
    {
        targets.push_back(link);
        targets.push_back(bypass);
    }

    QuillmereProcessor p;
    const auto defaults = save(p);
    // Four fixed seeds keep the event sequences reproducible, so a failing event number can be
    // replayed.
    for (std::uint32_t seed : { 1u, 2u, 3u, 0x1103u })
    {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        load(p, defaults);
        // The model and the processor must start from the same state, or the first comparison
        // would already fail.
        auto model = modelOf(p);
        bool hysteresisBypass = isOn(p, ParamIds::hysteresisBypass);

        for (int event = 0; event < 1500; ++event)
        {
            // An ID may repeat the value it already holds; the model treats that as no change, as
            // the rule does.
            const char* id = targets[std::uniform_int_distribution<size_t>(0, targets.size() - 1)(random)];
            const float value = values[std::uniform_int_distribution<int>(0, 3)(random)];
            const bool on = value >= 0.5f;
            setSwitch(p, id, value);

            // Compared as strings, so the match is by value and not by pointer.
            const std::string target = id;
            if (target == ParamIds::bypassLinked)
                model.setMaster(on);
            else if (target == ParamIds::hysteresisBypass)
                hysteresisBypass = on;
            // Each ID appears at most once in sections, so at most one model call runs per event.
            for (size_t k = 0; k < 8; ++k)
            {
                if (target == sections[k].first)
                    model.setLink(k, on);
                if (target == sections[k].second)
                    model.setBypass(k, on);
            }

            // ASSERT stops the seed at the first mismatch, so the report names the first event
            // where processor and model diverge.
            ASSERT_EQ(isOn(p, ParamIds::bypassLinked), model.master) << "event " << event << " " << id;
            ASSERT_EQ(isOn(p, ParamIds::hysteresisBypass), hysteresisBypass) << "event " << event << " " << id;
            for (size_t k = 0; k < 8; ++k)
            {
                ASSERT_EQ(isOn(p, sections[k].first), model.link[k]) << "event " << event << " " << id;
                ASSERT_EQ(isOn(p, sections[k].second), model.bypass[k])
                    << "event " << event << " " << id << ": " << sections[k].second;
            }
        }
    }
}

TEST(BypassLinksTest, LoadWithMasterAndLinksOnHoldsThoseSectionsBypassed)
{
    QuillmereProcessor writer;
    // The default state as text, edited below so that the load sets the master, two links and
    // their bypasses together.
    auto text = textOf(save(writer));
    const std::pair<const char*, const char*> values[] = {
        { "bypassLinked", "1.0" },   { "tubeLink", "1.0" },       { "filterLink", "1.0" },
        { "tubeBypass", "0.0" },     { "hpfBypass", "0.0" },      { "clipLink", "0.0" },
        { "clipBypass", "0.0" },     { "hysteresisLink", "1.0" }, { "hysteresisBypass", "0.0" },
    };
    // hysteresisLink is on while its bypass is off, to show that a loaded hysteresis link holds
    // nothing.
    for (const auto& [id, value] : values)
        text = withParameterValue(text, id, value);

    QuillmereProcessor p;
    load(p, wrap(text));
    // The loading flag must be cleared when the load ends, or the rule would stay silent
    // afterwards.
    EXPECT_FALSE(p.isLoadingState.load());
    EXPECT_TRUE(isOn(p, ParamIds::bypassLinked));
    // Both bypasses were stored off, yet read on: the load applies the rule once it has read every
    // value.
    EXPECT_TRUE(isOn(p, ParamIds::tubeBypass));
    EXPECT_TRUE(isOn(p, ParamIds::hpfBypass));
    EXPECT_FALSE(isOn(p, ParamIds::clipBypass));
    EXPECT_FALSE(isOn(p, ParamIds::hysteresisBypass));

    // The rule is live again after the load.
    setSwitch(p, ParamIds::tubeBypass, 0.0f);
    // Under the master the linked tube bypass refuses to be switched off again.
    EXPECT_TRUE(isOn(p, ParamIds::tubeBypass));
}

// Changes made inside a ScopedBulkTreeChange are not acted on until the scope ends.
TEST(BypassLinksTest, TheRuleWaitsForTheEndOfABulkChange)
{
    QuillmereProcessor p;
    {
        const QuillmereProcessor::ScopedBulkTreeChange change(p);
        setSwitch(p, ParamIds::transBypass, 0.0f);
        setSwitch(p, ParamIds::transLink, 1.0f);
        setSwitch(p, ParamIds::bypassLinked, 1.0f);
        // Still off: bypass, link and master were all set, but the rule has not run yet.
        EXPECT_FALSE(isOn(p, ParamIds::transBypass)) << "the rule ran during a bulk change";
    }
    // The end of the scope applies the rule once to the final values.
    EXPECT_TRUE(isOn(p, ParamIds::transBypass));

    // Without the master the end of a change touches nothing.
    setSwitch(p, ParamIds::bypassLinked, 0.0f);
    EXPECT_FALSE(isOn(p, ParamIds::transBypass));
    {
        // An empty change with the master off must leave the bypass as it is.
        const QuillmereProcessor::ScopedBulkTreeChange change(p);
    }
    EXPECT_FALSE(isOn(p, ParamIds::transBypass));
}

// Every path of the rule (host changes, direct listener calls with copied IDs, an explicit sync)
// must run without a heap allocation.
TEST(BypassLinksTest, TheRuleDoesNotAllocate)
{
    QuillmereProcessor p;
    auto& master = parameter(p, ParamIds::bypassLinked);
    std::vector<juce::RangedAudioParameter*> links;
    std::vector<juce::RangedAudioParameter*> bypasses;
    for (const auto& [link, bypass] : sections)
    {
        links.push_back(&parameter(p, link));
        bypasses.push_back(&parameter(p, bypass));
    }
    // Copies of the IDs: a caller that does not pass the parameter's own ID
    // object is matched by value.
    const juce::String masterCopy(ParamIds::bypassLinked);
    const juce::String clipBypassCopy(ParamIds::clipBypass);

    // One round drives links on, master on, bypasses off while held, one link removed, master off,
    // then the direct calls, and finally all links off again.
    auto automate = [&] {
        for (auto* link : links)
            link->setValueNotifyingHost(1.0f);
        master.setValueNotifyingHost(1.0f);
        for (auto* bypass : bypasses)
            bypass->setValueNotifyingHost(0.0f);
        // links[2] is the expansion link (the third entry of sections): unlinking it under the
        // master leaves its bypass on.
        links[2]->setValueNotifyingHost(0.0f);
        master.setValueNotifyingHost(0.0f);
        p.parameterChanged(masterCopy, 1.0f);
        p.parameterChanged(clipBypassCopy, 0.0f);
        p.syncLinkedBypasses();
        for (auto* link : links)
            link->setValueNotifyingHost(0.0f);
    };
    // The first round is not counted, so that any allocation made on first use stays out of the
    // count.
    automate(); // warm-up

    ScopedAllocationCount allocations;
    // Twenty rounds of the same changes must leave the counter at zero.
    for (int i = 0; i < 20; ++i)
        automate();
    EXPECT_EQ(allocations.count(), 0u);
}
