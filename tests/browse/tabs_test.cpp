// The window's tabs against fake web views: the strip in the web view's
// place, the window following the current tab, the tab keys and pages
// that pages open.
#include <atk/atk.h>
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtkmm/entry.h>
#include <gtkmm/image.h>
#include <gtkmm/spinner.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FakeWebView.h"
#include "TestDisplay.h"
#include "UserInput.h"
#include "browse/rules/WindowTitle.h"
#include "settings/BackgroundSaves.h"
#include "settings/FileSettingsStore.h"
#include "shell/frmBrowser.h"

namespace vellor {
namespace {

class TabsTest : public testing::Test {
 public:
  TabsTest() : store_(test::FreshFolder()) {
    form_ = std::make_unique<frmBrowser>(store_, [this] {
      auto view = std::make_unique<test::FakeWebView>();
      views_.push_back(view.get());
      return std::unique_ptr<WebView>(std::move(view));
    });
    form_->Form_Load();
    form_->Tag = "0";
    form_->timTimer.SetEnabled(false);
    first_ = views_.front();
    first_->title = "最初";
    first_->url = "http://first.test/";
    first_->FireStateChanged();
  }
  ~TabsTest() override {
    form_.reset();
    // A window the test closed saves its place on the saves' worker, which
    // must be done with the store before the store goes.
    BackgroundSaves::Shared().Finish();
  }

  void Show() {
    form_->show();
    ASSERT_TRUE(test::WaitUntilDrawn(*form_));
  }

  test::FakeWebView& ViewOf(Page& page) {
    return static_cast<test::FakeWebView&>(page.brwWebBrowser.View());
  }
  test::FakeWebView& ViewAt(int index) { return ViewOf(form_->pages.PageAt(index)); }

  // A page the current page asks for, as a link for a new tab would.
  test::FakeWebView& OpenFromPage(const std::string& title, bool background) {
    auto view = std::make_unique<test::FakeWebView>();
    test::FakeWebView* made = view.get();
    made->title = title;
    made->url = "http://" + title + ".test/";
    EXPECT_TRUE(ViewOf(form_->pages.Current()).FireNewPage(std::move(view), background));
    return *made;
  }

  std::vector<std::string> Labels() {
    std::vector<std::string> labels;
    for (int i = 0; i < form_->pages.PageCount(); ++i)
      labels.push_back(form_->pages.Tabs().LabelOf(form_->pages.PageAt(i)));
    return labels;
  }

  FileSettingsStore store_;
  std::vector<test::FakeWebView*> views_;
  test::FakeWebView* first_ = nullptr;
  std::unique_ptr<frmBrowser> form_;
};

// One tab is the web view alone, as the window always was; from two on the
// strip takes the top of the same rectangle and the page shrinks under it.
TEST_F(TabsTest, StripShowsFromTwoTabsInsideTheWebViewsRectangle) {
  Show();
  WebBrowser& place = form_->pages.Current().brwWebBrowser;
  const Gtk::Allocation alone = form_->pages.Current().picView.get_allocation();
  EXPECT_FALSE(form_->pages.Tabs().get_show_tabs());
  EXPECT_EQ(form_->pages.Tabs().get_allocation().get_height(), alone.get_height());
  EXPECT_EQ(form_->pages.Tabs().get_allocation().get_width(), alone.get_width());

  form_->tabCommands.NewTab();
  ASSERT_TRUE(test::RunUntil([&] {
    return views_.size() == 2 && views_[1]->area.get_allocated_height() > 0 &&
           views_[1]->area.get_allocated_height() < alone.get_height();
  }));
  EXPECT_TRUE(form_->pages.Tabs().get_show_tabs());
  EXPECT_EQ(form_->pages.Current().brwWebBrowser.Left(), place.Left());
  EXPECT_EQ(form_->pages.Current().brwWebBrowser.Top(), 1095);
  EXPECT_EQ(form_->pages.Current().brwWebBrowser.Width(), form_->Client().ScaleWidth() - 100);
  EXPECT_EQ(form_->pages.Tabs().get_allocation(), alone);
  const Gtk::Allocation shrunk = form_->pages.Current().picView.get_allocation();
  EXPECT_EQ(shrunk.get_y() + shrunk.get_height(), alone.get_y() + alone.get_height());
  EXPECT_GT(shrunk.get_y(), alone.get_y());

  // Back to one: the whole rectangle again.
  form_->pages.ClosePage(form_->pages.Current());
  ASSERT_TRUE(test::RunUntil([&] { return form_->pages.Current().picView.get_allocation() == alone; }));
  EXPECT_FALSE(form_->pages.Tabs().get_show_tabs());
}

// Where a widget lies in the window's area, in pixels.
Gdk::Rectangle InArea(Gtk::Widget& widget, Gtk::Widget& area) {
  int x = 0, y = 0;
  widget.translate_coordinates(area, 0, 0, x, y);
  return {x, y, widget.get_allocated_width(), widget.get_allocated_height()};
}

// The bars over the page lie under the address strip with one tab; from two
// on, below the row of tabs, never over it, and back where they were with
// one again. The page's own bars go with its tab; the window's stay
// whichever tab is shown.
TEST_F(TabsTest, BarsOverThePageGoBelowTheRowOfTabs) {
  Show();
  Page& first = form_->pages.Current();
  // Room for the question and the hang bar one under the other below the
  // row of tabs too (squeezed, the question would wait).
  const int taller = form_->get_height() + 100;
  form_->resize(form_->get_width(), taller);
  ASSERT_TRUE(test::RunUntil([&] { return form_->get_height() == taller; }));
  form_->barNotice.Show("設定ファイルを読めませんでした");
  first_->SetResponsive(false);
  first_->FirePermissionRequest({1, "http://first.test", "first.test", PermissionKind::kLocation});
  first_->FirePopupBlocked("http://popup.test/");
  struct Bar {
    const char* name;
    Gtk::Widget& widget;
    bool window_wide;
    Gdk::Rectangle alone;  // with one tab
  };
  std::vector<Bar> bars = {{"notice", form_->barNotice, true, {}},
                           {"hang", first.barHang, false, {}},
                           {"permission", first.barPermission, false, {}},
                           {"pop-up", first.barPopup, false, {}}};
  Gtk::Widget& area = form_->Client();
  auto laid_out = [&] {
    for (Bar& bar : bars)
      if (!bar.widget.get_mapped() || bar.widget.get_allocated_height() <= 1) return false;
    return true;
  };
  ASSERT_TRUE(test::RunUntil(laid_out));
  const auto address = InArea(form_->picAddress, area);
  const auto page_alone = InArea(first.picView, area);
  for (Bar& bar : bars) bar.alone = InArea(bar.widget, area);
  EXPECT_EQ(bars[0].alone.get_y(), address.get_y() + address.get_height());
  // The page's permission bar under the window's notice, its hang bar under
  // the permission bar.
  const int under_notice = bars[0].alone.get_y() + bars[0].alone.get_height();
  EXPECT_EQ(bars[2].alone.get_y(), under_notice);
  EXPECT_EQ(bars[1].alone.get_y(), under_notice + bars[2].alone.get_height());

  // Under the tabs: the window's notice right at the page's top (with one
  // tab it lies in the margin above the page), the permission and hang bars
  // right under it, the pop-up notice (inside the page) as far below the
  // page's top as it was.
  auto below_row = [&](Bar& bar) {
    const auto page = InArea(form_->pages.Current().picView, area);
    const auto row = InArea(form_->pages.Tabs(), area);
    const auto at = InArea(bar.widget, area);
    const auto notice = InArea(form_->barNotice, area);
    int y = page.get_y() + bar.alone.get_y() - page_alone.get_y();
    if (bar.window_wide) y = page.get_y();
    else if (&bar.widget != &first.barPopup) y = notice.get_y() + notice.get_height();
    if (&bar.widget == &first.barHang) y += first.barPermission.get_allocated_height();
    return page.get_y() > row.get_y() && at.get_y() == y &&
           at.get_x() == bar.alone.get_x() && at.get_width() == bar.alone.get_width();
  };
  test::FakeWebView& second = OpenFromPage("二", /*background=*/true);
  ASSERT_TRUE(test::RunUntil([&] {
    for (Bar& bar : bars)
      if (!bar.widget.get_mapped() || !below_row(bar)) return false;
    return true;
  })) << "the strip takes " << form_->pages.Tabs().StripHeight() << " twips";
  EXPECT_GT(form_->pages.Tabs().StripHeight(), 0);
  EXPECT_EQ(form_->BarsTop(), form_->pages.Current().brwWebBrowser.Top() + form_->pages.Tabs().StripHeight());

  // Another tab: the first one's bars go with it, the window's stay.
  form_->pages.ShowPage(form_->pages.PageAt(1));
  second.SetResponsive(false);
  Page& shown = form_->pages.Current();
  ASSERT_TRUE(test::RunUntil([&] { return shown.barHang.get_mapped(); }));
  for (Bar& bar : bars) {
    SCOPED_TRACE(bar.name);
    EXPECT_EQ(bar.widget.get_mapped(), bar.window_wide);
    if (bar.window_wide) {
      EXPECT_TRUE(below_row(bar));
    }
  }
  Bar hang{"hang of the second", shown.barHang, false, bars[1].alone};
  EXPECT_TRUE(test::RunUntil([&] { return below_row(hang); }));

  // Back to one tab: every bar exactly where it was.
  form_->pages.ShowPage(first);
  form_->pages.ClosePage(shown);
  ASSERT_TRUE(test::RunUntil([&] {
    for (Bar& bar : bars)
      if (!bar.widget.get_mapped() || InArea(bar.widget, area) != bar.alone) return false;
    return true;
  }));
  EXPECT_EQ(form_->pages.Tabs().StripHeight(), 0);
}

// Whether `upper`'s window lies above `lower`'s, where their windows (or
// their ancestors) are siblings.
bool StacksAbove(Gtk::Widget& upper, Gtk::Widget& lower) {
  for (GdkWindow* a = upper.get_window()->gobj(); a; a = gdk_window_get_parent(a))
    for (GdkWindow* b = lower.get_window()->gobj(); b; b = gdk_window_get_parent(b)) {
      if (a == b || gdk_window_get_parent(a) != gdk_window_get_parent(b)) continue;
      // Top-most first.
      for (GList* l = gdk_window_peek_children(gdk_window_get_parent(a)); l; l = l->next) {
        if (l->data == a) return true;
        if (l->data == b) return false;
      }
    }
  return false;
}

// A tab shown brings its page's view up; the window's bars over the page
// must stay above it, whichever tab the user picks.
TEST_F(TabsTest, TheWindowsBarsStayAboveEveryShownPage) {
  Show();
  form_->barNotice.Show("設定ファイルを読めませんでした");
  OpenFromPage("二", /*background=*/true);
  OpenFromPage("三", /*background=*/true);
  // The engine's view shows itself, and draws into a window of its own.
  for (int i = 0; i < form_->pages.PageCount(); ++i) {
    Gtk::Widget& view = form_->pages.PageAt(i).brwWebBrowser->Widget();
    view.show();
    view.signal_realize().connect([&view] { gdk_window_ensure_native(view.get_window()->gobj()); },
                                  /*after=*/true);
    if (view.get_realized()) gdk_window_ensure_native(view.get_window()->gobj());
  }
  for (int index : {1, 2, 0, 2}) {
    SCOPED_TRACE(index);
    form_->pages.Tabs().set_current_page(index);  // as a click on the tab does
    Page& page = form_->pages.Current();
    ASSERT_EQ(form_->pages.Tabs().IndexOf(page), index);
    Gtk::Widget& view = page.brwWebBrowser->Widget();
    ASSERT_TRUE(test::RunUntil([&] { return view.get_mapped() && form_->barNotice.get_mapped(); }));
    EXPECT_TRUE(StacksAbove(form_->barNotice, view));
  }
}

// A tab dragged to another place: the window's order is the strip's, so
// Alt+1 … Alt+9, Ctrl+Tab and closing follow the new order.
TEST_F(TabsTest, ATabDraggedElsewhereChangesTheWindowsOrder) {
  Show();
  OpenFromPage("二", /*background=*/true);
  OpenFromPage("三", /*background=*/true);
  ASSERT_EQ(Labels(), (std::vector<std::string>{"最初", "二", "三"}));
  Gtk::Widget& last = *form_->pages.Tabs().get_tab_label(form_->pages.PageAt(2).picView);
  Gtk::Widget& first = *form_->pages.Tabs().get_tab_label(form_->pages.PageAt(0).picView);
  ASSERT_TRUE(test::RunUntil([&] {
    return last.get_mapped() && first.get_mapped() && last.get_allocated_width() > 1 &&
           last.get_allocation().get_x() > first.get_allocation().get_x();
  }));
  // Held on the third tab's title and carried, a step at a time, over the
  // first one's start, as a hand does.
  const int y = last.get_allocated_height() / 2;
  test::MovePointerTo(last, 10, y);
  test::Drain();
  test::PressButton(1);
  test::Drain();
  int from_x = 0, to_x = 0, unused = 0;
  last.translate_coordinates(form_->pages.Tabs(), 10, y, from_x, unused);
  first.translate_coordinates(form_->pages.Tabs(), 2, y, to_x, unused);
  for (int step = 1; step <= 10; ++step) {
    test::MovePointerTo(form_->pages.Tabs(), from_x + (to_x - from_x) * step / 10,
                        last.get_allocation().get_y() - form_->pages.Tabs().get_allocation().get_y() + y);
    test::Drain();
  }
  test::ReleaseButton(1);
  ASSERT_TRUE(test::RunUntil([&] { return Labels().front() == "三"; }))
      << Labels()[0] << " " << Labels()[1] << " " << Labels()[2];
  EXPECT_EQ(Labels(), (std::vector<std::string>{"三", "最初", "二"}));

  auto key = [&](guint keyval, unsigned mods) {
    test::SendKeyToFocus(*form_, keyval, mods);
    return form_->pages.Tabs().LabelOf(form_->pages.Current());
  };
  const unsigned ctrl = GDK_CONTROL_MASK, alt = GDK_MOD1_MASK;
  EXPECT_EQ(key(GDK_KEY_1, alt), "三");
  EXPECT_EQ(key(GDK_KEY_Tab, ctrl), "最初");
  EXPECT_EQ(key(GDK_KEY_9, alt), "二");
  EXPECT_EQ(key(GDK_KEY_Tab, ctrl), "三");  // round again
  // Closing shows the tab now to its right.
  key(GDK_KEY_w, ctrl);
  EXPECT_EQ(form_->pages.Tabs().LabelOf(form_->pages.Current()), "最初");
}

// Each tab shows its page's icon when the engine has one, a spinner in its
// place while the page loads, and neither without one; a tab behind the
// shown one too.
TEST_F(TabsTest, TabsShowTheSitesIconOrASpinner) {
  Show();
  test::FakeWebView& behind = OpenFromPage("裏", /*background=*/true);
  Page& page = form_->pages.PageAt(1);
  auto* box = dynamic_cast<Gtk::Box*>(form_->pages.Tabs().get_tab_label(page.picView));
  ASSERT_NE(box, nullptr);
  Gtk::Image* image = nullptr;
  Gtk::Spinner* spinner = nullptr;
  for (Gtk::Widget* child : box->get_children()) {
    if (!image) image = dynamic_cast<Gtk::Image*>(child);
    if (!spinner) spinner = dynamic_cast<Gtk::Spinner*>(child);
  }
  ASSERT_TRUE(image && spinner);
  auto icon = [](int size) {
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, size, size);
    auto cr = Cairo::Context::create(surface);
    cr->set_source_rgb(0.8, 0.1, 0.1);
    cr->paint();
    return Cairo::RefPtr<Cairo::Surface>(surface);
  };
  struct Case {
    const char* name;
    bool busy;
    int icon_size;  // 0: the engine has none
    bool icon_shown;
  } cases[] = {
      {"an icon", false, 32, true},
      {"loading", true, 32, false},
      {"a small icon", false, 8, true},
      {"none", false, 0, false},
      {"loading without one", true, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    behind.busy = c.busy;
    behind.favicon = c.icon_size ? icon(c.icon_size) : Cairo::RefPtr<Cairo::Surface>();
    behind.FireStateChanged();
    EXPECT_EQ(image->get_visible(), c.icon_shown);
    EXPECT_EQ(spinner->get_visible(), c.busy);
    EXPECT_EQ(spinner->property_active().get_value(), c.busy);
    if (c.icon_shown) {
      ASSERT_TRUE(image->get_pixbuf());
      EXPECT_EQ(image->get_pixbuf()->get_width(), 16);  // scaled to a tab's size
    }
  }
  EXPECT_EQ(&form_->pages.Current(), &form_->pages.PageAt(0));
}

// Switching writes the new tab's state at once.
TEST_F(TabsTest, SwitchingWritesTheShownTabsState) {
  struct Case {
    const char* name;
    bool busy;
    std::string title;
    std::string caption;
    bool timer;
  } cases[] = {
      {"loading", true, "読み込み中のページ", kBusyText, true},
      {"settled", false, "静かなページ", WindowTitle("静かなページ"), false},
      {"untitled", false, "", WindowTitle(""), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakeWebView& other = OpenFromPage(c.name, /*background=*/true);
    other.busy = c.busy;
    other.title = c.title;
    form_->timTimer.SetEnabled(!c.timer);
    ASSERT_NE(&form_->pages.Current().brwWebBrowser.View(), &other);
    form_->pages.ShowPage(form_->pages.PageAt(form_->pages.Tabs().IndexOf(form_->pages.Current()) + 1));
    EXPECT_EQ(&form_->pages.Current().brwWebBrowser.View(), &other);
    EXPECT_EQ(form_->get_title(), c.caption);
    EXPECT_EQ(form_->timTimer.Enabled(), c.timer);
    EXPECT_EQ(form_->cboAddress.get_entry_text(), other.url);
    form_->pages.ShowPage(form_->pages.PageAt(0));
    EXPECT_EQ(form_->get_title(), WindowTitle("最初"));
  }
}

// What the user typed and did not submit goes with the tab it was typed for.
TEST_F(TabsTest, AnUnsubmittedAddressStaysWithItsTab) {
  Show();
  form_->cboAddress.get_entry()->grab_focus();
  form_->cboAddress.get_entry()->set_text("書きかけ");
  test::FakeWebView& other = OpenFromPage("他", /*background=*/false);
  EXPECT_EQ(form_->cboAddress.get_entry_text(), other.url);
  form_->pages.ShowPage(form_->pages.PageAt(0));
  EXPECT_EQ(form_->cboAddress.get_entry_text(), "書きかけ");
}

// A page settling behind the current one changes its own tab, nothing else;
// the toolbar and the keys act on the current tab only.
TEST_F(TabsTest, BackgroundTabsKeepToThemselves) {
  form_->brwWebBrowser_DownloadComplete();
  test::FakeWebView& behind = OpenFromPage("裏", /*background=*/true);
  const std::string caption = form_->get_title();
  const std::string address = form_->cboAddress.get_entry_text();
  behind.title = "裏で読み終えた";
  behind.url = "http://behind.test/done";
  behind.FirePageSettled();
  behind.FireStateChanged();
  behind.FireMenuCommand(Command::kBack);
  EXPECT_EQ(form_->get_title(), caption);
  EXPECT_EQ(form_->cboAddress.get_entry_text(), address);
  EXPECT_EQ(Labels(), (std::vector<std::string>{"最初", "裏で読み終えた"}));

  first_->calls.clear();
  behind.calls.clear();
  ToolbarButton back;
  back.Key = "Back";
  form_->tbToolBar_ButtonClick(back);
  form_->pages.Current().ZoomStep(1);
  EXPECT_EQ(first_->calls, (std::vector<std::string>{"GoBack", "SetZoom"}));
  EXPECT_TRUE(behind.calls.empty());
  EXPECT_DOUBLE_EQ(behind.zoom, 1.0);
}

// Links for the background open next to the current tab, in the order
// clicked, until another tab is shown; a foreground one is shown at once.
TEST_F(TabsTest, PagesOpenedByAPageGoNextToIt) {
  OpenFromPage("一", true);
  OpenFromPage("二", true);
  form_->tabCommands.NewTab();  // at the end
  form_->pages.ShowPage(form_->pages.PageAt(0));
  OpenFromPage("三", true);
  EXPECT_EQ(Labels(), (std::vector<std::string>{"最初", "三", "一", "二", "新しいタブ"}));
  EXPECT_EQ(&form_->pages.Current(), &form_->pages.PageAt(0));

  test::FakeWebView& front = OpenFromPage("前", false);
  EXPECT_EQ(&form_->pages.Current().brwWebBrowser.View(), &front);
  EXPECT_EQ(form_->pages.Tabs().IndexOf(form_->pages.Current()), 2);
}

// The tab keys, through the window's key handler.
TEST_F(TabsTest, KeysChooseOpenCloseAndReopenTabs) {
  Show();
  OpenFromPage("二", true);
  OpenFromPage("三", true);
  auto key = [&](guint keyval, unsigned mods) {
    test::SendKeyToFocus(*form_, keyval, mods);
    return form_->pages.Tabs().IndexOf(form_->pages.Current());
  };
  const unsigned ctrl = GDK_CONTROL_MASK, shift = GDK_SHIFT_MASK, alt = GDK_MOD1_MASK;
  EXPECT_EQ(key(GDK_KEY_Tab, ctrl), 1);
  EXPECT_EQ(key(GDK_KEY_Page_Down, ctrl), 2);
  EXPECT_EQ(key(GDK_KEY_Tab, ctrl), 0);  // round again
  EXPECT_EQ(key(GDK_KEY_ISO_Left_Tab, ctrl | shift), 2);
  EXPECT_EQ(key(GDK_KEY_Page_Up, ctrl), 1);
  EXPECT_EQ(key(GDK_KEY_1, alt), 0);
  EXPECT_EQ(key(GDK_KEY_3, alt), 2);
  EXPECT_EQ(key(GDK_KEY_8, alt), 2);  // no eighth tab: stays
  EXPECT_EQ(key(GDK_KEY_9, alt), 2);

  // Ctrl+W closes the current tab; the one to its right is shown, else the left.
  ViewAt(2).session = "三の履歴";
  EXPECT_EQ(key(GDK_KEY_2, alt), 1);
  ViewAt(1).session = "二の履歴";
  key(GDK_KEY_w, ctrl);
  EXPECT_EQ(Labels(), (std::vector<std::string>{"最初", "三"}));
  EXPECT_EQ(form_->pages.Tabs().IndexOf(form_->pages.Current()), 1);

  // Ctrl+Shift+T: back at its place, with its back/forward list.
  key(GDK_KEY_T, ctrl | shift);
  ASSERT_EQ(form_->pages.PageCount(), 3);
  EXPECT_EQ(form_->pages.Tabs().IndexOf(form_->pages.Current()), 1);
  EXPECT_EQ(ViewOf(form_->pages.Current()).calls,
            (std::vector<std::string>{"RestoreSession:二の履歴"}));
  EXPECT_TRUE(form_->timTimer.Enabled());

  // Ctrl+T: the home page, the focus in the address box.
  key(GDK_KEY_t, ctrl);
  ASSERT_EQ(form_->pages.PageCount(), 4);
  EXPECT_EQ(ViewOf(form_->pages.Current()).calls, (std::vector<std::string>{"GoHome"}));
  EXPECT_EQ(form_->get_focus(), form_->cboAddress.get_entry());
  EXPECT_EQ(form_->pages.Tabs().IndexOf(form_->pages.Current()), 3);
}

// Only the last ten closed tabs come back; a list the engine cannot give
// back falls back to the address.
TEST_F(TabsTest, ReopensTheLastTenClosed) {
  for (int i = 0; i < 12; ++i) {
    test::FakeWebView& view = OpenFromPage("p" + std::to_string(i), true);
    if (i != 11) view.session = "s" + std::to_string(i);
  }
  while (form_->pages.PageCount() > 1) form_->pages.ClosePage(form_->pages.PageAt(1));
  EXPECT_TRUE(form_->pages.ReopenClosedPage());
  // p11 had no list: its address instead.
  EXPECT_EQ(ViewOf(form_->pages.Current()).calls,
            (std::vector<std::string>{"RestoreSession:", "Navigate:http://p11.test/"}));
  int reopened = 1;
  while (form_->pages.ReopenClosedPage()) ++reopened;
  EXPECT_EQ(reopened, int(WindowPages::kClosedPagesKept));
  EXPECT_EQ(ViewOf(form_->pages.Current()).calls, (std::vector<std::string>{"RestoreSession:s2"}));
}

// A pop-up nobody clicked for: the notice on its own tab, and 開く opens it.
TEST_F(TabsTest, BlockedPopUpIsToldOnItsTabAndCanBeOpened) {
  Show();
  test::FakeWebView& behind = OpenFromPage("裏", true);
  first_->FirePopupBlocked("http://popup.test/");
  Page& page = form_->pages.Current();
  EXPECT_TRUE(page.barPopup.get_visible());
  EXPECT_FALSE(form_->pages.PageAt(1).barPopup.get_visible());
  (void)behind;
  page.barPopup.response(1);
  EXPECT_FALSE(page.barPopup.get_visible());
  ASSERT_EQ(form_->pages.PageCount(), 3);
  EXPECT_EQ(form_->pages.Tabs().IndexOf(form_->pages.Current()), 2);  // after the one opened before
  EXPECT_EQ(ViewOf(form_->pages.Current()).calls,
            (std::vector<std::string>{"Navigate:http://popup.test/"}));
}

// Assistive technologies see a page tab list with one page tab per tab,
// named by the tab's title.
TEST_F(TabsTest, StripIsAPageTabListOfNamedTabs) {
  Show();
  OpenFromPage("二番目", true);
  AtkObject* strip = gtk_widget_get_accessible(GTK_WIDGET(form_->pages.Tabs().gobj()));
  EXPECT_EQ(atk_object_get_role(strip), ATK_ROLE_PAGE_TAB_LIST);
  ASSERT_EQ(atk_object_get_n_accessible_children(strip), 2);
  const char* names[] = {"最初", "二番目"};
  for (int i = 0; i < 2; ++i) {
    AtkObject* tab = atk_object_ref_accessible_child(strip, i);
    EXPECT_EQ(atk_object_get_role(tab), ATK_ROLE_PAGE_TAB);
    EXPECT_STREQ(atk_object_get_name(tab), names[i]);
    g_object_unref(tab);
  }
}

// A middle click on a tab closes it, as its close button does; closing the
// window ends every tab's page.
TEST_F(TabsTest, MiddleClickClosesATabAndTheWindowEndsThemAll) {
  Show();
  OpenFromPage("二", true);
  OpenFromPage("三", true);
  Gtk::Widget& tab = *form_->pages.Tabs().get_tab_label(form_->pages.PageAt(1).picView);
  // Laid out in the strip: inside the web view's rectangle.
  ASSERT_TRUE(test::RunUntil([&] {
    return tab.get_mapped() && tab.get_allocation().get_y() >= form_->pages.Tabs().get_allocation().get_y();
  }));
  test::ClickAt(tab, 3, 3, 2);
  ASSERT_TRUE(test::RunUntil([&] { return form_->pages.PageCount() == 2; }));
  EXPECT_EQ(Labels(), (std::vector<std::string>{"最初", "三"}));

  std::vector<test::FakeWebView*> left = {&ViewAt(0), &ViewAt(1)};
  int closes = 0;
  for (auto* view : left)
    g_signal_connect(view->area.gobj(), "destroy",
                     G_CALLBACK(+[](GtkWidget*, gpointer count) { ++*static_cast<int*>(count); }),
                     &closes);
  form_->close();
  EXPECT_TRUE(test::RunUntil([&] { return closes == 2; }));
}

}  // namespace
}  // namespace vellor

namespace vellor {
namespace {

// A favorite opens in the current tab; with the middle button, in a new one.
TEST_F(TabsTest, FavoritesOpenInTheCurrentTabOrANewOne) {
  test::FakeWebView& second = OpenFromPage("二", false);
  form_->favorites.fav = FavoritesTable{{"0.例", "http://fav.test/"}};
  first_->calls.clear();
  form_->mfm_Click(0);
  EXPECT_EQ(second.calls, (std::vector<std::string>{"Navigate:http://fav.test/"}));
  EXPECT_TRUE(first_->calls.empty());

  form_->tabCommands.OpenFavorite(0);
  ASSERT_EQ(form_->pages.PageCount(), 3);
  EXPECT_EQ(form_->pages.Tabs().IndexOf(form_->pages.Current()), 2);
  EXPECT_EQ(ViewOf(form_->pages.Current()).calls,
            (std::vector<std::string>{"Navigate:http://fav.test/"}));
  EXPECT_TRUE(form_->timTimer.Enabled());
  form_->tabCommands.OpenFavorite(5);  // no such favorite
  EXPECT_EQ(form_->pages.PageCount(), 3);
}

}  // namespace
}  // namespace vellor
