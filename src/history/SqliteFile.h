#pragma once

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "history/rules/HistoryNotices.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vellor {

// Notices told once per kind, kept until taken.
class NoticesOnce {
 public:
  void Tell(HistoryNotice notice);
  std::optional<HistoryNotice> Take();

 private:
  std::deque<HistoryNotice> queue_;
  std::set<HistoryNotice::Kind> told_;
};

// One SQLite file of ours with its faults handled: opened on first use,
// private (0600 in a 0700 folder), in WAL mode with secure_delete on. A
// damaged file is moved aside (<name>.corrupt-<time>, its WAL beside it) and
// a new one started; a file that cannot be written is opened for reading
// only, and for writing again after a write fails (the disk may have room
// again). Each fault is told once, as a notice. Not thread-safe: one thread
// uses it.
class SqliteFile {
 public:
  // What a failed SQLite call throws inside Run().
  struct Error {
    int code;
  };

  // How a connection waits and grows; set before the first use.
  struct Limits {
    // How long a write waits for another connection's lock.
    std::chrono::milliseconds busy_timeout{2000};
    // Test hook: the file may not grow past this many pages (0: no limit),
    // as on a full disk.
    int max_pages = 0;
  };

  // `schema` is run when the file's user_version is below `version`;
  // `on_close` runs whenever the connection goes (moved aside, closed), so
  // that what was read from it can be dropped too.
  SqliteFile(std::filesystem::path path, const char* schema, int version, std::function<void()> on_close);
  ~SqliteFile();
  SqliteFile(const SqliteFile&) = delete;
  SqliteFile& operator=(const SqliteFile&) = delete;

  const std::filesystem::path& path() const { return path_; }
  sqlite3* db() const { return db_; }
  bool read_only() const { return read_only_; }

  // Runs op on the open file; on an error rolls back, tells why, moves a
  // damaged file aside (and runs op once more on the new file when `retry`)
  // or, unless another connection held a lock, closes the file for the next
  // use to open anew; returns whether op completed.
  bool Run(const std::function<void()>& op, bool retry);
  // Run for an op that writes: a file open for reading only is opened
  // anew first (the fault may have passed); if it still cannot be written,
  // that is the error.
  bool Write(const std::function<void()>& op, bool retry);
  void Exec(const char* sql);
  // Cached for the connection's life.
  sqlite3_stmt* Prepare(const std::string& sql);
  static void Check(int rc);

  // Counts the files moved aside: a check that began on an earlier file
  // says nothing about this one.
  int generation() const { return generation_; }
  // The file of that generation was found damaged elsewhere: move it aside
  // and start anew (unless it is gone already).
  void Damaged(int generation);

  // The faults told so far, to be taken one by one.
  NoticesOnce& notices() { return notices_; }
  Limits& limits() { return limits_; }

 private:
  bool EnsureOpen();
  // `unchanging`: read without locks or the WAL's shared memory, for a
  // folder where neither can be made.
  bool OpenFile(bool read_only, bool unchanging = false);
  void Close();
  void MoveAside();
  void CreateSchema();
  // `system_error`: the errno behind `code` where the system said one.
  void Handle(int code, int system_error = 0);

  std::filesystem::path path_;
  struct Schema {
    const char* sql;
    int version;
  } schema_;
  std::function<void()> on_close_;
  Limits limits_;
  sqlite3* db_ = nullptr;
  bool read_only_ = false;
  int generation_ = 0;
  std::map<std::string, sqlite3_stmt*> statements_;
  NoticesOnce notices_;
};

// PRAGMA quick_check on a connection of its own (any thread; readers do not
// hold up the writer in WAL mode): whether the SQLite file is sound.
bool IsSoundSqliteFile(const std::filesystem::path& file);

// Checkpoints a file's WAL into it and empties it; one that a reader held
// up is due again, to be tried later.
class WalCheckpoint {
 public:
  explicit WalCheckpoint(SqliteFile& file) : file_(file) {}
  void Run();
  void RunIfDue();
  bool due() const { return due_; }

 private:
  SqliteFile& file_;
  bool due_ = false;
};

}  // namespace vellor
