#pragma once

// What a page may ask for, how the bar asks the user, and how answers are
// kept in the settings store.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "settings/SettingsStore.h"

namespace vellor {

enum class PermissionKind { kLocation, kNotifications, kCamera, kMicrophone, kCameraAndMicrophone,
                            kPointerLock };

// "<host> が位置情報の使用を求めています"
std::string PermissionQuestion(const std::string& host, PermissionKind kind);

// Remembered answers: application "quillfern", section "permissions", one
// key per site and kind ("https://example.org:443 location"), "1" allowed,
// "0" refused.
inline constexpr char kPermissionsApplication[] = "quillfern";
inline constexpr char kPermissionsSection[] = "permissions";

// Answers are saved in the background (BackgroundSaves), so that the main
// loop never waits for another copy's lock; until a save has landed, this
// object answers from what it was told.
class RememberedPermissions {
 public:
  explicit RememberedPermissions(SettingsStore& store) : store_(store) {}

  // The answer remembered for the site (an origin, "scheme://host:port"), if any.
  std::optional<bool> Answer(const std::string& origin, PermissionKind kind);
  void Remember(const std::string& origin, PermissionKind kind, bool allowed);
  // Forgets every remembered answer (閲覧データの消去).
  void ForgetAll();
  // The sites whose notifications were allowed (or refused) for good.
  std::vector<std::string> NotificationSites(bool allowed);

  static std::string Key(const std::string& origin, PermissionKind kind);

 private:
  SettingsStore& store_;
  // Told since this object was made, by key.
  std::map<std::string, bool> told_;
  // Whether everything stored before was forgotten meanwhile.
  bool forgot_ = false;
};

// Forgets every answer remembered for any site (for 閲覧データの消去).
inline void ForgetRememberedPermissions(SettingsStore& store) {
  RememberedPermissions(store).ForgetAll();
}

}  // namespace vellor
