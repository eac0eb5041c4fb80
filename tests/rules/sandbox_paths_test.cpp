// The rules that keep the engine's sandbox startable, on real folders (no
// display): which variables start-up changes, and what it says.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>

#include "Folders.h"
#include "browse/rules/SandboxPaths.h"
#include "shell/rules/Geometry.h"

namespace vellor {
namespace {

namespace fs = std::filesystem;

// One start-up situation and the changes it must cause. The later members have defaults, so a case
// that expects no change can stop after prepare.
struct EnvironmentCase {
  const char* name;
  // Variables set for the case; "@" stands for the case's own folder.
  std::map<std::string, std::string> env;
  // Prepares the folder (files, loops, modes).
  std::function<void(const fs::path&)> prepare;
  // Paths (below the folder) whose look-up gives this instead of the truth.
  std::map<std::string, PathFacts> faked = {};
  // Expected changes: variable -> value ("-" unset, "@..." below the folder,
  // "private" the private folder).
  std::map<std::string, std::string> changes = {};
  // When false, the account's home is placed below a regular file, so the fallback for HOME fails
  // too and the private folder is next.
  bool account_home_usable = true;
};

// gtest finds this by its signature and prints the case's name in failures instead of the raw
// bytes of the struct.
void PrintTo(const EnvironmentCase& c, std::ostream* os) { *os << c.name; }

std::string Expand(std::string text, const fs::path& root) {
  for (std::size_t at = 0; (at = text.find('@', at)) != std::string::npos;) {
    text.replace(at, 1, root.string());
    // Skips the text just inserted, so an "@" in the folder's own path is not expanded again,
    // which would never end.
    at += root.string().size();
  }
  return text;
}

// Makes a regular file. Besides standing where a folder is expected, it blocks everything below
// it: with "file" in place, "file/x" can be neither opened nor created.
void File(const fs::path& path) { std::ofstream(path) << "x"; }

class EnvironmentPlanTest : public testing::TestWithParam<EnvironmentCase> {
 protected:
  // Gives each case its own tree in which all the folders of the base environment exist, so
  // whatever the plan changes comes from the case alone.
  void SetUp() override {
    root_ = test::FreshFolder();
    for (const char* sub : {"home/.config", "home/.cache", "home/.local/share", "account",
                            "config", "cache", "data", "runtime"})
      fs::create_directories(root_ / sub);
    ::chmod((root_ / "runtime").c_str(), 0700);
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_P(EnvironmentPlanTest, ChangesOnlyWhatTheSandboxCannotBind) {
  const EnvironmentCase& c = GetParam();
  // The usable starting point. A case's own variables are laid over it, and "-" takes one out,
  // which differs from setting it to an empty string.
  std::map<std::string, std::string> env = {
      {"HOME", "@/home"},          {"XDG_CONFIG_HOME", "@/config"}, {"XDG_CACHE_HOME", "@/cache"},
      {"XDG_DATA_HOME", "@/data"}, {"XDG_RUNTIME_DIR", "@/runtime"}};
  for (const auto& [k, v] : c.env) {
    if (v == "-")
      env.erase(k);
    else
      env[k] = v;
  }
  // Has to run before the plan is made, since the plan looks at the real files. A case with
  // nullptr leaves the function empty, and calling that would throw.
  if (c.prepare) c.prepare(root_);

  FolderContext context;
  // Keeps unset and empty apart: HOME set to "" is reported as an empty value and must be
  // replaced. The lambdas hold references to locals, so the context must not outlive this test
  // body.
  context.read = [&](const std::string& name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return Expand(it->second, root_);
  };
  context.probe = [&](const std::string& path) {
    // Only the exact path is faked, not what lies below it. This covers states a test cannot set
    // up dependably with real files, such as a folder owned by another user.
    for (const auto& [below, facts] : c.faked)
      if (path == (root_ / below).string()) return facts;
    return LookUpPath(path);
  };
  context.account_home = (root_ / (c.account_home_usable ? "account" : "file/account")).string();
  // Blocks the account's home. HomeAndAccountHomeUnusable also relies on this file, as its HOME
  // lies below it and it has no prepare step.
  if (!c.account_home_usable) File(root_ / "file");
  context.uid = ::getuid();
  // Creates nothing and returns a fixed word, so the expected changes can name the private folder
  // without knowing a path.
  context.make_private_folder = [&](const std::string&) { return std::string("private"); };

  const EnvironmentPlan plan = PlanFolders(context);
  std::map<std::string, std::string> got;
  for (const auto& change : plan.changes) got[change.name] = change.value ? *change.value : "-";
  std::map<std::string, std::string> want;
  for (const auto& [k, v] : c.changes) want[k] = Expand(v, root_);
  // Compares the whole maps, so a change nobody asked for fails just like a missing one.
  EXPECT_EQ(got, want);
  // One line for each change, naming the variable.
  ASSERT_EQ(plan.notes.size(), plan.changes.size());
  for (std::size_t i = 0; i < plan.notes.size(); ++i) {
    // rfind with position 0 looks only at the start, so this is a prefix test. Notes and changes
    // are paired by index, which is why their sizes are asserted first.
    EXPECT_EQ(plan.notes[i].rfind("Vellor+: " + plan.changes[i].name + " ", 0), 0u)
        << plan.notes[i];
    EXPECT_EQ(plan.notes[i].find('\n'), std::string::npos);
  }
}

// Path lists follow two rules. An empty entry in XDG_DATA_DIRS is dropped, so
// "@/gone:@/data::@/cache" becomes "@/data:@/cache", while GST_PLUGIN_PATH keeps it:
// "@/data:@/file/x::@/cache" becomes "@/data::@/cache". Elsewhere a bad folder is unset if the
// default that then applies is usable, and replaced by the private folder if not.
const EnvironmentCase kEnvironmentCases[] = {
    {"AllUsable", {}, nullptr},
    {"UnsetFoldersWithUsableDefaults",
     {{"XDG_CONFIG_HOME", "-"}, {"XDG_CACHE_HOME", "-"}, {"XDG_DATA_HOME", "-"},
      {"XDG_RUNTIME_DIR", "-"}},
     nullptr},
    {"MissingFoldersCanBeMade", {{"XDG_DATA_HOME", "@/data/new/deeper"}}, nullptr},
    {"ConfigUnderAFile", {{"XDG_CONFIG_HOME", "@/file/x"}},
     [](const fs::path& r) { File(r / "file"); }, {}, {{"XDG_CONFIG_HOME", "-"}}},
    {"ConfigRelative", {{"XDG_CONFIG_HOME", "config"}}, nullptr, {}, {{"XDG_CONFIG_HOME", "-"}}},
    {"CacheIsAFile", {{"XDG_CACHE_HOME", "@/file"}}, [](const fs::path& r) { File(r / "file"); },
     {}, {{"XDG_CACHE_HOME", "-"}}},
    {"ProgramDataFolderIsAFile", {}, [](const fs::path& r) { File(r / "data/vellorplus"); }, {},
     {{"XDG_DATA_HOME", "-"}}},
    {"AudioConfigIsASymlinkLoop", {},
     [](const fs::path& r) { fs::create_symlink("pulse", r / "config/pulse"); }, {},
     {{"XDG_CONFIG_HOME", "-"}}},
    {"DataNotPermitted", {}, nullptr, {{"data", {EACCES}}}, {{"XDG_DATA_HOME", "-"}}},
    {"HomeUnderAFile", {{"HOME", "@/file/home"}}, [](const fs::path& r) { File(r / "file"); }, {},
     {{"HOME", "@/account"}}},
    {"HomeEmpty", {{"HOME", ""}}, nullptr, {}, {{"HOME", "@/account"}}},
    {"HomeEmptyAndAccountHomeUnusable", {{"HOME", ""}}, nullptr, {}, {{"HOME", "private"}}, false},
    {"SystemDataFoldersEmpty", {{"XDG_DATA_DIRS", ""}}, nullptr, {}, {{"XDG_DATA_DIRS", "-"}}},
    {"SystemDataFoldersAllMissing", {{"XDG_DATA_DIRS", "@/gone:@/file"}},
     [](const fs::path& r) { File(r / "file"); }, {}, {{"XDG_DATA_DIRS", "-"}}},
    {"SystemDataFoldersLoseTheMissingOne", {{"XDG_DATA_DIRS", "@/gone:@/data::@/cache"}},
     [](const fs::path& r) { fs::create_directory(r / "cache/mime"); }, {},
     {{"XDG_DATA_DIRS", "@/data:@/cache"}}},
    {"SystemDataFoldersAllThere", {{"XDG_DATA_DIRS", "@/data:@/cache"}},
     [](const fs::path& r) { fs::create_directory(r / "data/mime"); }},
    // Images are recognised by the MIME database.
    {"SystemDataFoldersWithoutMimeData", {{"XDG_DATA_DIRS", "@/data"}}, nullptr, {},
     {{"XDG_DATA_DIRS", "@/data:/usr/local/share/:/usr/share/"}}},
    {"HomeAndAccountHomeUnusable", {{"HOME", "@/file/home"}}, nullptr, {}, {{"HOME", "private"}},
     false},
    {"ConfigAndItsDefaultUnusable", {{"XDG_CONFIG_HOME", "@/file/x"}},
     [](const fs::path& r) {
       File(r / "file");
       // The folder must go first, as a file cannot be written over it. With .config now a file,
       // unsetting the variable would not help, so the private folder is expected.
       fs::remove(r / "home/.config");
       File(r / "home/.config");
     },
     {}, {{"XDG_CONFIG_HOME", "private"}}},
    {"DefaultCacheUnusable", {{"XDG_CACHE_HOME", "-"}},
     [](const fs::path& r) { fs::create_symlink("fontconfig", r / "home/.cache/fontconfig"); }, {},
     {{"XDG_CACHE_HOME", "private"}}},
    {"RuntimeUnderAFile", {{"XDG_RUNTIME_DIR", "@/file/run"}},
     [](const fs::path& r) { File(r / "file"); }, {}, {{"XDG_RUNTIME_DIR", "-"}}},
    {"RuntimeOpenToOthersIsKept", {},
     [](const fs::path& r) { ::chmod((r / "runtime").c_str(), 0755); }},
    {"RuntimeOfAnotherUser", {}, nullptr,
     {{"runtime", {0, true, ::getuid() + 1, 0700}}}, {{"XDG_RUNTIME_DIR", "-"}}},
    {"RuntimeMissing", {{"XDG_RUNTIME_DIR", "@/gone"}}, nullptr, {}, {{"XDG_RUNTIME_DIR", "-"}}},
    {"ProxyFolderIsAFile", {}, [](const fs::path& r) { File(r / "runtime/webkitgtk"); }, {},
     {{"XDG_RUNTIME_DIR", "-"}}},
    // Without a runtime folder the cache folder takes its place.
    {"NoRuntimeAndCacheAudioLoop", {{"XDG_RUNTIME_DIR", "-"}},
     [](const fs::path& r) { fs::create_symlink("pulse", r / "cache/pulse"); }, {},
     {{"XDG_CACHE_HOME", "-"}}},
    {"XauthorityLoop", {{"XAUTHORITY", "@/auth"}},
     [](const fs::path& r) { fs::create_symlink("auth", r / "auth"); }, {}, {{"XAUTHORITY", "-"}}},
    {"HomeXauthorityLoopWhenNoXauthority", {{"HOME", "@/home"}},
     [](const fs::path& r) { fs::create_symlink(".Xauthority", r / "home/.Xauthority"); }, {},
     {{"HOME", "@/account"}}},
    {"XauthorityAndHomeXauthorityLoops", {{"XAUTHORITY", "@/auth"}},
     [](const fs::path& r) {
       // Each link points to its own name in its own folder, so following it never ends. Once
       // XAUTHORITY is unset, .Xauthority in HOME counts instead, and its loop makes HOME change
       // too.
       fs::create_symlink("auth", r / "auth");
       fs::create_symlink(".Xauthority", r / "home/.Xauthority");
     },
     {}, {{"XAUTHORITY", "-"}, {"HOME", "@/account"}}},
    {"XauthorityMissingIsFine", {{"XAUTHORITY", "@/nothing"}}, nullptr},
    {"AudioServerSocketUnderAFile", {{"PULSE_SERVER", "unix:@/file/native"}},
     [](const fs::path& r) { File(r / "file"); }, {}, {{"PULSE_SERVER", "-"}}},
    {"AudioServerOverTheNetwork", {{"PULSE_SERVER", "tcp:host:4713"}}, nullptr},
    {"PluginPathLosesOnlyItsBadEntry", {{"GST_PLUGIN_PATH", "@/data:@/file/x::@/cache"}},
     [](const fs::path& r) { File(r / "file"); }, {}, {{"GST_PLUGIN_PATH", "@/data::@/cache"}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, EnvironmentPlanTest, testing::ValuesIn(kEnvironmentCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SandboxPaths, SocketFolderOfBusAddresses) {
  // Only an address with a socket file has a folder. Options after the comma are cut before the
  // last path part, and "/bus" gives "/", not an empty string.
  struct Case {
    const char* address;
    std::optional<std::string> folder;
  } cases[] = {
      {"unix:path=/run/user/1000/bus", "/run/user/1000"},
      {"unix:path=/tmp/at-spi/bus_0,guid=abc", "/tmp/at-spi"},
      {"unix:path=/bus", "/"},
      {"unix:abstract=/tmp/dbus-XYZ,guid=1", std::nullopt},
      {"tcp:host=localhost,port=1234", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(SocketFolder(c.address), c.folder) << c.address;
}

TEST(Geometry, SizesFitTheLargestWorkArea) {
  // Compared by area: 1920 x 1050 is 2,016,000 pixels against 1,280,000 and 480,000, so neither
  // the first nor the one at the origin wins by place.
  const std::vector<PixelRect> areas{{0, 0, 1280, 1000}, {1280, 0, 1920, 1050}, {0, 0, 800, 600}};
  auto largest = LargestArea(areas);
  ASSERT_TRUE(largest);
  EXPECT_EQ(largest->width, 1920);
  EXPECT_EQ(largest->height, 1050);
  // Without monitors there is no largest area, so callers must test the result before using it.
  EXPECT_FALSE(LargestArea({}));

  struct Case {
    float stored;
    int limit;
    float fitted;
  } cases[] = {
      {2000000, 1920, 28800}, {1e30f, 1920, 28800}, {3.4e38f, 1050, 15750},
      {5000, 1920, 5000},     {28800, 1920, 28800}, {2000000, 0, 2000000},  // no monitors
  };
  // The cap is the limit times 15: 1920 gives 28800 and 1050 gives 15750. Sizes up to the cap are
  // kept, and a limit of 0 turns it off. The huge values lie beyond int, so they must be capped
  // before any conversion.
  for (const auto& c : cases) EXPECT_EQ(FitSize(c.stored, c.limit, 15), c.fitted) << c.stored;
}

}  // namespace
}  // namespace vellor
