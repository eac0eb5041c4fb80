#pragma once

#include <gdkmm/pixbuf.h>
#include <gtkmm/image.h>

#include <string>
#include <vector>

namespace vellor {

// Registers the program's resource bundle (images, icons, the start page
// under /vellorplus/) with GLib; further calls do nothing. Everything below
// and the engine's vellor: pages need it.
void RegisterResources();

// The program icon at 16, 32 and 48 pixels, compiled into the binary. When
// the display scales by 2 or more, also at 64 and 96 pixels: window managers
// take icons in device pixels.
std::vector<Glib::RefPtr<Gdk::Pixbuf>> LoadProgramIcons();

// A 24 x 24 toolbar image ("back", "forward", "stop", "refresh", "home",
// "search"), compiled into the binary.
Glib::RefPtr<Gdk::Pixbuf> LoadToolbarImage(const std::string& name);

// The same image drawn at 48 x 48 device pixels: a surface whose device scale
// is 2, so it takes 24 x 24 logical pixels.
Cairo::RefPtr<Cairo::Surface> LoadToolbarSurface(const std::string& name);

// A managed image widget for a toolbar button. It shows `standard` (the
// image LoadToolbarImage gave for `name`) at scale factor 1 and the 48-pixel
// surface at 2 and above, and switches when its scale factor changes.
Gtk::Image* CreateToolbarImage(const Glib::RefPtr<Gdk::Pixbuf>& standard,
                               const std::string& name);

}  // namespace vellor
