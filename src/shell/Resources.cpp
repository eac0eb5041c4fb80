/*
 * Builds pixbufs from PNG images in the program's GResource bundle, found by path; the bundle must
 * be registered first, and an unknown path throws Glib::Error.
 */
#include "shell/Resources.h"

namespace vellor {

std::vector<Glib::RefPtr<Gdk::Pixbuf>> LoadProgramIcons() {
  std::vector<Glib::RefPtr<Gdk::Pixbuf>> icons;
  for (const char* size : {"16", "32", "48"})
    icons.push_back(Gdk::Pixbuf::create_from_resource(std::string("/vellorplus/icons/") + size + ".png"));
  return icons;
}

Glib::RefPtr<Gdk::Pixbuf> LoadToolbarImage(const std::string& name) {
  return Gdk::Pixbuf::create_from_resource("/vellorplus/toolbar/" + name + ".png");
}

}  // namespace vellor
