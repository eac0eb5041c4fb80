#pragma once

// The folders and files the engine's sandbox (bubblewrap) binds into its web
// process, and what the environment must look like so that none of them
// stops the sandbox from starting. bubblewrap skips a path that does not
// exist, but any other failure to look it up (a regular file on the way, a
// symlink loop, no permission) ends the engine, and the program with it.
// These rules only decide; they read nothing themselves.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vellor {

// What looking a path up gave.
struct PathFacts {
  int error = 0;  // 0, or the errno of the look-up
  bool folder = false;
  unsigned owner = 0;
  unsigned mode = 0;  // permission bits
};
using PathProbe = std::function<PathFacts(const std::string& path)>;

// stat(2) of the path, following symlinks.
PathFacts LookUpPath(const std::string& path);

// One environment variable; nullopt when it is not set.
using EnvironmentRead = std::function<std::optional<std::string>(const std::string& name)>;

// One change to make to the environment: a value, or nullopt to unset.
struct EnvironmentChange {
  std::string name;
  std::optional<std::string> value;
};

// What start-up must change, and one line for the user per change.
struct EnvironmentPlan {
  std::vector<EnvironmentChange> changes;
  std::vector<std::string> notes;
};

struct FolderContext {
  EnvironmentRead read;
  PathProbe probe;
  std::string account_home;  // the home folder in the password database
  unsigned uid = 0;
  // Makes a new folder private to the user for one run, for a variable for
  // which nothing usable exists; returns its path ("" when that fails).
  std::function<std::string(const std::string& variable)> make_private_folder;
};

// HOME, the XDG base folders and the variables naming single paths or path
// lists that the sandbox binds. An unusable XDG folder falls back as the XDG
// Base Directory rules say (unset: $HOME/.config and the like; a missing,
// unusable or another user's XDG_RUNTIME_DIR is unset, which makes GLib use
// the cache folder); an
// unusable HOME (an empty one included) falls back to the account's home.
// Only when the fallback is unusable as well does the run get a private
// folder of its own. XDG_DATA_DIRS loses the entries that are no folder; left
// empty, or set empty, it is unset (the default list).
EnvironmentPlan PlanFolders(const FolderContext& context);

// The folder holding a D-Bus address's socket (unix:path=...), which the
// sandbox binds; nullopt for other kinds of address.
std::optional<std::string> SocketFolder(const std::string& address);

// Why a path cannot be used, in words for the user.
std::string DescribeProblem(const PathFacts& facts);

}  // namespace vellor
