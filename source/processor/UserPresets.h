#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QuillmereProcessor;

// Preset files: XML of the parameter tree with the extension "qvps", kept under
// the user's application-data folder ("~/.config" here) in
// "Quorvane/VRM-770/Presets". A preset file is outside input (shared, downloaded,
// edited by hand): it is read as text from a regular file of bounded size and
// parsed with the host state's checked parser, and its values are settled the
// way a host state's are before they reach the chain.

// A list of (parameter ID, plain value) pairs applied over the defaults: the
// factory presets, or "Factory Default" when empty.
using PresetValues = std::vector<std::pair<const char*, float>>;

inline constexpr const char* presetFileExtension = ".qvps";
inline constexpr const char* presetFilePattern = "*.qvps";
inline constexpr const char* userDefaultFileName = "User Default.qvps";
inline constexpr const char* userDefaultVersionProperty = "userDefaultVersion";
// A User Default of an older version (or none) is replaced at the next start.
inline constexpr int userDefaultVersion = 3;

// Larger files are refused unread; a preset of this plug-in is about 5 KiB.
inline constexpr std::int64_t maximumPresetFileBytes = 1 << 20;

// The preset folder, which need not exist. When the application-data folder
// cannot be obtained (an empty or root home folder), returns an empty File:
// every preset file operation is then skipped (and logged once) rather than
// writing at the filesystem root.
juce::File getPresetFolder();
juce::File getUserDefaultPresetFile();

// True for the preset folder's "User Default.qvps", its name compared without
// regard to case as the Windows build's file system does.
bool isUserDefaultPresetFile(const juce::File& file);

// Reads a preset file: only a regular file of at most maximumPresetFileBytes,
// opened without blocking (a FIFO or device never hangs the reader), as UTF-8
// (with or without a byte-order mark) or UTF-16 with a mark, through the
// checked parser (no document type, no entities, bounded
// nesting). Returns null for anything else, whatever the root tag.
std::unique_ptr<juce::XmlElement> readPresetXml(const juce::File& file);

// Writes an element in the preset file format (XML declaration, "\r\n" line
// ends, indented, attributes wrapped at 60 characters) to a temporary file
// beside the target, then renames it over the target, so that a failed write
// (read-only folder, full disk) leaves the old file as it was. The folder must
// exist. Reports what went wrong.
juce::Result writePresetFile(const juce::XmlElement& element, const juce::File& file);

// The save dialog's target for a chosen file: the chosen name with ".qvps"
// appended unless it ends in it already. Dots in the name stay ("Vocal v1.2"
// becomes "Vocal v1.2.qvps", "x.txt" becomes "x.txt.qvps"); an ending ".QVPS"
// in another case becomes ".qvps", so that the file is listed.
juce::File presetFileForChosen(const juce::File& chosen);

// The file chooser warns before it returns an existing file; when the chosen
// file is redirected to another name that exists ("x.txt" to an existing
// "x.qvps"), the dialog has to ask again.
bool saveNeedsOverwriteConfirmation(const juce::File& chosen);

// Completion of the save dialog, apart from the dialog: writes the element
// (taken when the dialog opened) to presetFileForChosen(chosen). A file saved
// as the User Default gets its version property, so the next start loads it
// instead of replacing it. An empty chosen path (cancelled) writes nothing and
// succeeds. Needs no processor.
juce::Result savePresetChosen(const juce::File& chosen, const juce::XmlElement& element);

// Completion of the load dialog: loads the chosen file into the processor
// while it is alive (the dialog passes null once it is gone); a cancelled
// dialog (empty path) does nothing. False when the file was refused.
bool loadPresetChosen(const juce::File& chosen, QuillmereProcessor* processor,
                      const std::shared_ptr<std::atomic<bool>>& processorAlive);

// What the user is told when a preset file is refused.
juce::String presetLoadFailureMessage(const juce::File& file);

// Where the load dialog starts: the preset folder when it exists, else the
// user's documents folder.
juce::File loadDialogStartFolder();

// What the editor gives the windows the preset dialogs open (the framework's
// own file dialog where the desktop offers none, an alert about the chosen
// file): it dresses the window in the editor's look and returns what has to
// live as long as the window does. The processor never sees the look itself.
using PresetDialogLook = std::function<std::shared_ptr<void>(juce::Component& window)>;

// Runs open() and gives the window it showed, if it showed one, to look, so
// that it draws in the editor's look.
void openInPresetDialogLook(const PresetDialogLook& look, const std::function<void()>& open);
