#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "settings/SettingsStore.h"

namespace vellor {

// SettingsStore kept in one JSON file per application:
//   <config_root>/<folded application name>/settings.json   (0600; folder 0700)
//   settings.json.bak                 the previous good file
//   settings.json.corrupt-<time>[-n]  an unreadable file, set aside before it is replaced
//   .lock                             serialises writers of all processes (flock)
// Every change is a locked read-modify-write ending in an atomic rename, so
// readers need no lock and several running copies never lose entries.
class FileSettingsStore : public SettingsStore {
 public:
  // config_root holds one folder per application; it is created (0700) on the
  // first write if missing.
  explicit FileSettingsStore(std::filesystem::path config_root);

  // $XDG_CONFIG_HOME when set to an absolute path, else $HOME/.config (the
  // password database's home when HOME is unset). Reads the environment each
  // time.
  static std::filesystem::path DefaultConfigRoot();

  const std::filesystem::path& config_root() const { return config_root_; }

  // The folder that holds the application's files; SettingsError for a name
  // that could not be a folder name (empty, ".", "..", "/", NUL, not UTF-8).
  std::filesystem::path ApplicationFolder(const std::string& application) const;

  std::string ReadSetting(const std::string& application, const std::string& section,
                          const std::string& key, long long default_number) override;
  void WriteSetting(const std::string& application, const std::string& section,
                    const std::string& key, const std::string& value) override;
  std::optional<FavoritesTable> ReadSection(const std::string& application,
                                            const std::string& section) override;
  void DeleteSection(const std::string& application, const std::string& section) override;
  void Apply(const std::string& application, const std::vector<SettingsChange>& changes) override;

 private:
  std::filesystem::path config_root_;
};

}  // namespace vellor
