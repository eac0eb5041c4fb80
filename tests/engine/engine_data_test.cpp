// What the real engine tells the window of committed loads, and clearing
// its stored data: a cleared cookie is gone from the very next request.
#include <gtest/gtest.h>
#include <glib.h>
#include <gtkmm/window.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <string>
#include <vector>

#include "EngineProbe.h"
#include "LoopbackServer.h"
#include "TestDisplay.h"

namespace vellor {
namespace {

using test::Page;
using test::Reply;
using test::RunUntil;

class EngineDataTest : public test::EngineViewTest {
 protected:
  static void SetUpTestSuite() {
    StartEngineSuite();
    server_->Route("/page", Page("ページ"));
    Reply set = Page("クッキー");
    set.headers.push_back({"Set-Cookie", "visit=1; Path=/; Max-Age=3600"});
    server_->Route("/set", set);
    server_->Route("/check", Page("確認"));
    Reply kept = Page("残るページ");
    kept.headers.push_back({"Cache-Control", "max-age=3600"});
    server_->Route("/kept", kept);
    Reply secret = Page("内緒");
    secret.headers.push_back({"Set-Cookie", "secret=1; Path=/; Max-Age=3600"});
    server_->Route("/secret", secret);
    view_->events().load_committed.connect([](const WebView::CommittedLoad& load) { committed_.push_back(load); });
  }
  static void TearDownTestSuite() { EndEngineSuite(); }
  void SetUp() override {
    EngineViewTest::SetUp();
    committed_.clear();
  }

  // The Cookie header the next request for a page carries.
  static std::string CookieSent() {
    static int n = 0;
    if (!Load(server_->Url("/check?" + std::to_string(++n)))) return "(not loaded)";
    return server_->RequestHeader("/check", "Cookie");
  }

  static inline std::vector<WebView::CommittedLoad> committed_;
};

TEST_F(EngineDataTest, CommittedLoadsAreToldWithWhetherTheyFailed) {
  ASSERT_TRUE(Load(server_->Url("/page")));
  ASSERT_EQ(committed_.size(), 1u);
  EXPECT_EQ(committed_[0].uri, server_->Url("/page"));
  EXPECT_FALSE(committed_[0].error_page);

  // Nothing listens there: what commits is our page about the failure.
  committed_.clear();
  ASSERT_TRUE(Load("http://127.0.0.1:" + std::to_string(test::LoopbackServer::UnusedPort()) + "/"));
  ASSERT_FALSE(committed_.empty());
  for (const auto& load : committed_) {
    SCOPED_TRACE(load.uri);
    EXPECT_TRUE(load.error_page);
  }
}

struct SpanCase {
  const char* name;
  gint64 since_back_us;  // clear what was stored this long ago and since; 0: all
};

class EngineClearTest : public EngineDataTest, public testing::WithParamInterface<SpanCase> {};

TEST_P(EngineClearTest, AClearedCookieIsGoneFromTheNextRequest) {
  ASSERT_TRUE(Load(server_->Url("/set")));
  ASSERT_EQ(CookieSent(), "visit=1");
  bool done = false;
  const gint64 back = GetParam().since_back_us;
  // From a time on, the sites visited since lose their cookies.
  view_->ClearData(WebView::kCookiesAndSiteData, back ? g_get_real_time() - back : 0,
                   {"127.0.0.1:" + std::to_string(server_->port())}, [&] { done = true; });
  ASSERT_TRUE(RunUntil([&] { return done; }));
  EXPECT_EQ(CookieSent(), "");
}

// A site not visited in the span keeps its cookies.
TEST_F(EngineDataTest, OtherSitesKeepTheirCookiesWhenASpanIsCleared) {
  ASSERT_TRUE(Load(server_->Url("/set")));
  bool done = false;
  view_->ClearData(WebView::kCookiesAndSiteData, g_get_real_time() - 3600LL * 1000000, {"elsewhere.test"},
                   [&] { done = true; });
  ASSERT_TRUE(RunUntil([&] { return done; }));
  EXPECT_EQ(CookieSent(), "visit=1");
}

INSTANTIATE_TEST_SUITE_P(Spans, EngineClearTest,
                         testing::Values(SpanCase{"All", 0}, SpanCase{"LastHour", 3600LL * 1000000}),
                         [](const testing::TestParamInfo<SpanCase>& info) { return std::string(info.param.name); });

// The cache alone leaves the cookies.
TEST_F(EngineDataTest, ClearingTheCacheKeepsCookies) {
  ASSERT_TRUE(Load(server_->Url("/set")));
  bool done = false;
  view_->ClearData(WebView::kCache, 0, {}, [&] { done = true; });
  ASSERT_TRUE(RunUntil([&] { return done; }));
  EXPECT_EQ(CookieSent(), "visit=1");
}

// How many responses the engine's disk cache holds.
int CachedRecords() {
  namespace fs = std::filesystem;
  const fs::path root = fs::path(g_get_user_cache_dir()) / "vellorplus" / "WebKitCache";
  std::error_code error;
  int n = 0;
  for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (it->is_regular_file() && it->path().parent_path().parent_path().parent_path().filename() == "Records") ++n;
  }
  return n;
}

// A span's clearing empties the disk cache too: the engine left the records
// of that span behind.
TEST_F(EngineDataTest, ClearingTheCacheOfASpanEmptiesTheDiskCache) {
  ASSERT_TRUE(Load(server_->Url("/kept")));
  ASSERT_TRUE(RunUntil([] { return CachedRecords() > 0; }));
  bool done = false;
  view_->ClearData(WebView::kCache, g_get_real_time() - 3600LL * 1000000, {}, [&] { done = true; });
  ASSERT_TRUE(RunUntil([&] { return done; }));
  EXPECT_EQ(CachedRecords(), 0);
}

// A view of a private session, shown in a window of its own.
struct PrivateView {
  explicit PrivateView(PrivateEngine& engine) : view(engine.MakeView()) {
    window.add(view->Widget());
    window.show_all();
  }
  ~PrivateView() { window.remove(); }
  std::unique_ptr<WebKitView> view;
  Gtk::Window window;
};

// What a view's next request for a page carries as its Cookie header.
std::string CookieSentBy(test::LoopbackServer& server, WebView& view) {
  static int n = 0;
  view.Navigate(server.Url("/check?private" + std::to_string(++n)));
  if (!test::SettleView(view)) return "(not loaded)";
  return server.RequestHeader("/check", "Cookie");
}

// The private views share one session of their own while any lives: a
// cookie one of them got goes with the others' requests and never with the
// ordinary views'. Once the last has gone, the session and its context are
// gone too, and the next private view starts knowing nothing.
TEST_F(EngineDataTest, PrivateViewsShareASessionForgottenWithTheLast) {
  PrivateEngine engine(test::TestDownloads());
  EXPECT_FALSE(engine.Open());
  auto first = std::make_unique<PrivateView>(engine);
  EXPECT_TRUE(engine.Open());
  EXPECT_TRUE(first->view->Ephemeral());
  EXPECT_FALSE(view_->Ephemeral());
  first->view->Navigate(server_->Url("/secret"));
  ASSERT_TRUE(test::SettleView(*first->view));
  auto second = std::make_unique<PrivateView>(engine);
  EXPECT_EQ(CookieSentBy(*server_, *second->view), "secret=1");
  EXPECT_EQ(CookieSent().find("secret"), std::string::npos);

  bool context_gone = false;
  g_object_weak_ref(
      G_OBJECT(webkit_web_view_get_context(WEBKIT_WEB_VIEW(first->view->Widget().gobj()))),
      +[](gpointer gone, GObject*) { *static_cast<bool*>(gone) = true; }, &context_gone);
  first.reset();
  EXPECT_TRUE(engine.Open());
  second.reset();
  EXPECT_FALSE(engine.Open());
  EXPECT_TRUE(RunUntil([&] { return context_gone; }));

  auto third = std::make_unique<PrivateView>(engine);
  EXPECT_TRUE(third->view->Ephemeral());
  EXPECT_EQ(CookieSentBy(*server_, *third->view), "");
}

}  // namespace
}  // namespace vellor
