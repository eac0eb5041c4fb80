#pragma once

// The in-memory form of one application's settings and its JSON file format,
// kept apart from the file handling so that the parser can be exercised (and
// fuzzed) on its own.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/SettingsStore.h"

namespace vellor {

// The only file format version this code reads and writes.
inline constexpr int kSettingsFileFormat = 1;

// Well-formed UTF-8: no overlong forms, surrogates or code points past
// U+10FFFF. NUL is allowed, since keys and values may carry it.
bool IsValidUtf8(std::string_view text);

// Throws SettingsError ("<what> is not valid UTF-8") unless IsValidUtf8.
void RequireUtf8(std::string_view text, const char* what);

// The form under which application and section names are compared: GLib case
// folding, NFC-normalised. nullopt when the name is not valid UTF-8.
std::optional<std::string> FoldSettingsName(std::string_view name);

// All settings of one application: sections and their entries in write order.
class SettingsDocument {
 public:
  struct Section {
    std::string name;    // spelled as when the section was first written
    std::string folded;  // FoldSettingsName(name)
    FavoritesTable entries;
  };

  const std::vector<Section>& sections() const { return sections_; }

  // nullptr when there is no such section (or the name is not valid UTF-8).
  const Section* FindSection(std::string_view name) const;
  const std::string* FindValue(std::string_view section, std::string_view key) const;

  // Both return whether the document changed. Text that is not valid UTF-8 is
  // refused with SettingsError and leaves the document as it was.
  bool Write(std::string_view section, std::string_view key, std::string_view value);
  bool DeleteSection(std::string_view section);

  // Applies the changes in order; returns whether any of them changed
  // something. On SettingsError the document is unchanged.
  bool Apply(const std::vector<SettingsChange>& changes);

 private:
  friend std::optional<SettingsDocument> ParseSettingsFile(std::string_view text);

  Section* FindFolded(std::string_view folded);

  std::vector<Section> sections_;
};

// Parses the text of a settings file. nullopt for anything that is not a
// well-formed file of kSettingsFileFormat (including newer versions).
// Sections that differ only in case and repeated keys are merged, the later
// value winning at the first place. Never crashes, and takes time roughly
// linear in the size of the input.
std::optional<SettingsDocument> ParseSettingsFile(std::string_view text);

// The file text for a document; ParseSettingsFile reads it back unchanged.
std::string SerializeSettingsFile(const SettingsDocument& document, std::string_view application);

}  // namespace vellor
