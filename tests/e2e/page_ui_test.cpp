// What the page tells the user through the program's window, with the real
// engine against pages served from 127.0.0.1: the load's progress, the
// hovered link, the security icon and the permission bar.
#include <gtest/gtest.h>

#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <string>

#include "EngineProbe.h"
#include "LoopbackServer.h"
#include "Program.h"
#include "Folders.h"
#include "TestDisplay.h"
#include "TlsServer.h"
#include "UserInput.h"
#include "browse/SiteInfo.h"
#include "shell/frmBrowser.h"

namespace vellor {
namespace {

using test::Enter;
using test::Page;
using test::RunUntil;
using test::TitleBecomes;

class PageUi : public test::ProgramTest<> {
 protected:
  static void SetUpTestSuite() {
    server_ = new test::LoopbackServer;
    server_->Route("/with-picture", Page("絵のあるページ", "<img src='/picture.png'>"));
    server_->Route("/picture.png", {200, "", {{"Content-Type", "image/png"}}});
    server_->Route("/asks", Page("たずねるページ"));
    // Any click asks: where the page's layout stands at that moment does not
    // matter. The page is one colour all over, so what the screen shows over
    // it is easy to tell from it.
    server_->Route("/lock", Page("固定するページ", "<script>"
                                 "document.onmousemove = () => {"
                                 "  document.title = 'クリックを待つページ';"
                                 "  document.onmousemove = null;"
                                 "};"
                                 "document.onclick = () => document.documentElement.requestPointerLock();"
                                 "document.onpointerlockchange = () => document.title ="
                                 "  document.pointerLockElement ? '固定中' : '解除';"
                                 "document.onpointerlockerror = () => document.title = '失敗';"
                                 "</script>",
                                 "<style>html,body{margin:0;height:100%;background:#00c000}</style>"));
    server_->Route("/links",
                   Page("リンク",
                        "<style>body{margin:0}a{position:absolute;left:0;top:0;width:300px;"
                        "height:60px;display:block;background:#fc6}</style>"
                        "<a href='/docs/%E6%97%A5%E6%9C%AC'>日本</a>"));
  }
  static void TearDownTestSuite() { delete server_; }
  void TearDown() override {
    ProgramTest::TearDown();
    server_->Release("/picture.png");
  }

  frmBrowser& Start() {
    frmBrowser& form = ProgramTest::Start(&test::NewEngineView);
    EXPECT_TRUE(TitleBecomes(form, "スタートページ - Vellor+"));
    return form;
  }
  static double Shown(frmBrowser& form) {
    return form.cboAddress.get_entry()->get_progress_fraction();
  }

  static inline test::LoopbackServer* server_ = nullptr;
};

// A slow page fills part of the bar; once it is in, the box is as before.
TEST_F(PageUi, ASlowPageFillsTheAddressBoxsBarUntilItIsIn) {
  frmBrowser& form = Start();
  EXPECT_EQ(Shown(form), 0);
  server_->Hold("/picture.png");
  Enter(form, server_->Url("/with-picture"));
  ASSERT_TRUE(RunUntil([] { return server_->Hits("/picture.png") > 0; }));
  EXPECT_TRUE(RunUntil([&] { return Shown(form) > 0 && Shown(form) < 1; })) << Shown(form);
  ASSERT_TRUE(test::AnswerHeld(*server_, "/picture.png"));
  ASSERT_TRUE(TitleBecomes(form, "絵のあるページ - Vellor+"));
  EXPECT_TRUE(RunUntil([&] { return Shown(form) == 0; })) << Shown(form);
}

// The label lies over the page's own native window, where the user sees it.
TEST_F(PageUi, AHoveredLinkShowsItsAddressOverThePage) {
  frmBrowser& form = Start();
  Enter(form, server_->Url("/links"));
  ASSERT_TRUE(TitleBecomes(form, "リンク - Vellor+"));
  WebView& view = form.pages.Current().brwWebBrowser.View();
  LinkLabel& label = form.pages.Current().lblLink;
  // The engine may tell the link's end as the pointer first comes over the
  // page, though the pointer stays on the link: its next move brings the
  // link back, as a user's does.
  int x = 31;
  EXPECT_TRUE(RunUntil([&] {
    if (!label.get_visible()) test::MovePointerIntoPage(view, x = 61 - x, 30);
    return label.Text() == server_->Url("/docs/日本") && test::ShownOnScreen(label);
  })) << label.Text();
  ASSERT_TRUE(test::MovePointerIntoPage(view, 30, 200));
  EXPECT_TRUE(RunUntil([&] { return !label.get_visible(); }));
}

// The start page shows the program's icon; an https page whose certificate
// the engine accepts shows the padlock, and a click names its issuer.
TEST_F(PageUi, TheIconTellsTheStartPageHttpAndHttpsApart) {
  frmBrowser& form = Start();
  Gtk::Entry& entry = *form.cboAddress.get_entry();
  EXPECT_EQ(form.cboAddress.Security(), SiteSecurity::kProgram);
  EXPECT_TRUE(entry.get_icon_pixbuf(Gtk::ENTRY_ICON_PRIMARY));

  Enter(form, server_->Url("/links"));
  ASSERT_TRUE(TitleBecomes(form, "リンク - Vellor+"));
  EXPECT_EQ(form.cboAddress.Security(), SiteSecurity::kInsecure);
  EXPECT_EQ(entry.get_icon_tooltip_text(Gtk::ENTRY_ICON_PRIMARY), "この接続は保護されていません");

  test::TlsServer tls(test::FreshFolder(), test::PageHtml("保護されたページ"));
  // Trusted by this test only.
  ASSERT_TRUE(test::TrustCertificate(form.pages.Current().brwWebBrowser.View(), tls.Certificate(),
                                     "127.0.0.1"));
  Enter(form, tls.Url("/"));
  ASSERT_TRUE(TitleBecomes(form, "保護されたページ - Vellor+"));
  EXPECT_EQ(form.cboAddress.Security(), SiteSecurity::kSecure);
  EXPECT_EQ(entry.get_icon_name(Gtk::ENTRY_ICON_PRIMARY), "channel-secure-symbolic");

  g_signal_emit_by_name(entry.gobj(), "icon-press", GTK_ENTRY_ICON_PRIMARY, nullptr);
  SiteInfo* info = SiteInfo::Find(form);
  ASSERT_NE(info, nullptr);
  EXPECT_NE(info->Details().find("発行先: 127.0.0.1\n発行者: Vellor Test CA (Vellor)\n有効期限: "),
            std::string::npos)
      << info->Details();
  EXPECT_TRUE(RunUntil([&] { return info->get_mapped(); }));
  info->response(Gtk::RESPONSE_CLOSE);
}

// A page asking for location and notifications gets the bar over it; 許可
// with the tick box holds after a restart, and nothing asks again.
TEST_F(PageUi, AnAnswerGivenForGoodHoldsAfterARestart) {
  const std::string ask =
      "Notification.requestPermission().then(p => {"
      "  document.title = 'n:' + p;"
      "  navigator.geolocation.getCurrentPosition(() => document.title += ' g:ok',"
      "                                           e => document.title += ' g:' + e.code);"
      "}); 0";
  {
    frmBrowser& form = Start();
    Enter(form, server_->Url("/asks"));
    ASSERT_TRUE(TitleBecomes(form, "たずねるページ - Vellor+"));
    vellor::Page& page = form.pages.Current();
    PermissionBar& bar = page.barPermission;
    test::EvalInPage(page.brwWebBrowser.View(), ask);
    ASSERT_TRUE(RunUntil([&] { return bar.get_visible() && test::ShownOnScreen(bar); }));
    EXPECT_EQ(bar.Question(), "127.0.0.1 が通知の表示を求めています");
    // All of it within the page, even in the window's first, narrow size.
    int minimum = 0, natural = 0;
    bar.get_preferred_width(minimum, natural);
    EXPECT_LE(minimum, page.picView.get_allocated_width());
    bar.chkRemember.set_active(true);
    bar.Answer(true);
    ASSERT_TRUE(RunUntil([&] { return bar.Question() == "127.0.0.1 が位置情報の使用を求めています"; }));
    EXPECT_TRUE(RunUntil([&] { return test::ShownOnScreen(bar); }));
    bar.chkRemember.set_active(true);
    bar.Answer(false);
    // The page learns both answers.
    EXPECT_TRUE(TitleBecomes(form, "n:granted g:1 - Vellor+"));
  }
  Stop();
  frmBrowser& form = Start();
  Enter(form, server_->Url("/asks"));
  ASSERT_TRUE(TitleBecomes(form, "たずねるページ - Vellor+"));
  test::EvalInPage(form.pages.Current().brwWebBrowser.View(), ask);
  EXPECT_TRUE(TitleBecomes(form, "n:granted g:1 - Vellor+"));
  EXPECT_FALSE(form.pages.Current().barPermission.get_visible());
}

// The button of `bar` with that label.
Gtk::Button* ButtonLabelled(Gtk::Widget& bar, const std::string& label) {
  if (auto* button = dynamic_cast<Gtk::Button*>(&bar); button && button->get_label() == label)
    return button;
  if (auto* container = dynamic_cast<Gtk::Container*>(&bar))
    for (Gtk::Widget* child : container->get_children())
      if (Gtk::Button* found = ButtonLabelled(*child, label)) return found;
  return nullptr;
}

// The widget's rectangle on the screen.
Gdk::Rectangle OnScreen(Gtk::Widget& widget) {
  int x = 0, y = 0, ox = 0, oy = 0;
  Gtk::Widget* toplevel = widget.get_toplevel();
  widget.translate_coordinates(*toplevel, 0, 0, x, y);
  toplevel->get_window()->get_origin(ox, oy);
  return {ox + x, oy + y, widget.get_allocated_width(), widget.get_allocated_height()};
}

// How many pixels the screen shows in `area` that are not `colour` (0xRRGGBB).
int PixelsOtherThan(const Gdk::Rectangle& area, uint32_t colour) {
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), area.get_x(),
                                               area.get_y(), area.get_width(), area.get_height());
  if (!shot) return area.get_width() * area.get_height();
  int other = 0;
  const int channels = gdk_pixbuf_get_n_channels(shot), stride = gdk_pixbuf_get_rowstride(shot);
  const guchar* pixels = gdk_pixbuf_get_pixels(shot);
  for (int row = 0; row < gdk_pixbuf_get_height(shot); ++row)
    for (int col = 0; col < gdk_pixbuf_get_width(shot); ++col) {
      const guchar* p = pixels + row * stride + col * channels;
      other += ((uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]) != colour;
    }
  g_object_unref(shot);
  return other;
}

// A click in the page asks to lock the pointer; a click on 許可 locks it, and
// it stays locked although the click gave the button the keyboard focus.
// Where the bar was, the screen shows the page, locked and after.
TEST_F(PageUi, ThePointerStaysLockedOnceAllowed) {
  frmBrowser& form = Start();
  Enter(form, server_->Url("/lock"));
  ASSERT_TRUE(TitleBecomes(form, "固定するページ - Vellor+"));
  form.present();
  ASSERT_TRUE(RunUntil([&] { return form.is_active(); }));
  vellor::Page& page = form.pages.Current();
  PermissionBar& bar = page.barPermission;
  // Low in the page, clear of the bars over its top, once the page sees the
  // pointer there.
  Gtk::Widget& view = page.brwWebBrowser.View().Widget();
  const int y = view.get_allocated_height() - 10;
  int x = 20;
  // Each look is a round trip to the page, which the next move waits for.
  ASSERT_TRUE(RunUntil([&] {
    test::MovePointerTo(view, x = 41 - x, y);
    return test::EvalInPage(page.brwWebBrowser.View(), "document.title") == "クリックを待つページ";
  }));
  test::ClickAt(view, x, y, 1);
  ASSERT_TRUE(RunUntil([&] { return bar.get_visible() && test::ShownOnScreen(bar); }))
      << form.get_title();
  EXPECT_EQ(bar.Question(), "127.0.0.1 がマウスポインターの固定を求めています");
  Gtk::Button* allow = ButtonLabelled(bar, "許可");
  ASSERT_NE(allow, nullptr);
  const Gdk::Rectangle asked = OnScreen(bar);
  constexpr uint32_t kPage = 0x00c000;
  test::ClickAt(*allow, 5, 5, 1);
  EXPECT_TRUE(TitleBecomes(form, "固定中 - Vellor+"));
  EXPECT_FALSE(bar.get_visible());
  int other = -1;
  EXPECT_TRUE(RunUntil([&] { return (other = PixelsOtherThan(asked, kPage)) == 0; }))
      << other << " of " << asked.get_width() * asked.get_height() << " pixels";
  test::PressKeys({"Escape"});  // as the user ends it
  EXPECT_TRUE(TitleBecomes(form, "解除 - Vellor+"));
  EXPECT_TRUE(RunUntil([&] { return (other = PixelsOtherThan(asked, kPage)) == 0; }))
      << other << " pixels";
}

}  // namespace
}  // namespace vellor
