#include <gtest/gtest.h>

#include "shell/rules/DisplayBackend.h"

namespace vellor {
namespace {

TEST(DisplayBackend, X11WhereXWaylandCanPlaceTheWindow) {
  const auto kDefault = DisplayBackend::kGtkDefault, kX11 = DisplayBackend::kX11;
  struct Case {
    const char *gdk_backend, *wayland, *display;
    DisplayBackend expected;
  } cases[] = {
      {nullptr, "wayland-0", ":0", kX11},        // Wayland desktop with XWayland
      {nullptr, "wayland-0", nullptr, kDefault},  // Wayland alone
      {nullptr, "wayland-0", "", kDefault},       // an empty variable is unset
      {nullptr, nullptr, ":0", kDefault},         // plain X11 session
      {nullptr, "", ":0", kDefault},
      {nullptr, nullptr, nullptr, kDefault},      // no display at all
      {"wayland", "wayland-0", ":0", kDefault},   // the user's own choice stands
      {"x11", "wayland-0", ":0", kDefault},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "GDK_BACKEND=" << (c.gdk_backend ? c.gdk_backend : "-")
                                    << " WAYLAND_DISPLAY=" << (c.wayland ? c.wayland : "-")
                                    << " DISPLAY=" << (c.display ? c.display : "-"));
    EXPECT_EQ(ChooseDisplayBackend(c.gdk_backend, c.wayland, c.display), c.expected);
  }
}

}  // namespace
}  // namespace vellor
