#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vellor {

// What one command-line argument opens: an address for the engine, or why
// it cannot be opened.
struct CommandLineAddress {
  std::string argument;  // as given
  std::string uri;       // what to load; empty when refused
  std::string error;     // one stderr line, Japanese then English; empty when opened
};

// Whether a local path exists (a file or a folder); replaceable in tests.
using PathExists = std::function<bool(const std::string& path)>;

// The addresses to open for the program's arguments, in order, one per
// argument. Text goes through the same rules as the address box: addresses
// load, words are searched for, javascript: is refused. An argument that names
// an existing local file or folder, or is spelled as a path ("/", "./",
// "../", "~/"), opens that file, relative paths against `cwd`. "--" ends the
// options; other arguments starting with "-" are refused as unknown options.
std::vector<CommandLineAddress> CommandLineAddresses(const std::vector<std::string>& arguments,
                                                     const std::string& cwd,
                                                     const std::string& home,
                                                     const PathExists& exists);

}  // namespace vellor
