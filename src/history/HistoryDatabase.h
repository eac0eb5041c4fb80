#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "history/HistoryStore.h"
#include "history/MatchIndex.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vellor {

// The history in one SQLite file, <folder>/history.sqlite (0600; the folder
// 0700), in WAL mode with secure_delete on. Not thread-safe: one thread uses
// it (SqliteHistoryStore's worker; the benchmark's profile maker).
//
// Each call opens the file when it is not open. A damaged file is moved
// aside (history.sqlite.corrupt-<time>, its WAL beside it as ...-wal) and a
// new one started; a file that cannot be written is opened for reading
// only; visits that could not be written (the disk full, the file locked
// longer than the busy timeout) are kept in memory and written with the
// next visit. Each of those is told once by a notice.
class HistoryDatabase {
 public:
  static constexpr char kFileName[] = "history.sqlite";

  explicit HistoryDatabase(std::filesystem::path folder);
  ~HistoryDatabase();
  HistoryDatabase(const HistoryDatabase&) = delete;
  HistoryDatabase& operator=(const HistoryDatabase&) = delete;

  std::filesystem::path file() const { return folder_ / kFileName; }

  // In one transaction. False when they could not be written (yet).
  bool RecordVisits(const std::vector<VisitRecord>& visits);
  bool UpdateTitle(const std::string& url, const std::string& title);
  std::vector<HistoryMatch> QueryCompletions(const std::vector<std::string>& words, int limit);
  std::vector<std::string> TypedHosts(int limit);
  std::vector<HistoryRow> ListVisits(const std::vector<std::string>& words, std::int64_t before_us, int limit);
  bool DeleteVisits(const std::vector<std::int64_t>& visit_ids);
  bool DeleteUrls(const std::vector<std::string>& urls);
  // Then checkpoints the WAL into the file and empties it.
  bool Clear(std::int64_t from_us);
  // Keeps kHistoryDays of visits before now_us and at most max_urls pages
  // (those visited last).
  bool Prune(std::int64_t now_us, int max_urls = kMaxHistoryUrls);
  // PRAGMA quick_check; a damaged file is moved aside (false).
  bool QuickCheck();
  // The same check on a connection of its own (any thread; readers do not
  // hold up the writer in WAL mode): whether the file is sound.
  static bool FileIsSound(const std::filesystem::path& file);
  // Counts the files moved aside: a check that began on an earlier file
  // says nothing about this one.
  int generation() const { return generation_; }
  // The file of that generation was found damaged elsewhere: move it aside
  // and start anew (unless it is gone already).
  void Damaged(int generation);

  // Completion queries read an index in memory once it is loaded; until
  // then, and after changes too large to follow (clearing, pruning), SQLite
  // answers. The work to load or compact it is done here, when asked.
  bool WantsIndexWork() const;
  void DoIndexWork();
  // A checkpoint after a deletion that a reader held up, to be tried again.
  bool checkpoint_due() const { return checkpoint_due_; }
  void CheckpointIfDue();

  // Test hook: whether the index is used at all.
  void set_use_index(bool use) { use_index_ = use; }
  bool index_loaded() const { return index_ != nullptr; }

  std::optional<HistoryNotice> TakeNotice();

  // How long a write waits for another connection's lock.
  void set_busy_timeout(std::chrono::milliseconds timeout) { busy_timeout_ = timeout; }
  // Test hook: the file may not grow past this many pages, as on a full disk.
  void set_max_pages(int pages) { max_pages_ = pages; }

  // How many visits wait in memory to be written.
  std::size_t pending_visits() const { return pending_.size(); }

 private:
  struct Error {
    int code;
  };
  bool EnsureOpen();
  bool OpenFile(bool read_only);
  void Close();
  void MoveAside();
  void CreateSchema();
  // Runs op; on an error tells why, moves a damaged file aside (and runs op
  // once more on the new file when `retry`); returns whether op completed.
  template <class Op>
  bool Run(Op op, bool retry);
  void Handle(int code);
  void Notify(HistoryNotice notice);

  void Exec(const char* sql);
  sqlite3_stmt* Prepare(const std::string& sql);
  void Check(int rc);
  void WriteVisits(const std::vector<VisitRecord>& visits);
  void Recompute(std::int64_t url_id);
  void Checkpoint();
  std::string WordsCondition(std::size_t words) const;
  void LoadIndex();
  std::vector<HistoryMatch> RowsById(const std::vector<std::int64_t>& ids);

  std::filesystem::path folder_;
  sqlite3* db_ = nullptr;
  bool read_only_ = false;
  bool checkpoint_due_ = false;
  int generation_ = 0;
  std::chrono::milliseconds busy_timeout_{2000};
  int max_pages_ = 0;
  std::map<std::string, sqlite3_stmt*> statements_;
  std::unique_ptr<MatchIndex> index_;
  bool use_index_ = true;
  std::vector<VisitRecord> pending_;
  std::deque<HistoryNotice> notices_;
  std::set<HistoryNotice::Kind> told_;
};

}  // namespace vellor
