#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vellor {

// Moves a damaged or odd file out of the way, keeping it for the user:
// to "<path>.<tag>-<local time>", with "-2", "-3", ... added when that name is
// taken. Never replaces a file. The new path, or nothing when the file could
// not be moved (errno says why; ENOENT when it is gone already).
std::optional<std::filesystem::path> SetAside(const std::filesystem::path& path, std::string_view tag);

// The local time as those names carry it: "20261219-004512".
std::string SetAsideStamp();

}  // namespace vellor
