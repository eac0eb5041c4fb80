// What a page tells the user through the window: the load's progress in the
// address box; only the page shown speaks.
#include <gtest/gtest.h>

#include <gtkmm/entry.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FakeWebView.h"
#include "TestDisplay.h"
#include "browse/rules/Permissions.h"
#include "settings/BackgroundSaves.h"
#include "settings/FileSettingsStore.h"
#include "browse/SiteInfo.h"
#include "shell/frmBrowser.h"

namespace vellor {
namespace {

// Drives a frmBrowser whose pages run on fake web views. A test fires an event on the fake as the
// engine would, then reads the result from the form's widgets or from the calls the fake recorded.
// The view_ pointer follows the newest view, so making a page with NewPage moves it from the shown
// page to the new one. Tests that check positions or sizes show the form and wait for it to be
// drawn first.
class PageStateTest : public testing::Test {
 public:
  // The order matters: the form is built with view_ bound to the fake, then loaded, then its timer
  // is switched off so that it cannot act in the middle of a test. The calls recorded while
  // loading are dropped last, so a test sees only those it caused.
  PageStateTest() : store_(test::FreshFolder()) {
    form_ = std::make_unique<frmBrowser>(store_, test::MakeFakeViews(view_));
    form_->Form_Load();
    form_->Tag = "0";
    form_->timTimer.SetEnabled(false);
    view_->calls.clear();
  }

  // The fraction GTK draws behind the entry's text, from 0.0 to 1.0.
  double Shown() const { return form_->cboAddress.get_entry()->get_progress_fraction(); }

  // Declared before the form, so it is destroyed after the form that was built on it.
  FileSettingsStore store_;
  test::FakeWebView* view_ = nullptr;
  std::unique_ptr<frmBrowser> form_;
};

TEST_F(PageStateTest, TheAddressBoxShowsTheLoadsProgressUntilThePageSettles) {
  struct Step {
    const char* name;
    bool busy;
    double progress;
    double shown;
  };
  // The steps run in sequence on one page, so the last one also proves that a new load fills the
  // box again after it was cleared.
  const Step steps[] = {
      {"started", true, 0.1, 0.1},
      {"halfway", true, 0.5, 0.5},
      {"nearly done", true, 0.9, 0.9},
      // The engine's last estimate after the load is over shows nothing.
      {"done but not busy", false, 1.0, 0.0},
      {"loading again", true, 0.3, 0.3},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // Set before the event, because the same event gives different results: progress 1.0 shows 0.0
    // when the view is not busy.
    view_->busy = step.busy;
    view_->FireProgress(step.progress);
    EXPECT_DOUBLE_EQ(Shown(), step.shown);
  }
}

TEST_F(PageStateTest, SettlingOrStoppingClearsTheProgress) {
  struct Case {
    const char* name;
    std::function<void(frmBrowser&, test::FakeWebView&)> end;
  };
  // Two ways for a load to end, one coming from the engine and one from the user's Stop button.
  const Case cases[] = {
      {"settled", [](frmBrowser&, test::FakeWebView& v) { v.FirePageSettled(); }},
      {"stopped", [](frmBrowser& f, test::FakeWebView&) { f.tbToolBar.Click(Command::kStop); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view_->busy = true;
    view_->FireProgress(0.6);
    // The box has to be filled first, or the zero below would prove nothing.
    ASSERT_DOUBLE_EQ(Shown(), 0.6);
    c.end(*form_, *view_);
    EXPECT_DOUBLE_EQ(Shown(), 0.0);
  }
}

// A page that is not shown keeps its load to itself.
TEST_F(PageStateTest, APageNotShownDoesNotFillTheBox) {
  // Kept because NewPage points view_ at the new page's view. The assertion below confirms the
  // switch, so the progress really is fired on the page that is not shown.
  test::FakeWebView* shown_view = view_;
  std::unique_ptr<Page> other = form_->pages.NewPage();
  ASSERT_NE(view_, shown_view);
  view_->busy = true;
  view_->FireProgress(0.7);
  EXPECT_DOUBLE_EQ(Shown(), 0.0);
  EXPECT_DOUBLE_EQ(other->Progress(), 0.7);
}

// The hovered link's address at the foot of the page: shown decoded, gone
// when the pointer leaves the link, aside when the pointer comes near.
TEST_F(PageStateTest, AHoveredLinksAddressShowsAtTheFootOfThePage) {
  form_->show();
  ASSERT_TRUE(test::WaitUntilDrawn(*form_));
  Page& page = form_->pages.Current();
  LinkLabel& label = page.lblLink;
  // The escapes are the UTF-8 bytes of two characters: %E6%97%A5 is 日 and %E6%9C%AC is 本.
  view_->FireLinkHovered("https://example.org/%E6%97%A5%E6%9C%AC?q=1");
  EXPECT_EQ(label.Text(), "https://example.org/日本?q=1");
  ASSERT_TRUE(test::RunUntil([&] { return test::ShownOnScreen(label); }));

  const Gtk::Allocation area = page.picView.get_allocation();
  Gtk::Allocation at = label.get_allocation();
  // The label starts in the bottom left corner: same left edge, same bottom edge, and no wider
  // than half the page.
  EXPECT_EQ(at.get_x(), area.get_x());
  EXPECT_EQ(at.get_y() + at.get_height(), area.get_y() + area.get_height());
  EXPECT_LE(at.get_width(), area.get_width() / 2);

  // The pointer comes down to where the label lies: it moves to the right.
  page.lblLink.PointerAt(5, area.get_height() - 2);
  EXPECT_EQ(label.Side(), LinkLabelSide::kRight);
  // The side changes at once, but the allocation only follows at the next layout, so the right
  // edges are compared in a loop.
  ASSERT_TRUE(test::RunUntil([&] {
    Gtk::Allocation now = label.get_allocation();
    return now.get_x() + now.get_width() == area.get_x() + area.get_width();
  }));
  // Near the top the pointer is out of the label's way, and the label returns to the left.
  page.lblLink.PointerAt(5, 5);
  EXPECT_EQ(label.Side(), LinkLabelSide::kLeft);

  view_->FireLinkHovered("");
  EXPECT_FALSE(label.get_visible());
  EXPECT_EQ(label.Text(), "");
}

TEST_F(PageStateTest, ALongAddressIsCutAtItsEndKeepingTheHost) {
  form_->show();
  ASSERT_TRUE(test::WaitUntilDrawn(*form_));
  LinkLabel& label = form_->pages.Current().lblLink;
  view_->FireLinkHovered("https://docs.example.org/" + std::string(500, 'a'));
  // A GTK widget that has not been laid out reports a width of 1, so this waits for a real size.
  ASSERT_TRUE(test::RunUntil([&] { return label.get_allocated_width() > 1; }));
  EXPECT_LE(label.get_allocated_width(), form_->pages.Current().picView.get_allocated_width() / 2);
  auto* text = dynamic_cast<Gtk::Label*>(label.get_child());
  ASSERT_NE(text, nullptr);
  // The width limit alone could be met by clipping; this checks that Pango really shortened the
  // text with an ellipsis.
  EXPECT_TRUE(text->get_layout()->is_ellipsized());
}

// However narrow half the page is, the host is never what gets cut.
TEST_F(PageStateTest, AHostLongerThanHalfThePageStaysWhole) {
  form_->show();
  ASSERT_TRUE(test::WaitUntilDrawn(*form_));
  Page& page = form_->pages.Current();
  const int half = page.picView.get_allocated_width() / 2;
  std::string host = "www.";
  // Lengthens the host until its text alone is at least half the page wide, whatever the font.
  // Pango measures in units of 1/PANGO_SCALE pixel, hence the division. The ending is measured
  // too, so it is appended only after the loop.
  while (page.lblLink.create_pango_layout(host + ".example.org")->get_logical_extents().get_width() /
             PANGO_SCALE <
         half)
    host += "long-";
  host += ".example.org";
  const std::string uri = "https://" + host + "/" + std::string(300, 'p');
  view_->FireLinkHovered(uri);
  auto* text = dynamic_cast<Gtk::Label*>(page.lblLink.get_child());
  ASSERT_NE(text, nullptr);
  // Here the label must grow past its usual half, though never beyond the page itself.
  ASSERT_TRUE(test::RunUntil([&] { return page.lblLink.get_allocated_width() > half; }));
  EXPECT_LE(page.lblLink.get_allocated_width(), page.picView.get_allocated_width());
  // Where the text is cut lies past the host.
  int index = 0, trailing = 0;
  // Asks which byte of the text lies at the label's last pixel, with x converted back to Pango
  // units.
  text->get_layout()->xy_to_index(
      (text->get_allocated_width() - 1) * PANGO_SCALE, 0, index, trailing);
  EXPECT_GT(index, int(("https://" + host).size()));
}

// A page not laid out in the window keeps its link to itself.
TEST_F(PageStateTest, APageNotShownShowsNoLink) {
  std::unique_ptr<Page> other = form_->pages.NewPage();
  view_->FireLinkHovered("https://example.org/");
  // Neither label may show: the new page is not laid out, and the shown page's link was not
  // hovered.
  EXPECT_FALSE(other->lblLink.get_visible());
  EXPECT_FALSE(form_->pages.Current().lblLink.get_visible());
}

// The icon at the start of the address box follows how the page came; the
// box keeps its size and place whatever it shows.
TEST_F(PageStateTest, TheAddressBoxsIconTellsHowThePageCame) {
  form_->show();
  ASSERT_TRUE(test::WaitUntilDrawn(*form_));
  Gtk::Entry& entry = *form_->cboAddress.get_entry();
  // An icon may be stored by name or as a pixbuf, so both must be empty before a page has reported
  // its security.
  EXPECT_FALSE(entry.get_icon_gicon(Gtk::ENTRY_ICON_PRIMARY) ||
               entry.get_icon_pixbuf(Gtk::ENTRY_ICON_PRIMARY));
  // Taken while there is no icon, and compared again after every change.
  const Gtk::Allocation box = form_->cboAddress.get_allocation();
  const Gtk::Allocation text = entry.get_allocation();
  struct Case {
    const char* name;
    SiteSecurity security;
    const char* icon;  // "" for the program's own
    const char* tooltip;
  };
  const Case cases[] = {
      {"secure", SiteSecurity::kSecure, "channel-secure-symbolic", "この接続は保護されています"},
      {"http", SiteSecurity::kInsecure, "dialog-warning-symbolic", "この接続は保護されていません"},
      {"certificate problem", SiteSecurity::kCertificateProblem, "dialog-warning-symbolic",
       "このサイトの証明書には問題があります"},
      {"program page", SiteSecurity::kProgram, "", "Vellor+ のページです"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view_->FireSecurity(c.security);
    EXPECT_EQ(form_->cboAddress.Security(), c.security);
    // The program's own icon is a 16 pixel pixbuf without a theme name, so it is checked by its
    // width.
    if (*c.icon) {
      EXPECT_EQ(entry.get_icon_name(Gtk::ENTRY_ICON_PRIMARY), c.icon);
    } else {
      auto pixbuf = entry.get_icon_pixbuf(Gtk::ENTRY_ICON_PRIMARY);
      ASSERT_TRUE(pixbuf);
      EXPECT_EQ(pixbuf->get_width(), 16);
    }
    EXPECT_EQ(entry.get_icon_tooltip_text(Gtk::ENTRY_ICON_PRIMARY), c.tooltip);
    // Lets a layout caused by the new icon take place before the positions are compared.
    test::Drain();
    EXPECT_EQ(form_->cboAddress.get_allocation(), box);
    EXPECT_EQ(entry.get_allocation(), text);
  }
  view_->FireSecurity(SiteSecurity::kNone);
  EXPECT_FALSE(entry.get_icon_gicon(Gtk::ENTRY_ICON_PRIMARY) ||
               entry.get_icon_pixbuf(Gtk::ENTRY_ICON_PRIMARY));
}

TEST_F(PageStateTest, ClickingTheIconShowsWhomTheCertificateNames) {
  form_->show();
  ASSERT_TRUE(test::WaitUntilDrawn(*form_));
  // The time is noon UTC on 31 January 2027, which is 21:00 the same day in Japan. The subject has
  // no organisation and so shows the bare name, while the issuer's O part goes in brackets.
  view_->FireSecurity(SiteSecurity::kSecure,
                      CertificateFacts{"CN=127.0.0.1", "CN=Vellor Test CA,O=Vellor", 1801396800});
  Gtk::Entry& entry = *form_->cboAddress.get_entry();
  // Emits GTK's own signal in place of a real click, with no event attached.
  g_signal_emit_by_name(entry.gobj(), "icon-press", GTK_ENTRY_ICON_PRIMARY, nullptr);
  SiteInfo* info = SiteInfo::Find(*form_);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->Details(),
            "発行先: 127.0.0.1\n発行者: Vellor Test CA (Vellor)\n有効期限: 2027年1月31日");
  EXPECT_EQ(info->property_text().get_value(), "この接続は保護されています");
  EXPECT_TRUE(test::RunUntil([&] { return info->get_mapped(); }));
  // Closing takes the dialog away at once, so info must not be used after this.
  info->response(Gtk::RESPONSE_CLOSE);
  EXPECT_EQ(SiteInfo::Find(*form_), nullptr);
}

TEST_F(PageStateTest, APageNotShownLeavesTheIconAlone) {
  std::unique_ptr<Page> other = form_->pages.NewPage();
  view_->FireSecurity(SiteSecurity::kInsecure);
  EXPECT_EQ(form_->cboAddress.Security(), SiteSecurity::kNone);
}

// --- Permission requests ---------------------------------------------------

WebView::PermissionRequest Request(uint64_t id, PermissionKind kind,
                                   const std::string& host = "maps.example.org") {
  // The id comes back in the fake's recorded answer, the origin is the key for a remembered
  // answer, and the host is what the question shows.
  return {id, "https://" + host, host, kind};
}

TEST_F(PageStateTest, EachRequestIsAskedInItsOwnWordsAndWaitsForAClick) {
  form_->show();
  ASSERT_TRUE(test::WaitUntilDrawn(*form_));
  PermissionBar& bar = form_->pages.Current().barPermission;
  struct Case {
    PermissionKind kind;
    const char* question;
  };
  const Case cases[] = {
      {PermissionKind::kLocation, "maps.example.org が位置情報の使用を求めています"},
      {PermissionKind::kNotifications, "maps.example.org が通知の表示を求めています"},
      {PermissionKind::kCamera, "maps.example.org がカメラの使用を求めています"},
      {PermissionKind::kMicrophone, "maps.example.org がマイクの使用を求めています"},
      {PermissionKind::kPointerLock, "maps.example.org がマウスポインターの固定を求めています"},
  };
  uint64_t id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.question);
    view_->calls.clear();
    view_->FirePermissionRequest(Request(++id, c.kind));
    EXPECT_EQ(bar.Question(), c.question);
    EXPECT_TRUE(bar.get_visible());
    EXPECT_TRUE(test::RunUntil([&] { return test::ShownOnScreen(bar); }));
    // Nothing is answered until the user clicks.
    test::Drain();
    EXPECT_TRUE(view_->calls.empty());
    // Odd ids are refused and even ones allowed, so both answers are exercised: 1 gives
    // AnswerPermission:1:deny and 2 gives AnswerPermission:2:allow.
    bar.Answer(id % 2 == 0);
    EXPECT_EQ(view_->calls, std::vector<std::string>{"AnswerPermission:" + std::to_string(id) +
                                                     (id % 2 == 0 ? ":allow" : ":deny")});
    EXPECT_FALSE(bar.get_visible());
  }
  // Without the tick box nothing was remembered.
  EXPECT_FALSE(store_.ReadSection(kPermissionsApplication, kPermissionsSection));
}

TEST_F(PageStateTest, ATickedAnswerIsRememberedForTheSiteAcrossARestart) {
  form_->show();
  ASSERT_TRUE(test::WaitUntilDrawn(*form_));
  PermissionBar& bar = form_->pages.Current().barPermission;
  view_->FirePermissionRequest(Request(1, PermissionKind::kLocation));
  view_->FirePermissionRequest(Request(2, PermissionKind::kNotifications));
  // One at a time, in order.
  EXPECT_EQ(bar.Question(), "maps.example.org が位置情報の使用を求めています");
  bar.chkRemember.set_active(true);
  bar.Answer(true);
  EXPECT_EQ(bar.Question(), "maps.example.org が通知の表示を求めています");
  // The tick belongs to one question. If it carried over, the next answer would be remembered
  // without the user asking for it.
  EXPECT_FALSE(bar.chkRemember.get_active());
  bar.chkRemember.set_active(true);
  bar.Answer(false);
  EXPECT_EQ(view_->calls,
            (std::vector<std::string>{"AnswerPermission:1:allow", "AnswerPermission:2:deny"}));

  // The same site asks again: answered at once, without the bar.
  view_->calls.clear();
  view_->FirePermissionRequest(Request(3, PermissionKind::kLocation));
  view_->FirePermissionRequest(Request(4, PermissionKind::kNotifications));
  EXPECT_EQ(view_->calls,
            (std::vector<std::string>{"AnswerPermission:3:allow", "AnswerPermission:4:deny"}));
  EXPECT_FALSE(bar.get_visible());
  // Another site, or another kind, is asked.
  view_->calls.clear();
  view_->FirePermissionRequest(Request(5, PermissionKind::kLocation, "other.example.org"));
  view_->FirePermissionRequest(Request(6, PermissionKind::kCamera));
  EXPECT_TRUE(view_->calls.empty());
  // The count includes the question on display, not just those queued behind it.
  EXPECT_EQ(bar.Waiting(), 2u);

  // Kept in the store's own section, read again by a later run (which comes
  // after this run's saves have landed).
  BackgroundSaves::Shared().Finish();
  // A second store on the same folder plays the part of the next run, reading what was written to
  // disk.
  FileSettingsStore later(store_.config_root());
  RememberedPermissions remembered(later);
  EXPECT_EQ(remembered.Answer("https://maps.example.org", PermissionKind::kLocation), true);
  // A remembered refusal is false, which differs from the std::nullopt of a site with no
  // remembered answer.
  EXPECT_EQ(remembered.Answer("https://maps.example.org", PermissionKind::kNotifications), false);
  EXPECT_EQ(remembered.NotificationSites(false),
            std::vector<std::string>{"https://maps.example.org"});
  ForgetRememberedPermissions(later);
  BackgroundSaves::Shared().Finish();
  // Read through the first store, though the second one did the forgetting, so the removal must be
  // visible to both.
  EXPECT_EQ(RememberedPermissions(store_).Answer("https://maps.example.org",
                                                 PermissionKind::kLocation),
            std::nullopt);
}

// A page in the background keeps its request until it is laid out.
TEST_F(PageStateTest, ARequestFromAPageNotShownWaitsUntilItIsShown) {
  std::unique_ptr<Page> other = form_->pages.NewPage();
  test::FakeWebView* other_view = view_;
  // The request goes to the page without a place in the window. It must neither be answered nor
  // appear on the shown page's bar.
  other_view->FirePermissionRequest(Request(7, PermissionKind::kLocation));
  test::Drain();
  EXPECT_FALSE(other->barPermission.get_visible());
  EXPECT_TRUE(other_view->calls.empty());
  EXPECT_FALSE(form_->pages.Current().barPermission.get_visible());

  ClientArea area;
  // Laying the page out and attaching its bar is what brings the waiting question up.
  other->Attach(area, 0, 0, 3000, 3000);
  other->AttachHangBar(area);
  EXPECT_TRUE(other->barPermission.get_visible());
  EXPECT_EQ(other->barPermission.Question(), "maps.example.org が位置情報の使用を求めています");
  EXPECT_TRUE(other_view->calls.empty());
  // The area is declared after the page and so is destroyed first; the page has to let go of it
  // before that.
  other->Release(area, /*end_view=*/false);
}

// Once another page has replaced the one that asked, its questions are
// refused and gone, and the notice of its blocked pop-up with them, whether
// its tab is shown or not; the next page's own question is asked as usual.
TEST_F(PageStateTest, WhatAPageAskedForGoesWithIt) {
  form_->show();
  ASSERT_TRUE(test::WaitUntilDrawn(*form_));
  // The shown round must come first, since view_ belongs to the shown page only until NewPage
  // moves it.
  for (bool shown : {true, false}) {
    SCOPED_TRACE(shown ? "shown" : "not shown");
    std::unique_ptr<Page> other;
    if (!shown) other = form_->pages.NewPage();
    Page& page = shown ? form_->pages.Current() : *other;
    test::FakeWebView* view = view_;
    view->calls.clear();
    view->FirePermissionRequest(Request(1, PermissionKind::kLocation));
    view->FirePermissionRequest(Request(2, PermissionKind::kNotifications));
    // The question waits for the page to be shown, whereas the pop-up notice below is marked
    // visible in both rounds.
    EXPECT_EQ(page.barPermission.get_visible(), shown);
    // Ticked so that the refusals below would be stored if they counted as the user's own answers.
    page.barPermission.chkRemember.set_active(true);
    view->FirePopupBlocked("https://maps.example.org/pop");
    EXPECT_TRUE(page.barPopup.get_visible());

    view->FireLoadCommitted("https://news.example.org/");
    EXPECT_FALSE(page.barPopup.get_visible());
    EXPECT_FALSE(page.barPermission.get_visible());
    EXPECT_EQ(page.barPermission.Waiting(), 0u);
    // Both are refused in the order they were asked, including the second, which was still queued.
    EXPECT_EQ(view->calls,
              (std::vector<std::string>{"AnswerPermission:1:deny", "AnswerPermission:2:deny"}));
    // Nothing was remembered for the site.
    view->calls.clear();
    view->FirePermissionRequest(Request(3, PermissionKind::kLocation));
    // The same site and kind as request 1: an immediate answer here would mean that the forced
    // refusal had been remembered.
    EXPECT_TRUE(view->calls.empty());
    EXPECT_EQ(page.barPermission.get_visible(), shown);
    EXPECT_EQ(page.barPermission.Waiting(), 1u);
    if (shown) {
      // The tick made for the old page's question must not pass to this one.
      EXPECT_FALSE(page.barPermission.chkRemember.get_active());
      EXPECT_EQ(page.barPermission.Question(), "maps.example.org が位置情報の使用を求めています");
    }
    page.barPermission.Answer(false);
  }
}

}  // namespace
}  // namespace vellor
