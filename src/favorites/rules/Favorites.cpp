/*
 * Builds a favorite's key by prefixing the slot digit and a dot, and recovers the name by dropping
 * two leading characters.
 */
#include "favorites/rules/Favorites.h"

#include <string_view>

#include "browse/rules/Utf8.h"

namespace vellor {

std::string SlotKey(int slot, const std::string& name) {
  return std::string(1, static_cast<char>('0' + slot)) + "." + name;
}

std::string DisplayName(const std::string& key) {
  std::string_view rest = key;
  for (int i = 0; i < 2 && !rest.empty(); ++i) rest.remove_prefix(FirstChar(rest).bytes);
  return std::string(rest);
}

}  // namespace vellor
