/*
 * Exercises the settings store against real files in a temporary folder that is new for each
 * fixture test. Most checks go through the store and then look at the bytes, modes and names it
 * left on disk, since a change has to reach settings.json whole or not at all, with the previous
 * file kept as settings.json.bak. Damage, foreign objects in the folder, a held lock and a failing
 * disk are produced for real, with child processes where a limit or a rival writer is needed.
 * Notices are collected by the store and handed out once.
 */
#include "settings/FileSettingsStore.h"

#include "Folders.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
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

#include "LockHolder.h"
#include "settings/SettingsFile.h"

namespace fs = std::filesystem;

namespace vellor {
namespace {

// A missing file reads as an empty string, without an error.
std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Goes around the store and rewrites the file in place: its mode stays, and a symbolic link is
// followed to its target.
void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Holds bare names, hidden ones such as .lock included, so comparing two listings shows a leftover
// temporary file.
std::set<std::string> Listing(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// stat follows links, so for a link this is the mode of its target.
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
      // An exception must not unwind into the child's copy of the test runner, so it becomes exit
      // code 98.
      code = body();
    } catch (...) {
      code = 98;
    }
    ::_exit(code);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by signal 9, for example, yields 137, which cannot be mistaken for the small
  // codes the bodies return.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class FileSettingsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_ = test::FreshFolder();
    // Only the parent folder exists at first. The store has to create this one itself, which lets
    // tests check that a call without effect leaves nothing behind.
    root_ = temp_ / "config";
  }
  void TearDown() override { fs::remove_all(temp_); }

  fs::path AppFolder() const { return root_ / "quillfern"; }
  fs::path DataFile() const { return AppFolder() / "settings.json"; }

  fs::path temp_;
  fs::path root_;
  const std::string app_ = "quillfern";
};

// Texts that would break a line-based or carelessly escaped format. They are all distinct, since
// they serve as keys and section names too and equal ones would overwrite each other. Those with a
// NUL are built with a length, because a plain literal would end at it.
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
      // Shifting by three pairs each key with a different text: key 0, the empty one, gets text 3,
      // and key 23 wraps round to text 2. A mix-up of key and value therefore shows.
      store.WriteSetting(app_, "awkward", texts[i], texts[(i + 3) % texts.size()]);
      store.WriteSetting(app_, texts[i], "k", texts[i]);
    }
  }
  FileSettingsStore store(root_);  // a fresh instance reads only the file
  FavoritesTable expected;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string& value = texts[(i + 3) % texts.size()];
    expected.push_back({texts[i], value});
    // A lost entry would read as -1, which is none of the texts.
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
  // The section matches in spite of its capitals, and left keeps its second place although its
  // value changes last.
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
  // Names are compared after full case folding and composition: ß equals SS, and e with a
  // combining accent equals the single character é. The folder on disk carries the folded,
  // composed form.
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
    // The key differs in its first letter only, so the default comes back.
    EXPECT_EQ(store.ReadSetting(c.read_app, c.read_section, "top", 7), "7");
    EXPECT_EQ(store.ApplicationFolder(c.read_app), root_ / c.folder);
    folders.insert(c.folder);
  }
  // Reading under other spellings made no further folders.
  EXPECT_EQ(Listing(root_), folders);
}

TEST_F(FileSettingsStoreTest, RefusesNamesThatCouldSteerThePathAndTextThatIsNotUtf8) {
  FileSettingsStore store(root_);
  const std::vector<std::string> bad_apps = {
      "", ".", "..", "a/b", "/", "../x", std::string("a\0b", 3),
      "\xff", "\xc3", "\xed\xa0\x80", "\xc0\xaf",  // stray byte, truncated, surrogate, overlong '/'
  };
  // The application name becomes a folder name, so every entry point has to check it before
  // touching the disk. Even an empty batch, which otherwise does nothing, is refused for a bad
  // name.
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
  // Section names, keys and values may hold a slash or a NUL, but they must be valid UTF-8.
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
  // The first write had no earlier file to back up, so a backup here would mean that a refused
  // call had replaced the file.
  EXPECT_FALSE(fs::exists(AppFolder() / "settings.json.bak"));
}

TEST_F(FileSettingsStoreTest, MissingEntriesReadAsDefaultsAndNoTable) {
  FileSettingsStore store(root_);
  // The numeric default is returned as text, over the whole range of long long.
  EXPECT_EQ(store.ReadSetting(app_, "vellor", "top", 42), "42");
  EXPECT_EQ(store.ReadSetting(app_, "vellor", "top", -7), "-7");
  EXPECT_EQ(store.ReadSetting(app_, "vellor", "top", LLONG_MIN), std::to_string(LLONG_MIN));
  EXPECT_EQ(store.ReadSection(app_, "vellor"), std::nullopt);

  store.WriteSetting(app_, "vellor", "empty", "");
  // An empty value is still a stored value and must not give way to the default.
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
  // With no such section the file is not written again, so neither the data nor the backup
  // changes.
  store.DeleteSection(app_, "favorites");
  EXPECT_EQ(ReadBytes(DataFile()), before);
  EXPECT_EQ(Listing(AppFolder()), listing);
}

TEST_F(FileSettingsStoreTest, ApplyReplacesASectionInOneStep) {
  FileSettingsStore store(root_);
  store.Apply(app_, {SettingsChange::Write("favorites", "0", "old a"), SettingsChange::Write("favorites", "1", "old b"),
                     SettingsChange::Write("vellor", "top", "500")});
  const std::string before = ReadBytes(DataFile());

  // The steps run in order and later ones see the result of earlier ones: the deletion, here under
  // another spelling, clears both old rows before the ten new ones go in.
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

TEST_F(FileSettingsStoreTest, DamagedFileIsKeptAsideWholeAtTheFirstReadAndTheUserTold) {
  FileSettingsStore store(root_);
  store.WriteSetting(app_, "vellor", "top", "1");
  const std::string good = ReadBytes(DataFile());
  // The second write is what creates a backup, which the loop then watches.
  store.WriteSetting(app_, "vellor", "top", "2");
  ASSERT_EQ(ReadBytes(AppFolder() / "settings.json.bak"), good);
  // Nothing of these can be read.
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
    // Read anew in each round, because the write that ends a round can replace the backup.
    const std::string backup = ReadBytes(AppFolder() / "settings.json.bak");
    // The read itself does the repair: it sets the damaged file aside, writes a new one and queues
    // the notice. The next read already finds the new file and must not set anything aside again.
    EXPECT_EQ(store.ReadSetting(app_, "vellor", "top", 9), "9");
    EXPECT_EQ(store.ReadSection(app_, "vellor"), std::nullopt);

    std::set<std::string> fresh;
    for (const std::string& name : Listing(AppFolder())) {
      // Copies from earlier rounds stay in the folder, so only names not seen before count for
      // this round.
      if (name.rfind("settings.json.corrupt-", 0) == 0 && !asides.count(name)) fresh.insert(name);
    }
    ASSERT_EQ(fresh.size(), 1u);  // a new name each time, even within one second
    const fs::path aside = AppFolder() / *fresh.begin();
    EXPECT_EQ(ReadBytes(aside), bytes);
    asides.insert(*fresh.begin());
    EXPECT_EQ(ReadBytes(AppFolder() / "settings.json.bak"), backup);  // damage never becomes the backup
    // What could be read is written back at once, so the next start reads it whole.
    EXPECT_TRUE(ParseSettingsFile(ReadBytes(DataFile())));
    EXPECT_EQ(store.TakeNotice(),
              (SettingsNotice{SettingsNotice::Kind::kDamaged, DataFile().string(), aside.string(), ""}));
    // Taking a notice removes it.
    EXPECT_EQ(store.TakeNotice(), std::nullopt);

    store.WriteSetting(app_, "vellor", "left", "2");
    EXPECT_EQ(store.ReadSection(app_, "vellor"), (FavoritesTable{{"left", "2"}}));
    EXPECT_EQ(store.TakeNotice(), std::nullopt);
  }
}

TEST_F(FileSettingsStoreTest, BackupHoldsThePreviousFile) {
  FileSettingsStore store(root_);
  store.WriteSetting(app_, "vellor", "top", "1");
  // The first write has nothing to keep; after that the backup is exactly one write behind.
  EXPECT_FALSE(fs::exists(AppFolder() / "settings.json.bak"));
  const std::string first = ReadBytes(DataFile());
  store.WriteSetting(app_, "vellor", "top", "2");
  EXPECT_EQ(ReadBytes(AppFolder() / "settings.json.bak"), first);
  const std::string second = ReadBytes(DataFile());
  store.WriteSetting(app_, "vellor", "left", "3");
  EXPECT_EQ(ReadBytes(AppFolder() / "settings.json.bak"), second);
}

TEST_F(FileSettingsStoreTest, KeepsFoldersAndFilesPrivate) {
  // Two levels are missing, and both must be created private, not just the last.
  const fs::path root = temp_ / "missing" / "config";
  FileSettingsStore store(root);
  store.WriteSetting(app_, "vellor", "top", "1");
  EXPECT_EQ(ModeOf(temp_ / "missing"), 0700u);
  EXPECT_EQ(ModeOf(root), 0700u);
  EXPECT_EQ(ModeOf(root / app_), 0700u);
  EXPECT_EQ(ModeOf(root / app_ / "settings.json"), 0600u);
  EXPECT_EQ(ModeOf(root / app_ / ".lock"), 0600u);

  // This write makes the backup, so that its mode can be loosened below as well.
  store.WriteSetting(app_, "vellor", "top", "2");
  ASSERT_EQ(::chmod((root / app_).c_str(), 0755), 0);
  ASSERT_EQ(::chmod((root / app_ / "settings.json").c_str(), 0644), 0);
  ASSERT_EQ(::chmod((root / app_ / "settings.json.bak").c_str(), 0666), 0);
  // One write brings the folder, the file and the backup back to private modes, whatever they were
  // changed to in between.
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
    // Both limits are lowered, and a hard limit cannot be raised again without privilege, so this
    // must stay in the child. SIGXFSZ is ignored because its default action would kill the process
    // before write() could return the error.
    const rlimit limit{64, 64};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
    try {
      // The value of 4096 bytes takes the file far past the limit of 64. The deletion before it
      // must be lost along with it.
      store.Apply(app_, {SettingsChange::DeleteSection("favorites"), SettingsChange::Write("vellor", "top", "3"),
                         SettingsChange::Write("vellor", "big", std::string(4096, 'x'))});
    } catch (const SettingsError& e) {
      // The system's own reason has to appear in the message. Code 3 above means that the limit
      // could not be set.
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
  // The root itself is a plain file, so creating a folder inside it fails with ENOTDIR, and the
  // file must survive untouched.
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
  // The file has to exist before the reader starts, because the reader takes a missing file for a
  // gap during replacement.
  store.WriteSetting(app_, "race", "seed", "0");

  int gate[2];
  ASSERT_EQ(::pipe(gate), 0);
  // The read ends only when every copy of the write end is closed. Each child therefore closes its
  // own copy first, and the parent's close then lets all of them go at about the same time.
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
        // Made after the fork, so each writer has its own store as a separate program would.
        FileSettingsStore own(root_);
        for (int round = 0; round < kRounds; ++round) {
          for (int k = 0; k < kKeys; ++k) {
            // The writers share a section but no key. If one rewrote the file from a stale copy,
            // rows of the other would fall back to an older round or disappear.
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
      // Exit code 2 means the file was missing for a moment, 3 that it was caught half written.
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
      // The last round is 25 - 1 = 24, and each key must have reached it.
      EXPECT_EQ(store.ReadSetting(app_, "race", "p" + std::to_string(id) + "-k" + std::to_string(k), -1),
                std::to_string(kRounds - 1));
    }
  }
  // The seed row and six keys from each of two writers make 13 rows.
  EXPECT_EQ(store.ReadSection(app_, "race")->size(), 1u + 2 * kKeys);
}

TEST_F(FileSettingsStoreTest, DamagedFileKeepsWhatCanBeReadAndItsUnknownMembers) {
  FileSettingsStore store(root_);
  store.Apply(app_, {SettingsChange::Write("vellor", "top", "10"),
                     SettingsChange::Write("vellorplus", "0.Alpha", "http://a/"),
                     SettingsChange::Write("vellorplus", "1.Beta", "http://b/"),
                     SettingsChange::Write("vellorplus", "2.Gamma", "http://c/")});
  std::string text = ReadBytes(DataFile());
  // Another release's member, and one favorite's name no longer UTF-8.
  text.replace(text.find("\"sections\""), 0, "\"theme\":{\"dark\":true},");
  // Overwrites a single byte, so the JSON around it stays intact and just this one row is
  // unreadable.
  text.replace(text.find("Beta"), 1, "\xff");
  WriteBytes(DataFile(), text);

  // The rows before and after the bad one survive, in their order.
  EXPECT_EQ(store.ReadSection("Quillfern", "vellorplus"),
            (FavoritesTable{{"0.Alpha", "http://a/"}, {"2.Gamma", "http://c/"}}));
  EXPECT_EQ(store.ReadSetting(app_, "vellor", "top", 0), "10");
  const auto notice = store.TakeNotice();
  ASSERT_TRUE(notice);
  // The kept copy is the damaged file byte for byte, lost row included.
  EXPECT_EQ(ReadBytes(notice->kept_as), text);
  store.WriteSetting(app_, "vellor", "top", "11");
  const auto written = ParseSettingsFile(ReadBytes(DataFile()));
  ASSERT_TRUE(written);
  // The unknown member outlives both the repair and the ordinary write after it.
  EXPECT_EQ(written->extras(), (std::vector<SettingsDocument::Extra>{{"theme", "{\"dark\":true}"}}));
  EXPECT_EQ(store.TakeNotice(), std::nullopt);
}

TEST_F(FileSettingsStoreTest, NoFileLargerThanTheLimitIsWrittenOrRead) {
  FileSettingsStore store(root_);
  store.WriteSetting(app_, "vellor", "top", "1");
  const std::string before = ReadBytes(DataFile());
  const auto listing = Listing(AppFolder());
  try {
    // The value alone is as long as the limit, so the file around it must exceed it.
    store.WriteSetting(app_, "history", "k", std::string(kMaxSettingsFileSize, 'x'));
    ADD_FAILURE() << "a file past the limit was written";
  } catch (const SettingsError& e) {
    EXPECT_NE(std::string(e.what()).find("保存できません"), std::string::npos) << e.what();
  }
  EXPECT_EQ(ReadBytes(DataFile()), before);
  EXPECT_EQ(Listing(AppFolder()), listing);

  // A file someone else made too long: what lies within the limit is read.
  {
    std::ofstream out(DataFile(), std::ios::binary | std::ios::app);
  }
  // Here truncate lengthens the file: zero bytes follow the valid text until the size is ten past
  // the limit. The setting stands near the start and can still be read.
  ASSERT_EQ(::truncate(DataFile().c_str(), static_cast<off_t>(kMaxSettingsFileSize) + 10), 0);
  EXPECT_EQ(store.ReadSetting(app_, "vellor", "top", 0), "1");
  const auto notice = store.TakeNotice();
  ASSERT_TRUE(notice);
  // The copy kept aside is complete, including the ten bytes beyond the limit.
  EXPECT_EQ(fs::file_size(notice->kept_as), kMaxSettingsFileSize + 10);
  // What was salvaged equals the settings from before, so writing it back gives the same bytes.
  EXPECT_EQ(ReadBytes(DataFile()), before);
}

TEST_F(FileSettingsStoreTest, SymlinkedFileStaysALinkAndItsTargetKeepsItsMode) {
  FileSettingsStore store(root_);
  store.WriteSetting(app_, "vellor", "top", "1");
  const fs::path dotfiles = temp_ / "dotfiles";
  fs::create_directories(dotfiles);
  const fs::path target = dotfiles / "vellor.json";
  fs::rename(DataFile(), target);
  ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
  // The link is relative to the application folder: two levels up from config/quillfern is the
  // temporary folder.
  fs::create_symlink("../../dotfiles/vellor.json", DataFile());
  const std::string first = ReadBytes(target);

  store.WriteSetting(app_, "vellor", "top", "2");
  EXPECT_TRUE(fs::is_symlink(DataFile()));
  EXPECT_EQ(fs::read_symlink(DataFile()), "../../dotfiles/vellor.json");
  // A file behind a link keeps the mode it was given; a plain settings.json would have been set
  // back to 0600.
  EXPECT_EQ(ModeOf(target), 0644u);
  EXPECT_EQ(store.ReadSetting(app_, "vellor", "top", 0), "2");
  // The backup belongs in the application folder as a file of its own, and the folder of the
  // target must gain no extra names.
  EXPECT_EQ(ReadBytes(AppFolder() / "settings.json.bak"), first);
  EXPECT_FALSE(fs::is_symlink(AppFolder() / "settings.json.bak"));
  EXPECT_EQ(Listing(dotfiles), (std::set<std::string>{"vellor.json"}));

  // Damaged behind the link: the copy kept aside is a copy, not a link to what replaces it.
  const std::string damaged = first.substr(0, first.size() - 3);
  WriteBytes(target, damaged);
  EXPECT_EQ(store.ReadSetting(app_, "vellor", "top", 0), "1");
  const auto notice = store.TakeNotice();
  ASSERT_TRUE(notice);
  EXPECT_EQ(ReadBytes(notice->kept_as), damaged);
  EXPECT_TRUE(fs::is_symlink(DataFile()));
  EXPECT_EQ(ModeOf(target), 0644u);
  EXPECT_TRUE(ParseSettingsFile(ReadBytes(target)));

  // A link to nothing yet: the file is made where it points.
  fs::remove(target);
  // The dangling link has to be followed rather than replaced. With no earlier file whose mode
  // could be kept, the new target is private.
  store.WriteSetting(app_, "vellor", "top", "3");
  EXPECT_TRUE(fs::is_symlink(DataFile()));
  EXPECT_EQ(store.ReadSetting(app_, "vellor", "top", 0), "3");
  EXPECT_EQ(ModeOf(target), 0600u);
}

TEST_F(FileSettingsStoreTest, OddLockOrBackupIsMovedAsideNotABlock) {
  struct Odd {
    const char* name;
    std::function<void(const fs::path&)> make;
  };
  // Each row puts something other than a regular file where the store needs one: folders, one of
  // them not empty, a FIFO, whose opening can block, and a link that leads nowhere.
  const std::vector<Odd> odds = {
      {".lock", [](const fs::path& p) { fs::create_directory(p); }},
      {".lock", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {".lock", [](const fs::path& p) { fs::create_symlink("/nonexistent/lock", p); }},
      {"settings.json.bak", [](const fs::path& p) { fs::create_directories(p / "inner"); }},
      {"settings.json.bak-new", [](const fs::path& p) { fs::create_directory(p); }},
  };
  FileSettingsStore store(root_);
  store.WriteSetting(app_, "vellor", "top", "0");
  int round = 0;
  for (const Odd& odd : odds) {
    SCOPED_TRACE(odd.name);
    const fs::path path = AppFolder() / odd.name;
    // The name must be free, or making the odd object would fail.
    fs::remove_all(path);
    odd.make(path);
    const std::string value = std::to_string(++round);
    store.WriteSetting(app_, "vellor", "top", value);
    EXPECT_EQ(store.ReadSetting(app_, "vellor", "top", 0), value);
    std::error_code ec;
    // Afterwards the name may be unused again, but whatever is found there has to be a regular
    // file. The error code keeps the lookup from throwing.
    EXPECT_FALSE(fs::exists(path, ec) && !fs::is_regular_file(fs::symlink_status(path)));
    int moved = 0;
    for (const std::string& name : Listing(AppFolder())) {
      // Several rows use .lock, and what they moved aside earlier can still be there, so the count
      // has a lower bound only.
      if (name.rfind(std::string(odd.name) + ".moved-", 0) == 0) ++moved;
    }
    EXPECT_GE(moved, 1);
  }
}

TEST_F(FileSettingsStoreTest, LockHeldByAnotherProcessFailsTheSaveInBoundedTime) {
  FileSettingsStore store(root_);
  store.WriteSetting(app_, "vellorplus", "0.a", "http://a/");
  const std::string before = ReadBytes(DataFile());
  // The first write has already created the lock file, so the holder takes the same one the store
  // will ask for.
  test::LockHolder holder((AppFolder() / ".lock").string());
  try {
    // The batch begins with a deletion, so the unchanged file below shows that no step ran without
    // the lock.
    store.Apply(app_, {SettingsChange::DeleteSection("vellorplus"), SettingsChange::Write("vellorplus", "0.b", "u")});
    ADD_FAILURE() << "saved while another process held the lock";
  } catch (const SettingsBusyError& e) {
    EXPECT_NE(std::string(e.what()).find("別の Vellor+ が設定を保存中です"), std::string::npos) << e.what();
  }
  EXPECT_EQ(ReadBytes(DataFile()), before);
  // Reads need no lock.
  EXPECT_EQ(store.ReadSection(app_, "vellorplus"), (FavoritesTable{{"0.a", "http://a/"}}));

  holder.Release();
  // The same store works again once the lock is free; the failed attempt leaves no lasting state.
  store.WriteSetting(app_, "vellorplus", "0.a", "http://c/");
  EXPECT_EQ(store.ReadSection(app_, "vellorplus"), (FavoritesTable{{"0.a", "http://c/"}}));
}

TEST_F(FileSettingsStoreTest, UnreadableFileIsToldOnceAndLeftAlone) {
  FileSettingsStore store(root_);
  store.WriteSetting(app_, "vellor", "top", "1");
  fs::remove(DataFile());
  // A folder in place of the file cannot be read at all, which is a different matter from damaged
  // content.
  fs::create_directories(DataFile() / "inner");
  // Every call fails in both rounds, but the four failures together leave a single notice.
  for (int i = 0; i < 2; ++i) {
    EXPECT_THROW(store.ReadSection(app_, "vellorplus"), SettingsError);
    EXPECT_THROW(store.WriteSetting(app_, "vellor", "top", "2"), SettingsError);
  }
  EXPECT_EQ(store.TakeNotice(), (SettingsNotice{SettingsNotice::Kind::kUnreadable, DataFile().string(), "",
                                                "通常のファイルではありません"}));
  EXPECT_EQ(store.TakeNotice(), std::nullopt);
  // Unlike a damaged file, the object is neither moved aside nor replaced, and what it holds
  // stays.
  EXPECT_TRUE(fs::is_directory(DataFile() / "inner"));
}

TEST(FileSettingsStoreDefaultRoot, FollowsXdgConfigHomeElseHome) {
  // Copies the value, because the pointer from getenv may no longer hold after setenv. An unset
  // variable stays distinct from an empty one, so that it can be unset again at the end.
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
  // An empty or relative XDG_CONFIG_HOME counts as unset. The rows switch between set and unset,
  // which also shows that the root is worked out afresh on each call.
  const std::vector<Case> cases = {
      {"/srv/cfg", "/srv/cfg"},
      {std::nullopt, "/home/tester/.config"},
      {"", "/home/tester/.config"},
      {"relative/cfg", "/home/tester/.config"},
      {"/other", "/other"},
  };
  ::setenv("HOME", "/home/tester", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xdg.value_or("(unset)"));
    if (c.xdg) {
      ::setenv("XDG_CONFIG_HOME", c.xdg->c_str(), 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
    EXPECT_EQ(FileSettingsStore::DefaultConfigRoot(), fs::path(c.expected));
  }
  auto restore = [](const char* name, const std::optional<std::string>& value) {
    value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
  };
  // The environment belongs to the whole process, so later tests would otherwise see the made-up
  // home.
  restore("XDG_CONFIG_HOME", xdg);
  restore("HOME", home);
}

}  // namespace
}  // namespace vellor
