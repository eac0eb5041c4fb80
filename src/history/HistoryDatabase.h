#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "history/HistoryStore.h"
#include "history/MatchIndex.h"
#include "history/SqliteFile.h"

namespace vellor {

// The history in one SQLite file, <folder>/history.sqlite, kept by a
// SqliteFile (private, WAL, secure_delete, damage set aside). Not
// thread-safe: one thread uses it (SqliteHistoryStore's worker; the
// benchmark's profile maker). Visits and titles that could not be written
// (the disk full, the file locked longer than the busy timeout) are kept in
// memory and written with the next visit.
class HistoryDatabase {
 public:
  static constexpr char kFileName[] = "history.sqlite";

  explicit HistoryDatabase(std::filesystem::path folder);
  ~HistoryDatabase();
  HistoryDatabase(const HistoryDatabase&) = delete;
  HistoryDatabase& operator=(const HistoryDatabase&) = delete;

  // The file, its faults and notices.
  SqliteFile& file() { return file_; }
  const std::filesystem::path& path() const { return file_.path(); }

  // In one transaction. False when they could not be written (yet).
  bool RecordVisits(const std::vector<VisitRecord>& visits);
  bool UpdateTitle(const std::string& url, const std::string& title);
  // Writes what waits in memory, if anything does.
  bool WritePending();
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

  // Completion queries read an index in memory once it is loaded; until
  // then, and after changes too large to follow (clearing, pruning), SQLite
  // answers. The work to load or compact it is done here, when asked.
  bool WantsIndexWork() const;
  void DoIndexWork();
  // A checkpoint after a deletion that a reader held up is due again.
  WalCheckpoint& checkpoint() { return checkpoint_; }

  // Test hook: whether the index is used at all.
  void set_use_index(bool use) { use_index_ = use; }
  bool index_loaded() const { return index_ != nullptr; }

  // How many visits wait in memory to be written.
  std::size_t pending_visits() const { return pending_.size(); }

 private:
  void WriteVisits(const std::vector<VisitRecord>& visits);
  void WriteTitle(const std::string& url, const std::string& title);
  void Recompute(std::int64_t url_id);

  // Before file_, whose on_close drops it up to file_'s own end.
  std::unique_ptr<MatchIndex> index_;
  SqliteFile file_;
  WalCheckpoint checkpoint_{file_};
  bool use_index_ = true;
  std::vector<VisitRecord> pending_;
  std::map<std::string, std::string> pending_titles_;  // by address
};

}  // namespace vellor
