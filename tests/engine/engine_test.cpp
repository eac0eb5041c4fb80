// The WebKitGTK view end to end: a real engine under the test's own Xvfb,
// pages from a loopback server. One view serves all tests of the suite.
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <gtkmm/window.h>
#include <signal.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "LoopbackServer.h"
#include "EngineProbe.h"
#include "TestDisplay.h"
#include "UserInput.h"
#include "browse/rules/ErrorPages.h"
#include "browse/engine/PrintSetup.h"
#include "browse/engine/WebKitView.h"

// The test's own pages under /vellorplus/test/ (data/test.gresource.xml).
extern "C" void vellor_engine_test_register_resource(void);

namespace vellor {
namespace {

using namespace std::chrono_literals;
using test::Drain;
using test::LoopbackServer;
using test::Page;
using test::Reply;
using test::RunUntil;

// Adds to the shared server_ and view_ two logs, names_ and urls_, of what the view reported at
// each page_settled. Because one view lives through the whole suite, a test starts on whatever
// page and history the previous one left. Most tests therefore load /a first to have a known page
// to return to.
class EngineTest : public test::EngineViewTest {
 protected:
  // StartEngineSuite comes first, since everything after it uses server_ and view_.
  static void SetUpTestSuite() {
    StartEngineSuite();
    vellor_engine_test_register_resource();
    server_->Route("/a", Page("ページ A"));
    server_->Route("/b", Page("ページ B"));
    server_->Route("/untitled", Page(""));
    // Replaces the title getter that page scripts see. The view must still report the title from
    // the markup.
    server_->Route("/spoof", Page("本当のタイトル",
                                  "<script>Object.defineProperty(document, 'title', "
                                  "{get: () => 'にせもの'})</script>"));
    // Nothing in this route is slow. The delay comes from Hold, which keeps the answer back until
    // Release or AnswerHeld.
    server_->Route("/slow", Page("遅いページ"));
    // The title changes 200 ms after the script runs, so the page first settles under its old
    // title and then has to notify a second time.
    server_->Route("/late-title",
                   Page("最初のタイトル",
                        "<script>setTimeout(() => document.title = '後のタイトル', 200)</script>"));
    // The attachment header makes the engine turn the navigation into a download instead of
    // showing the HTML it was sent.
    Reply download = Page("download");
    download.headers.push_back({"Content-Disposition", "attachment; filename=x.html"});
    server_->Route("/download", download);
    server_->Route("/search", Page("検索結果"));
    // One of each thing a right click may land on, 100 px apart.
    server_->Route(
        "/menu",
        Page("メニュー",
             "<style>body{margin:0}*{position:absolute;left:0;width:80px;height:40px}</style>"
             "<a style='top:0' href='/a'>リンク</a>"
             "<img style='top:100px' src='data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAA"
             "ABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg=='>"
             "<input style='top:200px' value='文字'>"
             "<p style='top:300px;margin:0'>なにもない所</p>"));

    // Typed words go to the loopback server, so searches stay on this machine and can be counted
    // with Hits.
    view_->SetSearchSite(server_->Url("/search"));

    // Name and address are read inside the handler, so the logs hold what a listener sees at that
    // very moment, not what the view says later. Each notification adds one entry to both logs.
    // Tests that clear only names_ can no longer pair the two by index.
    view_->events().page_settled.connect([] {
      // What the window reads on each notification.
      names_.push_back(view_->LocationName());
      urls_.push_back(view_->LocationURL());
    });
    // Downloads would land in the real Downloads folder.
    g_signal_connect(webkit_web_view_get_context(Engine()), "download-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* d) {
                       webkit_download_cancel(d);
                     }),
                     nullptr);
  }

  static void TearDownTestSuite() { EndEngineSuite(); }

  // The logs are cleared after the base SetUp, so notifications arriving during it do not count
  // towards the test.
  void SetUp() override {
    EngineViewTest::SetUp();
    names_.clear();
    urls_.clear();
  }

  // Navigates to a held page and waits until the server has its request.
  static void NavigateToHeld(const std::string& path) {
    // Hits add up over the whole suite, so the wait is for an increase and not for a first hit. If
    // /slow was already asked for once, before is 1 and the wait ends at 2. Hold must come before
    // Navigate, or the server could answer before the page is held.
    const int before = server_->Hits(path);
    Hold(path);
    view_->Navigate(server_->Url(path));
    ASSERT_TRUE(RunUntil([&] { return server_->Hits(path) > before; }));
  }

  // "<lang>|<visible text>"
  static std::string PageText() {
    // The language and the text come back in one string, so a single Eval checks both, as in
    // "ja|日本語の本文".
    return Eval("document.documentElement.lang + '|' + document.body.innerText");
  }

  static inline std::vector<std::string> names_;
  static inline std::vector<std::string> urls_;
};

// Uses its own view instead of the suite's, because only a new view has no history and no page.
// Refresh is a no-op here as well, as there is nothing to load again.
TEST(FreshEngineView, NavigationWithoutHistoryDoesNothing) {
  WebKitView view(test::TestDownloads());
  int completions = 0;
  view.events().page_settled.connect([&] { ++completions; });
  view.GoBack();
  view.GoForward();
  view.Refresh();
  view.Stop();
  EXPECT_FALSE(view.Busy());
  // Lets pending events run first. Without this, a completion still on its way would be missed and
  // the zero below would prove nothing.
  Drain();
  EXPECT_EQ(completions, 0);
  EXPECT_EQ(view.LocationName(), "");
  EXPECT_EQ(view.LocationURL(), "");
}

// At start-up the first view is sent home before its window exists; the
// window's own GoHome then finds that load under way. Only that first GoHome
// is taken up by it: a later one loads the page again.
TEST(FreshEngineView, AViewSentHomeAheadLoadsHomeOnceForTheWindowsGoHome) {
  std::unique_ptr<WebKitView> view = WebKitView::GoingHome(test::TestDownloads());
  // The three counters separate the cases: starts counts loads the engine really began, changes
  // counts state notices to the window, and settled counts completions. A GoHome that joins the
  // running load raises changes but not starts.
  int starts = 0, changes = 0, settled = 0;
  g_signal_connect(view->Widget().gobj(), "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer count) {
                     if (event == WEBKIT_LOAD_STARTED) ++*static_cast<int*>(count);
                   }),
                   &starts);
  view->events().state_changed.connect([&] { ++changes; });
  view->events().page_settled.connect([&] { ++settled; });

  view->GoHome();  // the window's, once it is built
  // Checked before the main loop runs again, so the notice and the busy state must come from
  // within GoHome itself.
  EXPECT_GT(changes, 0) << "the window hears of the load under way";
  EXPECT_TRUE(view->Busy());
  ASSERT_TRUE(RunUntil([&] { return settled > 0; }, 20s));
  // Settling once more gives a second, unwanted load time to show itself before the counts are
  // compared with exactly 1.
  ASSERT_TRUE(test::SettleView(*view));
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(settled, 1);
  EXPECT_EQ(view->LocationURL(), kHomePageUri);
  EXPECT_EQ(view->LocationName(), "スタートページ");

  // The load begun ahead has been used up by now, so this call starts another and starts goes from
  // 1 to 2.
  view->GoHome();  // the user's
  ASSERT_TRUE(RunUntil([&] { return settled > 1; }, 20s));
  EXPECT_EQ(starts, 2);
}

// The page is loaded first because the check on processes needs a running web process.
TEST_F(EngineTest, EngineRunsSandboxedAndFailsOnTlsErrors) {
  ASSERT_TRUE(Load(server_->Url("/a")));
  WebKitWebContext* context = webkit_web_view_get_context(Engine());
  EXPECT_TRUE(webkit_web_context_get_sandbox_enabled(context));
  EXPECT_EQ(webkit_web_context_get_cache_model(context), WEBKIT_CACHE_MODEL_WEB_BROWSER);
  EXPECT_EQ(webkit_website_data_manager_get_tls_errors_policy(
                webkit_web_context_get_website_data_manager(context)),
            WEBKIT_TLS_ERRORS_POLICY_FAIL);
  std::vector<pid_t> web = test::OwnWebProcesses();
  ASSERT_FALSE(web.empty());
  // The flag above only says the sandbox was asked for. A web process whose parent is bwrap shows
  // that it is really in use.
  EXPECT_EQ(test::CommOf(test::ParentOf(web.front())), "bwrap");
}

TEST_F(EngineTest, TitledPageGivesOneCompletionWithItsTitle) {
  // Typed without a scheme, as in the address box.
  view_->Navigate("127.0.0.1:" + std::to_string(server_->port()) + "/a");
  EXPECT_TRUE(view_->Busy());
  ASSERT_TRUE(Settle());
  EXPECT_EQ(names_, std::vector<std::string>{"ページ A"});
  EXPECT_EQ(urls_, std::vector<std::string>{server_->Url("/a")});
  EXPECT_EQ(view_->LocationName(), "ページ A");
  EXPECT_EQ(view_->LocationURL(), server_->Url("/a"));

  // A page with an empty title is reported with an empty name; the view does not put the address
  // in its place.
  ASSERT_TRUE(Load(server_->Url("/untitled")));
  EXPECT_EQ(names_.back(), "");
  EXPECT_EQ(view_->LocationName(), "");

  // The page's own scripts cannot change what the title read sees.
  ASSERT_TRUE(Load(server_->Url("/spoof")));
  EXPECT_EQ(view_->LocationName(), "本当のタイトル");
}

TEST_F(EngineTest, SlowPageIsBusyUntilItArrivesAndStopEndsIt) {
  ASSERT_TRUE(Load(server_->Url("/a")));
  names_.clear();
  NavigateToHeld("/slow");
  // Gives an early completion the chance to arrive, so the empty log below means the view really
  // is waiting for the server.
  Drain();
  EXPECT_TRUE(view_->Busy());
  EXPECT_TRUE(names_.empty());
  server_->Release("/slow");
  ASSERT_TRUE(Settle());
  EXPECT_EQ(names_, std::vector<std::string>{"遅いページ"});

  // The second half stops the load instead of releasing it. The view must go back to /a in name
  // and address, with exactly one completion, named after the page that stayed.
  ASSERT_TRUE(Load(server_->Url("/a")));
  names_.clear();
  NavigateToHeld("/slow");
  ASSERT_TRUE(view_->Busy());
  view_->Stop();
  EXPECT_EQ(view_->LocationName(), "ページ A");  // read by the window right after Stop
  EXPECT_TRUE(RunUntil([] { return !view_->Busy(); }));
  EXPECT_TRUE(Settle());
  EXPECT_EQ(names_, std::vector<std::string>{"ページ A"});
  EXPECT_EQ(view_->LocationURL(), server_->Url("/a"));
}

// Unlike the test before, this one does not wait for the request to reach the server, so Stop
// meets a navigation that may not have left the engine yet. The server is then made to answer
// anything it holds, to show that a late reply does not replace /a.
TEST_F(EngineTest, StopRightAfterNavigateLeavesThePageAndGoesIdle) {
  ASSERT_TRUE(Load(server_->Url("/a")));
  names_.clear();
  urls_.clear();
  Hold("/slow");
  view_->Navigate(server_->Url("/slow"));
  view_->Stop();  // before the engine has asked the server
  EXPECT_TRUE(RunUntil([] { return !view_->Busy(); }));
  // Past the moment the server answers, if the request reached it at all.
  EXPECT_TRUE(test::AnswerHeld(*server_, "/slow"));
  EXPECT_TRUE(Settle());
  EXPECT_FALSE(view_->Busy());
  EXPECT_EQ(view_->LocationName(), "ページ A");
  EXPECT_EQ(view_->LocationURL(), server_->Url("/a"));
  ASSERT_FALSE(urls_.empty());
  EXPECT_EQ(urls_.back(), server_->Url("/a"));
}

TEST_F(EngineTest, AddressFollowsThePageMovingWithinItself) {
  ASSERT_TRUE(Load(server_->Url("/a")));
  urls_.clear();
  // pushState changes the address without loading anything, yet page_settled must still fire so
  // that the address box can follow. It returns undefined, so the script ends with a string for
  // Eval to hand back.
  Eval("history.pushState({}, '', '/a/elsewhere'); 'ok'");
  ASSERT_TRUE(RunUntil([] { return !urls_.empty(); }));
  EXPECT_EQ(urls_.back(), server_->Url("/a/elsewhere"));
  EXPECT_FALSE(view_->Busy());
}

TEST_F(EngineTest, BlockedPortSaysWhyInsteadOfABlankPage) {
  const std::string blocked = "http://127.0.0.1:9/";
  ASSERT_TRUE(Load("127.0.0.1:9/"));
  EXPECT_EQ(view_->LocationName(), ErrorPageTitle(ErrorPage::kNetworkError));
  EXPECT_EQ(view_->LocationURL(), blocked);
  EXPECT_NE(PageText().find("禁止"), std::string::npos) << PageText();
}

TEST_F(EngineTest, BackAndForwardFollowHistory) {
  ASSERT_TRUE(Load(server_->Url("/a")));
  ASSERT_TRUE(Load(server_->Url("/b")));
  view_->GoBack();
  ASSERT_TRUE(Settle());
  EXPECT_EQ(view_->LocationName(), "ページ A");
  EXPECT_EQ(view_->LocationURL(), server_->Url("/a"));
  view_->GoForward();
  ASSERT_TRUE(Settle());
  EXPECT_EQ(view_->LocationName(), "ページ B");
  EXPECT_EQ(view_->LocationURL(), server_->Url("/b"));

  // With nothing ahead, GoForward must neither turn the view busy nor notify. The log is emptied
  // first so that the completions of the moves above do not hide one.
  names_.clear();
  view_->GoForward();  // nothing ahead
  EXPECT_FALSE(view_->Busy());
  EXPECT_TRUE(Settle());
  EXPECT_TRUE(names_.empty());
  EXPECT_EQ(view_->LocationName(), "ページ B");
}

// Two completions are expected: one ends the /slow load that was replaced, the other belongs to
// /b. Only the last is checked for its content, since that is what the window ends up showing.
TEST_F(EngineTest, SupersededLoadEndsWithACompletionOfItsOwn) {
  ASSERT_TRUE(Load(server_->Url("/a")));
  names_.clear();
  NavigateToHeld("/slow");
  view_->Navigate(server_->Url("/b"));
  ASSERT_TRUE(Settle());
  EXPECT_EQ(names_.size(), 2u);
  EXPECT_EQ(names_.back(), "ページ B");
  EXPECT_EQ(urls_.back(), server_->Url("/b"));
}

TEST_F(EngineTest, HomeIsTheStartPage) {
  view_->GoHome();
  ASSERT_TRUE(Settle());
  EXPECT_EQ(view_->LocationName(), "スタートページ");
  EXPECT_EQ(view_->LocationURL(), kHomePageUri);
  EXPECT_EQ(names_.back(), "スタートページ");
}

// Our pages are UTF-8, and the vellor: scheme says so: a page of ours
// without <meta charset> still reads as Japanese, not as Latin-1.
TEST_F(EngineTest, OwnPagesWithoutMetaCharsetAreReadAsUtf8) {
  ASSERT_TRUE(Load("vellor:///test/no-meta-charset.html"));
  EXPECT_EQ(view_->LocationName(), "文字コードの確認");
  EXPECT_EQ(PageText(), "ja|日本語の本文");
}

// A failed load may notify more than once, so every logged entry is checked: each must already
// carry the error title and the address that failed, never a blank or the previous page's. The
// retry link has to point to that same address.
TEST_F(EngineTest, RefusedConnectionShowsJapaneseErrorPage) {
  std::string url = "http://127.0.0.1:" + std::to_string(LoopbackServer::UnusedPort()) + "/x";
  ASSERT_TRUE(Load(url));
  EXPECT_EQ(view_->LocationName(), "ページを表示できません");
  EXPECT_EQ(view_->LocationURL(), url);
  ASSERT_FALSE(names_.empty());
  for (auto& name : names_) EXPECT_EQ(name, "ページを表示できません");
  for (auto& u : urls_) EXPECT_EQ(u, url);
  std::string text = PageText();
  EXPECT_EQ(text.rfind("ja|", 0), 0u) << text;
  EXPECT_NE(text.find("接続が拒否されました"), std::string::npos) << text;
  EXPECT_EQ(Eval("document.getElementById('retry').href"), url);

  // Refresh tries the address again.
  names_.clear();
  view_->Refresh();
  EXPECT_TRUE(view_->Busy());
  ASSERT_TRUE(Settle());
  EXPECT_EQ(view_->LocationURL(), url);
  EXPECT_EQ(view_->LocationName(), "ページを表示できません");
}

// The page says in Japanese what went wrong; the engine's own words stay
// under 技術的な詳細, folded away.
TEST_F(EngineTest, ErrorPagesExplainInJapaneseAndKeepTheEnginesWords) {
  // The field says is compared in full because the text is ours, while words is only searched for,
  // since the engine's message contains more than that part.
  struct Case {
    const char* name;
    std::string url;
    std::string says;
    std::string words;  // the engine's, in part
  } cases[] = {
      {"refused", "http://127.0.0.1:" + std::to_string(LoopbackServer::UnusedPort()) + "/x",
       NetworkProblemText(NetworkProblem::kConnectionRefused), "127.0.0.1"},
      {"missing file", "file:///nonexistent-vellor-test/none.html",
       NetworkProblemText(NetworkProblem::kFileNotFound), "/nonexistent-vellor-test/none.html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Load(c.url));
    EXPECT_EQ(Eval("document.querySelector('.detail').textContent"), "詳細: " + c.says);
    EXPECT_EQ(Eval("document.querySelector('#technical summary').textContent"), "技術的な詳細");
    // The property open is a boolean, so it is turned into a string to compare with what Eval
    // returns.
    EXPECT_EQ(Eval("String(document.getElementById('technical').open)"), "false");
    const std::string words = Eval("document.querySelector('#technical p').textContent");
    EXPECT_NE(words.find(c.words), std::string::npos) << words;
    // The label 詳細 belongs to our own sentence. Finding it here would mean our text had got into
    // the part kept for the engine's words.
    EXPECT_EQ(words.find("詳細"), std::string::npos) << words;
  }
}

TEST_F(EngineTest, UnusableAddressesShowOurPageAndNeverHang) {
  ASSERT_TRUE(Load(server_->Url("/a")));
  // typed is what the user enters, shown the address the view then reports, and says a part of the
  // page's text. In the second case the leading blank and the tab are dropped and the capitals
  // kept, so " Java\tScript:1" shows as "JavaScript:1" and is still refused as a script.
  struct Case {
    std::string typed, shown, says;
  };
  const Case cases[] = {
      {"javascript:document.title='x'", "javascript:document.title='x'",
       "アドレス欄からは開きません"},
      {" Java\tScript:1", "JavaScript:1", "アドレス欄からは開きません"},
      {"mailto:a@b.example", "mailto:a@b.example", "表示できません"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    names_.clear();
    view_->Navigate(c.typed);
    EXPECT_TRUE(view_->Busy());  // or the window would write a stale title
    ASSERT_TRUE(Settle());
    ASSERT_FALSE(names_.empty());
    EXPECT_EQ(names_.back(), "ページを表示できません");
    EXPECT_EQ(urls_.back(), c.shown);
    EXPECT_EQ(view_->LocationURL(), c.shown);
    EXPECT_NE(PageText().find(c.says), std::string::npos);
  }
  // A megabyte of text, as an address or as words.
  for (std::string huge : {std::string(1 << 20, 'x'), "http://" + std::string(1 << 20, 'x')}) {
    // 1 << 20 is 1,048,576 characters. The first string has no scheme and the second has one, so
    // both ways of reading typed text meet the long input. Settling gets 10 s here.
    view_->Navigate(huge);
    EXPECT_TRUE(Settle(10s));
    EXPECT_EQ(view_->LocationName(), "ページを表示できません");
  }
  // Our page reads its address from the typed text: going on from it works.
  ASSERT_TRUE(Load(server_->Url("/b")));
  EXPECT_EQ(view_->LocationURL(), server_->Url("/b"));
  EXPECT_EQ(view_->LocationName(), "ページ B");
}

TEST_F(EngineTest, WordsAreSearchedOnTheSearchSite) {
  // The expected queries show the encoding: text becomes percent-encoded UTF-8, a blank %20 and
  // "!" %21. In the last case the control character 0x01 turns into a blank, and the byte 0xff,
  // which is not valid UTF-8, into U+FFFD, written %EF%BF%BD.
  struct Case {
    std::string typed, query;
  };
  const Case cases[] = {
      {"東京 天気", "?q=%E6%9D%B1%E4%BA%AC%20%E5%A4%A9%E6%B0%97&kl=jp-jp"},
      {"END!", "?q=END%21&kl=jp-jp"},
      {"a\x01\xff", "?q=a%20%EF%BF%BD&kl=jp-jp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // The count taken before makes the check exact: one typed entry sends one request, with no
    // repeat.
    int before = server_->Hits("/search");
    ASSERT_TRUE(Load(c.typed));
    EXPECT_EQ(server_->Hits("/search"), before + 1);
    EXPECT_EQ(view_->LocationURL(), server_->Url("/search") + c.query);
    EXPECT_EQ(view_->LocationName(), "検索結果");
  }
  // 検索 opens the same site.
  ASSERT_TRUE(Load(server_->Url("/a")));
  view_->GoSearch();
  ASSERT_TRUE(Settle());
  EXPECT_EQ(view_->LocationURL(), server_->Url("/search"));
}

// The context menu the engine shows for a right click at (x, y) of the
// view: its labels, "-" for a separator, "(label)" for a greyed-out item;
// the menu stays open.
std::vector<std::string> RightClick(Gtk::Widget& view, int x, int y, GtkMenu** shown) {
  // Button 3 opens the menu only after the engine has answered, so the menu is waited for. Menus
  // from earlier clicks may still be attached to the view, which is why only a mapped one counts.
  // If none appears, the result is empty and *shown is left alone, so callers set it to null
  // beforehand and check it.
  test::ClickAt(view, x, y, 3);
  GtkMenu* menu = nullptr;
  RunUntil([&] {
    for (GList* l = gtk_menu_get_for_attach_widget(view.gobj()); l; l = l->next)
      if (gtk_widget_get_mapped(GTK_WIDGET(l->data))) menu = GTK_MENU(l->data);
    return menu != nullptr;
  });
  std::vector<std::string> labels;
  if (!menu) return labels;
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* l = children; l; l = l->next) {
    // Hidden items are left out, so the labels are those a user would see.
    if (!gtk_widget_get_visible(GTK_WIDGET(l->data))) continue;
    const char* label = GTK_IS_SEPARATOR_MENU_ITEM(l->data)
                            ? "-"
                            : gtk_menu_item_get_label(GTK_MENU_ITEM(l->data));
    // Items that cannot act now are greyed out: "(...)".
    bool on = gtk_widget_is_sensitive(GTK_WIDGET(l->data));
    labels.push_back(on ? std::string(label ? label : "") : "(" + std::string(label) + ")");
  }
  // Frees only the list; the items still belong to the menu.
  g_list_free(children);
  *shown = menu;
  return labels;
}

TEST_F(EngineTest, ContextMenuIsJapaneseAndItsNavigationGoesToTheWindow) {
  // Two loads give the view a page to go back to and none ahead, which is why the page menu below
  // expects 戻る enabled and 進む greyed out.
  ASSERT_TRUE(Load(server_->Url("/a")));
  ASSERT_TRUE(Load(server_->Url("/menu")));
  ASSERT_TRUE(window_->is_visible());
  std::vector<Command> commands;
  // The handler refers to the local vector while view_ outlives this test, so the connection must
  // be cut before the test returns.
  sigc::connection connection =
      view_->events().menu_command.connect([&](Command command) { commands.push_back(command); });
  // The y values hit the middle of the elements of /menu, which are 80 px wide, 40 px high and
  // start every 100 px. The image covers 100 to 140, so y = 120 with x = 40 lands in its centre.
  struct Case {
    const char* what;
    int y;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      {"link", 20, {"リンクを開く", "リンク先を保存", "リンクのアドレスをコピー"}},
      {"image", 120, {"画像を保存", "画像をコピー", "画像のアドレスをコピー"}},
      {"text box", 220, {"切り取り", "コピー", "貼り付け", "削除", "-", "すべて選択"}},
      {"page", 320, {"戻る", "(進む)", "(中止)", "再読み込み"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GtkMenu* menu = nullptr;
    EXPECT_EQ(RightClick(view_->Widget(), 40, c.y, &menu), c.labels);
    ASSERT_TRUE(menu);
    // The menu must be gone before the next round, because RightClick takes any mapped menu of the
    // view and would otherwise read this one again.
    gtk_menu_popdown(menu);
    ASSERT_TRUE(RunUntil([&] { return !gtk_widget_get_mapped(GTK_WIDGET(menu)); }));
  }
  // 戻る is the window's Back, not the engine's own.
  GtkMenu* menu = nullptr;
  RightClick(view_->Widget(), 40, 320, &menu);
  ASSERT_TRUE(menu);
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  // 戻る is the first item, as the labels checked above show, so the first child is activated
  // directly without another click.
  gtk_menu_item_activate(GTK_MENU_ITEM(children->data));
  g_list_free(children);
  gtk_menu_popdown(menu);
  EXPECT_TRUE(RunUntil([&] { return !commands.empty(); }));
  EXPECT_EQ(commands, std::vector<Command>{Command::kBack});
  // Had the engine also gone back by itself, that move would get its chance here. The address
  // still being /menu shows that only the command was sent.
  test::Drain();
  EXPECT_EQ(view_->LocationURL(), server_->Url("/menu"));
  connection.disconnect();
}

TEST_F(EngineTest, DownloadEndsTheLoadWithoutErrorPage) {
  ASSERT_TRUE(Load(server_->Url("/a")));
  names_.clear();
  ASSERT_TRUE(Load(server_->Url("/download")));
  // The load still ends with one completion, but it names the page that stayed, because a download
  // commits nothing.
  EXPECT_EQ(names_, std::vector<std::string>{"ページ A"});
  EXPECT_EQ(view_->LocationURL(), server_->Url("/a"));
}

TEST_F(EngineTest, LateTitleChangeNotifiesAgain) {
  ASSERT_TRUE(Load(server_->Url("/late-title")));
  EXPECT_EQ(names_, std::vector<std::string>{"最初のタイトル"});
  // The second entry comes from the title change alone: no new load begins, and the view stays
  // idle.
  ASSERT_TRUE(RunUntil([] { return names_.size() == 2; }));
  EXPECT_EQ(names_.back(), "後のタイトル");
  EXPECT_EQ(view_->LocationName(), "後のタイトル");
  EXPECT_FALSE(view_->Busy());
}

TEST_F(EngineTest, KilledWebProcessShowsJapanesePageAndViewGoesOn) {
  // SIGKILL cannot be caught, so the process ends as in a real crash. The result tells whether
  // there was anything to kill; without that check a test could pass with no crash at all.
  auto kill_web_processes = [] {
    std::vector<pid_t> pids = test::OwnWebProcesses();
    for (pid_t pid : pids) kill(pid, SIGKILL);
    return !pids.empty();
  };
  const std::string crashed = ErrorPageTitle(ErrorPage::kCrashed);

  // While idle.
  ASSERT_TRUE(Load(server_->Url("/a")));
  names_.clear();
  ASSERT_TRUE(kill_web_processes());
  // The view learns of the death only later, through the main loop. Waiting for both the crash
  // title and the idle state avoids reading it halfway.
  ASSERT_TRUE(RunUntil([&] { return view_->LocationName() == crashed && !view_->Busy(); }));
  EXPECT_TRUE(Settle());
  EXPECT_EQ(view_->LocationURL(), server_->Url("/a"));
  std::string text = PageText();
  EXPECT_NE(text.find("ページが動作を停止しました"), std::string::npos) << text;
  EXPECT_NE(text.find(server_->Url("/a")), std::string::npos) << text;
  EXPECT_EQ(Eval("document.getElementById('retry').href"), server_->Url("/a"));
  // Refresh loads the page again.
  view_->Refresh();
  ASSERT_TRUE(Settle());
  EXPECT_EQ(view_->LocationName(), "ページ A");

  // While a navigation is pending: it ends, and its address stays.
  NavigateToHeld("/slow");
  // Cleared after the navigation has reached the server, so only notifications following the kill
  // are judged. The address must be that of the pending /slow, not of the page shown before it.
  names_.clear();
  ASSERT_TRUE(kill_web_processes());
  ASSERT_TRUE(Settle());
  ASSERT_GE(names_.size(), 1u);
  for (auto& name : names_) EXPECT_EQ(name, crashed);
  EXPECT_EQ(view_->LocationURL(), server_->Url("/slow"));

  ASSERT_TRUE(Load(server_->Url("/b")));
  EXPECT_EQ(view_->LocationName(), "ページ B");
}

// Printing to a file offers the page's title, in the documents folder
// unless the user printed to another folder before.
TEST(PrintSetup, OffersThePagesTitleInTheDocumentsFolder) {
  const std::string home = g_get_home_dir();
  const std::string documents = home + "/文書";
  g_mkdir_with_parents(g_get_user_config_dir(), 0700);
  const std::string dirs = std::string(g_get_user_config_dir()) + "/user-dirs.dirs";
  // g_filename_to_uri returns a string the caller must free, so it is copied first. Japanese
  // folder names come out percent-encoded, which is how the print settings are compared below.
  auto folder_uri = [](const std::string& path) {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string text = uri;
    g_free(uri);
    return text;
  };
  // Stands for a previous print: a full file address in another folder and three copies. The
  // folder and the copies should carry over, the file name old.pdf should not.
  GtkPrintSettings* earlier = gtk_print_settings_new();
  gtk_print_settings_set(earlier, GTK_PRINT_SETTINGS_OUTPUT_URI,
                         (folder_uri(home + "/印刷物") + "/old.pdf").c_str());
  gtk_print_settings_set(earlier, GTK_PRINT_SETTINGS_N_COPIES, "3");
  // In "a/b: c" only the slash is replaced, since it would otherwise be read as a folder; the
  // colon stays. An empty title gives the name ページ. When the desktop names a folder that does not
  // exist, the home folder is offered.
  struct Case {
    const char* name;
    bool documents_folder;  // the one the desktop names exists
    GtkPrintSettings* last;
    std::string title;
    std::string folder, basename;
  } cases[] = {
      {"first print", true, nullptr, "ページ A", documents, "ページ A"},
      {"title made safe", true, nullptr, "a/b: c", documents, "a_b: c"},
      {"untitled", true, nullptr, "", documents, "ページ"},
      {"no documents folder", false, nullptr, "ページ A", home, "ページ A"},
      {"the folder printed to last", true, earlier, "ページ B", home + "/印刷物", "ページ B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_mkdir_with_parents(documents.c_str(), 0700);
    ASSERT_TRUE(g_file_set_contents(dirs.c_str(),
                                    c.documents_folder ? "XDG_DOCUMENTS_DIR=\"$HOME/文書\"\n"
                                                       : "XDG_DOCUMENTS_DIR=\"$HOME/ない\"\n",
                                    -1, nullptr));
    // GLib keeps the special folders in memory, so the file just written has no effect until the
    // cache is read again. Each case needs this.
    g_reload_user_special_dirs_cache();
    GtkPrintSettings* offered = PrintSettingsFor(c.title, c.last);
    // A leftover output URI would name the old file in full, so it must be unset; folder and base
    // name are given separately instead.
    EXPECT_EQ(gtk_print_settings_get(offered, GTK_PRINT_SETTINGS_OUTPUT_URI), nullptr);
    EXPECT_STREQ(gtk_print_settings_get(offered, GTK_PRINT_SETTINGS_OUTPUT_DIR),
                 folder_uri(c.folder).c_str());
    EXPECT_STREQ(gtk_print_settings_get(offered, GTK_PRINT_SETTINGS_OUTPUT_BASENAME),
                 c.basename.c_str());
    // The user's other choices stay.
    if (c.last) {
      EXPECT_EQ(gtk_print_settings_get_n_copies(offered), 3);
    }
    // The offered settings are a reference of the caller's own, released in each round, while
    // earlier stays valid for later use and is released once after the loop.
    g_object_unref(offered);
  }
  g_object_unref(earlier);
  // Removes the folder setting and reads the cache again, so that the last case's choice is not
  // left on disk for later tests.
  g_remove(dirs.c_str());
  g_reload_user_special_dirs_cache();
}

}  // namespace
}  // namespace vellor
