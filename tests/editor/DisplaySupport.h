#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>

namespace editortest
{
// True when the tests run on an X display (their ctest entries start one).
// Xlib's default error handler ends the process on harmless errors of a bare
// X server; a host would install its own, and so does this.
inline bool displayAvailable()
{
    static const bool handlersInstalled = [] {
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        return true;
    }();
    juce::ignoreUnused(handlersInstalled);
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}
} // namespace editortest
