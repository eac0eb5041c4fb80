#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace vellor {

// The SQLite files in the program's data folder that the engine opens (the
// history's own store mends its file itself).
inline const std::vector<std::string> kProfileDatabases = {"cookies.sqlite"};

// The program's own folder below the user's data folder (where the engine
// keeps cookies and site data), as the engine will use it.
std::string ProgramDataFolder();
// The same folder as the environment names it (XDG_DATA_HOME when absolute,
// else $HOME/.local/share), without asking GLib, which keeps its first answer.
std::string ProgramDataFolderFromEnvironment();

// Whether files can be made in the folder, which is made (0700) if missing.
bool FolderWritable(const std::string& folder);

// A database set aside, and where it went.
struct MendedDatabase {
  std::string file;
  std::string kept_as;  // "" when it could not be moved
};

// At start, before the engine opens them: each of our databases that is not
// a regular file, whose header is not an SQLite database's, or that the
// last run's check found damaged, is moved aside as
// "<name>.corrupt-<time>" (with its journal files), so that a new one is
// made. One line on `log` for each.
std::vector<MendedDatabase> MendProfileDatabases(const std::string& folder, std::ostream& log);

// Runs PRAGMA quick_check on each of our databases in a worker thread (read
// only, waiting for the engine's writes as SQLite's busy timeout allows).
// One found damaged gets a mark beside it, "<name>.damaged", which the next
// start's MendProfileDatabases acts on. Returns at once.
void CheckProfileDatabasesLater(const std::string& folder);

// What the window says about the databases set aside, once.
std::string MendedDatabasesText(const std::vector<MendedDatabase>& mended);

// What the window says, once, when the data folder cannot be written: the
// engine keeps cookies and site data in a folder of the run's own instead.
std::string DataFolderNotWritableText(const std::string& folder);

}  // namespace vellor
