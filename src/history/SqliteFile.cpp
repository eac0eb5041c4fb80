#include "history/SqliteFile.h"

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <cerrno>
#include <unistd.h>

#include "settings/SetAside.h"

namespace vellor {
namespace {

std::string ReasonFor(int code, int system_error) {
  // SQLite says a full disk as an I/O error where the WAL's index cannot grow.
  switch (system_error) {
    case ENOSPC:
    case EDQUOT:
      return "ディスクの空きがありません";
    case EROFS:
    case EACCES:
    case EPERM:
      return "フォルダーに書き込めません";
    default:
      break;
  }
  switch (code & 0xff) {
    case SQLITE_FULL:
      return "ディスクの空きがありません";
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN:
    case SQLITE_AUTH:
      return "フォルダーに書き込めません";
    default:
      return "ファイルを読み書きできません";
  }
}

bool IsDamage(int code) { return (code & 0xff) == SQLITE_CORRUPT || (code & 0xff) == SQLITE_NOTADB; }

}  // namespace

SqliteFile::SqliteFile(std::filesystem::path path, const char* schema, int version,
                       std::function<void()> on_close)
    : path_(std::move(path)), schema_{schema, version}, on_close_(std::move(on_close)) {}

SqliteFile::~SqliteFile() { Close(); }

// Also runs when no connection is open, so on_close_ must bear repeated calls. Statements are
// finalized first, because sqlite3_close_v2 keeps the connection alive while some remain.
void SqliteFile::Close() {
  if (on_close_) on_close_();
  for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
  statements_.clear();
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

void SqliteFile::Check(int rc) {
  if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE) throw Error{rc};
}

void SqliteFile::Exec(const char* sql) { Check(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr)); }

// A cached statement comes back as its last user left it: nothing here resets it or clears its
// bindings.
sqlite3_stmt* SqliteFile::Prepare(const std::string& sql) {
  auto found = statements_.find(sql);
  if (found != statements_.end()) return found->second;
  sqlite3_stmt* statement = nullptr;
  Check(sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr));
  statements_.emplace(sql, statement);
  return statement;
}

bool SqliteFile::OpenFile(bool read_only, bool unchanging) {
  std::string path = path_.string();
  int flags = read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  if (unchanging) {
    g_autofree gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (!uri) throw Error{SQLITE_CANTOPEN};
    path = std::string(uri) + "?immutable=1";
    flags |= SQLITE_OPEN_URI;
  }
  int rc = sqlite3_open_v2(path.c_str(), &db_, flags | SQLITE_OPEN_NOFOLLOW, nullptr);
  if (rc != SQLITE_OK) {
    Close();
    throw Error{rc};
  }
  read_only_ = read_only;
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, static_cast<int>(limits_.busy_timeout.count()));
  // Deleted rows are overwritten with zeros, not just unlinked.
  Exec("PRAGMA secure_delete=ON");
  Exec("PRAGMA foreign_keys=ON");
  // No memory map: a file truncated under it (another program, a damaged
  // disk) would end the browser with SIGBUS instead of an error to handle.
  // Completion reads its own index in memory anyway.
  Exec("PRAGMA mmap_size=0");
  if (!read_only) {
    Exec("PRAGMA journal_mode=WAL");
    // With WAL a power cut may lose the last writes, never the file.
    Exec("PRAGMA synchronous=NORMAL");
    if (limits_.max_pages > 0) Exec(("PRAGMA max_page_count=" + std::to_string(limits_.max_pages)).c_str());
  }
  sqlite3_stmt* version = nullptr;
  Check(sqlite3_prepare_v2(db_, "PRAGMA user_version", -1, &version, nullptr));
  int rc2 = sqlite3_step(version);
  int found = rc2 == SQLITE_ROW ? sqlite3_column_int(version, 0) : 0;
  sqlite3_finalize(version);
  Check(rc2);
  if (found < schema_.version && !read_only) CreateSchema();
  return true;
}

void SqliteFile::CreateSchema() {
  Exec("BEGIN IMMEDIATE");
  try {
    Exec(schema_.sql);
    Exec(("PRAGMA user_version=" + std::to_string(schema_.version)).c_str());
    Exec("COMMIT");
  } catch (const Error&) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

bool SqliteFile::EnsureOpen() {
  if (db_) return true;
  // Made private before SQLite writes anything into it; its WAL and shared
  // memory files take the database file's mode.
  std::string folder = path_.parent_path().string();
  if (g_mkdir_with_parents(folder.c_str(), 0700) == 0) chmod(folder.c_str(), 0700);
  std::string path = path_.string();
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) {
    struct stat st {};
    if (fstat(fd, &st) == 0 && (st.st_mode & 0777) != 0600) fchmod(fd, 0600);
    close(fd);
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      return OpenFile(false);
    } catch (const Error& e) {
      const int system_error = db_ ? sqlite3_system_errno(db_) : 0;
      Close();
      if (IsDamage(e.code)) {
        MoveAside();
        continue;
      }
      Handle(e.code, system_error);
      int code = e.code & 0xff;
      if (code == SQLITE_BUSY || code == SQLITE_LOCKED) return false;
      // What is stored can still be read where it cannot be written.
      std::error_code ec;
      if (!std::filesystem::exists(path_, ec)) return false;
      try {
        return OpenFile(true);
      } catch (const Error&) {
        Close();
      }
      // A read-only folder: the WAL's shared memory cannot be made there,
      // and nothing can change the file while the folder stays so.
      try {
        return OpenFile(true, true);
      } catch (const Error&) {
        Close();
      }
      return false;
    }
  }
  return false;
}

void SqliteFile::MoveAside() {
  Close();
  ++generation_;
  const std::optional<std::filesystem::path> aside = SetAside(path_, "corrupt");
  std::error_code ec;
  // The WAL holds the newest pages of that file: it goes with it. The shared
  // memory file is only an index of the WAL.
  std::filesystem::path wal = path_.string() + "-wal";
  if (aside && std::filesystem::exists(wal, ec)) std::filesystem::rename(wal, aside->string() + "-wal", ec);
  std::filesystem::remove(path_.string() + "-shm", ec);
  if (!aside) std::filesystem::remove(path_, ec);
  notices_.Tell({HistoryNotice::Kind::kDamaged, path_.string(), aside ? aside->string() : std::string(), {}});
}

void NoticesOnce::Tell(HistoryNotice notice) {
  if (!told_.insert(notice.kind).second) return;
  queue_.push_back(std::move(notice));
}

std::optional<HistoryNotice> NoticesOnce::Take() {
  if (queue_.empty()) return std::nullopt;
  HistoryNotice notice = std::move(queue_.front());
  queue_.pop_front();
  return notice;
}

void SqliteFile::Handle(int code, int system_error) {
  switch (code & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      MoveAside();
      break;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      notices_.Tell({HistoryNotice::Kind::kLocked, path_.string(), {}, {}});
      break;
    default:
      notices_.Tell({HistoryNotice::Kind::kNotWritable, path_.string(), {}, ReasonFor(code, system_error)});
      break;
  }
}

bool SqliteFile::Run(const std::function<void()>& op, bool retry) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!EnsureOpen()) return false;
    try {
      op();
      return true;
    } catch (const Error& e) {
      // What was read from the file may hold changes that were rolled back.
      if (on_close_) on_close_();
      const int system_error = db_ ? sqlite3_system_errno(db_) : 0;
      if (db_ && sqlite3_get_autocommit(db_) == 0) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      Handle(e.code, system_error);
      if (IsDamage(e.code) && retry) continue;
      // A full disk, a folder made read-only for a while: the fault may
      // pass. The next use opens the file anew, for writing where it can be
      // written again; a connection opened only for reading would stay so.
      const int code = e.code & 0xff;
      if (!IsDamage(e.code) && code != SQLITE_BUSY && code != SQLITE_LOCKED) Close();
      return false;
    }
  }
  return false;
}

bool SqliteFile::Write(const std::function<void()>& op, bool retry) {
  if (db_ && read_only_) Close();
  return Run(
      [&] {
        if (read_only_) throw Error{SQLITE_READONLY};
        op();
      },
      retry);
}

void SqliteFile::Damaged(int generation) {
  // A check begun at generation 0 that ends after a move to generation 1 speaks of the old file
  // and is ignored.
  if (generation != generation_) return;
  MoveAside();
  EnsureOpen();
}

bool IsSoundSqliteFile(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  bool sound = true;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 2000);
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &s, nullptr) == SQLITE_OK) {
      int rc = sqlite3_step(s);
      if (rc == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(s, 0);
        sound = text && std::string(reinterpret_cast<const char*>(text)) == "ok";
      } else {
        sound = !IsDamage(rc);
      }
    } else {
      sound = !IsDamage(sqlite3_errcode(db));
    }
    sqlite3_finalize(s);
  }
  sqlite3_close_v2(db);
  return sound;
}

void WalCheckpoint::Run() {
  // TRUNCATE leaves the WAL empty: the old pages in it are gone from disk
  // too, not only superseded. A reader that outlasts the busy timeout only
  // puts it off: the deletion itself is committed.
  due_ = sqlite3_wal_checkpoint_v2(file_.db(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) != SQLITE_OK;
}

void WalCheckpoint::RunIfDue() {
  if (due_ && file_.db()) Run();
}

}  // namespace vellor
