// Tabs with the real engine: links opened as the user asks, pages that
// script opens, pop-ups nobody clicked for, and a closed tab coming back
// with its history.
#include <gtest/gtest.h>

#include <gtkmm/box.h>
#include <gtkmm/image.h>

#include <functional>
#include <string>

#include "EngineProbe.h"
#include "LoopbackServer.h"
#include "Program.h"
#include "TestDisplay.h"
#include "UserInput.h"
#include "browse/engine/WebKitView.h"
#include "shell/frmBrowser.h"

namespace vellor {
namespace {

using namespace std::chrono_literals;
using test::Page;
using test::RunUntil;
using test::TitleBecomes;

// A 16 x 16 red square, as a PNG file.
std::string RedPng() {
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, 16, 16);
  auto cr = Cairo::Context::create(surface);
  cr->set_source_rgb(1, 0, 0);
  cr->paint();
  std::string png;
  surface->write_to_png_stream([&png](const unsigned char* data, unsigned int length) {
    png.append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
  });
  return png;
}

// A link filling the page's top-left corner, where the tests click.
std::string BigLink(const std::string& attributes) {
  return "<a " + attributes +
         " style=\"display:block;width:300px;height:150px;background:#9cf\">link</a>";
}

class Tabs : public test::ProgramTest<> {
 protected:
  static void SetUpTestSuite() {
    server_ = new test::LoopbackServer;
    for (const char* name : {"a", "b", "c", "t1", "t2", "never"})
      server_->Route(std::string("/") + name, Page(std::string("Page ") + name));
    server_->Route("/links", Page("Links", BigLink("href=\"/t1\"")));
    server_->Route("/blank", Page("Blank", BigLink("href=\"/t2\" target=\"_blank\"")));
    server_->Route("/opener", Page("Opener", BigLink("href=\"#\" onclick=\"window.open('/child'); "
                                                     "return false\"")));
    // Reaches back to the page that opened it, as pop-up logins do.
    server_->Route("/child", Page("Child", "<script>document.title = window.opener && "
                                           "window.opener.document.title === 'Opener' ? "
                                           "'reached the opener' : 'alone';</script>"));
    server_->Route("/timer-popup", Page("Timer", "<script>setTimeout(() => { "
                                                 "window.open('/never'); fetch('/tried'); }, 50)"
                                                 "</script>"));
    server_->Route("/tried", test::Reply{});
    server_->Route("/iconic", Page("Iconic", "", "<link rel=\"icon\" href=\"/red.png\">"));
    server_->Route("/red.png", test::Reply{200, RedPng(), {{"Content-Type", "image/png"}}});
  }
  static void TearDownTestSuite() { delete server_; }

  frmBrowser& Start() {
    frmBrowser& form = ProgramTest::Start(&test::NewEngineView);
    EXPECT_TRUE(TitleBecomes(form, "スタートページ - Vellor+"));
    return form;
  }

  static bool Load(frmBrowser& form, const std::string& path, const std::string& title) {
    test::Enter(form, server_->Url(path));
    return TitleBecomes(form, title + " - Vellor+") &&
           test::SettleView(form.pages.Current().brwWebBrowser.View());
  }

  // Clicks the page's big link; each click well apart from the last, so
  // that the engine never counts two as a double click.
  static void ClickLink(frmBrowser& form, unsigned button, unsigned modifiers = 0) {
    static int spot = 0;
    spot = (spot + 1) % 8;
    test::ClickThroughGtk(form.pages.Current().brwWebBrowser->Widget(), 30 + 30 * spot,
                          30 + 10 * (spot % 4), button, modifiers);
  }

  // Clicks the link until the page asks for a tab. The engine now and then
  // lets a click made up by a test go by without acting on it (never one
  // moved to by a hand, as far as seen); a few tries rule that out.
  static bool ClickLinkForTab(frmBrowser& form, unsigned button, unsigned modifiers = 0) {
    const int before = form.pages.PageCount();
    for (int attempt = 0; attempt < 3; ++attempt) {
      ClickLink(form, button, modifiers);
      if (RunUntil([&] { return form.pages.PageCount() > before; }, 3s)) return true;
    }
    return false;
  }

  static std::string UrlOf(frmBrowser& form, int index) {
    return form.pages.PageAt(index).brwWebBrowser->LocationURL();
  }

  static inline test::LoopbackServer* server_ = nullptr;
};

TEST_F(Tabs, LinksOpenTabsAsTheUserAsks) {
  struct Case {
    const char* name;
    const char* page;
    unsigned button;
    unsigned modifiers;
    const char* opens;  // the new tab's address
    bool shown;         // the new tab is the current one
    const char* caption;
  } cases[] = {
      {"middle click", "/links", 2, 0, "/t1", false, "Links - Vellor+"},
      {"Ctrl+click", "/links", 1, GDK_CONTROL_MASK, "/t1", false, "Links - Vellor+"},
      {"middle click on a target=_blank link", "/blank", 2, 0, "/t2", false, "Blank - Vellor+"},
      {"target=_blank", "/blank", 1, 0, "/t2", true, "Page t2 - Vellor+"},
      {"window.open from a click", "/opener", 1, 0, "/child", true,
       "reached the opener - Vellor+"},
  };
  frmBrowser& form = Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    form.pages.ShowPage(form.pages.PageAt(0));
    while (form.pages.PageCount() > 1) form.pages.ClosePage(form.pages.PageAt(1));
    ASSERT_TRUE(Load(form, c.page, c.page == std::string("/links") ? "Links"
                                   : c.page == std::string("/blank") ? "Blank" : "Opener"));
    ASSERT_TRUE(ClickLinkForTab(form, c.button, c.modifiers));
    EXPECT_EQ(form.pages.PageCount(), 2);
    EXPECT_TRUE(RunUntil([&] { return UrlOf(form, 1) == server_->Url(c.opens); }));
    EXPECT_EQ(&form.pages.Current() == &form.pages.PageAt(1), c.shown);
    EXPECT_TRUE(TitleBecomes(form, c.caption));
    // The page that asked stays where it was.
    EXPECT_EQ(UrlOf(form, 0), server_->Url(c.page));
  }
}

TEST_F(Tabs, PopUpsNobodyClickedForAreBlockedWithANotice) {
  frmBrowser& form = Start();
  const int tried = server_->Hits("/tried");
  ASSERT_TRUE(Load(form, "/timer-popup", "Timer"));
  ASSERT_TRUE(RunUntil([&] { return server_->Hits("/tried") > tried; }));
  ASSERT_TRUE(RunUntil([&] { return form.pages.Current().barPopup.get_visible(); }));
  EXPECT_EQ(form.pages.PageCount(), 1);
  EXPECT_EQ(server_->Hits("/never"), 0);
  EXPECT_EQ(form.pages.Current().barPopup.Address(), server_->Url("/never"));

  // 開く: the user asks for it after all.
  form.pages.Current().barPopup.response(1);
  ASSERT_EQ(form.pages.PageCount(), 2);
  EXPECT_TRUE(TitleBecomes(form, "Page never - Vellor+"));
}

// A page with an icon of its own: its tab shows it, once the page has loaded.
TEST_F(Tabs, ATabShowsThePagesIcon) {
  frmBrowser& form = Start();
  form.tabCommands.NewTab();
  ASSERT_TRUE(Load(form, "/iconic", "Iconic"));
  auto* box = dynamic_cast<Gtk::Box*>(form.pages.Tabs().get_tab_label(form.pages.Current().picView));
  ASSERT_NE(box, nullptr);
  Gtk::Image* icon = nullptr;
  for (Gtk::Widget* child : box->get_children())
    if (!icon) icon = dynamic_cast<Gtk::Image*>(child);
  ASSERT_NE(icon, nullptr);
  ASSERT_TRUE(RunUntil([&] { return icon->get_visible() && icon->get_pixbuf(); }));
  EXPECT_GT(server_->Hits("/red.png"), 0);
  // The pixel in its middle is the icon's red.
  Glib::RefPtr<Gdk::Pixbuf> shown = icon->get_pixbuf();
  const guint8* middle = shown->get_pixels() + 8 * shown->get_rowstride() + 8 * shown->get_n_channels();
  EXPECT_GT(middle[0], 200);
  EXPECT_LT(middle[1], 50);
  EXPECT_LT(middle[2], 50);
}

// Five tabs from middle clicks; one closed comes back with its history.
TEST_F(Tabs, AClosedTabComesBackAndGoesBack) {
  frmBrowser& form = Start();
  ASSERT_TRUE(Load(form, "/links", "Links"));
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(ClickLinkForTab(form, 2)) << i;
    EXPECT_EQ(form.pages.PageCount(), i + 2);
    // The strip has come: the page is laid out again below it.
    ASSERT_TRUE(test::SettleView(form.pages.Current().brwWebBrowser.View()));
  }

  form.pages.ShowPage(form.pages.PageAt(2));
  ASSERT_TRUE(TitleBecomes(form, "Page t1 - Vellor+"));
  ASSERT_TRUE(Load(form, "/a", "Page a"));
  ASSERT_TRUE(Load(form, "/b", "Page b"));
  ASSERT_TRUE(test::SettleView(form.pages.Current().brwWebBrowser.View()));
  form.pages.ClosePage(form.pages.Current());
  ASSERT_EQ(form.pages.PageCount(), 4);
  EXPECT_NE(form.get_title(), "Page b - Vellor+");

  ASSERT_TRUE(form.pages.ReopenClosedPage());
  ASSERT_EQ(form.pages.PageCount(), 5);
  EXPECT_EQ(form.pages.Tabs().IndexOf(form.pages.Current()), 2);
  ASSERT_TRUE(TitleBecomes(form, "Page b - Vellor+"));
  ASSERT_TRUE(test::Press(form, "Back"));
  ASSERT_TRUE(TitleBecomes(form, "Page a - Vellor+"));
  ASSERT_TRUE(test::Press(form, "Back"));
  ASSERT_TRUE(TitleBecomes(form, "Page t1 - Vellor+"));
}

// Every page a private window gets is of its memory-only session: links
// opened in tabs, a target=_blank link, a window a click opens by script,
// a pop-up let through after all, and Ctrl+T.
TEST_F(Tabs, PagesOpenedFromAPrivateWindowStayPrivate) {
  frmBrowser& first = Start();
  PrivateEngine engine(test::TestDownloads());
  module_->SetPrivateViews([&engine] { return std::unique_ptr<WebView>(engine.MakeView()); });
  frmBrowser* secret = module_->OpenPrivateWindow(first);
  ASSERT_NE(secret, nullptr);
  ASSERT_TRUE(TitleBecomes(*secret, "スタートページ - Vellor+ (プライベート)"));
  auto ephemeral = [](vellor::Page& page) {
    auto* view = dynamic_cast<WebKitView*>(&page.brwWebBrowser.View());
    return view && view->Ephemeral();
  };
  EXPECT_TRUE(ephemeral(secret->pages.Current()));
  EXPECT_FALSE(ephemeral(first.pages.Current()));

  struct Case {
    const char* page;
    const char* title;
    unsigned button;
    const char* opens;
  } cases[] = {
      {"/links", "Links", 2, "/t1"},
      {"/blank", "Blank", 1, "/t2"},
      {"/opener", "Opener", 1, "/child"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    secret->pages.ShowPage(secret->pages.PageAt(0));
    while (secret->pages.PageCount() > 1) secret->pages.ClosePage(secret->pages.PageAt(1));
    test::Enter(*secret, server_->Url(c.page));
    ASSERT_TRUE(TitleBecomes(*secret, std::string(c.title) + " - Vellor+ (プライベート)"));
    ASSERT_TRUE(test::SettleView(secret->pages.Current().brwWebBrowser.View()));
    ASSERT_TRUE(ClickLinkForTab(*secret, c.button));
    vellor::Page& opened = secret->pages.PageAt(1);
    EXPECT_TRUE(RunUntil([&] { return opened.brwWebBrowser->LocationURL() == server_->Url(c.opens); }));
    EXPECT_TRUE(ephemeral(opened));
  }
  // The window.open page shares its opener's session too.
  EXPECT_TRUE(TitleBecomes(*secret, "reached the opener - Vellor+ (プライベート)"));

  secret->pages.ShowPage(secret->pages.PageAt(0));
  test::Enter(*secret, server_->Url("/timer-popup"));
  ASSERT_TRUE(RunUntil([&] { return secret->pages.Current().barPopup.get_visible(); }));
  const int before = secret->pages.PageCount();
  secret->pages.Current().barPopup.response(1);
  ASSERT_EQ(secret->pages.PageCount(), before + 1);
  EXPECT_TRUE(ephemeral(secret->pages.Current()));

  secret->tabCommands.NewTab();
  EXPECT_TRUE(ephemeral(secret->pages.Current()));
  // Nothing of it reached the ordinary window.
  EXPECT_EQ(first.pages.PageCount(), 1);
}

}  // namespace
}  // namespace vellor
