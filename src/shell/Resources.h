#pragma once

#include <gdkmm/pixbuf.h>

#include <string>
#include <vector>

namespace vellor {

// The program icon at 16, 32 and 48 pixels, compiled into the binary.
std::vector<Glib::RefPtr<Gdk::Pixbuf>> LoadProgramIcons();

// A 24 x 24 toolbar image ("back", "forward", "stop", "refresh", "home",
// "search"), compiled into the binary.
Glib::RefPtr<Gdk::Pixbuf> LoadToolbarImage(const std::string& name);

}  // namespace vellor
