#include "favorites/Favorites.h"

#include <glib.h>

#include <string_view>

namespace vellor {
namespace {

// Length in bytes of the character at the start of s; a byte that starts no
// valid UTF-8 character counts as one character.
std::size_t CharLength(std::string_view s) {
  gunichar c = g_utf8_get_char_validated(s.data(), static_cast<gssize>(s.size()));
  if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) return 1;
  return static_cast<std::size_t>(g_unichar_to_utf8(c, nullptr));
}

}  // namespace

std::string SlotKey(int slot, const std::string& name) {
  return std::string(1, static_cast<char>('0' + slot)) + "." + name;
}

std::string DisplayName(const std::string& key) {
  std::string_view rest = key;
  for (int i = 0; i < 2 && !rest.empty(); ++i) rest.remove_prefix(CharLength(rest));
  return std::string(rest);
}

}  // namespace vellor
