/*
 * Exercises FileSessionStore against real files in a fresh folder for each test. Sessions go in
 * through Changed and MarkClean, are written later while the GLib main loop runs, and come back
 * through LoadPrevious in a newly built store that plays the next run. The fixture counts saves
 * and collects notices through handlers, so tests wait on those instead of sleeping. A file that
 * stands for an earlier run has to be on disk before the first call to Store(), because that call
 * builds the store.
 */
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "Folders.h"
#include "MainLoop.h"
#include "history/FileSessionStore.h"

namespace vellor {
namespace {

namespace fs = std::filesystem;
using test::Mode;
using test::ReadAll;
using test::RunMainUntil;

// Includes NUL and bytes that are not valid UTF-8, so a state that survives the round trip cannot
// have been treated as plain text.
std::string AllBytes() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  return bytes;
}

// The first window has two tabs with the second one current (index 1); the other has one tab at
// index 0. Empty state, empty title, Japanese text and a percent-encoded address are all covered.
Session TwoWindows(const std::string& first_title) {
  return {{{{{AllBytes(), "https://a.example/", first_title}, {"", "https://b.example/", "ベータ"}}, 1},
           {{{"\x01\x02", "file:///home/u/%E3%81%82.html", ""}}, 0}}};
}

class SessionStoreTest : public testing::Test {
 protected:
  void SetUp() override { folder_ = test::FreshFolder() / "vellorplus"; }
  // Builds the store on first use and again after store_.reset(). Set quick_ before that first
  // call, since the delay is applied only here. notices_ and saves_ belong to the fixture, so they
  // add up across stores.
  FileSessionStore& Store() {
    if (!store_) {
      store_ = std::make_unique<FileSessionStore>(folder_);
      store_->SetNoticeHandler([this](const HistoryNotice& n) { notices_.push_back(n); });
      store_->set_saved_handler([this] { ++saves_; });
      if (quick_) store_->set_save_delay(1);
    }
    return *store_;
  }
  // What a new run finds.
  PreviousRun NextRun() {
    // The old store must be gone first, or Store() would hand back the same run instead of opening
    // a new one.
    store_.reset();
    std::optional<PreviousRun> run;
    Store().LoadPrevious([&](PreviousRun r) { run = std::move(r); });
    EXPECT_TRUE(RunMainUntil([&] { return run.has_value(); }));
    // On a timeout this gives a default PreviousRun, so the caller's checks go on without reading
    // an empty optional.
    return run.value_or(PreviousRun{});
  }
  fs::path File() const { return folder_ / FileSessionStore::kFileName; }

  fs::path folder_;
  std::unique_ptr<FileSessionStore> store_;
  std::vector<HistoryNotice> notices_;
  int saves_ = 0;
  bool quick_ = true;  // tests of the delay itself take the real one
};

TEST_F(SessionStoreTest, ChangesWithinASecondAreSavedTogether) {
  quick_ = false;
  Store().Changed(TwoWindows("one"));
  Store().Changed(TwoWindows("two"));
  Store().Changed(TwoWindows("three"));
  EXPECT_FALSE(fs::exists(File()));  // not yet: the save waits for more changes
  ASSERT_TRUE(RunMainUntil([&] { return saves_ > 0; }));
  // Closing the store before counting makes the count cover its shutdown too: three changes, one
  // save, holding "three".
  store_.reset();
  EXPECT_EQ(saves_, 1);
  EXPECT_EQ(Mode(folder_), 0700u);
  EXPECT_EQ(Mode(File()), 0600u);
  EXPECT_FALSE(fs::exists(File().string() + ".tmp"));
  PreviousRun run = NextRun();
  EXPECT_FALSE(run.ended_cleanly);
  EXPECT_EQ(run.session, TwoWindows("three"));
}

TEST_F(SessionStoreTest, ACleanEndIsMarked) {
  Store().Changed(TwoWindows("one"));
  Store().MarkClean();
  ASSERT_TRUE(RunMainUntil([&] { return saves_ > 0; }));
  PreviousRun run = NextRun();
  EXPECT_TRUE(run.ended_cleanly);
  EXPECT_EQ(run.session, TwoWindows("one"));
  // The change and the clean mark share one save, and loading them in the next run adds none.
  EXPECT_EQ(saves_, 1);
}

TEST_F(SessionStoreTest, AFirstRunEndedCleanlyWithNothing) {
  PreviousRun run = NextRun();
  EXPECT_TRUE(run.ended_cleanly);
  EXPECT_TRUE(run.session.windows.empty());
  EXPECT_TRUE(notices_.empty());
}

TEST_F(SessionStoreTest, TheLastRunIsReadBeforeThisOneSaves) {
  fs::create_directories(folder_);
  std::ofstream(File()) << FileSessionStore::Encode(TwoWindows("crashed"), false);
  // This save replaces the file before LoadPrevious is called, yet the load must still deliver the
  // "crashed" session.
  Store().Changed(TwoWindows("new run"));
  ASSERT_TRUE(RunMainUntil([&] { return saves_ > 0; }));
  std::optional<PreviousRun> run;
  Store().LoadPrevious([&](PreviousRun r) { run = std::move(r); });
  ASSERT_TRUE(RunMainUntil([&] { return run.has_value(); }));
  EXPECT_FALSE(run->ended_cleanly);
  EXPECT_EQ(run->session, TwoWindows("crashed"));
}

TEST_F(SessionStoreTest, TabsOfACrashedRunSurviveAnotherCrashUntilRestored) {
  fs::create_directories(folder_);
  std::ofstream(File()) << FileSessionStore::Encode(TwoWindows("first crash"), false);
  const Session second = {{{{{"", "https://second.example/", "二回目"}}, 0}}};
  Store().Changed(second);
  ASSERT_TRUE(RunMainUntil([&] { return saves_ > 0; }));
  // Killed again before the bar was answered: both runs' tabs are offered.
  PreviousRun run = NextRun();
  EXPECT_FALSE(run.ended_cleanly);
  // Older windows come first: two from the first crash, then one from the second, three in all.
  Session both = TwoWindows("first crash");
  both.windows.push_back(second.windows[0]);
  EXPECT_EQ(run.session, both);
  // Restored (or refused): from now on only this run's tabs are kept.
  Store().ForgetPrevious();
  Store().Changed(second);
  // The earlier save left this above zero, so without the reset the wait below would end at once.
  saves_ = 0;
  ASSERT_TRUE(RunMainUntil([&] { return saves_ > 0; }));
  EXPECT_EQ(NextRun().session, second);
}

struct DamagedCase {
  const char* name;
  // Written to the session file byte for byte, and compared with the copy kept aside.
  std::string text;
};

class DamagedSession : public SessionStoreTest, public testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedSession, IsKeptAsideAndToldOnce) {
  fs::create_directories(folder_);
  std::ofstream(File(), std::ios::binary) << GetParam().text;
  PreviousRun run = NextRun();
  EXPECT_TRUE(run.session.windows.empty());
  // The notice may arrive after the load has answered, so it gets its own wait.
  ASSERT_TRUE(RunMainUntil([&] { return !notices_.empty(); }));
  EXPECT_EQ(notices_[0].kind, HistoryNotice::Kind::kDamaged);
  // rfind with position 0 matches only at the start, making this a prefix test; the rest of the
  // name is left open.
  EXPECT_EQ(fs::path(notices_[0].kept_as).filename().string().rfind("session.json.corrupt-", 0), 0u);
  EXPECT_EQ(ReadAll(notices_[0].kept_as), GetParam().text);
  EXPECT_FALSE(fs::exists(File()));
  // The next save starts a good file; nothing more is told.
  Store().Changed(TwoWindows("after"));
  ASSERT_TRUE(RunMainUntil([&] { return saves_ > 0; }));
  EXPECT_EQ(notices_.size(), 1u);
  EXPECT_EQ(NextRun().session, TwoWindows("after"));
}

// Each text fails at a different depth: no content, no JSON, JSON cut at 60 bytes, another format
// number, then single fields of the wrong type or encoding. The names become part of the test
// names, so keep them to letters and digits.
INSTANTIATE_TEST_SUITE_P(
    SessionStore, DamagedSession,
    testing::Values(DamagedCase{"Empty", ""}, DamagedCase{"NotJson", "\x89PNG\r\n garbage"},
                    DamagedCase{"CutShort", FileSessionStore::Encode(TwoWindows("x"), false).substr(0, 60)},
                    DamagedCase{"WrongFormat", R"({"format": 7, "clean": true, "windows": []})"},
                    DamagedCase{"TabNotAnObject", R"({"format": 1, "clean": false, "windows": [{"tabs": [3]}]})"},
                    DamagedCase{"EarlierNotWindows", R"({"format": 1, "clean": false, "windows": [], "earlier": 5})"},
                    DamagedCase{"StateNotBase64",
                                R"({"format": 1, "clean": false, "windows": [{"tabs": [{"url": "a", "title": "", "state": "*!"}]}]})"}),
    [](const testing::TestParamInfo<DamagedCase>& info) { return std::string(info.param.name); });

TEST_F(SessionStoreTest, ACurrentTabOutOfRangeIsTheFirst) {
  // Index 9 with a single tab falls back to 0, and the window whose tab list is empty is dropped,
  // leaving one.
  std::optional<PreviousRun> run = FileSessionStore::Decode(
      R"({"format": 1, "clean": false, "windows": [{"current": 9, "tabs": [{"url": "a", "title": "", "state": ""}]}, {"tabs": []}]})");
  ASSERT_TRUE(run);
  ASSERT_EQ(run->session.windows.size(), 1u);  // a window without tabs is no window
  EXPECT_EQ(run->session.windows[0].current, 0);
}

TEST_F(SessionStoreTest, AnUnwritableFolderIsToldOnce) {
  fs::create_directories(folder_.parent_path());
  // A plain file at this path keeps the folder from being created, whatever rights the user
  // running the tests has.
  std::ofstream(folder_) << "a file where the folder should be";
  Store().Changed(TwoWindows("one"));
  // Waiting here separates the first failure from the later changes; otherwise all could merge
  // into one save and prove nothing about repeats.
  ASSERT_TRUE(RunMainUntil([&] { return !notices_.empty(); }));
  Store().Changed(TwoWindows("two"));
  Store().MarkClean();
  store_.reset();
  // Runs whatever is still queued without blocking, so a second notice would be counted below.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  ASSERT_EQ(notices_.size(), 1u);
  EXPECT_EQ(notices_[0].kind, HistoryNotice::Kind::kNotWritable);
  EXPECT_EQ(saves_, 0);
}

}  // namespace
}  // namespace vellor
