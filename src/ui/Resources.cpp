#include "ui/Resources.h"

#include <gdk/gdk.h>
#include <gio/gio.h>

#include <cstring>
#include <iostream>
#include <utility>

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

// The image's size from its PNG header (IHDR), or 16 x 16 when it has none.
std::pair<int, int> PngSize(const std::string& path) {
  gsize size = 0;
  GBytes* bytes = g_resources_lookup_data(path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  std::pair<int, int> found{16, 16};
  if (!bytes) return found;
  const auto* data = static_cast<const unsigned char*>(g_bytes_get_data(bytes, &size));
  auto word = [&](gsize at) {
    return int(data[at]) << 24 | int(data[at + 1]) << 16 | int(data[at + 2]) << 8 | int(data[at + 3]);
  };
  if (size >= 24 && std::memcmp(data + 12, "IHDR", 4) == 0) {
    const int width = word(16), height = word(20);
    if (width > 0 && height > 0 && width <= 4096 && height <= 4096) found = {width, height};
  }
  g_bytes_unref(bytes);
  return found;
}

// A broken image loader (no MIME data, a damaged loader cache) costs the
// program its pictures, not its window: the image is blank, at its size.
Glib::RefPtr<Gdk::Pixbuf> LoadImage(const std::string& path) {
  try {
    return Gdk::Pixbuf::create_from_resource(path);
  } catch (const Glib::Error& e) {
    static bool said = false;
    if (!said) {
      said = true;
      std::cerr << "Vellor+: 画像を読み込めないため、空の画像で代わりにします (" << path << ": "
                << e.what() << ")。\n";
    }
    const auto [width, height] = PngSize(path);
    auto blank = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, true, 8, width, height);
    blank->fill(0);
    return blank;
  }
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
    icons.push_back(LoadImage(std::string("/vellorplus/icons/") + size + ".png"));
  return icons;
}

Glib::RefPtr<Gdk::Pixbuf> LoadToolbarImage(const std::string& name) {
  return LoadImage("/vellorplus/toolbar/" + name + ".png");
}

Cairo::RefPtr<Cairo::Surface> LoadToolbarSurface(const std::string& name) {
  auto pixbuf = LoadImage("/vellorplus/toolbar/2x/" + name + ".png");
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
