/*
 * Gives tests a temporary folder tree and reads back file contents and permission bits.
 * FreshFolder builds inside TestHome, so one removal at exit covers both.
 */
#include "Folders.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace vellor::test {
namespace {

std::filesystem::path& Home() {
  static std::filesystem::path home;
  return home;
}

}  // namespace

std::filesystem::path TestHome() {
  std::filesystem::path& home = Home();
  if (home.empty()) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vellor-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so tmpl then holds the real name.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    home = tmpl;
    // Registered after the static path in Home() is constructed, so it runs before that path is
    // destroyed.
    std::atexit([] {
      std::error_code ignored;  // the engine's own processes may still be tidying up
      std::filesystem::remove_all(Home(), ignored);
    });
  }
  return home;
}

std::filesystem::path FreshFolder() {
  std::string tmpl = (TestHome() / "folder-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

unsigned Mode(const std::filesystem::path& path) {
  struct stat st {};
  // The mask drops the file type: 0100644 becomes 0644.
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

}  // namespace vellor::test
