#pragma once

#include <chrono>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "settings/SettingsFile.h"
#include "settings/SettingsStore.h"

namespace vellor {

// SettingsStore kept in one JSON file per application:
//   <config_root>/<folded application name>/settings.json   (0600; folder 0700)
//   settings.json.bak                 the previous good file
//   settings.json.corrupt-<time>[-n]  a damaged file, kept whole before it is replaced
//   .lock                             serialises writers of all processes (flock)
// Every change is a locked read-modify-write ending in an atomic rename, so
// readers need no lock and several running copies never lose entries.
//
// A damaged file is read as far as it can be (SalvageSettingsFile); the
// first read that meets it keeps it aside and writes back what was read, and
// a notice tells the caller where the copy is. A settings.json that is a
// symbolic link stays one: the file it points to is replaced, in its own
// folder, keeping its mode. A .lock or .bak that is not a regular file is
// moved aside ("<name>.moved-<time>"). No file larger than
// kMaxSettingsFileSize is read or written.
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
  std::optional<SettingsNotice> TakeNotice() override;

  // How long a change waits for another process's lock before it fails with
  // SettingsBusyError.
  void set_lock_wait(std::chrono::milliseconds wait) { lock_wait_ = wait; }

 private:
  // A read found the file damaged: keep it aside and write back what can be
  // read, under the lock. Whether that was done (here or by another process).
  bool Repair(const std::string& application);
  // What a read of one section finds: the file's document with that
  // section only, nullopt when there is no file.
  std::optional<SettingsDocument> ReadOne(const std::string& application, const std::string& section);
  void Change(const std::string& application, const std::vector<SettingsChange>& changes, bool repair);
  void Notify(SettingsNotice notice, std::string identity);
  // Runs a read; an unreadable file gives a notice before the error goes on.
  template <class Read>
  auto Reading(const std::filesystem::path& file, Read read) -> decltype(read());

  std::filesystem::path config_root_;
  std::chrono::milliseconds lock_wait_{2000};
  std::mutex notices_mutex_;  // guards notices_ and told_
  std::deque<SettingsNotice> notices_;
  std::set<std::string> told_;  // identities of the files notices were given for
};

}  // namespace vellor
