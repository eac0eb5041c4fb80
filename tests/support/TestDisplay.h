#pragma once

#include <chrono>
#include <filesystem>
#include <functional>

#include "Folders.h"

namespace Gtk {
class Widget;
class Window;
}

namespace vellor::test {

// Gives the test process a display of its own: a fresh Xvfb picked with
// -displayfd (so parallel test binaries never collide), optionally with
// openbox on it for window frames, minimize and maximize. Also points HOME,
// XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_CACHE_HOME into TestHome() so no
// test touches a real profile. The servers die with the test process.
void StartTestDisplay(bool with_window_manager);

// The same profile folders, with a headless Wayland compositor (mutter) for
// a display instead: WAYLAND_DISPLAY is set, and with XWayland DISPLAY and
// XAUTHORITY too. GDK_BACKEND is left unset, so the program under test
// chooses its backend as it would in a desktop session.
void StartTestWaylandDisplay(bool with_xwayland);

// Whether StartTestDisplay started a window manager.
bool HasWindowManager();

// Runs the GTK main loop until cond() holds or the timeout passes; returns
// cond()'s last value. The loop sleeps until something happens: an event of
// this process, the loopback server's requests and answers. Conditions on
// anything else (another program, a file) are looked at again every few
// milliseconds. The timeout only ends a wait that went wrong.
bool RunUntil(const std::function<bool()>& cond,
              std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Lets the main loop catch up: after a round trip to the X server, handles
// everything that is due, down to the idle callbacks. What a test asserts
// did not happen would have happened by then.
void Drain();

// Waits until the window is mapped and has been drawn at the size it has
// now: its layout for that size is done.
bool WaitUntilDrawn(Gtk::Window& window,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Whether the screen shows the widget itself at a spot inside it (3 px in
// from its top-left corner), not something stacked over it: the pixel the
// display holds there equals the widget's own drawing of it.
bool ShownOnScreen(Gtk::Widget& widget);

// Focuses the widget and delivers a key press to its window through GTK's
// event path, as a keyboard would (the widget must be realized).
void SendKey(Gtk::Widget& widget, unsigned keyval, unsigned modifiers = 0);

// Delivers a key press to the widget's window, whichever control has the
// focus there.
void SendKeyToFocus(Gtk::Widget& widget, unsigned keyval, unsigned modifiers = 0);

// A click of the first mouse button in the middle of the widget, through
// GTK's event path (the widget must be realized).
void Click(Gtk::Widget& widget);

}  // namespace vellor::test
