/*
 * Builds one time-stamped name beside the file and lets the rename itself find out whether it is
 * free, so no separate existence check can race with another process.
 */
#include "settings/SetAside.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <ctime>
#include <string>

namespace vellor {

std::string SetAsideStamp() {
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // Fills our own buffer; plain localtime shares one between threads.
  localtime_r(&now, &local);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  return stamp;
}

std::optional<std::filesystem::path> SetAside(const std::filesystem::path& path, std::string_view tag) {
  const std::string base = path.string() + "." + std::string(tag) + "-" + SetAsideStamp();
  for (int attempt = 1; attempt < 10000; ++attempt) {
    std::string aside = base;
    if (attempt > 1) aside += "-" + std::to_string(attempt);
    // RENAME_NOREPLACE: another copy of the program may pick the same name.
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return aside;
    // Only a taken name leads to another try; a missing source, for one, gives up at once.
    if (errno != EEXIST) return std::nullopt;
  }
  errno = EEXIST;
  return std::nullopt;
}

}  // namespace vellor
