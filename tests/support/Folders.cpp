/*
 * Makes temporary folders with mkdtemp: one home per process, and fresh ones inside it that are
 * removed along with it at exit.
 */
#include "Folders.h"

#include <cstdlib>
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
    // mkdtemp writes the final name over the X's, so it needs a string of its own.
    std::string tmpl = (std::filesystem::temp_directory_path() / "vellor-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    home = tmpl;
    // Home()'s static was built before this registration, so it is destroyed only after the
    // handler has run.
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

}  // namespace vellor::test
