#pragma once

#include <string>

namespace vellor {

// The ten favorites live in this section. The application is written in lower
// case and read with a capital; the store ignores the difference.
inline constexpr char kFavoritesWriteApplication[] = "quillfern";
inline constexpr char kFavoritesReadApplication[] = "Quillfern";
inline constexpr char kFavoritesSection[] = "vellorplus";
inline constexpr int kFavoriteSlots = 10;

// The key of one favorite: the slot digit, ".", then the name exactly as
// typed ("3." for slot 3 with no name).
std::string SlotKey(int slot, const std::string& name);

// The name part of a slot key: the key without its first two characters
// (counted as characters, not bytes); "" for a shorter key.
std::string DisplayName(const std::string& key);

}  // namespace vellor
