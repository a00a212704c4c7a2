// quillmere-host: loads the VST3 bundle headless, prints what a host sees of
// it, renders audio through it and checks it end to end for ctest.

#include "Gestures.h"
#include "HostedPlugin.h"
#include "SelfTest.h"
#include "Signal.h"
#include "Snapshot.h"

#include "processor/XmlShapeCheck.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <stdexcept>

#if __has_include(<X11/Xlib.h>)
    #include <X11/Xlib.h>
    #include <dlfcn.h>
#endif

namespace
{
// %GESTURES% is replaced by host::gestureUsage in run before printing, so the gesture options
// appear between --hover and --report.
constexpr const char* usage = R"(usage:
  quillmere-host info <bundle.vst3>
  quillmere-host process <bundle.vst3> [options]
  quillmere-host selftest <bundle.vst3>
  quillmere-host snapshot <bundle.vst3> --output FILE.png [options]
  quillmere-host --help

info      prints name, vendor, version, buses, accepted layouts, latency, tail
          and one line per parameter, then "parameters: N".
process   runs audio through the plug-in and prints input and output levels,
          latency and the time taken.
selftest  loads the plug-in and checks parameters, layouts, processing and
          state round trips; prints "N passed, M failed", exits 1 on a failure.

snapshot  opens the plug-in's editor in a top-level window (needs an X
          display, for example xvfb-run), lets it run while a -12 dBFS sine
          plays through the plug-in, does the gestures and writes a PNG of
          the screen area that the editor's window and every window it
          opened (alerts, menus, dialogs) cover.

snapshot options:
  --output FILE.png       the picture to write (required)
  --scale PERCENT         editor scale, 75 to 150 (default: the plug-in's)
  --row2 open|closed      second row of controls open or closed
  --setting NAME=VALUE    any other editor setting of the plug-in's state,
                          for example useOpenGL=0 or helpMode=1
  --set ID=TEXT           set a parameter first, as for process
  --click X,Y             after the wait, click at that point of the window
                          (pixels); repeatable, done in order
  --hover X,Y             after the wait, move the pointer there (opens a
                          submenu under it); in order with the clicks
%GESTURES%  --report ID             after the gestures, print the parameter's value
                          as "parameter ID: TEXT" (or an editor setting's,
                          "setting NAME: VALUE"); repeatable
  --wait MS               how long the editor runs before the picture
                          (default 1000)
  --silent                play no audio while waiting
  --pointer X,Y           rest the mouse pointer on this point of the editor
                          (in its pixels) while it runs

process options:
  --input FILE.wav        process a WAV file (its sample rate is used)
  --signal SPEC           or a generated signal (default sine:1000:-12):
                            sine[:HZ[:DBFS]]  impulse[:DBFS]  noise[:DBFS]  silence
                          levels are peak levels in dBFS
  --seconds S             length to render (default 1, or the whole file)
  --rate HZ               sample rate for generated signals (default 48000)
  --block N               block size in samples (default 512)
  --channels 1|2          mono->mono or stereo->stereo (default 2, or the
                          file's; a mono file feeds both channels)
  --double                process in double precision (default float)
  --set ID=TEXT           set a parameter from text in its own units, as the
                          plug-in parses it: inputTrim=6, oversample=4x, bypass=on
  --set-normalised ID=V   set a parameter's normalised value, 0 to 1
  --set-at S:ID=TEXT      set a parameter as --set does, S seconds into the
                          render (before the first block that starts there),
                          as a host's automation would; repeatable
  --load-state FILE       restore state saved by --save-state before processing;
                          any other file is refused (an error, with the reason)
  --preset FILE.qvps      load a preset file of the plug-in before processing,
                          as its own preset load does: the plug-in's own reader
                          takes the file (through its state) or refuses it
                          (an error); every parameter but the model mode, the
                          preset's settings and its mutes
  --save-state FILE       save the plug-in's state after processing
  --output FILE.wav       write the output as 32-bit float WAV
  --level-bounds LO:HI    fail (exit 1) unless every output channel's RMS is at
                          least LO dBFS and its peak at most HI dBFS
  ID is a parameter ID (inputTrim), its VST3 number or its name ("Input Trim").
  The state is loaded first, then the preset, then every --set and
  --set-normalised in order.
)";

// Marks command-line mistakes. main answers one with exit code 2 and a hint to see --help, and any
// other std::exception with exit code 1.
struct UsageError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

//==============================================================================
// Stops Xlib's default handlers from ending the process: a plain main() gets
// no handler from JUCE, and the plug-in may touch X even when no window opens.
// With no libX11 on the machine nothing can raise an X error.
void ignoreXErrors()
{
#if __has_include(<X11/Xlib.h>)
    // Opened by name at run time rather than linked, so the tool still starts where libX11 is
    // absent. RTLD_LOCAL keeps its symbols out of the global scope, and the handle is never
    // closed, so the handlers stay set.
    auto* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (x11 == nullptr)
        return;
    using SetErrorHandler = XErrorHandler (*)(XErrorHandler);
    using SetIOErrorHandler = XIOErrorHandler (*)(XIOErrorHandler);
    // Each handler is looked up separately and set only if found. The captureless lambdas convert
    // to the plain function pointers Xlib expects, and each returns 0 without doing anything.
    if (auto set = reinterpret_cast<SetErrorHandler>(dlsym(x11, "XSetErrorHandler")))
        set([](Display*, XErrorEvent*) { return 0; });
    if (auto set = reinterpret_cast<SetIOErrorHandler>(dlsym(x11, "XSetIOErrorHandler")))
        set([](Display*) { return 0; });
#endif
}

//==============================================================================
juce::String shortest(float value)
{
    // std::to_chars with no format writes the shortest text that reads back as the same float,
    // such as "0.5" or "0.1". The output is not null-terminated, so its length is passed
    // explicitly.
    char text[32];
    const auto end = std::to_chars(text, text + sizeof(text), value).ptr;
    return juce::String(text, static_cast<size_t>(end - text));
}

juce::String significant(double value, int digits)
{
    // Fixed-point, never exponent form, with at least `digits` significant digits.
    const int magnitude = value != 0.0 ? static_cast<int>(std::floor(std::log10(std::abs(value)))) : 0;
    char text[64];
    // The decimal count is digits - 1 - floor(log10|value|), clamped to 0..12. For 0.01234 and 3
    // digits that is 3 - 1 + 2 = 4, giving "0.0123". For 1234.56 it is -1, clamped to 0, giving
    // "1235". Zero takes magnitude 0 and prints "0.00".
    std::snprintf(text, sizeof(text), "%.*f", std::clamp(digits - 1 - magnitude, 0, 12), value);
    return text;
}

juce::String quoted(const juce::String& text)
{
    // Backslashes are escaped before quotes so the backslashes added for quotes are not doubled;
    // a"b becomes "a\"b".
    return "\"" + text.replace("\\", "\\\\").replace("\"", "\\\"") + "\"";
}

double parseNumber(const juce::String& text, const juce::String& what)
{
    // The trimmed text must parse in full. "12abc" fails because from_chars stops before "abc". An
    // empty string fails, "inf" and "nan" parse but are not finite, and from_chars does not accept
    // a leading '+'.
    const auto utf8 = text.trim().toStdString();
    double value = 0.0;
    const auto [end, error] = std::from_chars(utf8.data(), utf8.data() + utf8.size(), value);
    if (utf8.empty() || error != std::errc() || end != utf8.data() + utf8.size() || !std::isfinite(value))
        throw UsageError(("not a number for " + what + ": " + text).toStdString());
    return value;
}

int parseWhole(const juce::String& text, const juce::String& what)
{
    const double value = parseNumber(text, what);
    // Rejects fractions such as 2.5 and magnitudes above 1e9, which keeps the cast to int in
    // range. Text like "512.0" or "5e2" still passes as 512 or 500.
    if (value != std::floor(value) || std::abs(value) > 1.0e9)
        throw UsageError(("not a whole number for " + what + ": " + text).toStdString());
    return static_cast<int>(value);
}

//==============================================================================
void printInfo(juce::AudioPluginInstance& plugin)
{
    // Prints the description, buses, layouts and precision first, then prepares the plug-in only
    // to read its latency and tail, and releases it before listing parameters.
    const auto description = plugin.getPluginDescription();
    std::cout << "name: " << description.name << "\n"
              << "vendor: " << description.manufacturerName << "\n"
              << "version: " << description.version << "\n"
              << "format: " << description.pluginFormatName << "\n"
              << "category: " << description.category << "\n"
              << "file: " << description.fileOrIdentifier << "\n";

    for (const bool isInput : { true, false })
        for (int i = 0; i < plugin.getBusCount(isInput); ++i)
        {
            const auto* bus = plugin.getBus(isInput, i);
            std::cout << "bus " << (isInput ? "input " : "output ") << i << " name=" << quoted(bus->getName())
                      << " default=" << bus->getDefaultLayout().getDescription() << "\n";
        }

    // Each entry of host::layouts is tried as a buses layout built from its input and output
    // channel sets, and the answer is printed on its own line.
    for (const auto& layout : host::layouts)
        std::cout << "layout " << layout.name << ": "
                  << (plugin.checkBusesLayoutSupported(host::busesLayoutFor(layout.inputs, layout.outputs))
                          ? "supported"
                          : "not supported")
                  << "\n";
    std::cout << "double precision: " << (plugin.supportsDoublePrecisionProcessing() ? "supported" : "not supported")
              << "\n";

    constexpr double rate = 48000.0;
    host::prepare(plugin, 2, 2, rate, 512, false);
    std::cout << "latency: " << plugin.getLatencySamples() << " samples at " << rate << " Hz\n"
              << "tail: " << plugin.getTailLengthSeconds() << " s\n";
    plugin.releaseResources();

    const auto& parameters = plugin.getParameters();
    for (auto* parameter : parameters)
    {
        std::cout << "param " << parameter->getParameterIndex();
        // Only parameters of the host's Parameter type carry a string ID and a VST3 number; others
        // print only their index.
        if (const auto* hosted = dynamic_cast<const host::Parameter*>(parameter))
            std::cout << " id=" << host::stringIdOf(*hosted) << " vst3id=" << hosted->getParameterID();

        // A step count equal to the framework's default marks a parameter with no step count of
        // its own, printed as "continuous". Text at 0 and 1 shows the range ends in the plug-in's
        // units.
        const int steps = parameter->getNumSteps();
        const float defaultValue = parameter->getDefaultValue();
        const float value = parameter->getValue();
        std::cout << " name=" << quoted(parameter->getName(1024)) << " label=" << quoted(parameter->getLabel())
                  << " min=" << quoted(parameter->getText(0.0f, 1024)) << " max=" << quoted(parameter->getText(1.0f, 1024))
                  << " steps="
                  << (steps == juce::AudioProcessor::getDefaultNumParameterSteps() ? juce::String("continuous")
                                                                                   : juce::String(steps))
                  << " default=" << shortest(defaultValue) << " default_text=" << quoted(parameter->getText(defaultValue, 1024))
                  << " value=" << shortest(value) << " text=" << quoted(parameter->getText(value, 1024)) << "\n";
    }
    // std::endl flushes, so the listing is complete even if a later step ends the process.
    std::cout << "parameters: " << parameters.size() << std::endl;
}

//==============================================================================
struct ParameterSetting
{
    // An ID, VST3 number or name, resolved by findParameter in applySetting.
    juce::String id;
    // Text in the parameter's own units, or a 0..1 number when normalised is true; it is parsed
    // only in applySetting.
    juce::String value;
    bool normalised;
};

struct ProcessOptions
{
    juce::String inputFile;
    host::SignalSpec signal;
    // The optionals tell "not given" apart from a value, so defaults can follow the input: a
    // file's length, rate and channels, or 1 s, 48000 Hz and 2 channels for a generated signal.
    std::optional<double> seconds;
    std::optional<double> sampleRate;
    int blockSize = 512;
    std::optional<int> channels;
    bool doublePrecision = false;
    std::vector<ParameterSetting> settings;
    // Settings made during the render, at a time in seconds.
    std::vector<std::pair<double, ParameterSetting>> timedSettings;
    juce::String loadState, saveState, outputFile, preset;
    // Low is the RMS floor and high the peak ceiling, both in dBFS.
    std::optional<std::pair<double, double>> levelBounds;
};

// Walks the arguments from index first. An option that needs a value takes it through the value
// lambda, which advances i past it, so values are never read as options. Checks between options
// run after the loop.
ProcessOptions parseProcessOptions(const juce::StringArray& args, int first)
{
    ProcessOptions options;
    bool haveSignal = false;
    for (int i = first; i < args.size(); ++i)
    {
        const auto option = args[i];
        const auto value = [&]() -> juce::String {
            if (i + 1 >= args.size())
                throw UsageError((option + " needs a value").toStdString());
            return args[++i];
        };
        const auto setting = [&](bool normalised) {
            const auto text = value();
            // Splits at the first '=', so the value may hold further '=' or be empty; "=5" is
            // refused for its empty ID.
            if (!text.containsChar('=') || text.upToFirstOccurrenceOf("=", false, false).isEmpty())
                throw UsageError((option + " takes ID=VALUE, not " + text).toStdString());
            options.settings.push_back(
                { text.upToFirstOccurrenceOf("=", false, false), text.fromFirstOccurrenceOf("=", false, false), normalised });
        };

        if (option == "--input")
            options.inputFile = value();
        else if (option == "--signal")
        {
            const auto text = value();
            const auto spec = host::parseSignal(text);
            if (!spec)
                throw UsageError(("unknown signal: " + text).toStdString());
            options.signal = *spec;
            // options.signal always holds a default spec, so this flag is the only record that
            // --signal was given, for the conflict check with --input.
            haveSignal = true;
        }
        else if (option == "--seconds")
            options.seconds = parseNumber(value(), option);
        else if (option == "--rate")
            options.sampleRate = parseNumber(value(), option);
        else if (option == "--block")
            options.blockSize = parseWhole(value(), option);
        else if (option == "--channels")
            options.channels = parseWhole(value(), option);
        else if (option == "--double")
            options.doublePrecision = true;
        else if (option == "--set")
            setting(false);
        else if (option == "--set-normalised" || option == "--set-normalized")
            setting(true);
        else if (option == "--set-at")
        {
            const auto text = value();
            const auto at = text.upToFirstOccurrenceOf(":", false, false);
            const auto rest = text.fromFirstOccurrenceOf(":", false, false);
            // Splits at the first ':' and then at the first '='; "0.5:inputTrim=6" gives 0.5 s,
            // inputTrim and "6".
            if (!text.containsChar(':') || !rest.containsChar('=') || rest.upToFirstOccurrenceOf("=", false, false).isEmpty())
                throw UsageError("--set-at takes SECONDS:ID=VALUE, not " + text.toStdString());
            const double seconds = parseNumber(at, option);
            if (!(seconds >= 0.0))
                throw UsageError("--set-at needs a time of 0 seconds or more");
            options.timedSettings.push_back(
                { seconds,
                  { rest.upToFirstOccurrenceOf("=", false, false), rest.fromFirstOccurrenceOf("=", false, false), false } });
        }
        else if (option == "--load-state")
            options.loadState = value();
        else if (option == "--save-state")
            options.saveState = value();
        else if (option == "--output")
            options.outputFile = value();
        else if (option == "--preset")
            options.preset = value();
        else if (option == "--level-bounds")
        {
            const auto text = value();
            if (!text.containsChar(':'))
                throw UsageError("--level-bounds takes LOW:HIGH in dBFS, not " + text.toStdString());
            const double low = parseNumber(text.upToFirstOccurrenceOf(":", false, false), option);
            const double high = parseNumber(text.fromFirstOccurrenceOf(":", false, false), option);
            // The negated comparison also refuses equal bounds, such as 3:3.
            if (!(low < high))
                throw UsageError("--level-bounds needs LOW below HIGH");
            options.levelBounds = std::make_pair(low, high);
        }
        else
            throw UsageError(("unknown option: " + option).toStdString());
    }

    if (haveSignal && options.inputFile.isNotEmpty())
        throw UsageError("give --input or --signal, not both");
    if (options.inputFile.isNotEmpty() && options.sampleRate)
        throw UsageError("--rate applies to generated signals; a file plays at its own rate");
    // Written in the !(in range) form so that every value outside the range is caught in one test.
    if (options.seconds && !(*options.seconds > 0.0 && *options.seconds <= 3600.0))
        throw UsageError("--seconds must be above 0 and at most 3600");
    if (options.sampleRate && !(*options.sampleRate >= 8000.0 && *options.sampleRate <= 768000.0))
        throw UsageError("--rate must be between 8000 and 768000");
    if (options.blockSize < 1 || options.blockSize > 65536)
        throw UsageError("--block must be between 1 and 65536");
    if (options.channels && *options.channels != 1 && *options.channels != 2)
        throw UsageError("--channels must be 1 or 2");
    return options;
}

juce::File fileFromArgument(const juce::String& path)
{
    // Relative paths resolve against the working directory, while an absolute path is returned as
    // it is by getChildFile.
    return juce::File::getCurrentWorkingDirectory().getChildFile(path);
}

// Looks up the parameter, turns the value into a normalised 0..1 number, sets it and echoes the
// result in the plug-in's own text and label.
void applySetting(juce::AudioPluginInstance& plugin, const ParameterSetting& setting)
{
    auto* parameter = host::findParameter(plugin, setting.id);
    if (parameter == nullptr)
        throw UsageError(("no parameter with ID or name " + setting.id).toStdString());

    float normalised = 0.0f;
    if (setting.normalised)
    {
        normalised = static_cast<float>(parseNumber(setting.value, setting.id));
        // An explicit normalised value outside 0..1 is an error, while text values below are
        // clamped instead.
        if (normalised < 0.0f || normalised > 1.0f)
            throw UsageError(("a normalised value lies between 0 and 1: " + setting.value).toStdString());
    }
    else
    {
        // Text the plug-in maps outside 0..1 lands on the nearest end of the range rather than
        // failing.
        normalised = juce::jlimit(0.0f, 1.0f, parameter->getValueForText(setting.value));
    }
    parameter->setValue(normalised);
    const auto label = parameter->getLabel();
    std::cout << "set: " << host::stringIdOf(*parameter) << " = " << parameter->getText(normalised, 1024)
              << (label.isEmpty() ? "" : " " + label) << " (normalised " << shortest(normalised) << ")\n";
}

// pluginSettings is keyed by name, so a later --scale, --row2 or --setting for the same name
// replaces an earlier one. runSnapshot writes these into the state before any parameters are set.
struct SnapshotCommand
{
    juce::String outputFile;
    juce::StringArray reportParameters;
    std::map<juce::String, juce::String> pluginSettings;
    std::vector<ParameterSetting> parameters;
    host::SnapshotOptions options;
};

// Only these names reach parseGesture; any other option falls through to "unknown option" in
// parseSnapshotOptions.
bool isGestureOption(const juce::String& option)
{
    for (const char* name : { "--click", "--hover", "--double-click", "--right-click", "--drag", "--wheel", "--type",
                              "--key", "--resize", "--pause" })
        if (option == name)
            return true;
    return false;
}

host::Gesture parseGestureValue(const juce::String& option, const juce::String& value)
{
    try
    {
        // parseGesture reports a bad value with std::invalid_argument, which is turned into a
        // UsageError so the run ends with exit code 2.
        return *host::parseGesture(option, value);
    }
    catch (const std::invalid_argument& e)
    {
        throw UsageError(e.what());
    }
}

// After the gestures: each named parameter's value as the plug-in shows it.
void reportParameters(juce::AudioPluginInstance& plugin, const juce::StringArray& ids)
{
    // Falls back to an editor setting only when no parameter matches. The state is saved again for
    // each such name, so it reflects what the gestures changed. A name that is not a valid XML
    // name, or an attribute that is empty, counts as missing and fails.
    for (const auto& id : ids)
    {
        auto* parameter = host::findParameter(plugin, id);
        if (parameter == nullptr)
        {
            // An editor setting of the plug-in's state (a section mute, the scale).
            const auto setting = juce::XmlElement::isValidXmlName(id)
                                     ? host::pluginSetting(host::saveState(plugin), id)
                                     : juce::String();
            if (setting.isEmpty())
                throw UsageError(("no parameter or setting with ID or name " + id).toStdString());
            std::cout << "setting " << id << ": " << setting << "\n";
            continue;
        }
        const auto label = parameter->getLabel();
        std::cout << "parameter " << host::stringIdOf(*parameter) << ": " << parameter->getCurrentValueAsText()
                  << (label.isEmpty() ? "" : " " + label) << "\n";
    }
}

// Uses the same value-consuming lambda as parseProcessOptions. pair splits NAME=VALUE at the first
// '=' and refuses a missing '=' or an empty name.
SnapshotCommand parseSnapshotOptions(const juce::StringArray& args, int first)
{
    SnapshotCommand command;
    for (int i = first; i < args.size(); ++i)
    {
        const auto option = args[i];
        const auto value = [&]() -> juce::String {
            if (i + 1 >= args.size())
                throw UsageError((option + " needs a value").toStdString());
            return args[++i];
        };
        const auto pair = [&](juce::String& name, juce::String& text) {
            const auto both = value();
            name = both.upToFirstOccurrenceOf("=", false, false);
            text = both.fromFirstOccurrenceOf("=", false, false);
            if (!both.containsChar('=') || name.isEmpty())
                throw UsageError((option + " takes NAME=VALUE, not " + both).toStdString());
        };
        if (option == "--output")
            command.outputFile = value();
        else if (option == "--scale")
        {
            const int percent = parseWhole(value(), option);
            if (percent < 75 || percent > 150)
                throw UsageError("--scale must be between 75 and 150");
            // --scale and --row2 are shorthands that write into the same map as --setting, so
            // whichever comes last in the arguments wins for editorScale or row2Expanded.
            command.pluginSettings["editorScale"] = juce::String(percent);
        }
        else if (option == "--row2")
        {
            const auto state = value();
            if (state != "open" && state != "closed")
                throw UsageError("--row2 takes open or closed");
            command.pluginSettings["row2Expanded"] = state == "open" ? "1" : "0";
        }
        else if (option == "--setting")
        {
            juce::String name, text;
            pair(name, text);
            if (!juce::XmlElement::isValidXmlName(name))
                throw UsageError(("not a setting name: " + name).toStdString());
            command.pluginSettings[name] = text;
        }
        else if (option == "--set")
        {
            ParameterSetting setting { {}, {}, false };
            pair(setting.id, setting.value);
            command.parameters.push_back(setting);
        }
        else if (option == "--wait")
        {
            command.options.waitMs = parseWhole(value(), option);
            // A wait of 0 skips the running period, so gestures follow as soon as the window is
            // up.
            if (command.options.waitMs < 0 || command.options.waitMs > 60000)
                throw UsageError("--wait must be between 0 and 60000");
        }
        else if (isGestureOption(option))
            command.options.gestures.push_back(parseGestureValue(option, value()));
        else if (option == "--report")
            command.reportParameters.add(value());
        else if (option == "--silent")
            command.options.feedAudio = false;
        else if (option == "--pointer")
        {
            const auto both = value();
            if (!both.containsChar(','))
                throw UsageError("--pointer takes X,Y in the editor's pixels");
            // The coordinates are whole numbers but are not range-checked here.
            command.options.pointer = juce::Point<int> { parseWhole(both.upToFirstOccurrenceOf(",", false, false), option),
                                                         parseWhole(both.fromFirstOccurrenceOf(",", false, false), option) };
        }
        else
            throw UsageError(("unknown option: " + option).toStdString());
    }
    // --output is required, and its extension is matched without regard to case, so "shot.PNG"
    // passes.
    if (command.outputFile.isEmpty() || !command.outputFile.endsWithIgnoreCase(".png"))
        throw UsageError("snapshot needs --output FILE.png");
    return command;
}

// The plug-in would ignore anything but a state of the framework's VST3 host
// without a word, so anything else is refused here, with the reason. The
// framework's XML reader (here, and again in its VST3 host) sees only text
// that passed the plug-in's own check: it never returns on some shapes.
juce::MemoryBlock readState(const juce::String& path)
{
    // Refuses a file before any XML parsing unless it starts with the magic and a positive length,
    // and its text passes checkUntrustedXml. Only then is getXmlFromBinary run, and the root must
    // be a host state.
    juce::MemoryBlock state;
    if (!fileFromArgument(path).loadFileAsData(state) || state.isEmpty())
        throw std::runtime_error(("cannot read state from " + path).toStdString());
    const auto refuse = [&](const juce::String& why) {
        return std::runtime_error(("not a state saved by --save-state: " + path + ": " + why).toStdString());
    };

    // The framework's binary XML: "VC2!", the text's 32-bit length, the text.
    constexpr juce::uint32 binaryXmlMagic = 0x21324356;
    const auto* bytes = static_cast<const char*>(state.getData());
    // More than 8 bytes means the header is present and at least one text byte follows it.
    if (state.getSize() <= 8 || juce::ByteOrder::littleEndianInt(bytes) != binaryXmlMagic)
        throw refuse("it is not the framework's binary XML (no \"VC2!\" at its start)");
    // Read as int, so a length word with its top bit set becomes negative and is refused below.
    const auto declaredLength = static_cast<int>(juce::ByteOrder::littleEndianInt(bytes + 4));
    if (declaredLength <= 0)
        throw refuse("its text length is zero or negative");
    // A declared length longer than the file checks only the bytes that exist: a 100-byte file
    // declaring 500 checks 92 bytes.
    const auto textLength = std::min(state.getSize() - 8, static_cast<size_t>(declaredLength));
    if (const auto* problem = checkUntrustedXml(bytes + 8, textLength).problem)
        throw refuse(juce::String(problem) + " (the plug-in's own reader refuses such text unread too)");

    const auto xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), static_cast<int>(state.getSize()));
    if (xml == nullptr)
        throw refuse("its XML cannot be read");
    if (!xml->hasTagName("VST3PluginState"))
        throw refuse("its root element is <" + xml->getTagName()
                     + ">, not <VST3PluginState> (a plug-in's own state is not a host's)");
    return state;
}

// One line per channel, numbered from 1, with RMS and peak as formatted by host::formatDb.
void printLevels(const char* what, const juce::AudioBuffer<double>& audio)
{
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
    {
        const auto level = host::measure(audio, ch);
        std::cout << what << " ch" << ch + 1 << ": rms " << host::formatDb(level.rms) << ", peak "
                  << host::formatDb(level.peak) << "\n";
    }
}

// Builds the input first, then reads any state file, so bad files fail before the plug-in loads.
// It then applies state, preset and settings in the documented order, renders, reports, writes
// files and returns 1 on non-finite output or a level bounds failure.
int runProcess(const juce::String& bundlePath, const ProcessOptions& options)
{
    juce::AudioBuffer<double> input;
    double rate = options.sampleRate.value_or(48000.0);
    juce::String source;

    if (options.inputFile.isNotEmpty())
    {
        auto file = host::readWav(fileFromArgument(options.inputFile));
        rate = file.sampleRate;
        // The channel count defaults to the file's, capped at 2. Each channel copies from file
        // channel min(ch, last), so a mono file feeds both channels of a stereo run. --seconds 0.5
        // on a 44100 Hz file takes 22050 samples, never more than the file holds.
        const int channels = options.channels.value_or(juce::jmin(file.audio.getNumChannels(), 2));
        const int length = options.seconds ? juce::jmin(file.audio.getNumSamples(),
                                                        static_cast<int>(std::llround(*options.seconds * rate)))
                                           : file.audio.getNumSamples();
        // A mono file feeds both channels of a stereo run; extra channels are dropped.
        input.setSize(channels, length);
        for (int ch = 0; ch < channels; ++ch)
            input.copyFrom(ch, 0, file.audio, juce::jmin(ch, file.audio.getNumChannels() - 1), 0, length);
        const int fileChannels = file.audio.getNumChannels();
        source = options.inputFile + " (" + juce::String(fileChannels) + (fileChannels == 1 ? " channel)" : " channels)");
    }
    else
    {
        // The default is 1 s, which is 48000 samples at the default rate.
        const int length = static_cast<int>(std::llround(options.seconds.value_or(1.0) * rate));
        input = host::generate(options.signal, options.channels.value_or(2), length, rate);
        source = options.signal.describe();
    }
    // Catches an empty file, or a --seconds so short it rounds to 0 samples.
    if (input.getNumSamples() == 0)
        throw std::runtime_error("nothing to process: the input is empty");

    // A state file that is refused stops the run before the plug-in loads.
    std::optional<juce::MemoryBlock> stateToLoad;
    if (options.loadState.isNotEmpty())
        stateToLoad = readState(options.loadState);

    auto plugin = host::loadPlugin(bundlePath);
    std::cout << "plug-in: " << plugin->getName() << " " << plugin->getPluginDescription().version << " by "
              << plugin->getPluginDescription().manufacturerName << "\n";

    if (stateToLoad)
    {
        host::loadState(*plugin, *stateToLoad);
        std::cout << "state: loaded " << stateToLoad->getSize() << " bytes from " << options.loadState << "\n";
    }
    if (options.preset.isNotEmpty())
    {
        host::loadPresetFile(*plugin, fileFromArgument(options.preset));
        std::cout << "preset: loaded " << options.preset << "\n";
    }
    for (const auto& setting : options.settings)
        applySetting(*plugin, setting);

    host::RenderSettings settings;
    settings.sampleRate = rate;
    settings.blockSize = options.blockSize;
    settings.doublePrecision = options.doublePrecision;
    auto timed = options.timedSettings;
    // stable_sort keeps argument order among changes at the same time, so the last one given for a
    // time takes effect last.
    std::stable_sort(timed.begin(), timed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [at, setting] : timed)
    {
        // Checked now, so that a wrong ID fails before the render starts.
        if (host::findParameter(*plugin, setting.id) == nullptr)
            throw UsageError(("no parameter with ID or name " + setting.id).toStdString());
        auto* target = plugin.get();
        const double when = at;
        const ParameterSetting change = setting;
        // Each change fires at sample round(at × rate), such as 12000 for 0.25 s at 48 kHz. The
        // lambda copies the plug-in pointer and the setting, and the plug-in outlives the render.
        settings.changes.push_back({ static_cast<int>(std::lround(at * rate)), [target, when, change] {
                                        std::cout << "at " << when << " s, ";
                                        applySetting(*target, change);
                                    } });
    }
    const int channels = input.getNumChannels();
    const double seconds = input.getNumSamples() / rate;

    std::cout << "input: " << source << "\n"
              << "format: " << (channels == 1 ? "mono" : "stereo") << ", " << rate << " Hz, block " << options.blockSize
              << ", " << (options.doublePrecision ? "double" : "float") << " precision, "
              << juce::String(seconds, 3) << " s (" << input.getNumSamples() << " samples)\n";

    const auto result = host::render(*plugin, input, channels, settings);

    std::cout << "latency: " << result.latencySamples << " samples ("
              << juce::String(1000.0 * result.latencySamples / rate, 2) << " ms)\n";
    printLevels("input", input);
    printLevels("output", result.output);
    if (!host::allFinite(result.output))
        std::cout << "warning: the output holds NaN or infinite samples\n";

    // The real-time factor is processing time over audio time: below 1 keeps up.
    const double realTimeFactor = result.wallSeconds / seconds;
    // For 50 ms spent on 1 s of audio, the factor is 0.05, printed "0.0500", and its inverse is
    // printed "20.0x real time". The > 0 guard avoids dividing by zero when the measured time is
    // 0.
    std::cout << "time: " << juce::String(result.wallSeconds * 1000.0, 2) << " ms to process "
              << juce::String(seconds, 3) << " s of audio (real-time factor " << significant(realTimeFactor, 3);
    if (realTimeFactor > 0.0)
        std::cout << ", " << significant(1.0 / realTimeFactor, 3) << "x real time";
    std::cout << ")\n";

    if (options.outputFile.isNotEmpty())
    {
        host::writeWav(fileFromArgument(options.outputFile), result.output, rate);
        std::cout << "output: wrote " << options.outputFile << "\n";
    }
    if (options.saveState.isNotEmpty())
    {
        // Saved after the render, so it includes the timed changes made during it.
        const auto state = host::saveState(*plugin);
        if (!fileFromArgument(options.saveState).replaceWithData(state.getData(), state.getSize()))
            throw std::runtime_error(("cannot write state to " + options.saveState).toStdString());
        std::cout << "state: saved " << state.getSize() << " bytes to " << options.saveState << "\n";
    }
    bool withinBounds = true;
    if (options.levelBounds)
    {
        const auto [low, high] = *options.levelBounds;
        for (int ch = 0; ch < result.output.getNumChannels(); ++ch)
        {
            const auto level = host::measure(result.output, ch);
            // The negated comparisons make a NaN level fail both tests, counting as outside the
            // bounds.
            if (!(host::toDb(level.rms) >= low) || !(host::toDb(level.peak) <= high))
            {
                withinBounds = false;
                std::cout << "warning: output ch" << ch + 1 << " outside the level bounds " << low << " dBFS RMS to "
                          << high << " dBFS peak\n";
            }
        }
    }
    std::cout << std::flush;
    // The output file and state are written before this, even when the run then exits with 1.
    return host::allFinite(result.output) && withinBounds ? 0 : 1;
}

int runSnapshot(const juce::String& bundlePath, const SnapshotCommand& command)
{
    // Settings go in through a save, edit and load round trip before the parameters are set, so
    // loading the edited state cannot undo a --set.
    auto plugin = host::loadPlugin(bundlePath);
    if (!command.pluginSettings.empty())
        host::loadState(*plugin, host::withPluginSettings(host::saveState(*plugin), command.pluginSettings));
    for (const auto& setting : command.parameters)
        applySetting(*plugin, setting);

    const auto image = host::snapshotEditor(*plugin, command.options);
    const auto file = fileFromArgument(command.outputFile);
    // Deleted first because a FileOutputStream on an existing file writes at its end, which would
    // append to an old picture.
    file.deleteFile();
    juce::FileOutputStream stream(file);
    juce::PNGImageFormat png;
    if (!stream.openedOk() || !png.writeImageToStream(image, stream))
        throw std::runtime_error(("cannot write " + command.outputFile).toStdString());
    std::cout << "snapshot: " << image.getWidth() << "x" << image.getHeight() << " written to "
              << command.outputFile << "\n"
              << "editorScale: " << host::pluginSetting(host::saveState(*plugin), "editorScale") << std::endl;
    reportParameters(*plugin, command.reportParameters);
    std::cout << std::flush;
    return 0;
}

int run(const juce::StringArray& args)
{
    // With no arguments the usage goes out with exit code 2, while an explicit help request
    // returns 0.
    if (args.isEmpty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help")
    {
        std::cout << juce::String(usage).replace("%GESTURES%", host::gestureUsage);
        return args.isEmpty() ? 2 : 0;
    }

    const auto command = args[0];
    if (command != "info" && command != "process" && command != "selftest" && command != "snapshot")
        throw UsageError(("unknown command: " + command).toStdString());
    // The second argument must be the bundle path; an option in its place is refused rather than
    // treated as a path.
    if (args.size() < 2 || args[1].startsWith("--"))
        throw UsageError((command + " needs the path of a .vst3 bundle").toStdString());
    const auto bundle = args[1];

    if (command == "selftest")
    {
        if (args.size() > 2)
            throw UsageError("selftest takes no options");
        return host::runSelfTest(bundle);
    }
    if (command == "info")
    {
        if (args.size() > 2)
            throw UsageError("info takes no options");
        auto plugin = host::loadPlugin(bundle);
        printInfo(*plugin);
        return 0;
    }
    if (command == "snapshot")
        return runSnapshot(bundle, parseSnapshotOptions(args, 2));
    return runProcess(bundle, parseProcessOptions(args, 2));
}
} // namespace

int main(int argc, char* argv[])
{
    // Set before the GUI initialiser and before any plug-in loads, so X errors raised from then on
    // do not end the process.
    ignoreXErrors();
    // Lives for the whole of main, so the framework's GUI and message support exist throughout
    // run.
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));

    try
    {
        return run(args);
    }
    catch (const UsageError& e)
    {
        // Usage errors go to standard error with a pointer to --help, keeping standard output to
        // results alone.
        std::cerr << "quillmere-host: " << e.what() << "\n(see quillmere-host --help)" << std::endl;
        return 2;
    }
    catch (const std::exception& e)
    {
        std::cerr << "quillmere-host: " << e.what() << std::endl;
        return 1;
    }
}
