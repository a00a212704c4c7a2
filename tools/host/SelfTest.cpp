#include "SelfTest.h"

#include "HostedPlugin.h"
#include "Signal.h"

#include <cmath>
#include <iostream>
#include <limits>
#include <stdexcept>

namespace host
{
namespace
{
constexpr double sampleRate = 48000.0;

class Checks
{
public:
    // The reason is shown on failure only.
    void check(bool ok, const juce::String& what, const juce::String& reason = {})
    {
        ++(ok ? passed : failed);
        std::cout << (ok ? "PASS " : "FAIL ") << what << (ok || reason.isEmpty() ? "" : ": " + reason) << std::endl;
    }

    int finish() const
    {
        std::cout << passed << " passed, " << failed << " failed" << std::endl;
        return failed == 0 ? 0 : 1;
    }

private:
    int passed = 0;
    int failed = 0;
};

std::vector<float> valuesOf(const juce::AudioPluginInstance& plugin)
{
    std::vector<float> values;
    for (const auto* parameter : plugin.getParameters())
        values.push_back(parameter->getValue());
    return values;
}

juce::String nameOf(const juce::AudioProcessorParameter* parameter)
{
    if (const auto* hosted = dynamic_cast<const Parameter*>(parameter))
        return stringIdOf(*hosted);
    return parameter->getName(64);
}

void checkParameters(Checks& checks, const juce::AudioPluginInstance& plugin)
{
    const auto& parameters = plugin.getParameters();
    checks.check(parameters.size() == ParamIds::parameterCount,
                 juce::String(ParamIds::parameterCount) + " parameters", "found " + juce::String(parameters.size()));

    juce::StringArray missing, repeated;
    for (const auto* id : knownParameterIds())
    {
        int found = 0;
        for (const auto* parameter : parameters)
            found += nameOf(parameter) == id ? 1 : 0;
        if (found == 0)
            missing.add(id);
        else if (found > 1)
            repeated.add(id);
    }
    checks.check(missing.isEmpty() && repeated.isEmpty(), "every parameter ID is present once",
                 "missing [" + missing.joinIntoString(", ") + "] repeated [" + repeated.joinIntoString(", ") + "]");

    juce::StringArray offDefault;
    for (const auto* parameter : parameters)
        if (parameter->getValue() != parameter->getDefaultValue())
            offDefault.add(nameOf(parameter));
    checks.check(offDefault.isEmpty(), "a new instance starts at its defaults",
                 "not at default: " + offDefault.joinIntoString(", "));
}

void checkLayouts(Checks& checks, juce::AudioPluginInstance& plugin)
{
    for (const auto& layout : layouts)
        checks.check(plugin.checkBusesLayoutSupported(busesLayoutFor(layout.inputs, layout.outputs)),
                     juce::String("layout ") + layout.name + " accepted");
    checks.check(plugin.supportsDoublePrecisionProcessing(), "double precision supported");
}

// Hosts hand over blocks of any length up to the prepared size.
RenderSettings irregularBlocks(bool doublePrecision)
{
    RenderSettings settings;
    settings.sampleRate = sampleRate;
    settings.blockSize = 512;
    settings.doublePrecision = doublePrecision;
    settings.blockPattern = { 512, 1, 37, 256, 511, 64 };
    return settings;
}

// At default settings a -12 dBFS sine must come out well above -60 dBFS on
// every channel, whatever the chain does to it.
bool everyChannelAudible(const juce::AudioBuffer<double>& audio)
{
    constexpr double audiblePeak = 0.001; // -60 dBFS
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
    {
        double peak = 0.0;
        for (int i = 0; i < audio.getNumSamples(); ++i)
            peak = std::max(peak, std::abs(audio.getSample(ch, i)));
        if (!(peak > audiblePeak))
            return false;
    }
    return true;
}

void checkProcessing(Checks& checks, juce::AudioPluginInstance& plugin)
{
    const int length = static_cast<int>(sampleRate / 2);
    const SignalSpec sine { SignalSpec::Kind::sine, 1000.0, -12.0 };

    for (const bool doublePrecision : { false, true })
    {
        const juce::String precision = doublePrecision ? "double" : "float";
        for (const auto& layout : layouts)
        {
            const auto what = "process " + precision + " " + layout.name + " sine";
            try
            {
                const auto input = generate(sine, layout.inputs, length, sampleRate);
                const auto result = render(plugin, input, layout.outputs, irregularBlocks(doublePrecision));
                const bool finite = allFinite(result.output);
                checks.check(finite && everyChannelAudible(result.output), what + ": finite and audible",
                             finite ? "an output channel is silent" : "non-finite output");
            }
            catch (const std::exception& e)
            {
                checks.check(false, what, e.what());
            }
        }

        // Samples that are not numbers must cost at most the blocks they are in.
        const auto what = "process " + precision + " stereo after NaN and infinity";
        try
        {
            auto input = generate(sine, 2, length, sampleRate);
            for (int i = 0; i < 64; ++i)
            {
                input.setSample(0, 1000 + i, std::numeric_limits<double>::quiet_NaN());
                input.setSample(1, 1000 + i, std::numeric_limits<double>::infinity() * (i % 2 == 0 ? 1.0 : -1.0));
            }
            auto output = render(plugin, input, 2, irregularBlocks(doublePrecision)).output;
            const juce::AudioBuffer<double> laterHalf(output.getArrayOfWritePointers(), 2, length / 2, length / 2);
            const bool finite = allFinite(laterHalf);
            checks.check(finite && everyChannelAudible(laterHalf), what + ": recovers finite, audible output",
                         finite ? "an output channel is silent" : "non-finite output persists");
        }
        catch (const std::exception& e)
        {
            checks.check(false, what, e.what());
        }
    }
}

void processBriefly(juce::AudioPluginInstance& plugin)
{
    const auto input = generate({ SignalSpec::Kind::noise, 0.0, -20.0 }, 2, 2048, sampleRate);
    render(plugin, input, 2, irregularBlocks(false));
}

void checkStateRoundTrip(Checks& checks, juce::AudioPluginInstance& plugin, const juce::String& bundlePath)
{
    const std::array<const char*, 7> touched { ParamIds::inputTrim, ParamIds::tubeDrive,  ParamIds::dryWet,
                                               ParamIds::hystSubLPF, ParamIds::oversample, ParamIds::lpfBypass,
                                               ParamIds::modelMode };
    std::vector<Parameter*> parameters;
    for (const auto* id : touched)
        if (auto* parameter = findParameter(plugin, id))
            parameters.push_back(parameter);
    checks.check(parameters.size() == touched.size(), "parameters for the state round trip found");
    if (parameters.size() != touched.size())
        return;

    try
    {
        for (auto* parameter : parameters)
            parameter->setValue(parameter->getDefaultValue() < 0.5f ? 0.8f : 0.2f);
        processBriefly(plugin);
        const auto state = saveState(plugin);
        checks.check(state.getSize() > 0, "state saved (" + juce::String(state.getSize()) + " bytes)");

        // What the state holds, as a fresh instance reads it back: a stepped
        // parameter keeps its nearest step, not the value that was sent.
        auto fresh = loadPlugin(bundlePath);
        loadState(*fresh, state);
        const auto saved = valuesOf(*fresh);

        juce::StringArray stillDefault;
        for (auto* parameter : parameters)
            if (saved[static_cast<size_t>(parameter->getParameterIndex())] == parameter->getDefaultValue())
                stillDefault.add(stringIdOf(*parameter));
        checks.check(stillDefault.isEmpty(), "a new instance loads the changed values from the state",
                     "at default: " + stillDefault.joinIntoString(", "));

        for (auto* parameter : parameters)
            parameter->setValue(saved[static_cast<size_t>(parameter->getParameterIndex())] < 0.5f ? 1.0f : 0.0f);
        processBriefly(plugin);
        loadState(plugin, state);

        const auto restored = valuesOf(plugin);
        juce::StringArray differing;
        for (size_t i = 0; i < restored.size() && i < saved.size(); ++i)
            if (restored[i] != saved[i])
                differing.add(nameOf(plugin.getParameters()[static_cast<int>(i)]) + " " + juce::String(restored[i])
                              + " instead of " + juce::String(saved[i]));
        checks.check(restored.size() == saved.size() && differing.isEmpty(),
                     "restoring the state brings back every parameter value exactly",
                     differing.joinIntoString(", "));

        const auto input = generate({ SignalSpec::Kind::sine, 440.0, -12.0 }, 2, 4096, sampleRate);
        checks.check(allFinite(render(plugin, input, 2, irregularBlocks(true)).output),
                     "process after restoring the state: finite");
    }
    catch (const std::exception& e)
    {
        checks.check(false, "state round trip", e.what());
    }
}
} // namespace

int runSelfTest(const juce::String& bundlePath)
{
    Checks checks;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    try
    {
        plugin = loadPlugin(bundlePath);
    }
    catch (const std::exception& e)
    {
        checks.check(false, "load the bundle", e.what());
        return checks.finish();
    }
    checks.check(plugin->getName().isNotEmpty(), "load the bundle (" + plugin->getName() + ")");

    checkParameters(checks, *plugin);
    checkLayouts(checks, *plugin);

    try
    {
        prepare(*plugin, 2, 2, sampleRate, 512, false);
        const int latency = plugin->getLatencySamples();
        const double tail = plugin->getTailLengthSeconds();
        plugin->releaseResources();
        checks.check(latency >= 0 && std::isfinite(tail) && tail >= 0.0,
                     "latency and tail reported (" + juce::String(latency) + " samples, " + juce::String(tail, 4)
                         + " s)");
    }
    catch (const std::exception& e)
    {
        checks.check(false, "latency and tail reported", e.what());
    }

    checkProcessing(checks, *plugin);
    checkStateRoundTrip(checks, *plugin, bundlePath);
    return checks.finish();
}
} // namespace host
