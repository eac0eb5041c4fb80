#pragma once

#include <cstdint>
#include <string_view>

namespace vellor {

// Whether the first bytes of a file (at least its first 100, when it has
// them) and its size can be an SQLite database: the magic text, a valid page
// size, a whole number of pages and, where the header gives one it vouches
// for, no fewer pages than it says. An empty file is a new database.
bool LooksLikeSqliteDatabase(std::string_view head, std::uint64_t size);

}  // namespace vellor
