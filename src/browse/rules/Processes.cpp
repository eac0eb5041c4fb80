/*
 * Builds a process list from /proc: a folder whose name is all digits is a process, and its stat
 * line gives the parent and the command name.
 */
#include "browse/rules/Processes.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace vellor {

std::vector<ProcessEntry> ListProcesses() {
  std::vector<ProcessEntry> processes;
  std::error_code error;
  for (auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    std::string file = entry.path().filename();
    if (file.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "<pid> (<name>) <state> <ppid> ...": the name may hold spaces and parentheses.
    size_t open = line.find('('), close = line.rfind(')');
    // Four characters past the last ')' skip it, a space, the one-letter state and another space:
    // in "7 (a b) S 1" close is 6 and the parent starts at 10.
    if (open == std::string::npos || close == std::string::npos || close + 4 > line.size())
      continue;
    processes.push_back({std::atoi(file.c_str()), std::atoi(line.c_str() + close + 4),
                         line.substr(open + 1, close - open - 1)});
  }
  return processes;
}

}  // namespace vellor
