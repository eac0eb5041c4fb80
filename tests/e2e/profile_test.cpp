// The program itself, run twice on one profile: what a site stored in the
// first run (a login cookie) is sent back in the second, and the tabs of a
// run that was killed come back in the next.
#include <gtest/gtest.h>
#include <glib.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "EngineProbe.h"
#include "LoopbackServer.h"
#include "Program.h"
#include "TestDisplay.h"
#include "favorites/rules/Favorites.h"
#include "history/FileSessionStore.h"
#include "settings/FileSettingsStore.h"
#include "shell/Module1.h"
#include "shell/SessionKeeper.h"
#include "shell/frmBrowser.h"

namespace vellor {
namespace {

using namespace std::chrono_literals;
using test::RunUntil;

// What a command printed on its standard output; "" when it failed.
std::string Output(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  gchar* out = nullptr;
  gint status = 0;
  if (!g_spawn_sync(nullptr, argv.data(), nullptr, GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL),
                    nullptr, nullptr, &out, nullptr, &status, nullptr))
    return "";
  std::string text = out ? out : "";
  g_free(out);
  return g_spawn_check_wait_status(status, nullptr) ? text : "";
}

// One run of the program on the given profile (its XDG folders).
class Program {
 public:
  // `args`: addresses for the command line.
  explicit Program(const std::filesystem::path& profile, std::vector<std::string> args = {}) {
    gchar** env = g_get_environ();
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
      std::filesystem::create_directories(profile / var);
      env = g_environ_setenv(env, var, (profile / var).c_str(), TRUE);
    }
    std::vector<char*> argv{const_cast<char*>(VELLOR_PROGRAM)};
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    GError* error = nullptr;
    bool ok = g_spawn_async(nullptr, argv.data(), env, G_SPAWN_DO_NOT_REAP_CHILD,
                            [](gpointer) { prctl(PR_SET_PDEATHSIG, SIGKILL); }, nullptr, &pid_,
                            &error);
    g_strfreev(env);
    if (!ok) {
      ADD_FAILURE() << "cannot start the program: " << error->message;
      g_error_free(error);
      pid_ = 0;
    }
  }
  ~Program() {
    if (pid_ && !Ended()) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // The program's window whose title matches the pattern (an extended
  // regular expression), as the window manager lists it.
  std::string Window(const std::string& pattern) const {
    // --all: both conditions, not either.
    std::string ids = Output({"xdotool", "search", "--all", "--onlyvisible", "--pid",
                              std::to_string(pid_), "--name", pattern});
    return ids.substr(0, ids.find('\n'));
  }

  // Keys for the focused window, as a user at the keyboard.
  static void Keys(const std::vector<std::string>& keys) {
    std::vector<std::string> args{"xdotool", "key", "--clearmodifiers"};
    args.insert(args.end(), keys.begin(), keys.end());
    Output(args);
  }

  static void Activate(const std::string& window) {
    Output({"xdotool", "windowactivate", "--sync", window});
  }

  // Opens a favorite from the menu with the keyboard: F10, then down to it.
  void OpenFavorite(const std::string& window, int slot) {
    Activate(window);
    std::vector<std::string> keys{"F10"};
    for (int i = 0; i <= slot; ++i) keys.push_back("Down");
    keys.push_back("Return");
    Keys(keys);
  }

  bool Ended() {
    if (ended_) return true;
    int status;
    ended_ = waitpid(pid_, &status, WNOHANG) == pid_;
    return ended_;
  }

 private:
  GPid pid_ = 0;
  bool ended_ = false;
};

TEST(Profile, ALoginCookieIsSentBackAfterARestart) {
  test::LoopbackServer server;
  test::Reply login = test::Page("Signed in");
  login.headers.push_back({"Set-Cookie", "session=s3cr3t; Path=/; Max-Age=86400; HttpOnly"});
  server.Route("/login", login);
  server.Route("/account", test::Page("アカウント"));
  // A page that embeds another site, which tries to set a cookie of its own.
  const std::string other = "http://localhost:" + std::to_string(server.port());
  server.Route("/embed", {200, "<!doctype html><title>埋め込み</title><img src=\"" + other +
                                   "/tracker\">"});
  test::Reply tracker{200, ""};
  tracker.headers = {{"Content-Type", "image/gif"},
                     {"Set-Cookie", "track=1; Path=/; Max-Age=86400"}};
  server.Route("/tracker", tracker);
  const std::filesystem::path profile = test::FreshFolder();
  // Any page's title: the first load has ended. (xdotool matches names
  // byte by byte, so the patterns stay ASCII.)
  const std::string start = " - Vellor\\+$";
  // The pages are favorites: the menu opens them the same way in both runs.
  {
    FileSettingsStore store(profile / "XDG_CONFIG_HOME");
    const std::string pages[] = {server.Url("/login"), server.Url("/account"),
                                 server.Url("/embed"), other + "/account"};
    std::vector<SettingsChange> favorites{SettingsChange::DeleteSection(kFavoritesSection)};
    for (int slot = 0; slot < kFavoriteSlots; ++slot)
      favorites.push_back(SettingsChange::Write(kFavoritesSection, SlotKey(slot, ""),
                                                slot < 4 ? pages[slot] : "http://"));
    store.Apply(kFavoritesWriteApplication, favorites);
  }

  {
    Program first(profile);
    std::string window;
    ASSERT_TRUE(RunUntil([&] { return !(window = first.Window(start)).empty(); }, 20s));
    first.OpenFavorite(window, 0);
    ASSERT_TRUE(RunUntil([&] { return !first.Window("^Signed in - Vellor\\+$").empty(); }, 20s));
    Program::Keys({"ctrl+w"});
    ASSERT_TRUE(RunUntil([&] { return first.Ended(); }, 20s));
  }

  // The site data folder is the user's alone.
  struct stat st;
  ASSERT_EQ(stat((profile / "XDG_DATA_HOME" / "vellorplus").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(std::filesystem::exists(profile / "XDG_DATA_HOME" / "vellorplus" / "cookies.sqlite"));

  Program second(profile);
  std::string window;
  ASSERT_TRUE(RunUntil([&] { return !(window = second.Window(start)).empty(); }, 20s));
  second.OpenFavorite(window, 1);
  ASSERT_TRUE(RunUntil([&] { return server.Hits("/account") > 0; }, 20s));
  EXPECT_EQ(server.RequestHeader("/account", "Cookie"), "session=s3cr3t");
  EXPECT_EQ(server.Hits("/login"), 1);

  // Third-party cookies are refused: the embedded site never gets its own.
  second.OpenFavorite(window, 2);
  ASSERT_TRUE(RunUntil([&] { return server.Hits("/tracker") > 0; }, 20s));
  second.OpenFavorite(window, 3);
  ASSERT_TRUE(RunUntil([&] { return server.Hits("/account") > 1; }, 20s));
  EXPECT_EQ(server.RequestHeader("/account", "Cookie"), "");
}

// The session file the program keeps in the profile, as the next run reads it.
std::optional<PreviousRun> SavedSession(const std::filesystem::path& profile) {
  std::ifstream in(profile / "XDG_DATA_HOME" / "vellorplus" / FileSessionStore::kFileName);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return FileSessionStore::Decode(text.str());
}

// The next run, in this process with the real engine, on the first run's
// session file: what start-up offers and what タブを復元 brings back can be
// looked at page by page.
class NextRun : public test::ProgramTest<> {
 protected:
  frmBrowser& StartOn(const std::filesystem::path& profile) {
    sessions_ = std::make_unique<FileSessionStore>(profile / "XDG_DATA_HOME" / "vellorplus");
    module_ = std::make_unique<Module1>(*store_, &test::NewEngineView);
    module_->KeepSession(*sessions_);
    module_->Main();
    frmBrowser& form = *module_->MainWindow();
    EXPECT_TRUE(test::WaitUntilStarted(form));
    EXPECT_TRUE(RunUntil([&] { return module_->Keeper()->PreviousRead(); }, 20s));
    return form;
  }
  NoticeBar* RestoreBar() {
    for (const auto& bar : module_->Bars().Bars())
      if (bar->Text() == kLastRunEndedBadly && bar->get_visible()) return bar.get();
    return nullptr;
  }
  void TearDown() override {
    Stop();
    sessions_.reset();
  }

  std::unique_ptr<FileSessionStore> sessions_;
};

std::string Name(int tab, const char* step) { return "Tab " + std::to_string(tab) + " " + step; }

TEST_F(NextRun, TabsOfAKilledRunComeBackWithTheirBackLists) {
  test::LoopbackServer server;
  std::vector<std::string> first_pages;
  for (int n = 1; n <= 4; ++n) {
    const std::string two = "/t" + std::to_string(n) + "/two";
    // Goes on to its second page by itself, once: a tab with Back history.
    server.Route("/t" + std::to_string(n) + "/one",
                 test::Page(Name(n, "one"), "",
                            "<script>onload = () => setTimeout(() => { if (history.length < 2) "
                            "location.href = '" + two + "'; }, 50);</script>"));
    server.Route(two, test::Page(Name(n, "two")));
    first_pages.push_back(server.Url("/t" + std::to_string(n) + "/one"));
  }
  const std::filesystem::path profile = test::FreshFolder();
  {
    Program first(profile, first_pages);
    // Saved with every tab on its second page; then the program is killed.
    ASSERT_TRUE(RunUntil(
        [&] {
          std::optional<PreviousRun> saved = SavedSession(profile);
          if (!saved || saved->session.windows.size() != 1) return false;
          const auto& tabs = saved->session.windows[0].tabs;
          if (tabs.size() != 4) return false;
          for (int n = 0; n < 4; ++n)
            if (tabs[n].title != Name(n + 1, "two")) return false;
          return true;
        },
        30s));
  }

  frmBrowser& form = StartOn(profile);
  NoticeBar* bar = RestoreBar();
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(bar->Buttons().size(), 1u);
  EXPECT_EQ(bar->Buttons()[0]->get_label(), kRestoreTabs);
  EXPECT_EQ(form.pages.PageCount(), 1);  // the start went home as always
  bar->Buttons()[0]->clicked();
  ASSERT_EQ(form.pages.PageCount(), 4);
  for (int n = 0; n < 4; ++n) {
    SCOPED_TRACE(n);
    Page& page = form.pages.PageAt(n);
    ASSERT_TRUE(RunUntil([&] { return page.brwWebBrowser->LocationName() == Name(n + 1, "two"); }, 20s));
    form.pages.ShowPage(page);
    ASSERT_TRUE(test::Press(form, "Back"));
    ASSERT_TRUE(RunUntil([&] { return page.brwWebBrowser->LocationName() == Name(n + 1, "one"); }, 20s));
    ASSERT_TRUE(test::SettleView(page.brwWebBrowser.View()));
    // Only the saved list: the start page the first tab replaced is not in it.
    EXPECT_EQ(test::EvalInPage(page.brwWebBrowser.View(), "history.length"), "2");
  }
}

TEST_F(NextRun, ACleanEndOffersNothing) {
  const std::filesystem::path profile = test::FreshFolder();
  {
    Program first(profile);
    ASSERT_TRUE(RunUntil([&] { return SavedSession(profile).has_value(); }, 30s));
    std::string window;
    ASSERT_TRUE(RunUntil([&] { return !(window = first.Window(" - Vellor\\+$")).empty(); }, 20s));
    Program::Activate(window);
    Program::Keys({"ctrl+w"});
    ASSERT_TRUE(RunUntil([&] { return first.Ended(); }, 20s));
  }
  std::optional<PreviousRun> saved = SavedSession(profile);
  ASSERT_TRUE(saved.has_value());
  EXPECT_TRUE(saved->ended_cleanly);
  frmBrowser& form = StartOn(profile);
  test::Drain();
  EXPECT_FALSE(module_->Keeper()->OfferShown());
  EXPECT_EQ(RestoreBar(), nullptr);
  EXPECT_EQ(form.pages.PageCount(), 1);
}

// Whether any file under `folder` holds `text`, in UTF-8 or in UTF-16 (the
// engine's local storage keeps its keys so); the files that do.
std::vector<std::string> FilesHolding(const std::filesystem::path& folder, const std::string& text) {
  std::string wide;
  for (char c : text) wide += std::string{c, '\0'};
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    gchar* contents = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(entry.path().c_str(), &contents, &length, nullptr)) continue;
    const std::string_view data(contents, length);
    if (data.find(text) != std::string_view::npos || data.find(wide) != std::string_view::npos)
      found.push_back(entry.path().string());
    g_free(contents);
  }
  return found;
}

// Types an address into the active window's address box and opens it.
void OpenAddress(const std::string& window, const std::string& url) {
  Program::Activate(window);
  Program::Keys({"ctrl+l"});
  Output({"xdotool", "type", "--delay", "5", url});
  Program::Keys({"Return"});
}

// Ctrl+Shift+N, a page that sets cookies (from the server and by script),
// keeps local storage and has an icon, all named with a marker of this run;
// the private window closed, then the program. No file of the profile holds
// the marker, while a page the ordinary window opened is found: the search
// does see what the program keeps.
TEST(Profile, APrivateWindowLeavesNoTraceInAnyFile) {
  char marker_text[32];
  g_snprintf(marker_text, sizeof marker_text, "zqpriv%08x", g_random_int());
  const std::string marker = marker_text;
  const std::string control = "zqplain" + marker.substr(6);
  test::LoopbackServer server;
  test::Reply secret = test::Page(
      "Secret " + marker,
      "<p>" + marker + "</p><script>localStorage.setItem('" + marker + "', '" + marker +
          "'); document.cookie = 'js" + marker + "=1; max-age=86400; path=/';</script>",
      "<link rel=\"icon\" href=\"/icon-" + marker + ".png\">");
  secret.headers.push_back({"Set-Cookie", marker + "=1; Path=/; Max-Age=86400"});
  const std::string page = "/" + marker + "/page";
  server.Route(page, secret);
  gsize png_size = 0;
  guchar* png = g_base64_decode(
      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=", &png_size);
  server.Route("/icon-" + marker + ".png",
               {200, std::string(reinterpret_cast<char*>(png), png_size), {{"Content-Type", "image/png"}}});
  g_free(png);
  const std::string plain = "/" + control + "/page";
  server.Route(plain, test::Page("Plain " + control));
  const std::filesystem::path profile = test::FreshFolder();

  Program run(profile);
  std::string window;
  ASSERT_TRUE(RunUntil([&] { return !(window = run.Window(" - Vellor\\+$")).empty(); }, 20s));
  Program::Activate(window);
  Program::Keys({"ctrl+shift+n"});
  // The suffix past " (" is not ASCII, which xdotool does not match.
  std::string secret_window;
  ASSERT_TRUE(RunUntil([&] { return !(secret_window = run.Window(" - Vellor\\+ \\(")).empty(); }, 20s));
  OpenAddress(secret_window, server.Url(page));
  ASSERT_TRUE(RunUntil([&] { return !run.Window("^Secret " + marker).empty(); }, 20s));
  EXPECT_TRUE(RunUntil([&] { return server.Hits("/icon-" + marker + ".png") > 0; }, 20s));
  // Its cookies went with its next request: they were set.
  OpenAddress(secret_window, server.Url(page) + "?again");
  ASSERT_TRUE(RunUntil([&] { return server.Hits(page) > 1; }, 20s));
  EXPECT_NE(server.RequestHeader(page, "Cookie").find(marker + "=1"), std::string::npos);
  ASSERT_TRUE(RunUntil([&] { return !run.Window("^Secret " + marker).empty(); }, 20s));
  Program::Activate(secret_window);
  Program::Keys({"ctrl+w"});
  ASSERT_TRUE(RunUntil([&] { return run.Window(" - Vellor\\+ \\(").empty(); }, 20s));

  // The ordinary window never had them.
  OpenAddress(window, server.Url(plain));
  ASSERT_TRUE(RunUntil([&] { return !run.Window("^Plain " + control).empty(); }, 20s));
  EXPECT_EQ(server.RequestHeader(plain, "Cookie").find(marker), std::string::npos);
  Program::Activate(window);
  Program::Keys({"ctrl+w"});
  ASSERT_TRUE(RunUntil([&] { return run.Ended(); }, 20s));

  EXPECT_EQ(FilesHolding(profile, marker), std::vector<std::string>{});
  EXPECT_FALSE(FilesHolding(profile, control).empty());
}

}  // namespace
}  // namespace vellor
