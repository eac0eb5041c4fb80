#pragma once

// The settings file reader of the first release of format 1, kept as it
// shipped: files written now must still open in that release.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vellor::released {

struct Section {
  std::string name;
  std::vector<std::pair<std::string, std::string>> entries;
};

// nullopt where that release would have set the file aside as unreadable.
std::optional<std::vector<Section>> ReadSettingsFile(std::string_view text);

}  // namespace vellor::released
