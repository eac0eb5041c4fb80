#pragma once

#include <string>

#include "settings/SettingsStore.h"

namespace vellor {

// What the main window says about a damaged or unreadable settings file.
std::string SettingsNoticeText(const SettingsNotice& notice);

}  // namespace vellor
