#pragma once

#include <string>
#include <vector>

namespace vellor {

// A process as /proc lists it.
struct ProcessEntry {
  int pid = 0;
  int parent = 0;
  std::string name;  // the command name, cut to 15 bytes by the kernel
};

// Every process /proc lists now; those that end while it is read are left out.
std::vector<ProcessEntry> ListProcesses();

}  // namespace vellor
