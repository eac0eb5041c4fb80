#pragma once

#include <gtkmm/window.h>

#include <optional>

#include "browse/rules/WindowPlacement.h"

namespace vellor {

// Moves a window about to be shown beside `owner` (PlaceBeside), within the
// work area of the owner's monitor, and returns where: the window manager
// would put a new window wherever it likes, often over the page or partly
// off the screen. Nothing without a realized owner.
std::optional<ScreenRect> PlaceBesideOwner(Gtk::Window& window, Gtk::Window* owner);

}  // namespace vellor
