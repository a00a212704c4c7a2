#pragma once

#include "processor/MakerSite.h"

#include <juce_core/juce_core.h>

#include <functional>

// Opens the maker's web pages in the default browser. Only https addresses on
// the maker's own host are opened (an address from the version document is
// outside input), and the browser is started with an argument list through
// xdg-open, never through a shell, so no character of the address is ever
// interpreted. Tests replace the starter with a recorder.
namespace weblauncher
{
inline constexpr const char* makerHost = makerWebHost;
inline constexpr const char* productPagePath = "/products";
inline constexpr const char* manualPath = "/products/VRM-770_Quillmere/manual.html";

// "https://" + makerHost + path.
juce::String makerAddress(const char* path);

// True for an https address on makerHost with no user part, the default port
// and no character that a URL may not carry (spaces, controls, quotes, angle
// brackets, backslashes).
bool isAllowedAddress(const juce::String& address);

// Starts a program from an argument list; returns whether it started.
using Starter = std::function<bool(const juce::StringArray& arguments)>;

// Replaces the starter (an empty function restores xdg-open); returns nothing.
void setStarterForTesting(Starter starter);

// The starter open() uses unless a test replaced it (message thread): starts
// the program from the argument list and keeps it until it exits, when a
// message-thread timer collects its exit status without ever blocking.
// Returns whether it started.
bool startAndWait(const juce::StringArray& arguments);

// How many started programs have not yet been seen to exit.
size_t launchersStillRunning();

// Opens an allowed address; returns false, doing nothing, for any other.
bool open(const juce::String& address);
} // namespace weblauncher
