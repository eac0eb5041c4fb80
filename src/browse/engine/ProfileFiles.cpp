/*
 * Guards start-up against damaged SQLite files, in two halves that meet through a mark on disk. A
 * detached worker runs SQLite's own check and leaves an empty mark file beside a bad database. The
 * mending pass of a later start acts on that mark, or on a wrong file type or header it sees
 * itself, and renames the file away. It must therefore run before the engine opens the databases.
 * The other functions find and probe the data folder and word the messages.
 */
#include "browse/engine/ProfileFiles.h"

#include <fcntl.h>
#include <glib.h>
#include <sqlite3.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "browse/rules/DatabaseHeader.h"
#include "settings/SetAside.h"

namespace vellor {
namespace {

constexpr char kDamagedMark[] = ".damaged";
const char* const kJournals[] = {"-wal", "-shm", "-journal"};

std::string Join(const std::string& folder, const std::string& name) { return folder + "/" + name; }

// Uses lstat, so a symbolic link counts as present even when its target is missing.
bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Why the file cannot be a database of ours, or "" when it can be.
std::string Problem(const std::string& path) {
  struct stat st;
  // A missing database is no problem, so a first run mends nothing.
  if (::lstat(path.c_str(), &st) != 0) return "";
  if (Exists(path + kDamagedMark)) return "前回の検査で壊れていると分かりました";
  if (S_ISLNK(st.st_mode)) return "シンボリックリンクです";
  if (S_ISDIR(st.st_mode)) return "フォルダーです";
  if (!S_ISREG(st.st_mode)) return "通常のファイルではありません";
  // The path may have changed since lstat: O_NOFOLLOW refuses a link, and O_NONBLOCK keeps a FIFO
  // from hanging start-up.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return "";  // unreadable: the engine says so itself; nothing to mend
  // An SQLite header is 100 bytes long; a shorter file ends the loop early and is judged by what
  // was read.
  char head[100];
  ssize_t got = 0, n;
  while (got < ssize_t(sizeof head) && (n = ::read(fd, head + got, sizeof head - got)) > 0) got += n;
  ::close(fd);
  if (!LooksLikeSqliteDatabase(std::string_view(head, got > 0 ? got : 0), st.st_size))
    return "SQLite のデータベースではありません";
  return "";
}

// Moves the path to "<path>.corrupt-<time>[-n]"; the name used, or "".
std::string MoveAside(const std::string& folder, const std::string& name) {
  const auto aside = SetAside(Join(folder, name), "corrupt");
  // If the move failed, the journals stay too, since they belong with the database still in place.
  if (!aside) return "";
  // A journal left beside a new database would be played into it.
  for (const char* journal : kJournals)
    if (Exists(Join(folder, name + journal)))
      ::rename(Join(folder, name + journal).c_str(), (aside->string() + journal).c_str());
  return aside->string();
}

}  // namespace

std::string ProgramDataFolder() { return Join(g_get_user_data_dir(), "vellorplus"); }

std::string ProgramDataFolderFromEnvironment() {
  const char* set = g_getenv("XDG_DATA_HOME");
  if (set && set[0] == '/') return Join(set, "vellorplus");
  return Join(Join(g_get_home_dir(), ".local/share"), "vellorplus");
}

bool FolderWritable(const std::string& folder) {
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) return false;
  // mkostemp writes the real name over the X's in this string, which is then the name to unlink.
  std::string probe = Join(folder, ".write-test-XXXXXX");
  const int fd = ::mkostemp(probe.data(), O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

std::vector<MendedDatabase> MendProfileDatabases(const std::string& folder, std::ostream& log) {
  std::vector<MendedDatabase> mended;
  for (const std::string& name : kProfileDatabases) {
    const std::string path = Join(folder, name);
    const std::string why = Problem(path);
    if (why.empty()) continue;
    const std::string kept = MoveAside(folder, name);
    // Only a successful move clears the mark: left behind, it would condemn the new database at
    // the next start, while after a failed move it makes that start try again.
    if (!kept.empty()) ::unlink((path + kDamagedMark).c_str());
    log << "Vellor+: 「" << path << "」は使えません (" << why << ")。"
        << (kept.empty() ? "移動もできません。" : "「" + kept + "」に移して新しく作ります。") << "\n";
    mended.push_back({path, kept});
  }
  return mended;
}

void CheckProfileDatabasesLater(const std::string& folder) {
  // The folder is captured by copy because the detached thread outlives this call.
  std::thread([folder] {
    for (const std::string& name : kProfileDatabases) {
      const std::string path = Join(folder, name);
      struct stat st;
      if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      sqlite3* db = nullptr;
      bool damaged = false;
      if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW, nullptr) ==
          SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* check = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &check, nullptr) == SQLITE_OK) {
          int step;
          // A sound database gives the single row "ok"; other rows describe faults. Ending on
          // another error, such as a busy timeout, proves no damage and leaves no mark.
          while ((step = sqlite3_step(check)) == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
            if (!text || std::string_view(text) != "ok") damaged = true;
          }
          if (step == SQLITE_CORRUPT || step == SQLITE_NOTADB) damaged = true;
        } else {
          const int code = sqlite3_errcode(db);
          damaged = code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
        }
        sqlite3_finalize(check);
      }
      // Also reached when opening failed, as SQLite usually hands out a handle even then.
      sqlite3_close(db);
      if (!damaged) continue;
      const int mark = ::open((path + kDamagedMark).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
      if (mark >= 0) ::close(mark);
    }
  }).detach();
}

std::string MendedDatabasesText(const std::vector<MendedDatabase>& mended) {
  std::string text;
  for (const auto& m : mended) {
    // "/a/cookies.sqlite" gives "cookies.sqlite"; without a slash, npos + 1 wraps to 0 and the
    // whole name is kept.
    const std::string name = m.file.substr(m.file.rfind('/') + 1);
    text += (text.empty() ? "" : "\n") + name + " が壊れていたため、新しく作りました。";
    if (name == "cookies.sqlite") text += "サイトへのログインはやり直しが必要です。";
    text += m.kept_as.empty() ? "元のファイルは移せませんでした。"
                              : "元のファイルは " + m.kept_as + " に保存してあります。";
  }
  return text;
}

std::string DataFolderNotWritableText(const std::string& folder) {
  return "データのフォルダー " + folder + " に書き込めないため、この実行では Cookie もサイトのデータも保存されません。";
}

}  // namespace vellor
