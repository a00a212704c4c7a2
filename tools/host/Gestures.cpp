/*
 * Turns command-line gesture options into Gesture values and replays them on the X display by
 * injecting pointer, button and key events through the XTest extension. parseGesture handles one
 * option and its value, and performGesture runs the result against the host window. Points are
 * given in the window's local coordinates and mapped to the screen at run time. Between steps
 * pumpMessages lets the editor handle each event before the next one arrives, and every gesture
 * except pause and resize opens its own display connection, closed on return. screenAreaOfWindows
 * and grabScreenArea find the screen rectangle the windows cover and copy its pixels into a JUCE
 * image.
 */
#include "Gestures.h"

#include "HostedPlugin.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>

namespace host
{
// Help text for the gesture options; it matches what parseGesture accepts: whole-pixel points, the
// modifiers shift, ctrl and alt joined by +, and only printable ASCII for --type.
const char* const gestureUsage = R"(  --double-click X,Y       double-click there
  --right-click X,Y[:MODS] right-click there
  --drag X1,Y1:X2,Y2[:MODS]
                          press the left button at X1,Y1, move to X2,Y2 in
                          small steps and release; MODS holds keys down
                          meanwhile: shift, ctrl, alt joined by +
                          (--click X,Y:MODS clicks with them)
  --wheel X,Y:STEPS       turn the mouse wheel there, positive steps up
  --type TEXT             type the text key by key (characters of the
                          keyboard map: ASCII)
  --key NAME              press and release one key, an X key name with
                          optional modifiers: Return, Escape, Tab, space,
                          ctrl+z, shift+Tab
  --resize W,H            the host sets the editor to W x H pixels
  --pause MS              let the editor run MS milliseconds more
  The gestures, --click and --hover run in the order given, each followed
  by 400 ms with the editor running.
)";

namespace
{
// Deleter for DisplayPtr, so the X connection is closed on every way out of a function, thrown
// exceptions included.
struct DisplayCloser
{
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// Connects to the default display and checks for XTest before any fake event is sent; the event
// base, error base and version numbers are filled in but never read.
DisplayPtr openDisplayWithTest()
{
    DisplayPtr display(XOpenDisplay(nullptr));
    if (display == nullptr)
        throw std::runtime_error("no X display for the gestures");
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display.get(), &eventBase, &errorBase, &major, &minor))
        throw std::runtime_error("the X server has no test extension for the gestures");
    return display;
}

// Accepts X,Y with optional spaces around each number; signs, fractions and empty halves are
// rejected, and the five-digit limit keeps getIntValue from overflowing. "10, 20" gives (10, 20),
// while "10,20,30" fails because Y becomes "20,30".
juce::Point<int> parsePoint(const juce::String& text, const juce::String& option)
{
    const auto x = text.upToFirstOccurrenceOf(",", false, false).trim();
    const auto y = text.fromFirstOccurrenceOf(",", false, false).trim();
    if (!text.containsChar(',') || !x.containsOnly("0123456789") || !y.containsOnly("0123456789") || x.isEmpty()
        || y.isEmpty() || x.length() > 5 || y.length() > 5)
        throw std::invalid_argument((option + " takes X,Y in whole pixels, not " + text).toStdString());
    const juce::Point<int> point { x.getIntValue(), y.getIntValue() };
    // The 4000 limit is in window-local pixels, before any mapping to the screen.
    if (point.x > 4000 || point.y > 4000)
        throw std::invalid_argument((option + " must lie inside the window").toStdString());
    return point;
}

// Sets one flag for each name; naming a modifier twice only sets its flag again.
void parseModifiers(const juce::String& text, Gesture& gesture, const juce::String& option)
{
    for (const auto& name : juce::StringArray::fromTokens(text, "+", ""))
    {
        if (name == "shift")
            gesture.shift = true;
        else if (name == "ctrl")
            gesture.ctrl = true;
        else if (name == "alt")
            gesture.alt = true;
        else
            throw std::invalid_argument((option + ": not a modifier: " + name + " (shift, ctrl, alt)").toStdString());
    }
}

// Allows one leading sign and up to six digits, then checks the range; with -100..100, "-3" gives
// -3, "+" alone fails because nothing follows the sign, and "250" fails the range check.
int parseInteger(const juce::String& text, const juce::String& option, int low, int high)
{
    const auto digits = text.trim();
    const auto body = digits.startsWithChar('-') || digits.startsWithChar('+') ? digits.substring(1) : digits;
    if (body.isEmpty() || !body.containsOnly("0123456789") || body.length() > 6)
        throw std::invalid_argument((option + " takes a whole number, not " + text).toStdString());
    const int value = digits.getIntValue();
    if (value < low || value > high)
        throw std::invalid_argument(
            (option + " must lie between " + juce::String(low) + " and " + juce::String(high)).toStdString());
    return value;
}

// Presses or releases left Shift, Control and Alt for the flags that are set; the sync sends the
// events to the server before the next injected event.
void holdModifiers(Display* display, const Gesture& gesture, bool down)
{
    for (const auto& [held, keysym] : { std::pair { gesture.shift, XK_Shift_L }, std::pair { gesture.ctrl, XK_Control_L },
                                       std::pair { gesture.alt, XK_Alt_L } })
        if (held)
            XTestFakeKeyEvent(display, XKeysymToKeycode(display, static_cast<KeySym>(keysym)), down ? True : False,
                              CurrentTime);
    XSync(display, False);
}

void moveTo(Display* display, juce::Point<int> screen)
{
    // The screen argument -1 means the pointer's current screen; the point is in root-window
    // coordinates.
    XTestFakeMotionEvent(display, -1, screen.x, screen.y, CurrentTime);
    XSync(display, False);
}

// X button numbers: 1 is left, 3 is right, 4 and 5 are the wheel turning up and down.
void button(Display* display, unsigned int number, bool down)
{
    XTestFakeButtonEvent(display, number, down ? True : False, CurrentTime);
    XSync(display, False);
}

// Keys go where the X input focus is. Without a window manager nothing moves
// the focus to a clicked window, so the gesture gives it to the innermost
// window under the pointer, as a window manager's click-to-focus would
// (the plug-in's own window inside the host's).
void focusWindowUnderPointer(Display* display)
{
    // Starts at the root and follows the child window that XQueryPointer reports under the pointer
    // until there is none; the 32-step limit bounds the walk.
    Window window = DefaultRootWindow(display), child = 0, root = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int mask = 0;
    for (int depth = 0; depth < 32; ++depth)
    {
        if (!XQueryPointer(display, window, &root, &child, &rootX, &rootY, &x, &y, &mask) || child == 0)
            break;
        window = child;
    }
    // When the pointer is over no child window, the focus is left where it was.
    if (window != DefaultRootWindow(display))
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
}

// Presses and releases the key of the key symbol, with shift when the
// keyboard map puts the symbol on the shifted level.
void tapKeysym(Display* display, KeySym keysym, const Gesture& modifiers)
{
    // A keycode of 0 means no key of the current keyboard map produces the symbol.
    const auto keycode = XKeysymToKeycode(display, keysym);
    if (keycode == 0)
        throw std::runtime_error("no key of the keyboard map gives " + std::string(XKeysymToString(keysym) != nullptr
                                                                                        ? XKeysymToString(keysym)
                                                                                        : "that character"));
    // A copy, so adding shift here leaves the caller's flags unchanged.
    auto held = modifiers;
    // Shift is added only when the unshifted level lacks the symbol and the shifted level has it:
    // on a US map 'A' is the shifted level of the a key, so shift is held, while 'a' is typed
    // without it.
    if (XkbKeycodeToKeysym(display, keycode, 0, 0) != keysym && XkbKeycodeToKeysym(display, keycode, 0, 1) == keysym)
        held.shift = true;
    // Order: modifiers down, key down, key up, modifiers up, each synced so the editor sees them
    // in that sequence.
    holdModifiers(display, held, true);
    XTestFakeKeyEvent(display, keycode, True, CurrentTime);
    XSync(display, False);
    XTestFakeKeyEvent(display, keycode, False, CurrentTime);
    XSync(display, False);
    holdModifiers(display, held, false);
}
} // namespace

// Splits the value at ':'; the first part is a point and later parts hold modifiers or a count.
// Options that are not gestures return nothing, and a malformed value throws invalid_argument.
std::optional<Gesture> parseGesture(const juce::String& option, const juce::String& value)
{
    Gesture gesture;
    const auto parts = juce::StringArray::fromTokens(value, ":", "");
    // modifierPart is the one index where modifiers may sit; "--click 5,5:shift:ctrl" has three
    // parts, more than two, and throws.
    const auto pointWithModifiers = [&](int modifierPart) {
        if (parts.size() > modifierPart + 1)
            throw std::invalid_argument((option + ": too many parts in " + value).toStdString());
        if (parts.size() == modifierPart + 1)
            parseModifiers(parts[modifierPart], gesture, option);
    };
    if (option == "--click" || option == "--hover" || option == "--double-click" || option == "--right-click")
    {
        gesture.kind = option == "--click"          ? Gesture::Kind::click
                       : option == "--hover"        ? Gesture::Kind::hover
                       : option == "--double-click" ? Gesture::Kind::doubleClick
                                                    : Gesture::Kind::rightClick;
        // An empty value gives no parts; parts[0] is then an empty string and parsePoint rejects
        // it.
        gesture.at = parsePoint(parts[0], option);
        pointWithModifiers(1);
        return gesture;
    }
    if (option == "--drag")
    {
        gesture.kind = Gesture::Kind::drag;
        if (parts.size() < 2)
            throw std::invalid_argument("--drag takes X1,Y1:X2,Y2[:MODS], not " + value.toStdString());
        gesture.at = parsePoint(parts[0], option);
        gesture.to = parsePoint(parts[1], option);
        pointWithModifiers(2);
        return gesture;
    }
    if (option == "--wheel")
    {
        gesture.kind = Gesture::Kind::wheel;
        if (parts.size() != 2)
            throw std::invalid_argument("--wheel takes X,Y:STEPS, not " + value.toStdString());
        gesture.at = parsePoint(parts[0], option);
        gesture.amount = parseInteger(parts[1], option, -100, 100);
        return gesture;
    }
    if (option == "--type")
    {
        gesture.kind = Gesture::Kind::text;
        gesture.text = value;
        // Checks the decoded code points, so tab, newline and anything outside 0x20 to 0x7e are
        // refused.
        for (auto p = value.getCharPointer(); !p.isEmpty();)
        {
            const auto c = p.getAndAdvance();
            if (c < 0x20 || c > 0x7e)
                throw std::invalid_argument("--type types ASCII characters only; use --key for Return, Tab...");
        }
        return gesture;
    }
    if (option == "--key")
    {
        gesture.kind = Gesture::Kind::key;
        // The last token is the key name and the tokens before it are modifiers: "ctrl+z" gives
        // key "z" with ctrl, "Return" gives Return with none.
        auto names = juce::StringArray::fromTokens(value, "+", "");
        if (names.isEmpty() || names[names.size() - 1].isEmpty())
            throw std::invalid_argument("--key takes a key name, for example Return or ctrl+z");
        gesture.text = names[names.size() - 1];
        names.remove(names.size() - 1);
        parseModifiers(names.joinIntoString("+"), gesture, option);
        // XStringToKeysym needs no display, so unknown names fail here, before anything runs.
        if (XStringToKeysym(gesture.text.toRawUTF8()) == NoSymbol)
            throw std::invalid_argument("--key: not an X key name: " + gesture.text.toStdString());
        return gesture;
    }
    if (option == "--resize")
    {
        gesture.kind = Gesture::Kind::resize;
        // Width and height reuse the point parser, so each is limited to 4000 pixels.
        gesture.to = parsePoint(value, option);
        if (gesture.to.x < 1 || gesture.to.y < 1)
            throw std::invalid_argument("--resize takes a width and a height above 0");
        return gesture;
    }
    if (option == "--pause")
    {
        gesture.kind = Gesture::Kind::pause;
        // Waits of up to one minute.
        gesture.amount = parseInteger(value, option, 0, 60000);
        return gesture;
    }
    return std::nullopt;
}

void performGesture(juce::Component& window, juce::Component& editor, const Gesture& gesture)
{
    // Pause and resize need no X connection, so they return before one is opened.
    if (gesture.kind == Gesture::Kind::pause)
    {
        pumpMessages(gesture.amount);
        return;
    }
    if (gesture.kind == Gesture::Kind::resize)
    {
        // Sizes the editor component, not the host window that holds it.
        editor.setSize(gesture.to.x, gesture.to.y);
        pumpMessages(50);
        return;
    }

    const auto display = openDisplayWithTest();
    auto* d = display.get();
    // at is the screen position of the gesture's window-local point.
    const auto at = window.localPointToGlobal(gesture.at);
    switch (gesture.kind)
    {
        case Gesture::Kind::hover:
            moveTo(d, at);
            break;
        case Gesture::Kind::click:
        case Gesture::Kind::rightClick:
        case Gesture::Kind::doubleClick:
        {
            moveTo(d, at);
            pumpMessages(30); // the pointer enters before the button goes down
            holdModifiers(d, gesture, true);
            // Right-click uses button 3; click and double-click use the left button.
            const unsigned int number = gesture.kind == Gesture::Kind::rightClick ? 3 : 1;
            // A double-click is two press and release pairs, with 20 ms after each event.
            for (int i = 0; i < (gesture.kind == Gesture::Kind::doubleClick ? 2 : 1); ++i)
            {
                button(d, number, true);
                pumpMessages(20);
                button(d, number, false);
                pumpMessages(20);
            }
            holdModifiers(d, gesture, false);
            break;
        }
        case Gesture::Kind::drag:
        {
            moveTo(d, at);
            pumpMessages(30);
            holdModifiers(d, gesture, true);
            button(d, 1, true);
            pumpMessages(30);
            const auto to = window.localPointToGlobal(gesture.to);
            constexpr int steps = 12;
            for (int i = 1; i <= steps; ++i)
            {
                // Moves in straight steps, with integer division; from (100,100) to (220,100) the
                // first step lands on (110,100), and step 12 lands exactly on the end point.
                moveTo(d, at + (to - at) * i / steps);
                pumpMessages(15);
            }
            button(d, 1, false);
            pumpMessages(20);
            holdModifiers(d, gesture, false);
            break;
        }
        case Gesture::Kind::wheel:
        {
            moveTo(d, at);
            pumpMessages(30);
            // Positive amounts turn up with button 4 and negative ones down with button 5; an
            // amount of 0 runs no loop, so only the pointer moves.
            const unsigned int number = gesture.amount > 0 ? 4 : 5;
            for (int i = 0; i < std::abs(gesture.amount); ++i)
            {
                // Each wheel step is a press followed at once by a release, with no wait between
                // them.
                button(d, number, true);
                button(d, number, false);
                pumpMessages(20);
            }
            break;
        }
        case Gesture::Kind::text:
            // Focus goes to the window under the pointer wherever earlier gestures left it; this
            // case does not move the pointer.
            focusWindowUnderPointer(d);
            pumpMessages(20);
            for (auto p = gesture.text.getCharPointer(); !p.isEmpty();)
            {
                // For printable ASCII the keysym value equals the character code, so the code
                // point is used as it is; text gestures carry no modifier flags, so only a needed
                // shift is held.
                tapKeysym(d, static_cast<KeySym>(p.getAndAdvance()), gesture);
                pumpMessages(10);
            }
            break;
        case Gesture::Kind::key:
            focusWindowUnderPointer(d);
            pumpMessages(20);
            // The modifiers parsed from the key's prefix are held around the key.
            tapKeysym(d, XStringToKeysym(gesture.text.toRawUTF8()), gesture);
            break;
        case Gesture::Kind::resize:
        case Gesture::Kind::pause:
            break;
    }
}

// Sums the bounds of the viewable InputOutput windows directly under the root, preferring those
// this process owns, and clips the sum to the root window's size. The result is empty when no such
// window is found.
juce::Rectangle<int> screenAreaOfWindows()
{
    DisplayPtr display(XOpenDisplay(nullptr));
    if (display == nullptr)
        throw std::runtime_error("no X display to find the windows on");
    auto* d = display.get();
    XSync(d, False);
    const auto root = DefaultRootWindow(d);
    XWindowAttributes rootAttributes {};
    XGetWindowAttributes(d, root, &rootAttributes);
    const juce::Rectangle<int> screen { 0, 0, rootAttributes.width, rootAttributes.height };

    // The windows of this process (the host's and the plug-in's, which runs
    // inside it) carry its id in _NET_WM_PID; on a display that other
    // programs share only those count. Without such a window every one does.
    const auto pidAtom = XInternAtom(d, "_NET_WM_PID", True);
    const auto ownPid = static_cast<unsigned long>(getpid());
    // Without a _NET_WM_PID atom on the server, no window counts as owned, so the union of all
    // windows is used.
    const auto isOwn = [&](Window window) {
        if (pidAtom == None)
            return false;
        Atom type = None;
        int format = 0;
        unsigned long items = 0, remaining = 0;
        unsigned char* data = nullptr;
        bool own = false;
        if (XGetWindowProperty(d, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &remaining, &data)
                == Success
            && data != nullptr)
        {
            // Xlib returns 32-bit property items as longs, which is why the data is read as an
            // unsigned long.
            own = type == XA_CARDINAL && format == 32 && items == 1
                  && *reinterpret_cast<unsigned long*>(data) == ownPid;
        }
        if (data != nullptr)
            XFree(data);
        return own;
    };

    Window rootReturn = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    juce::Rectangle<int> own, all;
    if (XQueryTree(d, root, &rootReturn, &parent, &children, &count) != 0)
    {
        for (unsigned int i = 0; i < count; ++i)
        {
            XWindowAttributes attributes {};
            if (XGetWindowAttributes(d, children[i], &attributes) == 0 || attributes.map_state != IsViewable
                || attributes.c_class != InputOutput)
                continue;
            // x and y give the outer corner including the border, while width and height exclude
            // it; a 100x50 window with a border of 1 covers 102x52.
            const juce::Rectangle<int> bounds { attributes.x, attributes.y, attributes.width + 2 * attributes.border_width,
                                                attributes.height + 2 * attributes.border_width };
            // The first window's bounds start each union.
            all = all.isEmpty() ? bounds : all.getUnion(bounds);
            if (isOwn(children[i]))
                own = own.isEmpty() ? bounds : own.getUnion(bounds);
        }
        if (children != nullptr)
            XFree(children);
    }
    // Parts of windows that lie off the screen are cut away.
    return (own.isEmpty() ? all : own).getIntersection(screen);
}

// Copies the given rectangle of the root window, in screen coordinates, into an RGB image; an
// empty area throws before any connection is opened.
juce::Image grabScreenArea(juce::Rectangle<int> area)
{
    if (area.isEmpty())
        throw std::runtime_error("nothing of the editor is on the screen");
    DisplayPtr display(XOpenDisplay(nullptr));
    if (display == nullptr)
        throw std::runtime_error("no X display to grab the screen from");
    auto* d = display.get();
    XSync(d, False);
    XImage* grabbed = XGetImage(d, DefaultRootWindow(d), area.getX(), area.getY(),
                                static_cast<unsigned>(area.getWidth()), static_cast<unsigned>(area.getHeight()),
                                AllPlanes, ZPixmap);
    if (grabbed == nullptr)
        throw std::runtime_error("the X server gave no image of the screen");
    juce::Image image(juce::Image::RGB, area.getWidth(), area.getHeight(), false);
    {
        // The bitmap data lives in its own block so it is released before the image is returned.
        juce::Image::BitmapData pixels(image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
            {
                const auto p = XGetPixel(grabbed, x, y);
                // Each channel is the masked bits shifted down by 16, 8 and 0, which matches masks
                // of 0xff0000, 0xff00 and 0xff: pixel 0x336699 gives red 0x33, green 0x66, blue
                // 0x99.
                pixels.setPixelColour(x, y,
                                      juce::Colour(static_cast<juce::uint8>((p & grabbed->red_mask) >> 16),
                                                   static_cast<juce::uint8>((p & grabbed->green_mask) >> 8),
                                                   static_cast<juce::uint8>(p & grabbed->blue_mask)));
            }
    }
    // Frees the grabbed image and its pixel data once everything has been copied.
    XDestroyImage(grabbed);
    return image;
}
} // namespace host
