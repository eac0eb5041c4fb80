/*
 * Accepts a settings text whole or not at all: one departure from the exact shape, at any depth,
 * gives nullopt and drops the sections already gathered, and since member counts are checked too,
 * an unknown key is refused.
 */
#include "ReleasedReader.h"

#include <cstdint>
#include <nlohmann/json.hpp>

namespace vellor::released {

std::optional<std::vector<Section>> ReadSettingsFile(std::string_view text) {
  using Json = nlohmann::json;
  // The parser takes a NUL byte between tokens for the end of the input, so whatever follows it
  // would go unnoticed.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  // Malformed text yields a discarded value instead of a throw; that is not an object, so the next
  // check turns it away.
  Json root = Json::parse(text.data(), text.data() + text.size(), nullptr, /*allow_exceptions=*/false);
  if (!root.is_object() || root.size() != 3) return std::nullopt;
  const auto format = root.find("format");
  const auto application = root.find("application");
  const auto sections = root.find("sections");
  if (format == root.end() || application == root.end() || sections == root.end()) return std::nullopt;
  // The type is tested first because get would convert 1.0 to 1.
  if (!format->is_number_unsigned() || format->get<std::uint64_t>() != 1) return std::nullopt;
  if (!application->is_string() || !sections->is_array()) return std::nullopt;
  std::vector<Section> out;
  for (const Json& section : *sections) {
    if (!section.is_object() || section.size() != 2) return std::nullopt;
    const auto name = section.find("name");
    const auto entries = section.find("entries");
    if (name == section.end() || entries == section.end()) return std::nullopt;
    if (!name->is_string() || !entries->is_array()) return std::nullopt;
    Section& kept = out.emplace_back(Section{name->get<std::string>(), {}});
    for (const Json& entry : *entries) {
      if (!entry.is_array() || entry.size() != 2 || !entry[0].is_string() || !entry[1].is_string()) {
        return std::nullopt;
      }
      kept.entries.emplace_back(entry[0].get<std::string>(), entry[1].get<std::string>());
    }
  }
  return out;
}

}  // namespace vellor::released
