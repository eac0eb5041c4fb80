// The main window under a real window manager: remembered geometry and the
// layout of its controls.
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "FakeWebView.h"
#include "Program.h"
#include "TestDisplay.h"
#include "settings/FileSettingsStore.h"
#include "shell/rules/Geometry.h"
#include "shell/Module1.h"
#include "shell/frmBrowser.h"

// Xlib after gtkmm: its macros break gtkmm's headers.
#include <X11/Xatom.h>
#include <gdk/gdkx.h>

namespace vellor {
namespace {

using namespace std::chrono_literals;
using test::Drain;
using test::RunUntil;

GdkRectangle Frame(Gtk::Window& w) {
  GdkRectangle r;
  gdk_window_get_frame_extents(w.get_window()->gobj(), &r);
  return r;
}

class WindowTest : public test::ProgramTest<> {
 protected:
  void Close(frmBrowser& form) {
    form.close();
    RunUntil([&] { return !form.get_visible(); });
    ASSERT_TRUE(test::WaitForSaves());
  }

  // Makes the client area w x h pixels: the window is the menu bar plus the
  // client area, and the menu bar's height is only known once laid out.
  void SetClientSize(frmBrowser& form, int w, int h) {
    auto done = [&] { return form.Client().ScaleWidth() == w * 15.0f && form.Client().ScaleHeight() == h * 15.0f; };
    for (int attempt = 0; attempt < 3 && !done(); ++attempt) {
      int menubar = form.get_allocated_height() - ClientHeightPx(form);
      form.resize(w, h + menubar);
      RunUntil(done, 2s);
    }
    ASSERT_TRUE(done()) << form.Client().ScaleWidth() << "x" << form.Client().ScaleHeight();
    ASSERT_TRUE(test::WaitUntilDrawn(form));
  }
  static int ClientHeightPx(frmBrowser& form) { return int(form.Client().ScaleHeight() / 15); }
};

TEST_F(WindowTest, FirstRunOpensAtDefaultOuterRectangle) {
  frmBrowser& form = Start();
  // 500 and 5000 twips are 33.3 and 333.3 pixels at 96 dpi: whole pixels.
  GdkRectangle f = Frame(form);
  EXPECT_EQ(f.x, 33);
  EXPECT_EQ(f.y, 33);
  EXPECT_EQ(f.width, 333);
  EXPECT_EQ(f.height, 333);
  // The frame is the window manager's: the client lies inside it.
  EXPECT_LT(form.get_allocated_height(), f.height);
  EXPECT_EQ(form.Left(), 495);
  EXPECT_EQ(form.Width(), 4995);
}

TEST_F(WindowTest, ReopensWhereAndAsLargeAsItWasClosed) {
  frmBrowser& form = Start();
  // As if the user had dragged the frame to (204, 243) and resized it.
  form.move(204, 243);
  form.resize(500, 400);
  ASSERT_TRUE(RunUntil([&] {
    return Frame(form).x == 204 && Frame(form).y == 243 && form.get_width() == 500 &&
           form.get_height() == 400;
  }));
  ASSERT_TRUE(test::WaitUntilDrawn(form));
  const GdkRectangle before = Frame(form);
  Close(form);

  auto rows = store_->ReadSection("quillfern", "vellor");
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 4u);
  EXPECT_EQ((*rows)[0], (SettingsRow{"top", "3645"}));
  EXPECT_EQ((*rows)[1], (SettingsRow{"left", "3060"}));
  EXPECT_EQ((*rows)[2], (SettingsRow{"width", std::to_string(before.width * 15)}));
  EXPECT_EQ((*rows)[3], (SettingsRow{"height", std::to_string(before.height * 15)}));

  frmBrowser& again = Start();
  GdkRectangle after = Frame(again);
  EXPECT_EQ(after.x, before.x);
  EXPECT_EQ(after.y, before.y);
  EXPECT_EQ(after.width, before.width);
  EXPECT_EQ(after.height, before.height);
}

TEST_F(WindowTest, ClosingMaximizedWritesNothing) {
  store_->WriteSetting("quillfern", "vellor", "left", "1500");
  frmBrowser& form = Start();
  form.maximize();
  ASSERT_TRUE(RunUntil([&] { return form.State() == WindowState::kMaximized; }));
  Close(form);
  auto rows = store_->ReadSection("quillfern", "vellor");
  ASSERT_TRUE(rows);
  EXPECT_EQ(*rows, (FavoritesTable{{"left", "1500"}}));
}

TEST_F(WindowTest, PartlyVisibleWindowIsRestoredLostOneBroughtBack) {
  store_->WriteSetting("quillfern", "vellor", "left", "-1200");
  store_->WriteSetting("quillfern", "vellor", "top", "1500");
  frmBrowser& form = Start();
  EXPECT_EQ(Frame(form).x, -80);
  EXPECT_EQ(Frame(form).y, 100);
  Close(form);

  // Far right of the only 1280-pixel monitor: back onto its right edge.
  store_->WriteSetting("quillfern", "vellor", "left", "60000");
  frmBrowser& lost = Start();
  EXPECT_EQ(Frame(lost).x, 1280 - 333);
  EXPECT_EQ(Frame(lost).y, 100);
}

TEST_F(WindowTest, SmallStoredSizesAreAppliedAsStored) {
  // Under an inch is still a window the user can leave; only the window
  // system's own minimum raises it.
  struct Case {
    const char* name;
    const char *width, *height;
    int px_w, px_h;  // the frame the window manager draws
  } cases[] = {
      {"just under an inch", "1425", "1410", 95, 94},
      {"a little over the smallest", "1350", "1320", 90, 88},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store_->WriteSetting("quillfern", "vellor", "width", c.width);
    store_->WriteSetting("quillfern", "vellor", "height", c.height);
    frmBrowser& form = Start();
    ASSERT_TRUE(RunUntil([&] { return Frame(form).width == c.px_w && Frame(form).height == c.px_h; }))
        << Frame(form).width << "x" << Frame(form).height;
    Stop();
  }
}

TEST_F(WindowTest, LayoutAtDesignSizeAndAfterResizing) {
  frmBrowser& form = Start();
  SetClientSize(form, 461, 342);  // 6915 x 5130 twips
  EXPECT_EQ(form.cboAddress.Left(), 50);
  EXPECT_EQ(form.cboAddress.Top(), 15);
  EXPECT_EQ(form.cboAddress.Width(), 6815);
  EXPECT_EQ(form.cboAddress.Height(), 300);
  EXPECT_EQ(form.pages.Current().brwWebBrowser.Left(), 45);
  EXPECT_EQ(form.pages.Current().brwWebBrowser.Top(), 1095);
  EXPECT_EQ(form.pages.Current().brwWebBrowser.Width(), 6815);
  EXPECT_EQ(form.pages.Current().brwWebBrowser.Height(), 3980);
  // In pixels, rounded to the nearest: 6815 / 15 = 454.3, 3980 / 15 = 265.3.
  Gtk::Allocation web = form.pages.Current().brwWebBrowser->Widget().get_allocation();
  EXPECT_EQ(web.get_x(), 3);
  EXPECT_EQ(web.get_y(), 73);
  EXPECT_EQ(web.get_width(), 454);
  EXPECT_EQ(web.get_height(), 265);
  Gtk::Allocation box = form.cboAddress.get_allocation();
  EXPECT_EQ(box.get_width(), 454);
  EXPECT_EQ(box.get_height(), 20);
  // The docked bars keep their heights and stay as wide as the client area.
  EXPECT_EQ(form.tbToolBar.get_allocated_height(), 49);
  EXPECT_EQ(form.picAddress.get_allocated_height(), 21);
  EXPECT_EQ(form.picAddress.get_allocated_width(), 461);

  SetClientSize(form, 401, 342);  // 900 twips narrower
  EXPECT_EQ(form.cboAddress.Width(), 5915);
  EXPECT_EQ(form.pages.Current().brwWebBrowser.Width(), 5915);
  EXPECT_EQ(form.pages.Current().brwWebBrowser.Height(), 3980);
  SetClientSize(form, 401, 372);  // 450 twips higher
  EXPECT_EQ(form.cboAddress.Width(), 5915);
  EXPECT_EQ(form.cboAddress.Height(), 300);
  EXPECT_EQ(form.pages.Current().brwWebBrowser.Height(), 4430);
  EXPECT_EQ(form.pages.Current().brwWebBrowser.Top(), 1095);

  // Too small for the controls: empty sizes, and the window still shrinks as
  // far as its menu bar lets it.
  form.resize(1, 1);
  ASSERT_TRUE(RunUntil([&] { return form.get_width() < 150 && form.Client().ScaleHeight() < 1150; }));
  ASSERT_TRUE(test::WaitUntilDrawn(form));
  EXPECT_EQ(form.pages.Current().brwWebBrowser.Height(), 0);
  EXPECT_EQ(form.cboAddress.Width(), std::max(0.0f, form.Client().ScaleWidth() - 100));
  EXPECT_LE(form.pages.Current().brwWebBrowser->Widget().get_allocated_height(), 1);  // GTK's least
  SetClientSize(form, 461, 342);
  EXPECT_EQ(form.pages.Current().brwWebBrowser.Height(), 3980);
}

TEST_F(WindowTest, MinimizedWindowKeepsItsLayoutUntilRestored) {
  frmBrowser& form = Start();
  SetClientSize(form, 461, 342);
  form.iconify();
  ASSERT_TRUE(RunUntil([&] { return form.State() == WindowState::kMinimized; }));
  form.Form_Resize();
  EXPECT_EQ(form.pages.Current().brwWebBrowser.Width(), 6815);
  form.deiconify();
  form.present();
  ASSERT_TRUE(RunUntil([&] { return form.State() == WindowState::kNormal; }));
  ASSERT_TRUE(test::WaitUntilDrawn(form));
  EXPECT_EQ(form.pages.Current().brwWebBrowser.Width(), form.Client().ScaleWidth() - 100);
  EXPECT_EQ(form.pages.Current().brwWebBrowser.Height(), form.Client().ScaleHeight() - 1050 - 100);
}

TEST_F(WindowTest, MaximizedWindowIsLaidOutForItsClientArea) {
  frmBrowser& form = Start();
  form.maximize();
  ASSERT_TRUE(RunUntil([&] {
    return form.State() == WindowState::kMaximized && form.Client().ScaleWidth() == 1280 * 15;
  }));
  ASSERT_TRUE(test::WaitUntilDrawn(form));
  EXPECT_EQ(form.cboAddress.Width(), 1280 * 15 - 100);
  EXPECT_EQ(form.pages.Current().brwWebBrowser.Height(), form.Client().ScaleHeight() - 1050 - 100);
}

TEST(MainWindow, LoadingPreparesButResizingBeforeStartUpChangesNothing) {
  FileSettingsStore store(test::FreshFolder());
  test::FakeWebView* fake = nullptr;
  frmBrowser form(store, test::MakeFakeViews(fake));
  form.Form_Load();
  EXPECT_EQ(fake->calls, std::vector<std::string>{"GoHome"});
  EXPECT_TRUE(form.timTimer.Enabled());
  EXPECT_EQ(form.favorites.mmmm.Tag, "0");
  EXPECT_FALSE(form.favorites.fav);
  EXPECT_EQ(form.cboAddress.get_entry_text(), "END!");
  EXPECT_EQ(form.cboAddress.Left(), 50);
  EXPECT_EQ(form.cboAddress.Top(), 15);
  EXPECT_EQ(form.get_title(), "");
  form.timTimer.SetEnabled(false);

  // While start-up applies the geometry, resizes lay nothing out.
  form.Tag = "1";
  form.show();
  ASSERT_TRUE(test::WaitUntilDrawn(form));
  form.Form_Resize();
  EXPECT_EQ(form.cboAddress.Width(), 3795);
  EXPECT_EQ(form.pages.Current().brwWebBrowser.Width(), 5400);
  EXPECT_EQ(form.pages.Current().brwWebBrowser.Height(), 3855);
  form.Tag = "0 ";  // only exactly "0" counts
  form.Form_Resize();
  EXPECT_EQ(form.cboAddress.Width(), 3795);
  form.Tag = "0";
  form.Form_Resize();
  EXPECT_EQ(form.cboAddress.Width(), form.Client().ScaleWidth() - 100);
  form.hide();
}

// What the window manager says of the window: _NET_WM_STATE holds
// _NET_WM_STATE_FULLSCREEN.
bool WmFullScreen(Gtk::Window& w) {
  GdkWindow* gdk = w.get_window()->gobj();
  GdkDisplay* display = gdk_window_get_display(gdk);
  Atom type;
  int format;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  bool full = false;
  if (XGetWindowProperty(GDK_DISPLAY_XDISPLAY(display), GDK_WINDOW_XID(gdk),
                         gdk_x11_get_xatom_by_name_for_display(display, "_NET_WM_STATE"), 0, 64,
                         False, XA_ATOM, &type, &format, &n, &after, &data) == Success &&
      data) {
    Atom fullscreen = gdk_x11_get_xatom_by_name_for_display(display, "_NET_WM_STATE_FULLSCREEN");
    for (unsigned long i = 0; i < n; ++i) full |= reinterpret_cast<Atom*>(data)[i] == fullscreen;
  }
  if (data) XFree(data);
  return full;
}

// Full screen (or not) for the window manager and for GTK both.
bool FullScreenBecomes(frmBrowser& form, bool full) {
  return RunUntil([&] { return WmFullScreen(form) == full && form.FullScreen() == full; });
}

TEST_F(WindowTest, F11FillsTheScreenWithThePageAndClosingThenWritesNothing) {
  store_->WriteSetting("quillfern", "vellor", "left", "1500");
  frmBrowser& form = Start();
  Gtk::Widget& page = view_->area;
  test::SendKey(page, GDK_KEY_F11);
  ASSERT_TRUE(FullScreenBecomes(form, true));
  // Only the page shows; the layout's own values stay as they were.
  ASSERT_TRUE(RunUntil([&] {
    return page.get_allocated_width() == 1280 && page.get_allocated_height() == 1024;
  }));
  EXPECT_FALSE(form.tbToolBar.get_visible());
  EXPECT_FALSE(form.picAddress.get_visible());
  EXPECT_EQ(form.pages.Current().brwWebBrowser.Left(), 45);
  EXPECT_EQ(form.pages.Current().brwWebBrowser.Top(), 1095);
  EXPECT_EQ(form.pages.Current().lblNotice.get_text(), "F11 キーで全画面表示を終了します");

  // Ctrl+L shows the bars while the address box has the focus.
  test::SendKey(page, GDK_KEY_l, GDK_CONTROL_MASK);
  EXPECT_TRUE(form.picAddress.get_visible());
  EXPECT_TRUE(form.cboAddress.get_entry()->has_focus());
  page.grab_focus();
  EXPECT_FALSE(form.picAddress.get_visible());

  test::SendKey(page, GDK_KEY_F11);
  ASSERT_TRUE(FullScreenBecomes(form, false));
  EXPECT_TRUE(form.tbToolBar.get_visible());
  ASSERT_TRUE(RunUntil([&] { return page.get_allocation().get_y() == 73; }));  // 1095 twips

  test::SendKey(page, GDK_KEY_F11);
  ASSERT_TRUE(FullScreenBecomes(form, true));
  Close(form);
  auto rows = store_->ReadSection("quillfern", "vellor");
  ASSERT_TRUE(rows);
  EXPECT_EQ(*rows, (FavoritesTable{{"left", "1500"}}));
}

TEST_F(WindowTest, APagesOwnFullScreenEndsWithEscOrWithTheWindows) {
  frmBrowser& form = Start();
  view_->FirePageFullScreen(true);
  ASSERT_TRUE(FullScreenBecomes(form, true));
  EXPECT_EQ(form.pages.Current().lblNotice.get_text(), "Esc キーで全画面表示を終了します");
  view_->calls.clear();
  view_->busy = true;  // Esc leaves full screen before it stops a load
  test::SendKey(view_->area, GDK_KEY_Escape);
  EXPECT_EQ(view_->calls, std::vector<std::string>{"LeaveFullScreen"});
  ASSERT_TRUE(FullScreenBecomes(form, false));
  EXPECT_FALSE(form.fullScreen.PageFullScreen());
  EXPECT_TRUE(form.tbToolBar.get_visible());

  // The window leaving full screen (F11, the window manager) ends the page's.
  view_->FirePageFullScreen(true);
  ASSERT_TRUE(FullScreenBecomes(form, true));
  view_->calls.clear();
  form.unfullscreen();
  ASSERT_TRUE(FullScreenBecomes(form, false));
  EXPECT_EQ(view_->calls, std::vector<std::string>{"LeaveFullScreen"});
}

}  // namespace
}  // namespace vellor

namespace vellor {
namespace {

// Ctrl+N: a second main window at the home page, 30 pixels right of and
// below the first, with tabs of its own; the window closed last keeps its
// place for the next run.
TEST_F(WindowTest, CtrlNOpensAWindowBesideAndTheLastClosedKeepsItsPlace) {
  frmBrowser& first = Start();
  const GdkRectangle at = Frame(first);
  test::SendKeyToFocus(first, GDK_KEY_n, GDK_CONTROL_MASK);
  ASSERT_EQ(module_->OpenWindows().size(), 2u);
  frmBrowser& second = *module_->OpenWindows()[1];
  ASSERT_TRUE(test::WaitUntilStarted(second));
  EXPECT_TRUE(RunUntil([&] { return Frame(second).x == at.x + 30 && Frame(second).y == at.y + 30; }))
      << Frame(second).x << "," << Frame(second).y;
  EXPECT_EQ(Frame(second).width, at.width);
  EXPECT_EQ(Frame(second).height, at.height);
  EXPECT_EQ(view_->calls.back(), "GoHome");  // the second window's own page
  EXPECT_NE(&second.pages.Current(), &first.pages.Current());

  second.tabCommands.NewTab();
  EXPECT_EQ(second.pages.PageCount(), 2);
  EXPECT_EQ(first.pages.PageCount(), 1);

  Close(first);
  EXPECT_TRUE(second.get_visible());  // the program goes on with the other
  Close(second);
  auto rows = store_->ReadSection("quillfern", "vellor");
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 4u);
  EXPECT_EQ((*rows)[0], (SettingsRow{"top", std::to_string((at.y + 30) * 15)}));
  EXPECT_EQ((*rows)[1], (SettingsRow{"left", std::to_string((at.x + 30) * 15)}));
}

// Ctrl+Shift+N: a private window placed as Ctrl+N places one, whose pages
// (Ctrl+T, a blocked pop-up opened after all) all come from the private
// views. Windows opened from it are of the kind asked for. Closing it saves
// no place and lets it go; addresses from another start never go to it.
TEST_F(WindowTest, CtrlShiftNOpensAPrivateWindowWhosePagesStayPrivate) {
  frmBrowser& first = Start();
  const GdkRectangle at = Frame(first);
  // Counts the private views that have gone.
  struct PrivateView : test::FakeWebView {
    explicit PrivateView(int& gone) : gone(gone) {}
    ~PrivateView() override { ++gone; }
    int& gone;
  };
  int gone = 0;
  std::vector<test::FakeWebView*> private_views;
  module_->SetPrivateViews([&private_views, &gone] {
    auto view = std::make_unique<PrivateView>(gone);
    private_views.push_back(view.get());
    return std::unique_ptr<WebView>(std::move(view));
  });
  test::SendKeyToFocus(first, GDK_KEY_N, GDK_CONTROL_MASK | GDK_SHIFT_MASK);
  ASSERT_EQ(module_->OpenWindows().size(), 2u);
  frmBrowser& secret = *module_->OpenWindows()[1];
  EXPECT_TRUE(secret.kind.IsPrivate());
  EXPECT_FALSE(first.kind.IsPrivate());
  ASSERT_TRUE(test::WaitUntilStarted(secret));
  EXPECT_TRUE(RunUntil([&] { return Frame(secret).x == at.x + 30 && Frame(secret).y == at.y + 30; }))
      << Frame(secret).x << "," << Frame(secret).y;
  EXPECT_EQ(Frame(secret).width, at.width);
  ASSERT_EQ(private_views.size(), 1u);
  EXPECT_EQ(private_views[0]->calls.back(), "GoHome");

  secret.tabCommands.NewTab();
  ASSERT_EQ(private_views.size(), 2u);
  EXPECT_EQ(&secret.pages.Current().brwWebBrowser.View(), private_views[1]);
  secret.pages.Current().barPopup.signal_open().emit("http://pop.test/");
  ASSERT_EQ(private_views.size(), 3u);
  EXPECT_EQ(private_views[2]->calls.back(), "Navigate:http://pop.test/");
  EXPECT_EQ(secret.pages.PageCount(), 3);

  // Another start's address opens in the ordinary window, not this one.
  secret.present();
  ASSERT_TRUE(RunUntil([&] { return secret.is_active(); }));
  EXPECT_EQ(module_->ActiveWindow(), &secret);
  EXPECT_EQ(module_->ActiveOrdinaryWindow(), &first);
  module_->OpenAddresses({"http://handed.test/"}, /*from_another_start=*/true, /*new_window=*/false);
  EXPECT_EQ(first.pages.PageCount(), 2);
  EXPECT_EQ(secret.pages.PageCount(), 3);

  // From the private window: Ctrl+N is ordinary, Ctrl+Shift+N private.
  test::SendKeyToFocus(secret, GDK_KEY_n, GDK_CONTROL_MASK);
  test::SendKeyToFocus(secret, GDK_KEY_N, GDK_CONTROL_MASK | GDK_SHIFT_MASK);
  ASSERT_EQ(module_->OpenWindows().size(), 4u);
  EXPECT_FALSE(module_->OpenWindows()[2]->kind.IsPrivate());
  EXPECT_TRUE(module_->OpenWindows()[3]->kind.IsPrivate());
  EXPECT_EQ(private_views.size(), 4u);
  Close(*module_->OpenWindows()[3]);
  Close(*module_->OpenWindows()[2]);

  // Closed last, the private window leaves the ordinary window's place.
  Close(first);
  const auto saved = store_->ReadSection("quillfern", "vellor");
  Close(secret);
  EXPECT_EQ(store_->ReadSection("quillfern", "vellor"), saved);
  ASSERT_TRUE(saved);
  EXPECT_EQ((*saved)[0], (SettingsRow{"top", std::to_string(at.y * 15)}));
  // Let go of once closed, with every page it had.
  EXPECT_TRUE(RunUntil([&] { return gone == 4; })) << gone;
}

// With only a private window left, addresses another start hands over get
// an ordinary window of their own: the first takes its page, the next a tab.
TEST_F(WindowTest, AddressesHandedOverWithOnlyAPrivateWindowOpenAnOrdinaryOne) {
  frmBrowser& first = Start();
  test::FakeWebView* private_view = nullptr;
  module_->SetPrivateViews(test::MakeFakeViews(private_view));
  frmBrowser* secret = module_->OpenPrivateWindow(first);
  ASSERT_NE(secret, nullptr);
  ASSERT_TRUE(test::WaitUntilStarted(*secret));
  Close(first);
  ASSERT_EQ(module_->OpenWindows(), std::vector<frmBrowser*>{secret});

  module_->OpenAddresses({"http://a.test/", "http://b.test/"}, /*from_another_start=*/true,
                         /*new_window=*/false);
  ASSERT_EQ(module_->OpenWindows().size(), 2u);
  frmBrowser& opened = *module_->OpenWindows()[1];
  EXPECT_FALSE(opened.kind.IsPrivate());
  ASSERT_EQ(opened.pages.PageCount(), 2);
  auto last_call = [](Page& page) { return static_cast<test::FakeWebView&>(page.brwWebBrowser.View()).calls.back(); };
  EXPECT_EQ(last_call(opened.pages.PageAt(0)), "Navigate:http://a.test/");
  EXPECT_EQ(last_call(opened.pages.PageAt(1)), "Navigate:http://b.test/");
  EXPECT_EQ(&opened.pages.Current(), &opened.pages.PageAt(0));
  EXPECT_EQ(secret->pages.PageCount(), 1);
}

// A closed Ctrl+N window is let go with its pages (their web processes
// with them), while the first window, which start-up placed, stays.
TEST_F(WindowTest, AClosedSecondWindowIsLetGoWithItsPages) {
  struct CountedView : test::FakeWebView {
    explicit CountedView(int& gone) : gone(gone) {}
    ~CountedView() override { ++gone; }
    int& gone;
  };
  int gone = 0;
  frmBrowser& first = Start([&gone] { return std::unique_ptr<WebView>(std::make_unique<CountedView>(gone)); });
  test::SendKeyToFocus(first, GDK_KEY_n, GDK_CONTROL_MASK);
  ASSERT_EQ(module_->OpenWindows().size(), 2u);
  frmBrowser& second = *module_->OpenWindows()[1];
  ASSERT_TRUE(test::WaitUntilStarted(second));
  second.tabCommands.NewTab();
  second.tabCommands.NewTab();
  Close(second);
  EXPECT_TRUE(RunUntil([&] { return gone == 3; })) << gone;
  EXPECT_EQ(module_->OpenWindows(), std::vector<frmBrowser*>{&first});
  // The program goes on in the first window, which can still open others.
  test::SendKeyToFocus(first, GDK_KEY_n, GDK_CONTROL_MASK);
  EXPECT_EQ(module_->OpenWindows().size(), 2u);
  EXPECT_EQ(gone, 3);
}

// Without private views there are no private windows.
TEST_F(WindowTest, WithoutPrivateViewsCtrlShiftNOpensNothing) {
  frmBrowser& first = Start();
  test::SendKeyToFocus(first, GDK_KEY_N, GDK_CONTROL_MASK | GDK_SHIFT_MASK);
  EXPECT_EQ(module_->OpenWindows().size(), 1u);
  EXPECT_EQ(module_->OpenPrivateWindow(first), nullptr);
}

}  // namespace
}  // namespace vellor
