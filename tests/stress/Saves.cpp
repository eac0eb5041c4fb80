/*
 * Takes the text of one settings file apart and checks that it could have been left by whole
 * saves. The first row of a section tells which save it claims to be, and every row is then
 * compared with what the helpers in Saves.h build for that save. Last, the saves found are held
 * against their writers' progress. The first mismatch ends the check, and the snapshot may then be
 * filled only in part.
 */
#include "Saves.h"

#include <cstdio>
#include <cstdlib>

namespace vellor::stress {
namespace {

// A key starting 0.w1_g7_s0 gives writer 1 and generation 7. The count of 3 covers the numbers
// only; the caller compares the whole key.
std::optional<Save> SaveOfKey(const std::string& key) {
  int slot = -1, writer = -1;
  long long generation = -1;
  if (std::sscanf(key.c_str(), "%d.w%d_g%lld_s", &slot, &writer, &generation) != 3) return std::nullopt;
  return Save{writer, generation};
}

// 12.10 gives generation 12 and writer 1; the last digit is the index and is dropped. This split
// needs writers of one digit.
std::optional<Save> SaveOfGeometry(const std::string& value) {
  long long generation = -1;
  char digits[3] = {};
  if (std::sscanf(value.c_str(), "%lld.%2c", &generation, digits) != 2) return std::nullopt;
  return Save{digits[0] - '0', generation};
}

}  // namespace

std::string ReadSnapshot(const std::string& bytes, int writers, Snapshot& out) {
  out = Snapshot{};
  auto document = ParseSettingsFile(bytes);
  if (!document) return "the file does not parse";
  // A file the store wrote whole reads back to the very same text.
  if (SerializeSettingsFile(*document, kApplication) != bytes) return "the file is not as the store writes it";

  // A missing section is no error: the favorites stay empty.
  if (const auto* section = document->FindSection(kFavorites)) {
    const FavoritesTable& rows = section->entries;
    if (rows.size() != kSlots) return "favorites hold " + std::to_string(rows.size()) + " rows, not ten";
    auto save = SaveOfKey(rows[0].key);
    if (!save) return "favorite 0 has a foreign key: " + rows[0].key;
    for (int slot = 0; slot < kSlots; ++slot) {
      if (rows[slot].key != FavoriteKey(*save, slot) || rows[slot].value != FavoriteUrl(*save, slot))
        return "favorite " + std::to_string(slot) + " is not of the save of favorite 0: " + rows[slot].key +
               " = " + rows[slot].value;
    }
    out.favorites = save;
  }

  if (const auto* section = document->FindSection(kGeometry)) {
    if (section->entries.size() != 4) return "geometry holds " + std::to_string(section->entries.size()) + " values";
    auto save = SaveOfGeometry(section->entries[0].value);
    if (!save) return "foreign geometry value: " + section->entries[0].value;
    for (int i = 0; i < 4; ++i) {
      const SettingsRow& row = section->entries[i];
      if (row.key != kGeometryKeys[i] || row.value != GeometryValue(*save, i))
        return "geometry mixes saves: " + row.key + " = " + row.value;
    }
    out.geometry = save;
  }

  // A missing key leaves 0, so a first save, generation 1, passes next to progress 0.
  out.progress.assign(writers, 0);
  for (int writer = 0; writer < writers; ++writer) {
    if (const std::string* value = document->FindValue(kProgress, ProgressKey(writer))) {
      char* end = nullptr;
      out.progress[writer] = std::strtoll(value->c_str(), &end, 10);
      // strtoll also stops at the terminator of an empty string, so emptiness needs its own test.
      if (value->empty() || *end != '\0') return "foreign progress value: " + *value;
    }
  }
  // Each writer saves favorites g, then geometry g, then its progress g: a
  // save still on show is that writer's latest or the one before its progress.
  for (const auto& save : {out.favorites, out.geometry}) {
    if (!save) continue;
    if (save->writer < 0 || save->writer >= writers) return "a save of an unknown writer";
    long long progress = out.progress[save->writer];
    // Favorites 5 may stand next to progress 4 or 5, but not 6, because favorites 6 were saved
    // before progress 6.
    if (progress != save->generation && progress != save->generation - 1)
      return "save " + std::to_string(save->generation) + " of writer " + std::to_string(save->writer) +
             " next to its progress " + std::to_string(progress) + ": an update was lost";
  }
  return "";
}

}  // namespace vellor::stress
