// The main window in a Wayland session (a headless mutter): with XWayland
// the browser runs as an X11 client there and its remembered place comes
// back; on Wayland alone the size comes back and the stored place is kept.
#include <gtest/gtest.h>
#include <gtkmm/main.h>

#include <cstdlib>
#include <string>

#include "FakeWebView.h"
#include "Program.h"
#include "TestDisplay.h"
#include "settings/FileSettingsStore.h"
#include "shell/Module1.h"
#include "ui/Resources.h"
#include "shell/frmBrowser.h"

// After gtkmm: Xlib's macros break its headers.
#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>

namespace vellor {
namespace {

using test::RunUntil;

bool WithXWayland() { return std::string(std::getenv("VELLOR_TEST_SESSION")) == "xwayland"; }

class WaylandSessionTest : public testing::Test {
 protected:
  void SetUp() override {
    store_ = std::make_unique<FileSettingsStore>(test::FreshFolder());
    // 300, 200 and 600 x 500 pixels at 96 dpi.
    store_->Apply("quillfern", {SettingsChange::Write("vellor", "top", "3000"),
                                SettingsChange::Write("vellor", "left", "4500"),
                                SettingsChange::Write("vellor", "width", "9000"),
                                SettingsChange::Write("vellor", "height", "7500")});
  }

  frmBrowser& Start() {
    module_ = std::make_unique<Module1>(*store_, test::MakeFakeViews(view_));
    module_->Main();
    frmBrowser& form = *module_->MainWindow();
    EXPECT_TRUE(RunUntil([&] { return form.get_mapped(); }));
    return form;
  }

  FavoritesTable CloseAndRead(frmBrowser& form) {
    form.close();
    RunUntil([&] { return !form.get_visible(); });
    EXPECT_TRUE(test::WaitForSaves());
    auto rows = store_->ReadSection("quillfern", "vellor");
    return rows ? *rows : FavoritesTable{};
  }

  std::unique_ptr<FileSettingsStore> store_;
  std::unique_ptr<Module1> module_;
  test::FakeWebView* view_ = nullptr;
};

TEST_F(WaylandSessionTest, WindowComesBackAsStored) {
  frmBrowser& form = Start();
  GdkDisplay* display = gdk_display_get_default();
  if (WithXWayland()) {
    ASSERT_TRUE(GDK_IS_X11_DISPLAY(display)) << "XWayland was there but not used";
    auto frame = [&] {
      GdkRectangle r;
      gdk_window_get_frame_extents(form.get_window()->gobj(), &r);
      return r;
    };
    ASSERT_TRUE(RunUntil([&] {
      GdkRectangle r = frame();
      return r.x == 300 && r.y == 200 && r.width == 600 && r.height == 500;
    })) << frame().x << "," << frame().y << " " << frame().width << "x" << frame().height;
  } else {
    ASSERT_TRUE(GDK_IS_WAYLAND_DISPLAY(display));
    ASSERT_TRUE(RunUntil([&] {
      int w = 0, h = 0;
      form.get_size(w, h);
      return w == 600 && h == 500;
    }));
  }
  // Either way the next run finds what this one found.
  EXPECT_EQ(CloseAndRead(form), (FavoritesTable{{"top", "3000"},
                                                {"left", "4500"},
                                                {"width", "9000"},
                                                {"height", "7500"}}));
}

}  // namespace
}  // namespace vellor

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  vellor::test::StartTestWaylandDisplay(vellor::WithXWayland());
  // As the program's own entry does, before GTK opens its display.
  vellor::SelectDisplayBackend();
  gtk_init(nullptr, nullptr);
  Gtk::Main::init_gtkmm_internals();
  vellor::RegisterResources();
  return RUN_ALL_TESTS();
}
