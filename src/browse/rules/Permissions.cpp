/*
 * Words permission questions and remembers the user's answers per origin and kind. Remember puts
 * an answer in told_ and hands the write to BackgroundSaves; Answer looks in told_ first and then
 * in the store. ForgetAll empties told_ and sets forgot_, which closes the store to Answer from
 * then on.
 */
#include "browse/rules/Permissions.h"

#include <iostream>

#include "settings/BackgroundSaves.h"

namespace vellor {
namespace {

// These names are part of the stored keys, so changing one would orphan the answers saved under
// it.
const char* KindName(PermissionKind kind) {
  switch (kind) {
    case PermissionKind::kLocation: return "location";
    case PermissionKind::kNotifications: return "notifications";
    case PermissionKind::kCamera: return "camera";
    case PermissionKind::kMicrophone: return "microphone";
    case PermissionKind::kCameraAndMicrophone: return "camera+microphone";
    case PermissionKind::kPointerLock: return "pointer-lock";
  }
  return "other";
}

// The answer holds for this run; the next one asks again.
void SaveFailed(const std::string& error) {
  std::cerr << "Vellor+: 許可の設定を保存できませんでした / could not save a site permission: " << error
            << '\n';
}

}  // namespace

std::string PermissionQuestion(const std::string& host, PermissionKind kind) {
  const char* what = "";
  switch (kind) {
    case PermissionKind::kLocation: what = "位置情報の使用"; break;
    case PermissionKind::kNotifications: what = "通知の表示"; break;
    case PermissionKind::kCamera: what = "カメラの使用"; break;
    case PermissionKind::kMicrophone: what = "マイクの使用"; break;
    case PermissionKind::kCameraAndMicrophone: what = "カメラとマイクの使用"; break;
    case PermissionKind::kPointerLock: what = "マウスポインターの固定"; break;
  }
  return host + " が" + what + "を求めています";
}

std::string RememberedPermissions::Key(const std::string& origin, PermissionKind kind) {
  return origin + " " + KindName(kind);
}

std::optional<bool> RememberedPermissions::Answer(const std::string& origin, PermissionKind kind) {
  if (origin.empty()) return std::nullopt;
  // Memory comes first because a background save may still be pending or may have failed.
  if (auto told = told_.find(Key(origin, kind)); told != told_.end()) return told->second;
  // After ForgetAll the old rows may still be in the store until the delete is done, so they are
  // not read. Answers given since then are found in told_ above.
  if (forgot_) return std::nullopt;
  // A default that no stored answer has tells "nothing stored".
  const std::string value =
      store_.ReadSetting(kPermissionsApplication, kPermissionsSection, Key(origin, kind), -1);
  // Any other stored value counts as no answer.
  if (value == "1") return true;
  if (value == "0") return false;
  return std::nullopt;
}

void RememberedPermissions::Remember(const std::string& origin, PermissionKind kind,
                                     bool allowed) {
  // Without an origin, unrelated pages would share one key.
  if (origin.empty()) return;
  told_[Key(origin, kind)] = allowed;
  BackgroundSaves::Shared().Apply(
      store_, kPermissionsApplication,
      {SettingsChange::Write(kPermissionsSection, Key(origin, kind), allowed ? "1" : "0")}, {},
      SaveFailed);
}

void RememberedPermissions::ForgetAll() {
  told_.clear();
  forgot_ = true;
  BackgroundSaves::Shared().Apply(store_, kPermissionsApplication,
                                  {SettingsChange::DeleteSection(kPermissionsSection)}, {}, SaveFailed);
}

std::vector<std::string> RememberedPermissions::NotificationSites(bool allowed) {
  std::vector<std::string> sites;
  const std::string suffix = std::string(" ") + KindName(PermissionKind::kNotifications);
  auto rows = store_.ReadSection(kPermissionsApplication, kPermissionsSection);
  if (!rows) return sites;
  for (const SettingsRow& row : *rows) {
    // The size test also keeps the subtraction below from wrapping around. The suffix is 14
    // characters with its space, so a key needs at least 15, which leaves a non-empty origin.
    if (row.key.size() <= suffix.size() ||
        row.key.compare(row.key.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    if (row.value == (allowed ? "1" : "0"))
      sites.push_back(row.key.substr(0, row.key.size() - suffix.size()));
  }
  return sites;
}

}  // namespace vellor
