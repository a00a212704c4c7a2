#include "SelfTest.h"

#include "HostedPlugin.h"
#include "chain/ModelModes.h"
#include "Signal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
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

//==============================================================================
// Model modes and offline bounce qualities.

constexpr std::array<const char*, 7> modelModeNames { "Standard",     "Hybrid",  "Professional", "Professional+",
                                                      "Extreme",      "Hybrid+", "Hybrid-" };
constexpr std::array<const char*, 3> factorNames { "1x", "2x", "4x" };

// The mode each "bounceModel" choice renders with offline (0 keeps the
// real-time mode).
constexpr std::array<int, 7> bounceTargetMode { 0, 1, 5, 2, 3, 4, 6 };

void setChoice(Parameter& parameter, int index)
{
    const int steps = parameter.getNumSteps();
    parameter.setValue(steps > 1 ? static_cast<float>(index) / static_cast<float>(steps - 1) : 0.0f);
}

// The parameters the mode checks move. The tube starts bypassed in a new
// instance; both modelled stages are switched in so that every mode is heard.
struct ModeControls
{
    Parameter* modelMode = nullptr;
    Parameter* oversample = nullptr;
    Parameter* tubeBypass = nullptr;
    Parameter* transBypass = nullptr;
    Parameter* amplitudeLfo = nullptr;

    explicit ModeControls(const juce::AudioPluginInstance& plugin)
        : modelMode(findParameter(plugin, ParamIds::modelMode)),
          oversample(findParameter(plugin, ParamIds::oversample)),
          tubeBypass(findParameter(plugin, ParamIds::tubeBypass)),
          transBypass(findParameter(plugin, ParamIds::transBypass)),
          amplitudeLfo(findParameter(plugin, ParamIds::amplitudeLfo))
    {
    }

    bool found() const
    {
        return modelMode != nullptr && oversample != nullptr && tubeBypass != nullptr && transBypass != nullptr
               && amplitudeLfo != nullptr;
    }

    void switchStagesIn() const
    {
        tubeBypass->setValue(0.0f);
        transBypass->setValue(0.0f);
    }

    // Leaves the instance as the checks found it.
    void restoreDefaults() const
    {
        for (auto* parameter : { modelMode, oversample, tubeBypass, transBypass, amplitudeLfo })
            parameter->setValue(parameter->getDefaultValue());
    }
};

// A host keeps the plug-in's state as an opaque blob, and the offline model
// choice lives only there, not in a parameter: this edits a setting in the
// blob the way a project file carries it.
juce::MemoryBlock withSetting(const juce::MemoryBlock& hostState, const juce::Identifier& setting, int value)
{
    return editPluginState(hostState, [&](juce::XmlElement& xml) { xml.setAttribute(setting, value); });
}

// One setting of a stretch of playback: a name for the report and what the
// host changes before the stretch.
struct Stretch
{
    juce::String name;
    std::function<void()> apply;
};

// Plays the stretches in turn for one precision and channel count, as a user
// clicking through a selector during playback: one preparation, then 32 ms of
// a sine per stretch. Every stretch must be finite and audible and the latency
// must stay the one given. Returns the failures, empty when there are none.
juce::StringArray playThrough(juce::AudioPluginInstance& plugin, const std::vector<Stretch>& stretches,
                              int channels, bool doublePrecision, int expectedLatency)
{
    // A mode change silences one block and fades the next in: a stretch of six
    // blocks of 256 leaves four at full level, and keeps the checks quick in
    // sanitizer builds.
    constexpr int stretchLength = 1536;
    const auto input = generate({ SignalSpec::Kind::sine, 220.0, -12.0 }, channels, stretchLength, sampleRate);
    RenderSettings settings;
    settings.sampleRate = sampleRate;
    settings.blockSize = 256;
    settings.doublePrecision = doublePrecision;

    prepare(plugin, channels, channels, sampleRate, settings.blockSize, doublePrecision);
    juce::StringArray failures;
    juce::AudioBuffer<double> output(channels, stretchLength);
    for (const auto& stretch : stretches)
    {
        stretch.apply();
        processPrepared(plugin, input, output, settings);
        pumpMessages(5);
        const auto what = stretch.name + " " + (channels == 1 ? "mono " : "stereo ")
                          + (doublePrecision ? "double" : "float");
        if (!allFinite(output))
            failures.add(what + " not finite");
        else if (!everyChannelAudible(output))
            failures.add(what + " silent");
        if (plugin.getLatencySamples() != expectedLatency)
            failures.add(what + " latency " + juce::String(plugin.getLatencySamples()));
    }
    plugin.releaseResources();
    return failures;
}

// Mono and stereo at each factor, in the two precisions taken in turn: over
// the three factors every stretch plays in all four formats, at half the cost
// of playing all four at each factor (the checks also run in sanitizer builds).
juce::StringArray playInBothLayouts(juce::AudioPluginInstance& plugin, const std::vector<Stretch>& stretches,
                                    int factor, int expectedLatency)
{
    const bool monoInDouble = factor % 2 == 1;
    auto failures = playThrough(plugin, stretches, 1, monoInDouble, expectedLatency);
    failures.addArray(playThrough(plugin, stretches, 2, !monoInDouble, expectedLatency));
    return failures;
}

juce::String formatsAt(int factor)
{
    return juce::String(" at ") + factorNames[static_cast<size_t>(factor)]
           + (factor % 2 == 1 ? ", mono in double and stereo in float" : ", mono in float and stereo in double");
}

// The latency the factor reports in the Standard mode, as a host reads it after
// preparing.
int standardLatencyAt(juce::AudioPluginInstance& plugin, const ModeControls& controls, int factor)
{
    setChoice(*controls.oversample, factor);
    setChoice(*controls.modelMode, 0);
    prepare(plugin, 2, 2, sampleRate, 512, false);
    const int latency = plugin.getLatencySamples();
    plugin.releaseResources();
    return latency;
}

void checkModelModes(Checks& checks, juce::AudioPluginInstance& plugin)
{
    const ModeControls controls(plugin);
    checks.check(controls.found(), "parameters for the model modes found");
    if (!controls.found())
        return;

    controls.switchStagesIn();
    std::vector<Stretch> everyMode;
    for (int mode = 0; mode < 7; ++mode)
        everyMode.push_back({ modelModeNames[static_cast<size_t>(mode)],
                              [&controls, mode] { setChoice(*controls.modelMode, mode); } });

    for (int factor = 0; factor < 3; ++factor)
    {
        const auto what = "every model mode" + formatsAt(factor) + ": finite, audible, latency unchanged";
        try
        {
            const int latency = standardLatencyAt(plugin, controls, factor);
            const auto failures = playInBothLayouts(plugin, everyMode, factor, latency);
            checks.check(failures.isEmpty(), what + " (" + juce::String(latency) + " samples)",
                         failures.joinIntoString("; "));
        }
        catch (const std::exception& e)
        {
            checks.check(false, what, e.what());
        }
    }
    controls.restoreDefaults();
}

bool sameSamples(const juce::AudioBuffer<double>& a, const juce::AudioBuffer<double>& b)
{
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample(ch, i) != b.getSample(ch, i))
                return false;
    return true;
}

bool isHybrid(int mode)
{
    return modelModeRow(mode).film != FilmGroup::none;
}

// While the host renders offline, "bounceModel" 1 to 6 replaces the real-time
// mode when that mode's tube model is loaded: an offline render with the
// selector on Standard must give exactly the samples of a real-time render in
// the chosen mode, and every choice must play with the latency unchanged in
// every factor, precision and channel count.
void checkBounceQualities(Checks& checks, juce::AudioPluginInstance& plugin)
{
    const ModeControls controls(plugin);
    if (!controls.found())
        return;

    // The tube alone, and no wow, which moves on from render to render: two
    // renders of the same settings then give the same samples, and a Hybrid
    // mode whose render equals the Professional one runs no tube FiLM model
    // (it did not load), so offline it keeps the real-time mode.
    controls.tubeBypass->setValue(0.0f);
    controls.transBypass->setValue(1.0f);
    controls.amplitudeLfo->setValue(0.0f);
    setChoice(*controls.oversample, 0);

    const auto input = generate({ SignalSpec::Kind::noise, 0.0, -12.0 }, 2, 3072, sampleRate);
    RenderSettings settings;
    settings.sampleRate = sampleRate;

    try
    {
        std::array<juce::AudioBuffer<double>, 7> realtime;
        plugin.setNonRealtime(false);
        for (int mode = 0; mode < 7; ++mode)
        {
            setChoice(*controls.modelMode, mode);
            realtime[static_cast<size_t>(mode)] = render(plugin, input, 2, settings).output;
        }

        setChoice(*controls.modelMode, 0);
        const auto saved = saveState(plugin);
        for (int bounce = 0; bounce < 7; ++bounce)
        {
            loadState(plugin, withSetting(saved, "bounceModel", bounce));
            plugin.setNonRealtime(true);
            const auto offline = render(plugin, input, 2, settings).output;
            plugin.setNonRealtime(false);

            int target = bounceTargetMode[static_cast<size_t>(bounce)];
            const bool notLoaded = isHybrid(target) && sameSamples(realtime[static_cast<size_t>(target)], realtime[2]);
            if (notLoaded)
                target = 0;
            const bool asTarget = sameSamples(offline, realtime[static_cast<size_t>(target)]);
            checks.check(asTarget && (target == 0 || !sameSamples(offline, realtime[0])),
                         "offline with bounceModel " + juce::String(bounce) + " renders as real-time "
                             + modelModeNames[static_cast<size_t>(target)]
                             + (notLoaded ? juce::String(" (its tube model is not loaded)") : juce::String()),
                         asTarget ? "so does Standard" : "the samples differ");
        }

        controls.switchStagesIn();
        std::vector<Stretch> everyBounce;
        for (int bounce = 1; bounce < 7; ++bounce)
            everyBounce.push_back({ "bounceModel " + juce::String(bounce), [&plugin, &controls, bounce] {
                                       setChoice(*controls.modelMode, 0);
                                       loadState(plugin, withSetting(saveState(plugin), "bounceModel", bounce));
                                   } });

        for (int factor = 0; factor < 3; ++factor)
        {
            const int latency = standardLatencyAt(plugin, controls, factor);
            plugin.setNonRealtime(true);
            const auto failures = playInBothLayouts(plugin, everyBounce, factor, latency);
            plugin.setNonRealtime(false);
            checks.check(failures.isEmpty(),
                         "every bounce quality offline" + formatsAt(factor) + ": finite, audible, latency unchanged",
                         failures.joinIntoString("; "));
        }
        loadState(plugin, withSetting(saveState(plugin), "bounceModel", 0));
    }
    catch (const std::exception& e)
    {
        plugin.setNonRealtime(false);
        checks.check(false, "bounce qualities", e.what());
    }
    controls.restoreDefaults();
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
// A validator's check: every parameter at a raw value between its steps,
// saved, moved by a little (a stepped parameter stays on its step), restored.
// The restored values must be exactly those a new instance reads from the
// state, also where the move kept the stepped value.
void checkExactRestoreOfInBetweenValues(Checks& checks, juce::AudioPluginInstance& plugin,
                                        const juce::String& bundlePath)
{
    try
    {
        auto& parameters = plugin.getParameters();
        for (int i = 0; i < parameters.size(); ++i)
        {
            const double golden = 0.6180339887498949 * (i + 1);
            parameters[i]->setValue(static_cast<float>(0.05 + 0.9 * (golden - std::floor(golden))));
        }
        processBriefly(plugin);
        const auto state = saveState(plugin);

        auto fresh = loadPlugin(bundlePath);
        loadState(*fresh, state);
        const auto saved = valuesOf(*fresh);

        for (int i = 0; i < parameters.size() && i < static_cast<int>(saved.size()); ++i)
        {
            const float value = saved[static_cast<size_t>(i)];
            parameters[i]->setValue(value < 0.5f ? value + 0.013f : value - 0.013f);
        }
        loadState(plugin, state);

        const auto restored = valuesOf(plugin);
        juce::StringArray differing;
        for (size_t i = 0; i < restored.size() && i < saved.size(); ++i)
            if (restored[i] != saved[i])
                differing.add(nameOf(parameters[static_cast<int>(i)]) + " " + juce::String(restored[i])
                              + " instead of " + juce::String(saved[i]));
        checks.check(restored.size() == saved.size() && differing.isEmpty(),
                     "restoring a state over values between the steps brings back every saved value exactly",
                     differing.joinIntoString(", "));
    }
    catch (const std::exception& e)
    {
        checks.check(false, "state restore over values between the steps", e.what());
    }
}

// The link rule holds a linked section bypassed while "bypassLinked" is on and
// puts back a host's write of "off". The host must then read the value the
// plug-in holds, as a new instance restored from the state does, not the one
// it wrote.
void checkHeldBypassReachesTheHost(Checks& checks, const juce::String& bundlePath)
{
    try
    {
        auto plugin = loadPlugin(bundlePath);
        auto* master = findParameter(*plugin, ParamIds::bypassLinked);
        auto* clipLink = findParameter(*plugin, ParamIds::clipLink);
        auto* clipBypass = findParameter(*plugin, ParamIds::clipBypass);
        auto* shelfLink = findParameter(*plugin, ParamIds::highShelfLink);
        auto* shelfBypass = findParameter(*plugin, ParamIds::highShelfBypass);
        if (master == nullptr || clipLink == nullptr || clipBypass == nullptr || shelfLink == nullptr
            || shelfBypass == nullptr)
        {
            checks.check(false, "parameters for the linked bypasses found");
            return;
        }
        for (auto* parameter : { clipLink, shelfLink, master })
        {
            parameter->setValue(1.0f);
            pumpMessages(100);
        }
        const bool heldAfterMaster = clipBypass->getValue() > 0.5f && shelfBypass->getValue() > 0.5f;
        checks.check(heldAfterMaster, "the host reads linked bypasses on after switching the master on",
                     "Clipper Bypass " + juce::String(clipBypass->getValue()) + ", High Shelf Bypass "
                         + juce::String(shelfBypass->getValue()));

        for (auto* parameter : { clipBypass, shelfBypass })
        {
            parameter->setValue(0.0f);
            pumpMessages(200);
        }
        const auto hostReadsOn = [](const Parameter* parameter) { return parameter->getValue() > 0.5f; };
        checks.check(hostReadsOn(clipBypass) && hostReadsOn(shelfBypass),
                     "the host reads a linked bypass it switched off as the plug-in holds it: on",
                     "Clipper Bypass " + juce::String(clipBypass->getValue()) + ", High Shelf Bypass "
                         + juce::String(shelfBypass->getValue()));

        auto restored = loadPlugin(bundlePath);
        loadState(*restored, saveState(*plugin));
        juce::StringArray differing;
        const auto a = valuesOf(*plugin);
        const auto b = valuesOf(*restored);
        for (size_t i = 0; i < a.size() && i < b.size(); ++i)
            if (a[i] != b[i])
                differing.add(nameOf(plugin->getParameters()[static_cast<int>(i)]) + " " + juce::String(a[i])
                              + " against " + juce::String(b[i]));
        checks.check(a.size() == b.size() && differing.isEmpty(),
                     "the host reads the same values from an instance and from its restored state",
                     differing.joinIntoString(", "));
    }
    catch (const std::exception& e)
    {
        checks.check(false, "linked bypasses seen by the host", e.what());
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
    checkModelModes(checks, *plugin);
    checkBounceQualities(checks, *plugin);
    checkStateRoundTrip(checks, *plugin, bundlePath);
    checkExactRestoreOfInBetweenValues(checks, *plugin, bundlePath);
    checkHeldBypassReachesTheHost(checks, bundlePath);
    return checks.finish();
}
} // namespace host
