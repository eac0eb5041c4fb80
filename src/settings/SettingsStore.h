#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vellor {

// One entry of a section as ReadSection returns it: column 0 the key,
// column 1 the value.
struct SettingsRow {
  std::string key;
  std::string value;
  bool operator==(const SettingsRow&) const = default;
};

// A whole section, rows numbered from 0 in the order the entries were
// written. ReadSection returns std::nullopt ("no table") for a section that
// does not exist or holds no entry.
using FavoritesTable = std::vector<SettingsRow>;

// The store could not be read or written. Whatever was on disk before the
// failing call is still there, unchanged.
class SettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Another process has held the store's lock for longer than a save waits
// (about two seconds). Nothing was written.
class SettingsBusyError : public SettingsError {
 public:
  using SettingsError::SettingsError;
};

// What the user should hear about the stored file, once per file: it was
// damaged and only what could be read of it is in use, or it could not be
// read at all.
struct SettingsNotice {
  enum class Kind { kDamaged, kUnreadable };
  Kind kind = Kind::kDamaged;
  std::string file;     // the settings file
  std::string kept_as;  // kDamaged: the copy of the damaged file set aside ("" when none could be made)
  std::string reason;   // kUnreadable: why, in Japanese
  bool operator==(const SettingsNotice&) const = default;
};

// One step of an atomic batch (see SettingsStore::Apply).
struct SettingsChange {
  enum class Kind { kWrite, kDeleteSection };
  Kind kind;
  std::string section;
  std::string key;    // kWrite only
  std::string value;  // kWrite only

  static SettingsChange Write(std::string section, std::string key, std::string value) {
    return {Kind::kWrite, std::move(section), std::move(key), std::move(value)};
  }
  static SettingsChange DeleteSection(std::string section) {
    return {Kind::kDeleteSection, std::move(section), {}, {}};
  }
};

// The per-user store of text settings, addressed by application, section and
// key. Application and section names are compared without regard to case.
// All text is UTF-8 and comes back byte for byte as it was written.
class SettingsStore {
 public:
  virtual ~SettingsStore() = default;

  // The stored value, or default_number as decimal text when the key or its
  // section does not exist.
  virtual std::string ReadSetting(const std::string& application, const std::string& section,
                                  const std::string& key, long long default_number) = 0;

  // Creates application, section and entry as needed; an existing entry keeps
  // its place in the write order and gets the new value.
  virtual void WriteSetting(const std::string& application, const std::string& section,
                            const std::string& key, const std::string& value) = 0;

  // The section's entries in write order, or std::nullopt when it does not
  // exist or is empty.
  virtual std::optional<FavoritesTable> ReadSection(const std::string& application,
                                                    const std::string& section) = 0;

  // Removes the section and its entries; a missing section is no error.
  virtual void DeleteSection(const std::string& application, const std::string& section) = 0;

  // Applies the changes in order as one atomic change of the application's
  // data: afterwards either all of them are stored or (on SettingsError)
  // none is.
  virtual void Apply(const std::string& application, const std::vector<SettingsChange>& changes) = 0;

  // The oldest notice not taken yet, if any; each is given out once.
  virtual std::optional<SettingsNotice> TakeNotice() { return std::nullopt; }
};

}  // namespace vellor
