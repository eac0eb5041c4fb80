#pragma once

#include <filesystem>
#include <string>

namespace vellor::test {

// The test process's own temporary folder, made on first use and removed
// when the process ends. Test binaries with a display keep their XDG
// folders and HOME in it (StartTestDisplay).
std::filesystem::path TestHome();

// A new empty folder inside TestHome().
std::filesystem::path FreshFolder();

// Every byte of the file; "" when it cannot be read.
std::string ReadAll(const std::filesystem::path& file);

// The permission bits of the path (0644); 0 when it does not exist.
unsigned Mode(const std::filesystem::path& path);

}  // namespace vellor::test
