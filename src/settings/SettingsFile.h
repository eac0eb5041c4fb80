#pragma once

// The in-memory form of one application's settings and its JSON file format,
// kept apart from the file handling so that the parser can be exercised (and
// fuzzed) on its own.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/SettingsStore.h"

namespace vellor {

// The only file format version this code reads and writes.
inline constexpr int kSettingsFileFormat = 1;

// The largest settings file the store reads or writes. Reading stops here and
// a save whose file would be larger is refused, so the store never writes a
// file that it would not read back whole.
inline constexpr std::size_t kMaxSettingsFileSize = std::size_t{64} << 20;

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

  // Top-level members of the file that this version does not know, in file
  // order, each value as compact JSON text. They are written back unchanged.
  struct Extra {
    std::string key;
    std::string json;
    bool operator==(const Extra&) const = default;
  };
  const std::vector<Extra>& extras() const { return extras_; }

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
  friend class SettingsFileReader;

  Section* FindFolded(std::string_view folded);

  std::vector<Section> sections_;
  std::vector<Extra> extras_;
};

// What could be read from the text of a settings file.
struct SalvagedSettings {
  SettingsDocument document;
  // Something in the text could not be read: it is not a file as the store
  // writes it. What could be read is in the document all the same.
  bool damaged = false;
};

// Reads everything that can be read from the text of a settings file:
//  - every well-formed section and entry, in file order; sections that differ
//    only in case and repeated keys merge, the later value winning at the
//    first place (not damage);
//  - an entry that is not two strings of valid UTF-8 is left out on its own;
//  - a section without a usable name or list of entries is left out;
//  - where the text stops making sense (a cut, a stray byte) reading goes on
//    at the next line that starts an entry or a section, so a section keeps
//    its entries up to the bad one and those after it on lines of their own;
//  - unknown top-level members are kept (see extras());
//  - a file of another format version gives nothing.
// Pure; time and memory linear in the size of the text.
SalvagedSettings SalvageSettingsFile(std::string_view text);

// The same check of the whole text, keeping only the section of this name:
// what a read of one section needs, without building the rest.
SalvagedSettings SalvageSettingsSection(std::string_view text, std::string_view section);

// A file as the store writes it: nullopt when anything in it is damaged.
std::optional<SettingsDocument> ParseSettingsFile(std::string_view text);

// The file text for a document: compact, one entry a line. It reads back
// unchanged, and when the document has no extras, every earlier release of
// format 1 reads it too.
std::string SerializeSettingsFile(const SettingsDocument& document, std::string_view application);

}  // namespace vellor
