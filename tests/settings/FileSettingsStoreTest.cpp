#include "settings/FileSettingsStore.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>

#include "settings/SettingsFile.h"

namespace fs = std::filesystem;

namespace vellor {
namespace {

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::set<std::string> Listing(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

mode_t ModeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Runs body in a forked child and returns its exit code (or 128 + signal).
// The child never returns into the test framework.
int RunInChild(const std::function<int()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    int code = 99;
    try {
      code = body();
    } catch (...) {
      code = 98;
    }
    ::_exit(code);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class FileSettingsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "settings-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    temp_ = pattern;
    root_ = temp_ / "config";
  }
  void TearDown() override { fs::remove_all(temp_); }

  fs::path AppFolder() const { return root_ / "quillfern"; }
  fs::path DataFile() const { return AppFolder() / "settings.json"; }

  fs::path temp_;
  fs::path root_;
  const std::string app_ = "quillfern";
};

const std::vector<std::string>& AwkwardTexts() {
  static const std::vector<std::string> texts = {
      "",
      " leading",
      "trailing ",
      "  both  ",
      "=",
      "key=value",
      "[",
      "]",
      "[section]",
      "/",
      "\\",
      "C:\\path\\to",
      "\"quoted\"",
      "'",
      "\n",
      "two\nlines\r\n",
      "\ttab",
      std::string("a\0b", 3),
      std::string(1, '\0'),
      "; not a comment",
      "# nor this",
      "日本語のタイトル",
      "😀🇯🇵",
      "\u00e9 and e\u0301",
  };
  return texts;
}

TEST_F(FileSettingsStoreTest, AwkwardKeysValuesAndSectionsRoundTrip) {
  const auto& texts = AwkwardTexts();
  {
    FileSettingsStore store(root_);
    for (std::size_t i = 0; i < texts.size(); ++i) {
      store.WriteSetting(app_, "awkward", texts[i], texts[(i + 3) % texts.size()]);
      store.WriteSetting(app_, texts[i], "k", texts[i]);
    }
  }
  FileSettingsStore store(root_);  // a fresh instance reads only the file
  FavoritesTable expected;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string& value = texts[(i + 3) % texts.size()];
    expected.push_back({texts[i], value});
    EXPECT_EQ(store.ReadSetting(app_, "awkward", texts[i], -1), value) << "key #" << i;
    EXPECT_EQ(store.ReadSetting(app_, texts[i], "k", -1), texts[i]) << "section #" << i;
  }
  EXPECT_EQ(store.ReadSection(app_, "awkward"), expected);
  EXPECT_TRUE(ParseSettingsFile(ReadBytes(DataFile())).has_value());
}

TEST_F(FileSettingsStoreTest, KeepsWriteOrderAndRewritesInPlace) {
  FileSettingsStore store(root_);
  store.WriteSetting(app_, "vellor", "top", "500");
  store.WriteSetting(app_, "vellor", "left", "20");
  store.WriteSetting(app_, "other", "a", "1");
  store.WriteSetting(app_, "vellor", "width", "800");
  store.WriteSetting(app_, "VELLOR", "left", "40");
  store.WriteSetting(app_, "vellor", "height", "600");

  EXPECT_EQ(store.ReadSection(app_, "vellor"),
            (FavoritesTable{{"top", "500"}, {"left", "40"}, {"width", "800"}, {"height", "600"}}));
  auto document = ParseSettingsFile(ReadBytes(DataFile()));
  ASSERT_TRUE(document);
  ASSERT_EQ(document->sections().size(), 2u);
  EXPECT_EQ(document->sections()[0].name, "vellor");  // first spelling kept
  EXPECT_EQ(document->sections()[1].name, "other");
}

TEST_F(FileSettingsStoreTest, ApplicationAndSectionNamesIgnoreCaseKeysDoNot) {
  struct Case {
    std::string write_app, write_section, read_app, read_section, folder;
  };
  const std::vector<Case> cases = {
      {"Quillfern", "Vellor", "quillfern", "vELLOR", "quillfern"},
      {"ÄRGER", "STRASSE", "ärger", "straße", "ärger"},
      {"Cafe\u0301", "Re\u0301sume\u0301", "CAF\u00c9", "r\u00e9sum\u00e9", "caf\u00e9"},
  };
  FileSettingsStore store(root_);
  std::set<std::string> folders;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.write_app);
    store.WriteSetting(c.write_app, c.write_section, "Top", "500");
    EXPECT_EQ(store.ReadSetting(c.read_app, c.read_section, "Top", 0), "500");
    EXPECT_EQ(store.ReadSetting(c.read_app, c.read_section, "top", 7), "7");
    EXPECT_EQ(store.ApplicationFolder(c.read_app), root_ / c.folder);
    folders.insert(c.folder);
  }
  EXPECT_EQ(Listing(root_), folders);
}

TEST_F(FileSettingsStoreTest, RefusesNamesThatCouldSteerThePathAndTextThatIsNotUtf8) {
  FileSettingsStore store(root_);
  const std::vector<std::string> bad_apps = {
      "", ".", "..", "a/b", "/", "../x", std::string("a\0b", 3),
      "\xff", "\xc3", "\xed\xa0\x80", "\xc0\xaf",  // stray byte, truncated, surrogate, overlong '/'
  };
  for (const std::string& bad : bad_apps) {
    SCOPED_TRACE(::testing::PrintToString(bad));
    EXPECT_THROW(store.ReadSetting(bad, "s", "k", 0), SettingsError);
    EXPECT_THROW(store.ReadSection(bad, "s"), SettingsError);
    EXPECT_THROW(store.WriteSetting(bad, "s", "k", "v"), SettingsError);
    EXPECT_THROW(store.DeleteSection(bad, "s"), SettingsError);
    EXPECT_THROW(store.Apply(bad, {}), SettingsError);
  }
  EXPECT_FALSE(fs::exists(root_));

  store.WriteSetting(app_, "s", "k", "v");
  const std::string before = ReadBytes(DataFile());
  for (const std::string& bad : {std::string("\xff"), std::string("ok\xc3"), std::string("\xed\xb0\x80")}) {
    EXPECT_THROW(store.WriteSetting(app_, bad, "k", "v"), SettingsError);
    EXPECT_THROW(store.WriteSetting(app_, "s", bad, "v"), SettingsError);
    EXPECT_THROW(store.WriteSetting(app_, "s", "k", bad), SettingsError);
    // A bad step late in a batch must stop the steps before it too.
    EXPECT_THROW(store.Apply(app_, {SettingsChange::Write("s", "k", "new"), SettingsChange::DeleteSection("s"),
                                    SettingsChange::Write("s", "k2", bad)}),
                 SettingsError);
  }
  EXPECT_EQ(ReadBytes(DataFile()), before);
  EXPECT_FALSE(fs::exists(AppFolder() / "settings.json.bak"));
}

TEST_F(FileSettingsStoreTest, MissingEntriesReadAsDefaultsAndNoTable) {
  FileSettingsStore store(root_);
  EXPECT_EQ(store.ReadSetting(app_, "vellor", "top", 42), "42");
  EXPECT_EQ(store.ReadSetting(app_, "vellor", "top", -7), "-7");
  EXPECT_EQ(store.ReadSetting(app_, "vellor", "top", LLONG_MIN), std::to_string(LLONG_MIN));
  EXPECT_EQ(store.ReadSection(app_, "vellor"), std::nullopt);

  store.WriteSetting(app_, "vellor", "empty", "");
  EXPECT_EQ(store.ReadSetting(app_, "vellor", "empty", 5), "");
  EXPECT_EQ(store.ReadSetting(app_, "vellor", "missing", 5), "5");
  EXPECT_EQ(store.ReadSetting(app_, "nosuch", "empty", 5), "5");
  EXPECT_EQ(store.ReadSection(app_, "nosuch"), std::nullopt);
  EXPECT_EQ(store.ReadSection(app_, "vellor"), (FavoritesTable{{"empty", ""}}));

  store.DeleteSection(app_, "Vellor");
  EXPECT_EQ(store.ReadSection(app_, "vellor"), std::nullopt);
  EXPECT_EQ(store.ReadSetting(app_, "vellor", "empty", 5), "5");
}

TEST_F(FileSettingsStoreTest, DeletingAMissingSectionChangesNothing) {
  FileSettingsStore store(root_);
  store.DeleteSection(app_, "favorites");
  store.Apply(app_, {});
  EXPECT_FALSE(fs::exists(root_));  // no files for nothing

  store.WriteSetting(app_, "vellor", "top", "1");
  const std::string before = ReadBytes(DataFile());
  const auto listing = Listing(AppFolder());
  store.DeleteSection(app_, "favorites");
  EXPECT_EQ(ReadBytes(DataFile()), before);
  EXPECT_EQ(Listing(AppFolder()), listing);
}

TEST_F(FileSettingsStoreTest, ApplyReplacesASectionInOneStep) {
  FileSettingsStore store(root_);
  store.Apply(app_, {SettingsChange::Write("favorites", "0", "old a"), SettingsChange::Write("favorites", "1", "old b"),
                     SettingsChange::Write("vellor", "top", "500")});
  const std::string before = ReadBytes(DataFile());

  std::vector<SettingsChange> changes = {SettingsChange::DeleteSection("Favorites")};
  FavoritesTable expected;
  for (int i = 0; i < 10; ++i) {
    changes.push_back(SettingsChange::Write("favorites", std::to_string(i), "site " + std::to_string(i)));
    expected.push_back({std::to_string(i), "site " + std::to_string(i)});
  }
  store.Apply(app_, changes);

  EXPECT_EQ(store.ReadSection(app_, "favorites"), expected);
  EXPECT_EQ(store.ReadSetting(app_, "vellor", "top", 0), "500");
  // One replacement: the backup is the state before the whole batch.
  EXPECT_EQ(ReadBytes(AppFolder() / "settings.json.bak"), before);
}

TEST_F(FileSettingsStoreTest, UnreadableFileReadsAsEmptyAndIsKeptAsideOnWrite) {
  FileSettingsStore store(root_);
  store.WriteSetting(app_, "vellor", "top", "1");
  const std::string good = ReadBytes(DataFile());
  store.WriteSetting(app_, "vellor", "top", "2");
  ASSERT_EQ(ReadBytes(AppFolder() / "settings.json.bak"), good);
  const std::vector<std::string> damaged = {
      "",
      "not json at all",
      good.substr(0, good.size() / 2),
      R"({"format": 2, "application": "quillfern", "sections": []})",
      "\xff\xfe{\"format\": 1}",
  };
  std::set<std::string> asides;
  for (const std::string& bytes : damaged) {
    SCOPED_TRACE(::testing::PrintToString(bytes));
    WriteBytes(DataFile(), bytes);
    EXPECT_EQ(store.ReadSetting(app_, "vellor", "top", 9), "9");
    EXPECT_EQ(store.ReadSection(app_, "vellor"), std::nullopt);

    store.WriteSetting(app_, "vellor", "left", "2");
    std::set<std::string> fresh;
    for (const std::string& name : Listing(AppFolder())) {
      if (name.rfind("settings.json.corrupt-", 0) == 0 && !asides.count(name)) fresh.insert(name);
    }
    ASSERT_EQ(fresh.size(), 1u);  // a new name each time, even within one second
    EXPECT_EQ(ReadBytes(AppFolder() / *fresh.begin()), bytes);
    asides.insert(*fresh.begin());
    EXPECT_EQ(store.ReadSection(app_, "vellor"), (FavoritesTable{{"left", "2"}}));
    EXPECT_EQ(ReadBytes(AppFolder() / "settings.json.bak"), good);  // damage never becomes the backup
  }
}

TEST_F(FileSettingsStoreTest, BackupHoldsThePreviousFile) {
  FileSettingsStore store(root_);
  store.WriteSetting(app_, "vellor", "top", "1");
  EXPECT_FALSE(fs::exists(AppFolder() / "settings.json.bak"));
  const std::string first = ReadBytes(DataFile());
  store.WriteSetting(app_, "vellor", "top", "2");
  EXPECT_EQ(ReadBytes(AppFolder() / "settings.json.bak"), first);
  const std::string second = ReadBytes(DataFile());
  store.WriteSetting(app_, "vellor", "left", "3");
  EXPECT_EQ(ReadBytes(AppFolder() / "settings.json.bak"), second);
}

TEST_F(FileSettingsStoreTest, KeepsFoldersAndFilesPrivate) {
  const fs::path root = temp_ / "missing" / "config";
  FileSettingsStore store(root);
  store.WriteSetting(app_, "vellor", "top", "1");
  EXPECT_EQ(ModeOf(temp_ / "missing"), 0700u);
  EXPECT_EQ(ModeOf(root), 0700u);
  EXPECT_EQ(ModeOf(root / app_), 0700u);
  EXPECT_EQ(ModeOf(root / app_ / "settings.json"), 0600u);
  EXPECT_EQ(ModeOf(root / app_ / ".lock"), 0600u);

  store.WriteSetting(app_, "vellor", "top", "2");
  ASSERT_EQ(::chmod((root / app_).c_str(), 0755), 0);
  ASSERT_EQ(::chmod((root / app_ / "settings.json").c_str(), 0644), 0);
  ASSERT_EQ(::chmod((root / app_ / "settings.json.bak").c_str(), 0666), 0);
  store.WriteSetting(app_, "vellor", "top", "3");
  EXPECT_EQ(ModeOf(root / app_), 0700u);
  EXPECT_EQ(ModeOf(root / app_ / "settings.json"), 0600u);
  EXPECT_EQ(ModeOf(root / app_ / "settings.json.bak"), 0600u);
}

TEST_F(FileSettingsStoreTest, FailedWriteKeepsTheOldFileAndThrows) {
  FileSettingsStore store(root_);
  store.Apply(app_, {SettingsChange::Write("vellor", "top", "1"), SettingsChange::Write("favorites", "0", "a")});
  store.WriteSetting(app_, "vellor", "top", "2");
  const std::string before = ReadBytes(DataFile());
  const std::string backup = ReadBytes(AppFolder() / "settings.json.bak");
  const auto listing = Listing(AppFolder());

  // Root ignores permission bits, so fail the write for real: a file size
  // limit makes write() fail with EFBIG, as a full disk would.
  const int code = RunInChild([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{64, 64};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
    try {
      store.Apply(app_, {SettingsChange::DeleteSection("favorites"), SettingsChange::Write("vellor", "top", "3"),
                         SettingsChange::Write("vellor", "big", std::string(4096, 'x'))});
    } catch (const SettingsError& e) {
      return std::string(e.what()).find(std::strerror(EFBIG)) != std::string::npos ? 0 : 2;
    }
    return 1;
  });
  EXPECT_EQ(code, 0) << "1: no error, 2: message without the cause";
  EXPECT_EQ(ReadBytes(DataFile()), before);
  EXPECT_EQ(ReadBytes(AppFolder() / "settings.json.bak"), backup);
  EXPECT_EQ(Listing(AppFolder()), listing);  // no temporary file left
  EXPECT_EQ(store.ReadSetting(app_, "vellor", "top", 0), "2");
  EXPECT_EQ(store.ReadSection(app_, "favorites"), (FavoritesTable{{"0", "a"}}));

  // A config root that cannot hold folders.
  WriteBytes(temp_ / "plain-file", "x");
  FileSettingsStore blocked(temp_ / "plain-file");
  try {
    blocked.WriteSetting(app_, "vellor", "top", "1");
    ADD_FAILURE() << "write into a file succeeded";
  } catch (const SettingsError& e) {
    EXPECT_NE(std::string(e.what()).find(std::strerror(ENOTDIR)), std::string::npos) << e.what();
  }
  EXPECT_EQ(ReadBytes(temp_ / "plain-file"), "x");
}

TEST_F(FileSettingsStoreTest, TwoProcessesWritingAtOnceLoseNothing) {
  constexpr int kRounds = 25;
  constexpr int kKeys = 6;
  FileSettingsStore store(root_);
  store.WriteSetting(app_, "race", "seed", "0");

  int gate[2];
  ASSERT_EQ(::pipe(gate), 0);
  auto start = [&] {
    ::close(gate[1]);
    char byte;
    (void)!::read(gate[0], &byte, 1);  // returns once the parent closes its end
  };
  std::vector<pid_t> children;
  for (int id = 0; id < 2; ++id) {
    pid_t pid = ::fork();
    if (pid == 0) {
      int code = 0;
      try {
        start();
        FileSettingsStore own(root_);
        for (int round = 0; round < kRounds; ++round) {
          for (int k = 0; k < kKeys; ++k) {
            own.WriteSetting(app_, "race", "p" + std::to_string(id) + "-k" + std::to_string(k), std::to_string(round));
          }
        }
      } catch (...) {
        code = 1;
      }
      ::_exit(code);
    }
    children.push_back(pid);
  }
  // A reader alongside: the file is always there and always whole.
  pid_t reader = ::fork();
  if (reader == 0) {
    start();
    for (int i = 0; i < 500; ++i) {
      std::ifstream in(DataFile(), std::ios::binary);
      if (!in) ::_exit(2);
      std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      if (!ParseSettingsFile(bytes)) ::_exit(3);
    }
    ::_exit(0);
  }
  children.push_back(reader);
  ::close(gate[0]);
  ::close(gate[1]);

  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child " << pid << " status " << status;
  }
  auto document = ParseSettingsFile(ReadBytes(DataFile()));
  ASSERT_TRUE(document);
  for (int id = 0; id < 2; ++id) {
    for (int k = 0; k < kKeys; ++k) {
      EXPECT_EQ(store.ReadSetting(app_, "race", "p" + std::to_string(id) + "-k" + std::to_string(k), -1),
                std::to_string(kRounds - 1));
    }
  }
  EXPECT_EQ(store.ReadSection(app_, "race")->size(), 1u + 2 * kKeys);
}

TEST(FileSettingsStoreDefaultRoot, FollowsXdgConfigHomeElseHome) {
  auto saved = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  };
  const auto xdg = saved("XDG_CONFIG_HOME");
  const auto home = saved("HOME");
  struct Case {
    std::optional<std::string> xdg;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"/srv/cfg", "/srv/cfg"},
      {std::nullopt, "/home/tester/.config"},
      {"", "/home/tester/.config"},
      {"relative/cfg", "/home/tester/.config"},
      {"/other", "/other"},
  };
  ::setenv("HOME", "/home/tester", 1);
  for (const Case& c : cases) {
    if (c.xdg) {
      ::setenv("XDG_CONFIG_HOME", c.xdg->c_str(), 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
    EXPECT_EQ(FileSettingsStore::DefaultConfigRoot(), fs::path(c.expected)) << c.xdg.value_or("(unset)");
  }
  auto restore = [](const char* name, const std::optional<std::string>& value) {
    value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
  };
  restore("XDG_CONFIG_HOME", xdg);
  restore("HOME", home);
}

}  // namespace
}  // namespace vellor
