/*
 * Checks the parameter layout the processor publishes against a table of expected rows: host
 * order, IDs, names, version hints, meta flags, ranges, defaults and parameter classes, plus the
 * value tree behind them, the choice names, value-to-text and text-to-value conversion, and the
 * handling of typed non-finite text. The expectedParameters table feeds both the host-order test
 * and the tree test, so a parameter added or moved must be added to the table in host order. Each
 * fixture test builds its own processor and looks parameters up by ID.
 */
#include "processor/ParameterLayout.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace
{
// Picks which JUCE parameter class the host-order test expects the row's parameter to be, through
// a dynamic_cast.
enum class Kind
{
    floating,
    boolean,
    choice
};

// One published parameter; the defaulted last two fields let most rows stop after the default
// value.
struct Expected
{
    const char* id;
    const char* name;
    Kind kind;
    float start, end;  // float: range; choice: 0..number of choices - 1
    float defaultValue; // plain units; bool 0/1; choice index
    // Only the ten link rows set this, and the host-order test counts the processor's meta flags
    // against that ten.
    bool meta = false;
    // Only hystSubLPF carries hint 2; every other row expects 1.
    int versionHint = 1;
};

// The published parameter set, in host order.
const Expected expectedParameters[] = {
    { "inputTrim", "Input Trim", Kind::floating, -24, 24, 0 },
    { "invertPolarity", "Polarity Invert", Kind::boolean, 0, 1, 0 },
    { "tubeDrive", "Tube Drive", Kind::floating, 0, 100, 50 },
    { "transTolerance", "Transformer Tolerance", Kind::floating, 0, 100, 50 },
    { "analogExpansion", "Analog Expansion", Kind::floating, 0, 100, 50 },
    { "analogExpansionMS", "Expansion M/S", Kind::boolean, 0, 1, 1 },
    { "hysteresis", "Hysteresis", Kind::floating, 0, 10, 2.5f },
    { "lpfResonance", "LPF Resonance", Kind::floating, 0, 100, 50 },
    { "hpfResonance", "HPF Resonance", Kind::floating, 0, 100, 50 },
    { "dryWet", "Dry/Wet", Kind::floating, 0, 100, 100 },
    { "hysteresisBloom", "Hysteresis Bloom", Kind::floating, 0, 10, 0 },
    { "hystSubLPF", "Hyst Sub LPF", Kind::choice, 0, 2, 2, false, 2 },
    { "deltaMonitor", "Delta Monitor", Kind::boolean, 0, 1, 0 },
    { "outputTrim", "Output Trim", Kind::floating, -24, 24, 0 },
    { "unityMode", "Unity Gain", Kind::boolean, 0, 1, 0 },
    { "lpfBypass", "LPF Bypass", Kind::boolean, 0, 1, 0 },
    { "hpfBypass", "HPF Bypass", Kind::boolean, 0, 1, 0 },
    { "hpfTight", "HPF Tight", Kind::boolean, 0, 1, 0 },
    { "clipperPos", "Clipper Position", Kind::boolean, 0, 1, 0 },
    { "transPattern", "Trans Pattern", Kind::boolean, 0, 1, 0 },
    { "loudnessMatch", "Loudness Match", Kind::boolean, 0, 1, 0 },
    { "compensateGain", "Compensate Gain", Kind::boolean, 0, 1, 0 },
    { "analogClipCeil", "Analog Clip Ceiling", Kind::floating, 0, 100, 100 },
    { "tubeBypass", "Tube Bypass", Kind::boolean, 0, 1, 1 },
    { "tubeLink", "Tube Link", Kind::boolean, 0, 1, 0, true },
    { "transBypass", "Transformer Bypass", Kind::boolean, 0, 1, 0 },
    { "transLink", "Transformer Link", Kind::boolean, 0, 1, 0, true },
    { "expansionBypass", "Expansion Bypass", Kind::boolean, 0, 1, 0 },
    { "expansionLink", "Expansion Link", Kind::boolean, 0, 1, 0, true },
    { "clipBypass", "Clipper Bypass", Kind::boolean, 0, 1, 0 },
    { "clipLink", "Clipper Link", Kind::boolean, 0, 1, 0, true },
    { "hysteresisBypass", "Hysteresis Bypass", Kind::boolean, 0, 1, 0 },
    { "hysteresisLink", "Hysteresis Link", Kind::boolean, 0, 1, 0, true },
    { "lowShelfBypass", "Low Shelf Bypass", Kind::boolean, 0, 1, 1 },
    { "lowShelfLink", "Low Shelf Link", Kind::boolean, 0, 1, 0, true },
    { "highShelfBypass", "High Shelf Bypass", Kind::boolean, 0, 1, 1 },
    { "highShelfLink", "High Shelf Link", Kind::boolean, 0, 1, 0, true },
    { "filterLink", "HPF Link", Kind::boolean, 0, 1, 0, true },
    { "lpfLink", "LPF Link", Kind::boolean, 0, 1, 0, true },
    { "bypass", "Main Bypass", Kind::boolean, 0, 1, 0 },
    { "bypassLinked", "Bypass Linked", Kind::boolean, 0, 1, 0, true },
    { "analogClipChar", "Analog Clip Character", Kind::floating, 0, 10, 0 },
    { "oversample", "Oversampling", Kind::choice, 0, 2, 1 },
    { "analogClipTone", "Clip Drive", Kind::floating, 0, 24, 0 },
    { "clipSymmetry", "Clip Symmetry", Kind::floating, 0, 100, 50 },
    { "clipPostOutput", "Clip Post Output", Kind::boolean, 0, 1, 0 },
    { "lpfScale", "LPF Scale", Kind::choice, 0, 2, 0 },
    { "amplitudeLfo", "Amplitude LFO", Kind::floating, 0, 10, 1 },
    { "lowShelfGain", "Low Shelf", Kind::floating, -6, 6, 0 },
    { "highShelfGain", "High Shelf", Kind::floating, -6, 6, 0 },
    { "lowShelfPreTrans", "Low Shelf Pre Trans", Kind::boolean, 0, 1, 0 },
    { "highShelfPreTrans", "High Shelf Pre Trans", Kind::boolean, 0, 1, 0 },
    { "modelMode", "Model Mode", Kind::choice, 0, 6, 6 },
};

// GoogleTest creates a new fixture for each TEST_F, so every test starts from a freshly
// constructed processor at its defaults.
class ParameterLayoutTest : public ::testing::Test
{
protected:
    QuillmereProcessor processor;

    // Looks the parameter up by ID through the value tree state; an unknown ID records a failure
    // that names the ID.
    juce::RangedAudioParameter& parameter(const char* id)
    {
        auto* p = processor.getValueTreeState().getParameter(id);
        EXPECT_NE(p, nullptr) << id;
        return *p;
    }
};
} // namespace

TEST_F(ParameterLayoutTest, PublishedSetInHostOrder)
{
    const auto& parameters = processor.getParameters();
    // Both counts are asserted before the loop because it indexes the table with the processor's
    // index.
    ASSERT_EQ(parameters.size(), 53);
    ASSERT_EQ(std::size(expectedParameters), 53u);

    int metaCount = 0;
    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto& e = expectedParameters[i];
        SCOPED_TRACE(e.id);
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameters[i]);
        ASSERT_NE(ranged, nullptr);
        EXPECT_EQ(ranged->getParameterID(), e.id);
        // The 64 is the maximum name length asked for; every expected name is shorter.
        EXPECT_EQ(ranged->getName(64), e.name);
        EXPECT_EQ(ranged->getVersionHint(), e.versionHint);
        EXPECT_EQ(ranged->isMetaParameter(), e.meta);
        metaCount += ranged->isMetaParameter() ? 1 : 0;

        const auto& range = ranged->getNormalisableRange();
        EXPECT_FLOAT_EQ(range.start, e.start);
        EXPECT_FLOAT_EQ(range.end, e.end);
        // The default is stored normalised, so it is converted back to plain units before the
        // comparison, e.g. hysteresis 2.5 on 0..10 is stored as 0.25.
        EXPECT_FLOAT_EQ(ranged->convertFrom0to1(ranged->getDefaultValue()), e.defaultValue);

        switch (e.kind)
        {
            case Kind::floating:
                EXPECT_NE(dynamic_cast<juce::AudioParameterFloat*>(ranged), nullptr);
                // Every floating parameter must step by 0.1 with a linear skew; a new float with
                // another step fails here.
                EXPECT_FLOAT_EQ(range.interval, 0.1f);
                EXPECT_FLOAT_EQ(range.skew, 1.0f);
                break;
            case Kind::boolean: EXPECT_NE(dynamic_cast<juce::AudioParameterBool*>(ranged), nullptr); break;
            // Choice ranges run from 0 to the count minus one, so modelMode's default 6 is the
            // seventh name, "Hybrid-".
            case Kind::choice: EXPECT_NE(dynamic_cast<juce::AudioParameterChoice*>(ranged), nullptr); break;
        }

        // The current plain value starts at the default, as the chain reads it.
        const auto* raw = processor.getValueTreeState().getRawParameterValue(e.id);
        ASSERT_NE(raw, nullptr);
        // The raw value is in plain units, which is why it is compared with the plain default.
        EXPECT_FLOAT_EQ(raw->load(), e.defaultValue);
    }
    EXPECT_EQ(metaCount, 10);
}

TEST_F(ParameterLayoutTest, TreeHoldsOneChildPerParameterAndNoProperties)
{
    const auto& tree = processor.getValueTreeState().state;
    EXPECT_EQ(tree.getType().toString(), "Parameters");
    // One child per parameter and no properties of its own on the root.
    EXPECT_EQ(tree.getNumChildren(), 53);
    EXPECT_EQ(tree.getNumProperties(), 0);

    // The framework orders the children by ID, so compare as a set.
    std::map<juce::String, int> seen;
    // Counting rather than inserting into a set lets a duplicated ID show up as a count of 2.
    for (const auto& child : tree)
        ++seen[child.getProperty("id").toString()];
    // operator[] inserts 0 for an ID that never appeared, so a missing child fails as 0 rather
    // than being skipped.
    for (const auto& e : expectedParameters)
        EXPECT_EQ(seen[e.id], 1) << e.id;
}

TEST_F(ParameterLayoutTest, ChoiceNames)
{
    // The cast is to a reference, so a parameter that is not a choice throws std::bad_cast instead
    // of yielding null.
    const auto choices = [this](const char* id) {
        return dynamic_cast<juce::AudioParameterChoice&>(parameter(id)).choices;
    };
    EXPECT_EQ(choices("hystSubLPF"), juce::StringArray({ "Off", "2P", "4P" }));
    EXPECT_EQ(choices("oversample"), juce::StringArray({ "1x", "2x", "4x" }));
    EXPECT_EQ(choices("lpfScale"), juce::StringArray({ "18.97kHz", "37.95kHz", "75.90kHz" }));
    EXPECT_EQ(choices("modelMode"), juce::StringArray({ "Standard", "Hybrid", "Professional", "Professional+",
                                                        "Extreme", "Hybrid+", "Hybrid-" }));
}

TEST_F(ParameterLayoutTest, ValueToTextThroughTheParameters)
{
    struct Case
    {
        const char* id;
        float plain;
        const char* text;
    };
    // The ceiling cases fit a linear map of 0..100 onto -12..0 dBFS: 50 gives -6.0, 99.5 gives
    // -0.06 shown as -0.1, and 99.6 gives -0.048, which must read 0.0 and not -0.0.
    const Case cases[] = {
        { "tubeDrive", 100.0f, "100.0 %" },
        { "dryWet", 33.3f, "33.3 %" },
        { "hysteresis", 2.5f, "2.5" },
        { "amplitudeLfo", 10.0f, "10.0" },
        { "analogClipChar", 5.0f, "5.0" },
        { "analogClipTone", 24.0f, "24.0 dB" },
        { "analogClipCeil", 100.0f, "0.0 dBFS" },
        { "analogClipCeil", 99.6f, "0.0 dBFS" },
        { "analogClipCeil", 99.5f, "-0.1 dBFS" },
        { "analogClipCeil", 50.0f, "-6.0 dBFS" },
        { "analogClipCeil", 0.0f, "-12.0 dBFS" },
    };
    for (const auto& c : cases)
    {
        auto& p = parameter(c.id);
        // getText takes the normalised value, so the plain value goes through the parameter's
        // range first.
        EXPECT_EQ(p.getText(p.convertTo0to1(c.plain), 2), c.text) << c.id << " " << c.plain;
    }

    auto& trim = parameter("inputTrim");
    EXPECT_EQ(trim.getLabel(), "dB");
    EXPECT_EQ(parameter("lpfResonance").getLabel(), "%");
    // The ceiling carries its unit inside its text, so its label stays empty.
    EXPECT_EQ(parameter("analogClipCeil").getLabel(), "");
}

TEST(ParameterTextFunctions, TextToValue)
{
    struct Case
    {
        // A plain function pointer lets one table drive all three converters.
        float (*convert)(const juce::String&);
        const char* text;
        float expected;
    };
    // The ceiling converter inverts the linear map and clamps: -6 gives 50, 3 dBFS clamps to 100
    // and -20 clamps to 0. The character converter ignores case and surrounding spaces, reads
    // "hot" as 10, and reads a word it does not know, such as "warm", as 0.
    const Case cases[] = {
        { clipCeilingFromText, "-6", 50.0f },
        { clipCeilingFromText, "-6 dBFS", 50.0f },
        { clipCeilingFromText, "  -6 dBFS  ", 50.0f },
        { clipCeilingFromText, "3", 100.0f },
        { clipCeilingFromText, "-20", 0.0f },
        { clipCeilingFromText, "loud", 100.0f }, // no number reads as 0 dBFS
        { clipCharacterFromText, "cold", 0.0f },
        { clipCharacterFromText, "  HOT  ", 10.0f },
        { clipCharacterFromText, "5", 5.0f },
        { clipCharacterFromText, "warm", 0.0f },
        { plainValueFromText, "42.5 %", 42.5f },
        { plainValueFromText, "-3 dB", -3.0f },
        { plainValueFromText, "none", 0.0f },
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(c.convert(c.text), c.expected) << c.text;
}

TEST_F(ParameterLayoutTest, TypedNonFiniteTextNeverReachesAParameter)
{
    const char* texts[] = { "nan", "NaN", "inf", "-inf", "Infinity", "1e999", "-1e999" };
    for (auto* p : processor.getParameters())
    {
        for (const auto* text : texts)
        {
            // getValueForText returns the normalised value, so it must be finite and inside 0..1
            // whatever the text; "1e999" overflows a float and reads as infinity.
            const float normalised = p->getValueForText(text);
            ASSERT_TRUE(std::isfinite(normalised)) << p->getName(64) << " <- " << text;
            EXPECT_GE(normalised, 0.0f);
            EXPECT_LE(normalised, 1.0f);
        }
    }
    // Infinite ceiling text clamps to the ends of the range, 100 for "inf" and 0 for "-inf", and
    // NaN reads as 0.
    EXPECT_FLOAT_EQ(clipCeilingFromText("inf"), 100.0f);
    EXPECT_FLOAT_EQ(clipCeilingFromText("-inf"), 0.0f);
    EXPECT_FLOAT_EQ(plainValueFromText("nan"), 0.0f);
}
