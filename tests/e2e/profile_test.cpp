// The program itself, run twice on one profile: what a site stored in the
// first run (a login cookie) is sent back in the second.
#include <gtest/gtest.h>
#include <glib.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "LoopbackServer.h"
#include "TestDisplay.h"
#include "favorites/rules/Favorites.h"
#include "settings/FileSettingsStore.h"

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
  explicit Program(const std::filesystem::path& profile) {
    gchar** env = g_get_environ();
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
      std::filesystem::create_directories(profile / var);
      env = g_environ_setenv(env, var, (profile / var).c_str(), TRUE);
    }
    char* argv[] = {const_cast<char*>(VELLOR_PROGRAM), nullptr};
    GError* error = nullptr;
    bool ok = g_spawn_async(nullptr, argv, env, G_SPAWN_DO_NOT_REAP_CHILD,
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

  // Opens a favorite from the menu with the keyboard: F10, then down to it.
  void OpenFavorite(const std::string& window, int slot) {
    Output({"xdotool", "windowactivate", "--sync", window});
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

}  // namespace
}  // namespace vellor
