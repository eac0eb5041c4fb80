// What the real engine tells the window about its page beyond loading and
// titles: how far a load has come.
#include <gtest/gtest.h>

#include <gtkmm/window.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "EngineProbe.h"
#include "LoopbackServer.h"
#include "Folders.h"
#include "TestDisplay.h"
#include "TlsServer.h"
#include "browse/engine/WebKitView.h"
#include "UserInput.h"

namespace vellor {
namespace {

using test::Page;
using test::RunUntil;

class PageSignalsTest : public test::EngineViewTest {
 protected:
  static void SetUpTestSuite() {
    StartEngineSuite();
    // The page arrives at once; its picture is held as long as the test needs.
    server_->Route("/with-picture", Page("絵のあるページ", "<img src='/picture.png'>"));
    server_->Route("/picture.png", {200, "", {{"Content-Type", "image/png"}}});
    server_->Route("/plain", Page("ふつうのページ"));
    server_->Route("/asks", Page("たずねるページ"));
    server_->Route("/links",
                   Page("リンク",
                        "<style>body{margin:0}a{position:absolute;left:0;width:200px;"
                        "height:40px;display:block}</style>"
                        "<a style='top:0' href='/%E6%97%A5%E6%9C%AC?q=1'>日本</a>"
                        "<p style='position:absolute;top:200px;margin:0'>リンクでない所</p>"));
  }
  static void TearDownTestSuite() { EndEngineSuite(); }
};

// A slow part of a page keeps the load partly done; once it is all in, the
// view reports no progress at all.
TEST_F(PageSignalsTest, ProgressGrowsWhileLoadingAndIsZeroOnceSettled) {
  int told = 0;
  sigc::connection counting = view_->events().progress_changed.connect([&] { ++told; });
  Hold("/picture.png");
  view_->Navigate(server_->Url("/with-picture"));
  ASSERT_TRUE(RunUntil([] { return server_->Hits("/picture.png") > 0; }));
  EXPECT_TRUE(RunUntil([] { return view_->LoadProgress() > 0 && view_->LoadProgress() < 1; }))
      << view_->LoadProgress();
  EXPECT_TRUE(view_->Busy());
  EXPECT_GT(told, 0);
  ASSERT_TRUE(test::AnswerHeld(*server_, "/picture.png"));
  ASSERT_TRUE(Settle());
  EXPECT_EQ(view_->LoadProgress(), 0);
  counting.disconnect();
}

TEST_F(PageSignalsTest, AStoppedLoadReportsNoProgress) {
  Hold("/plain");
  view_->Navigate(server_->Url("/plain"));
  ASSERT_TRUE(RunUntil([] { return server_->Hits("/plain") > 0; }));
  view_->Stop();
  ASSERT_TRUE(Settle());
  EXPECT_EQ(view_->LoadProgress(), 0);
}

// Moving onto a link tells its address once; moving off it tells "".
TEST_F(PageSignalsTest, HoveringALinkTellsItsAddressAndLeavingItTellsNothing) {
  ASSERT_TRUE(Load(server_->Url("/links")));
  std::vector<std::string> told;
  sigc::connection listening =
      view_->events().link_hovered.connect([&](const std::string& uri) { told.push_back(uri); });
  ASSERT_TRUE(test::MovePointerIntoPage(*view_, 20, 210));
  ASSERT_TRUE(test::MovePointerIntoPage(*view_, 20, 20));
  ASSERT_TRUE(RunUntil([&] { return !told.empty(); }));
  EXPECT_EQ(told.back(), server_->Url("/%E6%97%A5%E6%9C%AC?q=1"));
  ASSERT_TRUE(test::MovePointerIntoPage(*view_, 25, 22));  // still the same link
  ASSERT_TRUE(test::MovePointerIntoPage(*view_, 20, 210));
  ASSERT_TRUE(RunUntil([&] { return told.size() >= 2; }));
  EXPECT_EQ(told, (std::vector<std::string>{server_->Url("/%E6%97%A5%E6%9C%AC?q=1"), ""}));
  listening.disconnect();
}

// The program's own pages, plain http, a certificate the engine trusts and
// one it refuses: each gets its own kind, and a trusted one its details.
TEST_F(PageSignalsTest, EachWayAPageCameIsToldApart) {
  test::TlsServer tls(test::FreshFolder(), test::PageHtml("保護されたページ"));
  int told = 0;
  sigc::connection counting = view_->events().security_changed.connect([&] { ++told; });

  ASSERT_TRUE(Load(server_->Url("/plain")));
  EXPECT_EQ(view_->Security(), SiteSecurity::kInsecure);
  EXPECT_FALSE(view_->Certificate());
  EXPECT_GT(told, 0);

  // Not trusted yet: refused, and the page saying so counts as a problem.
  ASSERT_TRUE(Load(tls.Url("/")));
  EXPECT_EQ(view_->Security(), SiteSecurity::kCertificateProblem);
  EXPECT_EQ(tls.Answered(), 0);

  view_->GoHome();
  ASSERT_TRUE(Settle());
  EXPECT_EQ(view_->Security(), SiteSecurity::kProgram);

  ASSERT_TRUE(test::TrustCertificate(*view_, tls.Certificate(), "127.0.0.1"));
  ASSERT_TRUE(Load(tls.Url("/")));
  EXPECT_EQ(view_->LocationName(), "保護されたページ");
  EXPECT_EQ(view_->Security(), SiteSecurity::kSecure);
  std::optional<CertificateFacts> certificate = view_->Certificate();
  ASSERT_TRUE(certificate);
  EXPECT_EQ(ReadableName(certificate->subject), "127.0.0.1");
  EXPECT_EQ(ReadableName(certificate->issuer), "Vellor Test CA (Vellor)");
  // Made for 30 days from now.
  const int64_t now = g_get_real_time() / G_USEC_PER_SEC;
  EXPECT_GT(certificate->not_after, now + 29 * 24 * 3600);
  EXPECT_LT(certificate->not_after, now + 31 * 24 * 3600);
  counting.disconnect();
}

// A page's requests reach the window and wait for its answer; the page
// learns the answer, and an allowed site's notification comes to the window.
TEST_F(PageSignalsTest, RequestsWaitForTheAnswerAndThePageLearnsIt) {
  ASSERT_TRUE(Load(server_->Url("/asks")));
  std::vector<WebView::PermissionRequest> asked;
  std::vector<std::string> shown;
  sigc::connection asking = view_->events().permission_requested.connect(
      [&](const WebView::PermissionRequest& r) { asked.push_back(r); });
  sigc::connection notifying = view_->events().notification.connect(
      [&](const std::string& title, const std::string& body) { shown.push_back(title + "|" + body); });

  Eval("Notification.requestPermission().then(p => document.title = 'notifications ' + p); 0");
  ASSERT_TRUE(RunUntil([&] { return !asked.empty(); }));
  EXPECT_EQ(asked[0].kind, PermissionKind::kNotifications);
  EXPECT_EQ(asked[0].host, "127.0.0.1");
  EXPECT_EQ(asked[0].origin, "http://127.0.0.1:" + std::to_string(server_->port()));
  test::Drain();
  EXPECT_EQ(Eval("document.title"), "たずねるページ");  // still waiting
  view_->AnswerPermission(asked[0].id, true);
  ASSERT_TRUE(RunUntil([&] { return Eval("document.title") == "notifications granted"; }))
      << Eval("document.title");
  Eval("new Notification('お知らせ', {body: '本文です'}); 0");
  ASSERT_TRUE(RunUntil([&] { return !shown.empty(); }));
  EXPECT_EQ(shown[0], "お知らせ|本文です");

  Eval("navigator.geolocation.getCurrentPosition(() => document.title = 'located', "
       "e => document.title = 'geolocation ' + e.code); 0");
  ASSERT_TRUE(RunUntil([&] { return asked.size() == 2; }));
  EXPECT_EQ(asked[1].kind, PermissionKind::kLocation);
  view_->AnswerPermission(asked[1].id, false);
  // 1: PERMISSION_DENIED
  EXPECT_TRUE(RunUntil([&] { return Eval("document.title") == "geolocation 1"; }))
      << Eval("document.title");
  // An answer for a request already answered does nothing.
  view_->AnswerPermission(asked[1].id, true);
  asking.disconnect();
  notifying.disconnect();
}

// Sites allowed or refused for good are told to the engine before they ask:
// their pages see the answer without a request.
TEST_F(PageSignalsTest, RememberedNotificationSitesAreKnownBeforeThePageAsks) {
  const std::string site = "http://127.0.0.1:" + std::to_string(server_->port());
  InitializeNotificationSites({site}, {});
  std::unique_ptr<WebView> fresh = test::NewEngineView();
  Gtk::Window window;
  window.set_default_size(400, 300);
  window.add(fresh->Widget());
  window.show_all();
  int asked = 0;
  fresh->events().permission_requested.connect([&](const WebView::PermissionRequest&) { ++asked; });
  fresh->Navigate(server_->Url("/asks"));
  ASSERT_TRUE(test::SettleView(*fresh));
  EXPECT_EQ(test::EvalInPage(*fresh, "Notification.permission"), "granted");
  EXPECT_EQ(asked, 0);
  fresh->Close();
  InitializeNotificationSites({}, {});
}

}  // namespace
}  // namespace vellor
