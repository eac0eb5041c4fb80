#pragma once

#include <filesystem>

namespace vellor::test {

// The test process's own temporary folder, made on first use and removed
// when the process ends. Test binaries with a display keep their XDG
// folders and HOME in it (StartTestDisplay).
std::filesystem::path TestHome();

// A new empty folder inside TestHome().
std::filesystem::path FreshFolder();

}  // namespace vellor::test
