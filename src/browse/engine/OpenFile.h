#pragma once

#include <functional>
#include <string>

typedef struct _GDBusConnection GDBusConnection;

namespace Gtk {
class Window;
}

namespace vellor {

// Opens the file at `path` with the desktop's default program for it:
// through the desktop's OpenURI portal where one answers on `bus` (by
// default the running application's session bus), else as GIO finds the
// program itself. Never waits: `failed` is called later, with GLib's
// message, if neither way could open it.
void OpenWithDefaultProgram(Gtk::Window& parent, const std::string& path,
                            std::function<void(const std::string& message)> failed,
                            GDBusConnection* bus = nullptr);

}  // namespace vellor
