#pragma once

#include "Gestures.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <optional>

// Opening the plug-in's editor in a real top-level window and writing a PNG of
// what the screen shows (needs an X display; the tests run it under Xvfb).
namespace host
{
// Returns the host state with the plug-in's settings (root properties of its
// own state, such as "editorScale" or "row2Expanded") replaced by the given
// values. Throws std::runtime_error when the state is not a JUCE plug-in's.
juce::MemoryBlock withPluginSettings(const juce::MemoryBlock& hostState,
                                     const std::map<juce::String, juce::String>& settings);

// The plug-in's own settings read back from a host state (empty when absent).
juce::String pluginSetting(const juce::MemoryBlock& hostState, const juce::String& name);

struct SnapshotOptions
{
    // Done in order after the wait through the X server's test extension,
    // each followed by a pause of pauseMs with the editor running.
    std::vector<Gesture> gestures;
    int pauseMs = 400;
    int waitMs = 1000;     // how long the editor's timer runs before the picture
    bool feedAudio = true; // run a -12 dBFS sine through the plug-in meanwhile
    // Where the mouse pointer rests while the editor runs, in the editor's
    // pixels (for pictures of hover states); none leaves the pointer alone.
    std::optional<juce::Point<int>> pointer;
};

// Opens the editor in a top-level window, lets it run, performs the gestures,
// grabs the screen area that the editor's window and every window it opened
// cover from the X server and returns it. Throws when there is no display
// or no editor.
juce::Image snapshotEditor(juce::AudioPluginInstance& plugin, const SnapshotOptions& options);
} // namespace host
