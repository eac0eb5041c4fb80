#pragma once

// What the stress writers store, shared by the writer and the checks: every
// value names the writer and the save it came from, so a file can be told
// apart from a mix of two saves or a stale one.

#include <optional>
#include <string>
#include <vector>

#include "settings/SettingsFile.h"
#include "settings/SettingsStore.h"

namespace vellor::stress {

// The same application, sections and keys the browser uses.
inline constexpr char kApplication[] = "quillfern";
inline constexpr char kFavorites[] = "vellorplus";
inline constexpr char kGeometry[] = "vellor";
inline constexpr int kSlots = 10;
inline constexpr const char* kGeometryKeys[] = {"top", "left", "width", "height"};
// One key per writer, written only by that writer after both of its saves.
inline constexpr char kProgress[] = "stress";

// One save: which writer made it and its generation (counted from 1).
struct Save {
  int writer = 0;
  long long generation = 0;
  bool operator==(const Save&) const = default;
};

// Names carry the characters the file format must escape or a menu could misread.
inline std::string FavoriteName(Save s, int slot) {
  return "w" + std::to_string(s.writer) + "_g" + std::to_string(s.generation) + "_s" +
         std::to_string(slot) + " <b>&amp;\"\\\t名前";
}
inline std::string FavoriteKey(Save s, int slot) {
  return std::to_string(slot) + "." + FavoriteName(s, slot);
}
inline std::string FavoriteUrl(Save s, int slot) {
  return "http://127.0.0.1/w" + std::to_string(s.writer) + "/g" + std::to_string(s.generation) +
         "/" + std::to_string(slot);
}
// "<generation>.<writer><index>": still a number, as the window writes them.
inline std::string GeometryValue(Save s, int index) {
  return std::to_string(s.generation) + "." + std::to_string(s.writer) + std::to_string(index);
}
inline std::string ProgressKey(int writer) { return "writer-" + std::to_string(writer); }

// The favorites save exactly as the editor makes it: the section replaced.
inline std::vector<SettingsChange> FavoritesChanges(Save s) {
  std::vector<SettingsChange> changes{SettingsChange::DeleteSection(kFavorites)};
  for (int slot = 0; slot < kSlots; ++slot)
    changes.push_back(SettingsChange::Write(kFavorites, FavoriteKey(s, slot), FavoriteUrl(s, slot)));
  return changes;
}

// The window's geometry save: one change of four values.
inline std::vector<SettingsChange> GeometryChanges(Save s) {
  std::vector<SettingsChange> changes;
  for (int i = 0; i < 4; ++i)
    changes.push_back(SettingsChange::Write(kGeometry, kGeometryKeys[i], GeometryValue(s, i)));
  return changes;
}

// What one settings file holds, as far as the writers are concerned.
struct Snapshot {
  std::optional<Save> favorites;
  std::optional<Save> geometry;
  std::vector<long long> progress;  // by writer; 0 when missing
};

// Reads a whole file: its text must be exactly what the store writes, the
// favorites ten rows of one save in slot order, the geometry four values of
// one save. Returns what went wrong, or "" with `out` filled in.
std::string ReadSnapshot(const std::string& bytes, int writers, Snapshot& out);

}  // namespace vellor::stress
