#pragma once

#include <chrono>
#include <filesystem>
#include <functional>

namespace Gtk {
class Widget;
}

namespace vellor::test {

// Gives the test process a display of its own: a fresh Xvfb picked with
// -displayfd (so parallel test binaries never collide), optionally with
// openbox on it for window frames, minimize and maximize. Also points
// XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_CACHE_HOME at a temporary folder so
// no test touches a real profile. The servers die with the test process.
void StartTestDisplay(bool with_window_manager);

// The same profile folders, with a headless Wayland compositor (mutter) for
// a display instead: WAYLAND_DISPLAY is set, and with XWayland DISPLAY and
// XAUTHORITY too. GDK_BACKEND is left unset, so the program under test
// chooses its backend as it would in a desktop session.
void StartTestWaylandDisplay(bool with_xwayland);

// A new empty folder inside the test process's temporary home (see
// StartTestDisplay), which goes with the process.
std::filesystem::path FreshFolder();

// Runs the GTK main loop until cond() holds or the timeout passes; returns
// cond()'s last value.
bool RunUntil(const std::function<bool()>& cond,
              std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Runs the GTK main loop for the given time.
void RunFor(std::chrono::milliseconds duration);

// Focuses the widget and delivers a key press to its window through GTK's
// event path, as a keyboard would (the widget must be realized).
void SendKey(Gtk::Widget& widget, unsigned keyval, unsigned modifiers = 0);

}  // namespace vellor::test
