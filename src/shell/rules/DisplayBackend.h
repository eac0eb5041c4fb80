#pragma once

// Which of GTK's display backends the browser runs on. GTK 3 cannot place a
// window on Wayland, and the remembered position is part of the product, so
// a Wayland session that also offers XWayland runs the browser as an X11
// client there.

namespace vellor {

enum class DisplayBackend {
  kGtkDefault,  // leave the choice to GTK (and to an explicit GDK_BACKEND)
  kX11,
};

// The choice for a session with these variables (null = unset).
DisplayBackend ChooseDisplayBackend(const char* gdk_backend, const char* wayland_display,
                                    const char* display);

// The one line said on standard error when the window's position cannot be
// restored: on a Wayland display with no XWayland to run on.
extern const char kNoPositionOnWayland[];

}  // namespace vellor
