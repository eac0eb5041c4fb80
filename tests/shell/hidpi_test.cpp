// The main window at the scale factor in GDK_SCALE (the suite runs it at 1
// and at 2): twips are logical lengths, so geometry and layout must come out
// the same at every scale, and only the images gain device pixels.
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/main.h>

// gtkmm before Xlib: Xlib's macros break its headers.
#include <gdk/gdkx.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "FakeWebView.h"
#include "Program.h"
#include "TestDisplay.h"
#include "settings/FileSettingsStore.h"
#include "shell/rules/Geometry.h"
#include "shell/Module1.h"
#include "ui/Resources.h"
#include "shell/frmBrowser.h"

namespace vellor {
namespace {

using namespace std::chrono_literals;
using test::RunUntil;

int g_scale = 1;

using HiDpiTest = test::ProgramTest<>;

// The X server's own view of the window, in device pixels.
XWindowAttributes DeviceGeometry(Gtk::Window& window) {
  GdkWindow* gdk = window.get_window()->gobj();
  XWindowAttributes a{};
  XGetWindowAttributes(gdk_x11_display_get_xdisplay(gdk_window_get_display(gdk)),
                       gdk_x11_window_get_xid(gdk), &a);
  return a;
}

TEST_F(HiDpiTest, TheDisplayScalesAsAsked) {
  // Guards the rest: a harness that drops GDK_SCALE would make them pass at 1.
  GdkMonitor* monitor = gdk_display_get_monitor(gdk_display_get_default(), 0);
  ASSERT_NE(monitor, nullptr);
  EXPECT_EQ(gdk_monitor_get_scale_factor(monitor), g_scale);
  EXPECT_EQ(gdk_screen_get_resolution(gdk_screen_get_default()), 96.0);
}

TEST_F(HiDpiTest, RememberedGeometryIsTheSameInTwipsAtEveryScale) {
  struct Case {
    const char *left, *top, *width, *height;
    int px_x, px_y, px_w, px_h;                // logical pixels
    float back_left, back_top, back_w, back_h;  // what the window reports
  };
  // Without a window manager the outer rectangle is the client's. Lengths
  // between whole pixels round to the logical pixel, never to a device one.
  const Case cases[] = {
      {"1500", "1200", "7500", "6000", 100, 80, 500, 400, 1500, 1200, 7500, 6000},
      {"1507", "1193", "7508", "5992", 100, 80, 501, 399, 1500, 1200, 7515, 5985},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.left) + "," + c.top + " " + c.width + "x" + c.height);
    store_->WriteSetting(kGeometryApplication, kGeometrySection, "left", c.left);
    store_->WriteSetting(kGeometryApplication, kGeometrySection, "top", c.top);
    store_->WriteSetting(kGeometryApplication, kGeometrySection, "width", c.width);
    store_->WriteSetting(kGeometryApplication, kGeometrySection, "height", c.height);
    frmBrowser& form = Start();
    ASSERT_TRUE(RunUntil([&] { return form.get_width() == c.px_w && form.get_height() == c.px_h; }))
        << form.get_width() << "x" << form.get_height();
    int x = 0, y = 0;
    form.get_position(x, y);
    EXPECT_EQ(x, c.px_x);
    EXPECT_EQ(y, c.px_y);
    EXPECT_EQ(form.Left(), c.back_left);
    EXPECT_EQ(form.Top(), c.back_top);
    EXPECT_EQ(form.Width(), c.back_w);
    EXPECT_EQ(form.Height(), c.back_h);
    EXPECT_EQ(form.Client().ScaleWidth(), c.back_w);

    XWindowAttributes device = DeviceGeometry(form);
    EXPECT_EQ(device.x, c.px_x * g_scale);
    EXPECT_EQ(device.y, c.px_y * g_scale);
    EXPECT_EQ(device.width, c.px_w * g_scale);
    EXPECT_EQ(device.height, c.px_h * g_scale);
    Stop();
  }
}

TEST_F(HiDpiTest, LayoutKeepsItsDesignSizesAndNothingIsClipped) {
  frmBrowser& form = Start();
  EXPECT_EQ(form.tbToolBar.get_allocated_height(), 49);  // 735 twips
  EXPECT_EQ(form.picAddress.get_allocated_height(), 21);  // 315 twips
  Gtk::Allocation web = form.pages.Current().brwWebBrowser->Widget().get_allocation();
  EXPECT_EQ(web.get_x(), 3);   // 45 twips
  EXPECT_EQ(web.get_y(), 73);  // 1095 twips

  // An image asking for 48 logical pixels would push the captions out of the
  // 49-pixel bar.
  ASSERT_EQ(form.tbToolBar.Buttons.size(), 6u);
  for (const auto& button : form.tbToolBar.Buttons) {
    SCOPED_TRACE(button->Key);
    Gtk::Widget* image = button->item.get_icon_widget();
    ASSERT_NE(image, nullptr);
    int minimum = 0, natural = 0;
    image->get_preferred_width(minimum, natural);
    EXPECT_EQ(natural, 24);
    image->get_preferred_height(minimum, natural);
    EXPECT_EQ(natural, 24);
  }
}

TEST_F(HiDpiTest, ImagesHaveDevicePixelsForTheScale) {
  frmBrowser& form = Start();
  for (const auto& button : form.tbToolBar.Buttons) {
    SCOPED_TRACE(button->Key);
    auto* image = dynamic_cast<Gtk::Image*>(button->item.get_icon_widget());
    ASSERT_NE(image, nullptr);
    if (g_scale == 1) {
      // Scale 1 keeps the 24-pixel image the list already holds.
      ASSERT_EQ(image->get_storage_type(), Gtk::IMAGE_PIXBUF);
      EXPECT_EQ(image->get_pixbuf()->get_width(), 24);
      EXPECT_EQ(image->get_pixbuf()->get_height(), 24);
      continue;
    }
    ASSERT_EQ(image->get_storage_type(), Gtk::IMAGE_SURFACE);
    cairo_surface_t* surface = image->property_surface().get_value()->cobj();
    ASSERT_EQ(cairo_surface_get_type(surface), CAIRO_SURFACE_TYPE_IMAGE);
    EXPECT_EQ(cairo_image_surface_get_width(surface), 48);
    EXPECT_EQ(cairo_image_surface_get_height(surface), 48);
    double sx = 0, sy = 0;
    cairo_surface_get_device_scale(surface, &sx, &sy);
    EXPECT_EQ(sx, 2.0);
    EXPECT_EQ(sy, 2.0);
  }

  // Window managers size icons in device pixels.
  std::vector<int> sizes;
  for (const auto& icon : form.get_icon_list()) sizes.push_back(icon->get_width());
  if (g_scale == 1)
    EXPECT_EQ(sizes, (std::vector<int>{16, 32, 48}));
  else
    EXPECT_EQ(sizes, (std::vector<int>{16, 32, 48, 64, 96}));
}

}  // namespace
}  // namespace vellor

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // StartTestDisplay clears GDK_SCALE so that other binaries run at 1; this
  // one sets it again before GTK opens the display.
  const char* scale = std::getenv("GDK_SCALE");
  std::string wanted = scale ? scale : "1";
  vellor::test::StartTestDisplay(std::getenv("VELLOR_TEST_NO_WM") == nullptr);
  setenv("GDK_SCALE", wanted.c_str(), 1);
  vellor::g_scale = std::atoi(wanted.c_str());
  gtk_init(nullptr, nullptr);
  Gtk::Main::init_gtkmm_internals();
  vellor::RegisterResources();
  return RUN_ALL_TESTS();
}
