#include "ui/Resources.h"

#include <gdk/gdk.h>

// From the bundle glib-compile-resources generates (resources/).
extern "C" void vellorplus_register_resource(void);

namespace vellor {
namespace {

// Before any window exists only the display tells the scale; on X11 every
// monitor shares it.
int DisplayScale() {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display ? gdk_display_get_monitor(display, 0) : nullptr;
  return monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
}

// Keeps the image in step with the scale factor; the 48-pixel render is only
// loaded when a scale above 1 asks for it.
void ShowToolbarImage(Gtk::Image& image, const Glib::RefPtr<Gdk::Pixbuf>& standard,
                      const std::string& name) {
  bool scaled = image.get_scale_factor() > 1;
  if (scaled == (image.get_storage_type() == Gtk::IMAGE_SURFACE)) return;
  if (scaled)
    image.set(LoadToolbarSurface(name));
  else
    image.set(standard);
}

}  // namespace

void RegisterResources() {
  static const bool registered = [] {
    vellorplus_register_resource();
    return true;
  }();
  (void)registered;
}

std::vector<Glib::RefPtr<Gdk::Pixbuf>> LoadProgramIcons() {
  std::vector<const char*> sizes = {"16", "32", "48"};
  if (DisplayScale() > 1) sizes.insert(sizes.end(), {"64", "96"});
  std::vector<Glib::RefPtr<Gdk::Pixbuf>> icons;
  for (const char* size : sizes)
    icons.push_back(Gdk::Pixbuf::create_from_resource(std::string("/vellorplus/icons/") + size + ".png"));
  return icons;
}

Glib::RefPtr<Gdk::Pixbuf> LoadToolbarImage(const std::string& name) {
  return Gdk::Pixbuf::create_from_resource("/vellorplus/toolbar/" + name + ".png");
}

Cairo::RefPtr<Cairo::Surface> LoadToolbarSurface(const std::string& name) {
  auto pixbuf = Gdk::Pixbuf::create_from_resource("/vellorplus/toolbar/2x/" + name + ".png");
  // Above scale 2 cairo enlarges this render, still far sharper than the
  // 24-pixel one.
  cairo_surface_t* surface = gdk_cairo_surface_create_from_pixbuf(pixbuf->gobj(), 2, nullptr);
  return Cairo::RefPtr<Cairo::Surface>(new Cairo::Surface(surface, true));
}

Gtk::Image* CreateToolbarImage(const Glib::RefPtr<Gdk::Pixbuf>& standard,
                               const std::string& name) {
  auto* image = Gtk::make_managed<Gtk::Image>(standard);
  ShowToolbarImage(*image, standard, name);
  image->property_scale_factor().signal_changed().connect(
      [image, standard, name] { ShowToolbarImage(*image, standard, name); });
  return image;
}

}  // namespace vellor
