/*
 * Runs the browsing history store against real SQLite files in fresh folders. Most tests go
 * through the fixture, which makes the store on first use, sends it requests that return at once,
 * and runs the GLib main loop until the answer arrives. A worker handles requests in the order
 * sent, so a test that waits for a list also knows that the visits before it have been dealt with.
 * Tests of pruning and of the in-memory index call the database class directly and get results as
 * return values. The last suite runs one scenario on both the SQLite store and the fake.
 */
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <limits>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "FakeHistoryStore.h"
#include "Folders.h"
#include "MainLoop.h"
#include "history/HistoryDatabase.h"
#include "history/MatchIndex.h"
#include "history/SqliteHistoryStore.h"
#include "history/rules/VisitRules.h"

namespace vellor {
namespace {

namespace fs = std::filesystem;
using test::Mode;
using test::ReadAll;
using test::RunMainUntil;

// Times are in microseconds, as g_get_real_time() gives them. A day is 86,400,000,000, which does
// not fit in 32 bits, so the arithmetic has to stay 64-bit.
constexpr std::int64_t kMinute = 60LL * 1000000;
constexpr std::int64_t kDay = 1440 * kMinute;

// Lets every answer already sent run.
void Drain() {
  // FALSE keeps the call from blocking, so the loop ends as soon as nothing is ready. It does not
  // wait for an answer the worker has yet to send; tests that need that call List() first.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// A small file system of its own (tmpfs) on a fresh folder, mounted where
// only this process sees it, that a test fills and frees as a user's disk.
class SmallDisk {
 public:
  // Null where this process may not mount one (not root).
  static std::unique_ptr<SmallDisk> Make() {
    // Opened before unshare(), because afterwards this path would name the new namespace and there
    // would be no way back to the first one.
    const int own = ::open("/proc/self/ns/mnt", O_RDONLY | O_CLOEXEC);
    if (own < 0) return nullptr;
    if (::unshare(CLONE_NEWNS) != 0) {
      ::close(own);
      // No SmallDisk owns the descriptor yet, so this path has to close it by hand.
      return nullptr;
    }
    // From here the object owns the descriptor: each early return below runs the destructor, which
    // puts the thread back into its own namespace.
    std::unique_ptr<SmallDisk> disk(new SmallDisk(own));
    // Else the mount would show in the namespace this one was copied from.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return nullptr;
    disk->path_ = test::FreshFolder();
    // One megabyte is enough for a small history file and still quick to fill.
    if (::mount("tmpfs", disk->path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0700") != 0)
      return nullptr;
    // Set only once the mount has worked, so that the destructor does not try to unmount a plain
    // folder.
    disk->mounted_ = true;
    return disk;
  }
  // After every thread that used it has ended.
  ~SmallDisk() {
    // Unmounting comes before the switch back, since in the first namespace the same path is only
    // the empty folder. MNT_DETACH lets it succeed even if something on the disk is still open.
    // The setns() after it is refused while another thread shares this thread's file system
    // attributes, which is why the threads must have ended.
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    ::setns(own_namespace_, CLONE_NEWNS);
    ::close(own_namespace_);
  }
  // A copy would unmount and close the same descriptor a second time.
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  const fs::path& path() const { return path_; }
  // Leaves no byte free.
  void Fill() {
    // O_APPEND makes a second Fill() continue at the end of the file, not overwrite what is there.
    // A failed ASSERT returns from Fill() only; the calling test goes on.
    const int fd = ::open((path_ / "filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    static const char block[4096] = {};
    // Whole blocks first for speed, then single bytes until not even one fits, so no gap smaller
    // than a block stays usable.
    while (::write(fd, block, sizeof block) > 0) {
    }
    while (::write(fd, block, 1) > 0) {
    }
    // Checked before close(), which could change errno. Any other error would mean that the disk
    // is not really full.
    EXPECT_EQ(errno, ENOSPC);
    ::close(fd);
  }
  // Removing the name gives the space back because Fill() has closed its descriptor; an open one
  // would keep the blocks in use.
  void Free() { fs::remove(path_ / "filler"); }

 private:
  // Takes over the descriptor; the destructor closes it.
  explicit SmallDisk(int own_namespace) : own_namespace_(own_namespace) {}
  int own_namespace_;
  fs::path path_;
  bool mounted_ = false;
};

// The store's answers, waited for as a user's next step would.
template <class T>
struct Answer {
  // Empty until the reply runs, which tells "no answer yet" from an answer that is an empty list.
  std::optional<T> value;
  std::function<void(T)> Reply() {
    // The callback writes through this pointer, so the Answer must stay where it is until the
    // reply has run.
    return [this](T v) { value = std::move(v); };
  }
  T Wait() {
    // If the wait gives up, the test is marked failed but goes on with an empty T instead of
    // reading an optional without a value.
    EXPECT_TRUE(RunMainUntil([&] { return value.has_value(); }));
    return value.value_or(T{});
  }
};

// Gives each test its own folder, one fixed "now" and a store made on first use, with helpers that
// turn the asynchronous calls into plain return values.
class HistoryStoreTest : public testing::Test {
 protected:
  void SetUp() override {
    // The store's folder lies two levels down and is not created here, so the store has to make
    // it.
    folder_ = test::FreshFolder() / "data" / "vellorplus";
    // Read once, so that expected times can be compared exactly, to the microsecond.
    now_ = g_get_real_time();
  }
  SqliteHistoryStore& Store() {
    // Made late so that a test can first point folder_ elsewhere. After store_.reset() the next
    // call opens a new store on the same folder, and its notices join those already collected.
    if (!store_) {
      store_ = std::make_unique<SqliteHistoryStore>(folder_);
      store_->SetNoticeHandler([this](const HistoryNotice& n) { notices_.push_back(n); });
    }
    return *store_;
  }
  // Returns without waiting for the write. The age counts back from now_, so a larger ago_us is an
  // older visit.
  void Visit(const std::string& url, const std::string& title, std::int64_t ago_us = 0, bool typed = false) {
    Store().RecordVisit({url, title, now_ - ago_us, typed});
  }
  std::vector<HistoryMatch> Complete(const std::string& typed, int limit = 8) {
    Answer<std::vector<HistoryMatch>> answer;
    Store().QueryCompletions(SearchWords(typed), limit, answer.Reply());
    return answer.Wait();
  }
  // The bound is exclusive: passing the time of the last row shown gives the rows after it.
  // INT64_MAX sets no bound, and empty text matches each visit.
  std::vector<HistoryRow> List(const std::string& typed = "", std::int64_t before = INT64_MAX, int limit = 100) {
    Answer<std::vector<HistoryRow>> answer;
    Store().ListVisits(SearchWords(typed), before, limit, answer.Reply());
    return answer.Wait();
  }
  static std::vector<std::string> Urls(const std::vector<HistoryMatch>& matches) {
    std::vector<std::string> urls;
    for (const HistoryMatch& m : matches) urls.push_back(m.url);
    return urls;
  }
  fs::path File() const { return folder_ / HistoryDatabase::kFileName; }
  // Every byte of the store's files: the database, its WAL, its shared memory.
  std::string AllBytes() const {
    // Deleted text can live on in the WAL after the main file has lost it, so searching the
    // database file alone would prove nothing.
    std::string all;
    for (const char* suffix : {"", "-wal", "-shm"}) all += ReadAll(File().string() + suffix);
    return all;
  }

  fs::path folder_;
  std::int64_t now_ = 0;
  std::unique_ptr<SqliteHistoryStore> store_;
  // Filled while the main loop runs, and not emptied when the store is reset.
  std::vector<HistoryNotice> notices_;
};

TEST_F(HistoryStoreTest, OpensNothingUntilUsedThenKeepsAPrivateWalFile) {
  // Making the object must not touch the disk; the folder appears with the first visit.
  Store();
  EXPECT_FALSE(fs::exists(folder_));
  Visit("https://a.example/", "A");
  // Waits until the visit has been handled, so the files exist when their modes are read.
  List();
  EXPECT_EQ(Mode(folder_), 0700u);
  EXPECT_EQ(Mode(File()), 0600u);
  // The WAL holds visited addresses just as the main file does, so it needs the same private mode.
  EXPECT_EQ(Mode(File().string() + "-wal"), 0600u);
  // WAL mode is recorded in the file itself, so a second, read-only connection sees what the store
  // chose.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(File().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &s, nullptr);
  ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "wal");
  // The statement goes first: sqlite3_close() refuses to close a connection that still has one.
  sqlite3_finalize(s);
  sqlite3_close(db);
  EXPECT_TRUE(notices_.empty());
}

TEST_F(HistoryStoreTest, CountsVisitsAndKeepsTheFinalTitle) {
  Visit("https://docs.example/guide", "", 3 * kMinute, true);
  Visit("https://docs.example/guide", "読み込み中", 2 * kMinute);
  Visit("https://docs.example/guide", "", kMinute);  // no title yet: the last one stays
  Store().UpdateTitle("https://docs.example/guide", "利用ガイド");
  // Hiragana typed here finds the katakana in the title, so both sides are folded before they are
  // compared.
  std::vector<HistoryMatch> found = Complete("がいど");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].title, "利用ガイド");
  // Three visits, one of them typed. The title update is not a visit: it changes neither the count
  // nor the last time.
  EXPECT_EQ(found[0].visit_count, 3);
  EXPECT_EQ(found[0].typed_count, 1);
  EXPECT_EQ(found[0].last_visit_us, now_ - kMinute);
  // The old title is not matched any more.
  EXPECT_TRUE(Complete("読み込み").empty());
  EXPECT_EQ(Complete("docs guide").size(), 1u);
  // Each word has to match; "docs" alone would have found the page.
  EXPECT_TRUE(Complete("docs kde").empty());
}

TEST_F(HistoryStoreTest, FindsTheBestPagesFirst) {
  Visit("https://old.example/guide", "guide", 60 * kDay);
  Visit("https://once.example/guide", "guide", kMinute);
  // Three visits, today and the two days before, outrank one typed visit, which outranks one plain
  // visit of the same age; the 60-day-old visit comes last.
  for (int i = 0; i < 3; ++i) Visit("https://often.example/guide", "guide", i * kDay);
  Visit("https://typed.example/guide", "guide", kMinute, true);
  Visit("https://other.example/", "ニュース");
  EXPECT_EQ(Urls(Complete("guide")), (std::vector<std::string>{"https://often.example/guide", "https://typed.example/guide",
                                                               "https://once.example/guide", "https://old.example/guide"}));
  // The limit cuts after ranking: the page stored first, old.example, is not among the two.
  EXPECT_EQ(Urls(Complete("guide", 2)),
            (std::vector<std::string>{"https://often.example/guide", "https://typed.example/guide"}));
  Answer<std::vector<std::string>> hosts;
  Store().TypedHosts(10, hosts.Reply());
  EXPECT_EQ(hosts.Wait(), std::vector<std::string>{"typed.example"});
}

TEST_F(HistoryStoreTest, ListsVisitsNewestFirstAndSearches) {
  Visit("https://a.example/", "Alpha", 3 * kMinute);
  Visit("https://b.example/", "ベータ", 2 * kMinute);
  Visit("https://a.example/", "Alpha", kMinute);
  std::vector<HistoryRow> rows = List();
  // The list has a row for each visit, not each page, so a.example appears twice.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].url, "https://a.example/");
  EXPECT_EQ(rows[0].time_us, now_ - kMinute);
  EXPECT_EQ(rows[1].title, "ベータ");
  EXPECT_EQ(rows[2].time_us, now_ - 3 * kMinute);
  EXPECT_EQ(List("べーた").size(), 1u);
  // The next page of a long list starts after the last row shown.
  std::vector<HistoryRow> next = List("", rows[0].time_us, 1);
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(next[0], rows[1]);
}

TEST_F(HistoryStoreTest, DeletedRowsAndAddressesAreGone) {
  Visit("https://a.example/", "Alpha", 2 * kMinute);
  Visit("https://a.example/", "Alpha", kMinute);
  Visit("https://b.example/", "Beta");
  std::vector<HistoryRow> rows = List("alpha");
  ASSERT_EQ(rows.size(), 2u);
  bool done = false;
  // Removing the newer of two visits has to recompute the page: its count falls from 2 to 1 and
  // its last visit moves back from one minute ago to two.
  Store().DeleteVisits({rows[0].visit_id}, [&] { done = true; });
  ASSERT_TRUE(RunMainUntil([&] { return done; }));
  std::vector<HistoryMatch> left = Complete("alpha");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].visit_count, 1);
  EXPECT_EQ(left[0].last_visit_us, now_ - 2 * kMinute);
  // No callback is needed here, because the query that follows is handled after the deletion. With
  // its last visit gone, the page itself must go too.
  Store().DeleteVisits({rows[1].visit_id});
  EXPECT_TRUE(Complete("alpha").empty());
  Store().DeleteUrls({"https://b.example/"});
  EXPECT_TRUE(List().empty());
}

// One span to clear; older_kept says whether visits from two and three days ago outlive it.
struct ClearCase {
  const char* name;
  ClearSpan span;
  bool older_kept;
};

class ClearTest : public HistoryStoreTest, public testing::WithParamInterface<ClearCase> {};

TEST_P(ClearTest, ClearedHistoryLeavesNoReadableTrace) {
  GTimeZone* zone = g_time_zone_new_local();
  std::int64_t offset = static_cast<std::int64_t>(g_time_zone_get_offset(zone, 0)) * 1000000;
  g_time_zone_unref(zone);
  // The offset was turned from seconds into microseconds: nine hours east is 32,400 s, or
  // 32,400,000,000. Below, the bound of one day keeps the subtraction from overflowing when the
  // span starts very far back.
  const std::int64_t from = ClearSpanStart(GetParam().span, now_, offset);
  // Inside the span whatever the time of day: just after midnight "today"
  // reaches back only minutes.
  const std::int64_t reach = now_ - std::max(from, now_ - kDay);
  Visit("https://keep.example/kept-marker", "kept-marker", 3 * kDay);
  // Fifty titles of 200 bytes spread the table over several pages, so the cleared rows sit among
  // rows that stay. At two days old they lie outside both the last hour and today.
  for (int i = 0; i < 50; ++i) Visit("https://keep.example/filler" + std::to_string(i), std::string(200, 'f'), 2 * kDay);
  // Six minutes after midnight "today" reaches back 6 minutes, so this visit is put 3 minutes ago
  // and the kept page's 2 minutes ago. Fixed ages of 10 and 5 minutes would put the first one into
  // yesterday, where it would not be cleared.
  Visit("https://secret.example/cleared-marker", "cleared-marker page", std::min(10 * kMinute, reach / 2));
  // A kept page visited again.
  Visit("https://keep.example/kept-marker", "kept-marker", std::min(5 * kMinute, reach / 3));
  // Leaves two versions of the title to erase, the first one and this one.
  Store().UpdateTitle("https://secret.example/cleared-marker", "cleared-marker title");
  ASSERT_EQ(Complete("cleared-marker").size(), 1u);
  // Proves that the marker can be found in the raw files; without this, its absence after clearing
  // would mean nothing.
  ASSERT_NE(AllBytes().find("cleared-marker"), std::string::npos);

  bool done = false;
  // The callback is waited for because the files are then read directly, not through the worker's
  // queue.
  Store().Clear(from, [&] { done = true; });
  ASSERT_TRUE(RunMainUntil([&] { return done; }));

  EXPECT_TRUE(Complete("cleared-marker").empty());
  // The raw bytes also cover free pages and old WAL frames, which a query cannot see.
  EXPECT_EQ(AllBytes().find("cleared-marker"), std::string::npos);
  EXPECT_EQ(AllBytes().find("secret.example"), std::string::npos);
  std::vector<HistoryMatch> kept = Complete("kept-marker");
  if (GetParam().older_kept) {
    ASSERT_EQ(kept.size(), 1u);
    // Only the visit before the span is left of it.
    EXPECT_EQ(kept[0].visit_count, 1);
    EXPECT_EQ(kept[0].last_visit_us, now_ - 3 * kDay);
  } else {
    EXPECT_TRUE(kept.empty());
    EXPECT_EQ(AllBytes().find("kept-marker"), std::string::npos);
  }
}

// The last argument gives each case its name in the test output; googletest accepts only letters,
// digits and underscores there.
INSTANTIATE_TEST_SUITE_P(HistoryStore, ClearTest,
                         testing::Values(ClearCase{"LastHour", ClearSpan::kLastHour, true},
                                         ClearCase{"Today", ClearSpan::kToday, true},
                                         ClearCase{"All", ClearSpan::kAll, false}),
                         [](const testing::TestParamInfo<ClearCase>& info) { return std::string(info.param.name); });

TEST_F(HistoryStoreTest, PrunesTo90DaysAndTheNewestAddresses) {
  HistoryDatabase db(folder_);
  // With a 90-day limit, "old" loses its only visit, while "mixed" loses the typed one at 95 days
  // and keeps the one at 10.
  std::vector<VisitRecord> visits = {
      {"https://old.example/", "old", now_ - 100 * kDay, false},
      {"https://mixed.example/", "mixed", now_ - 95 * kDay, true},
      {"https://mixed.example/", "mixed", now_ - 10 * kDay, false},
  };
  for (int i = 0; i < 5; ++i) visits.push_back({"https://p" + std::to_string(i) + ".example/", "p", now_ - i * kMinute, false});
  ASSERT_TRUE(db.RecordVisits(visits));
  // Six addresses pass the age limit, p0 to p4 and "mixed". The four visited last stay, so p4 and
  // "mixed" go.
  ASSERT_TRUE(db.Prune(now_, 4));
  std::vector<HistoryMatch> left = db.QueryCompletions(SearchWords("example"), 100);
  std::vector<std::string> urls;
  for (const HistoryMatch& m : left) urls.push_back(m.url);
  // Sorted because this test is about which pages stay, not their rank.
  std::sort(urls.begin(), urls.end());
  EXPECT_EQ(urls, (std::vector<std::string>{"https://p0.example/", "https://p1.example/", "https://p2.example/",
                                            "https://p3.example/"}));
  // A roomier limit removes nothing more: the four pages still have one visit each.
  ASSERT_TRUE(db.Prune(now_, 100));
  EXPECT_EQ(db.ListVisits({}, INT64_MAX, 100).size(), 4u);
  // What is left of a page keeps counting only its kept visits.
  HistoryDatabase again(test::FreshFolder());
  ASSERT_TRUE(again.RecordVisits({visits[1], visits[2]}));
  ASSERT_TRUE(again.Prune(now_));
  std::vector<HistoryMatch> mixed = again.QueryCompletions(SearchWords("mixed"), 1);
  ASSERT_EQ(mixed.size(), 1u);
  EXPECT_EQ(mixed[0].visit_count, 1);
  // The typed visit was the one pruned, so this count has to fall as well.
  EXPECT_EQ(mixed[0].typed_count, 0);
}

// The index in memory answers exactly as SQLite does, also after the
// changes it keeps beside its block and after folding them in.
TEST_F(HistoryStoreTest, TheCompletionIndexAnswersAsTheDatabaseDoes) {
  HistoryDatabase db(folder_);
  const std::vector<std::string> names = {"guide", "ガイド", "ｶﾞｲﾄﾞ", "manual", "がいど", "News", "天気", "net"};
  // A fixed seed gives the same pages on each run, so a failure can be repeated.
  std::uint32_t seed = 7;
  // Unsigned arithmetic wraps without undefined behaviour. The lowest bits of such a generator
  // repeat quickly, so the value is taken from bit 8 upwards.
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) % 1000; };
  std::vector<VisitRecord> visits;
  for (int i = 0; i < 300; ++i) {
    std::string title = names[next() % names.size()] + " " + names[next() % names.size()];
    // Gives 300 different addresses on 40 hosts, with ages up to 999 * 7 minutes, just under five
    // days.
    visits.push_back({"https://h" + std::to_string(i % 40) + ".example/p" + std::to_string(i), title,
                      now_ - static_cast<std::int64_t>(next()) * kMinute * 7, next() % 5 == 0});
  }
  ASSERT_TRUE(db.RecordVisits(visits));
  db.DoIndexWork();
  // Without a loaded index, the comparisons below would only compare the database with itself.
  ASSERT_TRUE(db.index_loaded());
  // The last two have more words than SQL compares: the shortest are
  // checked on the rows found.
  const std::string many = "example https h1 exam xam amp mpl ple exa ample examp xample .example le/ ple/ :/";
  // The last query differs from the one before it in a single letter. No page contains "q", so it
  // must find nothing although the other 17 words match pages on h1.
  const std::vector<std::string> queries = {"g",  "guide", "がいど", "ガイド net", "news", "h1", "h1 天気", "p29", "zz", "e",
                                            many + " e p", many + " e q"};
  auto compare = [&](const char* when) {
    for (const std::string& q : queries) {
      SCOPED_TRACE(std::string(when) + ": " + q);
      db.set_use_index(true);
      std::vector<HistoryMatch> indexed = db.QueryCompletions(SearchWords(q), 12);
      db.set_use_index(false);
      // Compares whole matches in order, so a wrong rank, title or count fails as well as a
      // missing page.
      EXPECT_EQ(indexed, db.QueryCompletions(SearchWords(q), 12));
    }
    db.set_use_index(true);
  };
  compare("loaded");
  // Host and path go in different steps, so only multiples of 10 hit a page from the first batch:
  // i = 10 gives h10 and p50, which exists, while i = 1 gives h1 and p5, which is new. That mixes
  // 6 revisits with 54 new pages, some without a title.
  for (int i = 0; i < 60; ++i) {
    std::string url = "https://h" + std::to_string(i % 40) + ".example/p" + std::to_string(i * 5);
    ASSERT_TRUE(db.RecordVisits({{url, i % 3 ? "" : "new ガイド title", now_, i % 4 == 0}}));
    if (i % 7 == 0) {
      ASSERT_TRUE(db.UpdateTitle(url, "retitled net"));
    }
  }
  ASSERT_TRUE(db.RecordVisits({{"https://fresh.example/guide", "fresh guide", now_, true}}));
  ASSERT_TRUE(db.DeleteUrls({"https://h3.example/p3", "https://h5.example/p5"}));
  // Deletes up to five visits; a page that loses its only one must leave the index too.
  std::vector<HistoryRow> rows = db.ListVisits(SearchWords("manual"), INT64_MAX, 5);
  std::vector<std::int64_t> ids;
  for (const HistoryRow& row : rows) ids.push_back(row.visit_id);
  ASSERT_TRUE(db.DeleteVisits(ids));
  // The index has to have taken in the changes; had it been dropped, the next comparison would
  // test nothing.
  ASSERT_TRUE(db.index_loaded());
  compare("changed");
  // Enough single changes to make the database ask for the index to be folded together.
  for (int i = 0; i < 2100; ++i) {
    ASSERT_TRUE(db.RecordVisits({{"https://bulk.example/" + std::to_string(i), "bulk guide", now_ - i * kMinute, false}}));
  }
  ASSERT_TRUE(db.WantsIndexWork());
  db.DoIndexWork();
  EXPECT_FALSE(db.WantsIndexWork());
  compare("compacted");
  // Cuts into pages that also have older visits, so their count, rank and last visit must fall
  // back in the index as they do in SQL.
  ASSERT_TRUE(db.Clear(now_ - 30 * kMinute));
  ASSERT_TRUE(db.index_loaded());
  compare("cleared");
  ASSERT_TRUE(db.Prune(now_, 250));
  compare("pruned");
  // Empties everything; the visit after it checks that the index can grow again from nothing.
  ASSERT_TRUE(db.Clear(std::numeric_limits<std::int64_t>::min()));
  ASSERT_TRUE(db.RecordVisits({{"https://after.example/guide", "after guide", now_, false}}));
  compare("all cleared");
}

// The index keeps its texts in a smaller form than the database: kana in
// two bytes, an address's scheme in one. Words that end inside a scheme,
// run across its end or sit beside kana find the same pages as in SQLite,
// in the same order.
TEST_F(HistoryStoreTest, TheCompletionIndexFindsWordsAcrossSchemesAndKana) {
  HistoryDatabase db(folder_);
  const std::vector<std::pair<std::string, std::string>> pages = {
      {"http://plain.example/ps", "プリンター「設定」ガイド"},
      {"https://secure.example/http://inner", "see https://elsewhere.example"},
      {"https://ｶﾞｲﾄﾞ.example/ー", "がいど。ーーー"},
      {"ftp://files.example/s://x", "ftp page"},
      {"https://pct.example/a%1Fhttps://b", "escaped separator"},
      {"http://s.example/", "〜ぁゖヿ・"},
      {"https://tps.example/p/", "h"},
      {"https://www.example/w", "www"},
      {"http://www.plain.example/", "w."},
      {"https://wwwx.example/", "ww"},
  };
  std::vector<VisitRecord> visits;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    // Ages a minute apart and every second page typed give the pages different ranks, so their
    // order can be compared too.
    visits.push_back({pages[i].first, pages[i].second, now_ - static_cast<std::int64_t>(i) * kMinute, i % 2 == 0});
  }
  ASSERT_TRUE(db.RecordVisits(visits));
  db.DoIndexWork();
  ASSERT_TRUE(db.index_loaded());
  const std::vector<std::string> queries = {
      "h", "t", "p", "s", ":", "/", "//", "ht", "http", "https", "https:", "https://", "http:/", "p:", "ps://",
      "s://s", "s://se", "//p", "/secure", "https://s", "http://p", "https://tps", "tps", "tps.", "://",
      "http://inner", "https://b", "s://x", "ftp://", "://e", "1fhttps", "がいど", "ｶﾞｲ", "ガイド.", "ー", "ーー",
      "ド。ー", "「設定」", "〜", "ぁ", "ゖヿ", "・", "ター「", "e s", "/ ー", "h t p s", "zz",
      "w", "ww", "www", "www.", "w.e", "/www.e", "//w", "s://www", "p://www.p", "https://www.", "http://ww", "wx"};
  auto compare = [&](const char* when) {
    for (const std::string& q : queries) {
      SCOPED_TRACE(std::string(when) + ": " + q);
      db.set_use_index(true);
      // With only 3 results allowed, short words such as "h" match more pages than are returned,
      // so a wrong order also shows up as a wrong set.
      std::vector<HistoryMatch> indexed = db.QueryCompletions(SearchWords(q), 3);
      db.set_use_index(false);
      EXPECT_EQ(indexed, db.QueryCompletions(SearchWords(q), 3));
    }
    db.set_use_index(true);
  };
  compare("loaded");
  // The same pages as changes beside the block, then folded in.
  for (std::size_t i = 0; i < pages.size(); i += 2) ASSERT_TRUE(db.UpdateTitle(pages[i].first, pages[i].second + " 2"));
  compare("changed");
  db.set_use_index(true);
  // The comparison would pass if both sides found nothing, so two hard words are checked to find
  // their one page.
  ASSERT_EQ(db.QueryCompletions(SearchWords("s://se"), 3).size(), 1u);
  ASSERT_EQ(db.QueryCompletions(SearchWords("ド。ー"), 3).size(), 1u);
}

// Ids are kept in 4 bytes while they fit; one that does not (the store
// does not make such ids, but a file may hold them) turns all to 8 bytes,
// before the block's first page, in its middle, and after changes.
TEST(MatchIndexTest, IdsThatDoNotFitInFourBytesAreKeptWhole) {
  // 2^40 is 1,099,511,627,776, far above the 4,294,967,295 that four bytes can hold.
  constexpr std::int64_t kWide = std::int64_t{1} << 40;
  // The wide id comes first, then third; the last list has the largest four-byte value itself. A
  // negative id cut to four unsigned bytes would come back changed, -3 as 4,294,967,293.
  const std::vector<std::vector<std::int64_t>> orders = {
      {kWide, 7, -3, 0}, {7, 0, kWide, -3}, {7, 0, std::int64_t{UINT32_MAX}, 9}};
  for (const std::vector<std::int64_t>& ids : orders) {
    MatchIndex index;
    double rank = 10;
    // Ranks fall from 10 by one, so best first is the order of appending. The text is title,
    // separator, address; the \x1f escape ends there only because "h" is not a hex digit.
    for (std::int64_t id : ids) index.Append(id, rank--, "guide\x1fhttps://x.example/" + std::to_string(id));
    EXPECT_EQ(index.Best({"guide"}, 10), ids);
    // A new rank without a text: the entry keeps its old text and still matches "guide", now in
    // front with 20.
    index.Put(ids[2], 20, std::nullopt);
    index.Remove(ids[0]);
    // Ranks are now 20, 9 and 7. For the first list, that gives -3, 7, 0.
    const std::vector<std::int64_t> changed = {ids[2], ids[1], ids[3]};
    EXPECT_EQ(index.Best({"guide"}, 10), changed);
    index.Compact();
    EXPECT_EQ(index.Best({"guide"}, 10), changed);
    // Only one address ends in this id, which shows that ids and texts still belong together after
    // compacting.
    EXPECT_EQ(index.Best({"/" + std::to_string(ids[1])}, 10), std::vector<std::int64_t>{ids[1]});
  }
}

TEST_F(HistoryStoreTest, ADamagedFileIsKeptAsideAndANewOneStarted) {
  fs::create_directories(folder_);
  // These bytes do not begin with SQLite's file header, so the file is rejected as soon as it is
  // read.
  const std::string garbage(10000, 'x');
  std::ofstream(File(), std::ios::binary) << garbage;
  Visit("https://a.example/", "Alpha");
  ASSERT_TRUE(RunMainUntil([&] { return !notices_.empty(); }));
  EXPECT_EQ(Complete("alpha").size(), 1u);  // the visit went into the new file
  ASSERT_EQ(notices_.size(), 1u);
  EXPECT_EQ(notices_[0].kind, HistoryNotice::Kind::kDamaged);
  EXPECT_EQ(notices_[0].file, File().string());
  EXPECT_EQ(fs::path(notices_[0].kept_as).parent_path(), folder_);
  // A result of 0 means that the name starts with this prefix.
  EXPECT_EQ(fs::path(notices_[0].kept_as).filename().string().rfind("history.sqlite.corrupt-", 0), 0u);
  EXPECT_EQ(ReadAll(notices_[0].kept_as), garbage);
}

// Damage where no visit and no completion looks (a page in the middle of
// an index of visits) is found by the check after start.
TEST_F(HistoryStoreTest, DamageInsideTheFileIsFoundAfterStart) {
  {
    // The inner scope closes the database before its file is changed from outside.
    HistoryDatabase db(folder_);
    std::vector<VisitRecord> visits;
    for (int i = 0; i < 2000; ++i) visits.push_back({"https://p" + std::to_string(i) + ".example/", std::string(100, 't'), now_, false});
    ASSERT_TRUE(db.RecordVisits(visits));
    // Deletes nothing, since the visits were all made at now_, before the start of the span.
    ASSERT_TRUE(db.Clear(now_ + 1));  // checkpoints: everything is in the main file
  }
  sqlite3* look = nullptr;
  ASSERT_EQ(sqlite3_open_v2(File().c_str(), &look, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* s = nullptr;
  // dbstat exists only if SQLite was built with it; without it the test stops here.
  ASSERT_EQ(sqlite3_prepare_v2(look,
                               "SELECT pageno FROM dbstat WHERE name='visits_by_url' AND pagetype='leaf' "
                               "ORDER BY pageno",
                               -1, &s, nullptr),
            SQLITE_OK);
  std::vector<long> leaves;
  while (sqlite3_step(s) == SQLITE_ROW) leaves.push_back(sqlite3_column_int64(s, 0));
  sqlite3_finalize(s);
  sqlite3_close(look);
  // With three or more leaves, the one in the middle is neither the first nor the last.
  ASSERT_GE(leaves.size(), 3u);
  std::string bytes = ReadAll(File());
  // Page numbers start at 1, so page 5 begins at byte 4 * 4096 = 16384.
  const std::size_t page = 4096, at = static_cast<std::size_t>(leaves[leaves.size() / 2] - 1) * page;
  // The page's first byte becomes 1, which is not a valid b-tree page type, so a check that reads
  // this page must notice.
  for (std::size_t i = 0; i < page; ++i) bytes[at + i] = static_cast<char>(i * 7 + 1);
  std::ofstream(File(), std::ios::binary | std::ios::trunc) << bytes;

  Visit("https://new.example/", "new");
  ASSERT_TRUE(RunMainUntil([&] { return !notices_.empty(); }));
  EXPECT_EQ(notices_[0].kind, HistoryNotice::Kind::kDamaged);
  // The copy kept aside is that file, damaged page and all (the visit made
  // meanwhile may be in it too).
  EXPECT_EQ(ReadAll(notices_[0].kept_as).substr(at, page), bytes.substr(at, page));
  Visit("https://newer.example/", "newer");
  EXPECT_EQ(Complete("newer").size(), 1u);
  Drain();
  EXPECT_EQ(notices_.size(), 1u);
}

TEST_F(HistoryStoreTest, ALockedFileIsWaitedForThenVisitsAreWritten) {
  // Set before the first visit, so that the wait for the lock ends quickly.
  Store().limits().busy_timeout = std::chrono::milliseconds(100);
  Visit("https://a.example/", "Alpha");
  // Makes sure that the file exists and the first visit is in it before the other connection locks
  // it.
  List();
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(File().c_str(), &other), SQLITE_OK);
  sqlite3_busy_timeout(other, 10000);  // the store may be checking the file after its start
  // Takes the write lock at once, without writing anything.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  Visit("https://b.example/", "Beta");  // returns at once: the wait is the worker's
  ASSERT_TRUE(RunMainUntil([&] { return !notices_.empty(); }));
  EXPECT_EQ(notices_[0].kind, HistoryNotice::Kind::kLocked);
  sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  Visit("https://c.example/", "Gamma");
  EXPECT_EQ(List().size(), 3u);  // the visit that met the lock was kept and written
  EXPECT_EQ(notices_.size(), 1u);
}

TEST_F(HistoryStoreTest, OnlyTheNewestCompletionQueryIsAnswered) {
  Visit("https://a.example/", "Alpha");
  List();
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(File().c_str(), &other), SQLITE_OK);
  sqlite3_busy_timeout(other, 10000);  // the store may be checking the file after its start
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  Visit("https://b.example/", "Alphabet");  // keeps the worker waiting for the lock
  std::vector<std::string> answered;
  // All four queries are queued while the worker is stuck on the visit, so three are out of date
  // before it can reach them.
  for (const char* typed : {"a", "al", "alp", "alph"}) {
    Store().QueryCompletions(SearchWords(typed), 8, [&answered, typed](std::vector<HistoryMatch>) { answered.push_back(typed); });
  }
  sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  ASSERT_TRUE(RunMainUntil([&] { return !answered.empty(); }));
  // One more full round trip, then a drain: an answer to an older query would have arrived by now.
  List();
  Drain();
  EXPECT_EQ(answered, std::vector<std::string>{"alph"});
}

TEST_F(HistoryStoreTest, AFullDiskStopsWritingAndIsToldOnce) {
  // Stands in for a full disk. Twelve pages of 4096 bytes are 49,152 bytes, while the forty titles
  // alone need 120,000.
  Store().limits().max_pages = 12;
  for (int i = 0; i < 40; ++i) Visit("https://p" + std::to_string(i) + ".example/", std::string(3000, 'a' + i % 26));
  ASSERT_TRUE(RunMainUntil([&] { return !notices_.empty(); }));
  List();
  Drain();
  ASSERT_EQ(notices_.size(), 1u);
  EXPECT_EQ(notices_[0].kind, HistoryNotice::Kind::kNotWritable);
  EXPECT_EQ(notices_[0].reason, "ディスクの空きがありません");
  EXPECT_FALSE(List().empty());  // what was written can still be read
}

// Once the disk has room again, the history is written again, with the
// visits and titles kept in memory meanwhile; it is said once.
TEST_F(HistoryStoreTest, AfterAFullDiskHasRoomAgainWhatWaitedIsWritten) {
  struct Case {
    const char* name;
    bool full_before_first_use;  // the file is first opened on the full disk
  } cases[] = {{"the disk fills while the file is open", false}, {"the disk is full at the first use", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<SmallDisk> disk = SmallDisk::Make();
    if (!disk) GTEST_SKIP() << "needs the right to mount a file system (root)";
    // Takes effect because no store exists at this point: the first round has not made one, and
    // each round ends by resetting it.
    folder_ = disk->path() / "vellorplus";
    notices_.clear();
    Visit("https://before.example/", "Before");
    ASSERT_EQ(List().size(), 1u);
    // The next call to Store() then has to open the file with no space left.
    if (c.full_before_first_use) store_.reset();
    disk->Fill();
    Store().UpdateTitle("https://before.example/", "Before, renamed");
    int kept = 0;
    // How many visits still fit is not fixed, so it writes until the notice comes. The limit of
    // 200 ends the loop if none does.
    for (; notices_.empty() && kept < 200; ++kept) {
      Visit("https://p" + std::to_string(kept) + ".example/", std::string(3000, char('a' + kept % 26)));
      List();
      Drain();
    }
    ASSERT_EQ(notices_.size(), 1u);
    EXPECT_EQ(notices_[0].reason, "ディスクの空きがありません");
    EXPECT_EQ(Urls(Complete("before")), std::vector<std::string>{"https://before.example/"});  // still read

    disk->Free();
    Visit("https://after.example/", "After");
    std::vector<HistoryRow> rows = List();
    // The visits made while filling up, plus "before" and "after": none that met the full disk may
    // be lost.
    EXPECT_EQ(rows.size(), static_cast<std::size_t>(kept) + 2);
    std::vector<HistoryMatch> before = Complete("before");
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0].title, "Before, renamed");
    store_.reset();  // its threads end before the disk goes
    // A new connection reads the file itself, which shows that the rows are on disk and not just
    // in the old store's memory. The temporary closes at the end of this statement, before the
    // disk goes.
    EXPECT_EQ(HistoryDatabase(folder_).ListVisits({}, INT64_MAX, 1000).size(), rows.size());
    Drain();
    EXPECT_EQ(notices_.size(), 1u);
  }
}

TEST_F(HistoryStoreTest, AnUnwritableFolderIsToldOnceAndQueriesStillAnswer) {
  fs::create_directories(folder_.parent_path());
  // A file in the way makes creating the folder fail for root too, who would get past a read-only
  // mode.
  std::ofstream(folder_) << "a file where the folder should be";
  Visit("https://a.example/", "Alpha");
  Visit("https://b.example/", "Beta");
  // The queries must be answered, with empty lists, and not left waiting.
  EXPECT_TRUE(Complete("alpha").empty());
  EXPECT_TRUE(List().empty());
  Drain();
  ASSERT_EQ(notices_.size(), 1u);
  EXPECT_EQ(notices_[0].kind, HistoryNotice::Kind::kNotWritable);
  EXPECT_EQ(notices_[0].reason, "フォルダーに書き込めません");
}

TEST_F(HistoryStoreTest, NoAnswerComesAfterTheStoreIsGone) {
  Visit("https://a.example/", "Alpha");
  bool answered = false;
  Store().QueryCompletions(SearchWords("alpha"), 8, [&](std::vector<HistoryMatch>) { answered = true; });
  // Both kinds of query are left open, since neither may call back into objects that could be
  // gone.
  Store().ListVisits({}, INT64_MAX, 8, [&](std::vector<HistoryRow>) { answered = true; });
  store_.reset();  // waits for the worker: whatever it sent is queued now
  Drain();
  EXPECT_FALSE(answered);
  // The visit was written before the store closed.
  HistoryDatabase db(folder_);
  EXPECT_EQ(db.ListVisits({}, INT64_MAX, 8).size(), 1u);
}

// The fake answers as the real store does, so window tests with it hold.
template <class Store>
class HistoryContract : public testing::Test {
 protected:
  // The stores are made differently, and if constexpr compiles only the branch that fits the type:
  // one takes a folder, the other nothing.
  Store& store() {
    if (!store_) {
      if constexpr (std::is_same_v<Store, SqliteHistoryStore>) {
        store_ = std::make_unique<Store>(test::FreshFolder());
      } else {
        store_ = std::make_unique<Store>();
      }
    }
    return *store_;
  }
  std::unique_ptr<Store> store_;
};

using Stores = testing::Types<SqliteHistoryStore, test::FakeHistoryStore>;
TYPED_TEST_SUITE(HistoryContract, Stores);

TYPED_TEST(HistoryContract, RanksListsAndForgets) {
  const std::int64_t now = g_get_real_time();
  // "this->" is needed because the base class depends on the template parameter. The reference to
  // the common interface keeps the test to what both stores share.
  HistoryStore& store = this->store();
  store.RecordVisit({"https://once.example/", "ガイド", now - kDay, false});
  store.RecordVisit({"https://twice.example/", "ｶﾞｲﾄﾞ", now - 2 * kDay, false});
  store.RecordVisit({"https://twice.example/", "", now - kMinute, true});
  store.RecordVisit({"https://other.example/", "news", now, false});
  Answer<std::vector<HistoryMatch>> found;
  store.QueryCompletions(SearchWords("がいど"), 8, found.Reply());
  std::vector<HistoryMatch> matches = found.Wait();
  ASSERT_EQ(matches.size(), 2u);
  EXPECT_EQ(matches[0].url, "https://twice.example/");
  // The second visit had no title, so the one from two days ago must remain.
  EXPECT_EQ(matches[0].title, "ｶﾞｲﾄﾞ");
  EXPECT_EQ(matches[0].visit_count, 2);
  Answer<std::vector<HistoryRow>> listed;
  store.ListVisits({}, INT64_MAX, 10, listed.Reply());
  std::vector<HistoryRow> rows = listed.Wait();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].url, "https://other.example/");
  // Newest first, the rows are other, twice, once, twice: the last is the two-day-old visit.
  EXPECT_EQ(rows[3].url, "https://twice.example/");
  store.DeleteUrls({"https://twice.example/"});
  Answer<std::vector<HistoryMatch>> after;
  store.QueryCompletions(SearchWords("ガイド"), 8, after.Reply());
  matches = after.Wait();
  ASSERT_EQ(matches.size(), 1u);
  EXPECT_EQ(matches[0].url, "https://once.example/");
}

}  // namespace
}  // namespace vellor
