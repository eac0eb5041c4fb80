#include "settings/SettingsFile.h"

#include <glib.h>

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <unordered_map>

namespace vellor {
namespace {

struct GFree {
  void operator()(gchar* p) const { g_free(p); }
};
using GString = std::unique_ptr<gchar, GFree>;

bool IsAscii(std::string_view text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

// One NUL-free stretch of valid UTF-8. Caseless matching wants a decomposed
// input to casefold; the result is recomposed so equal names compare equal
// byte for byte.
std::optional<std::string> FoldSegment(std::string_view segment) {
  if (IsAscii(segment)) {
    // GLib folds ASCII exactly like this; skip its allocations on the common path.
    std::string folded(segment);
    for (char& c : folded) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
  }
  GString nfd(g_utf8_normalize(segment.data(), static_cast<gssize>(segment.size()), G_NORMALIZE_NFD));
  if (!nfd) return std::nullopt;
  GString casefolded(g_utf8_casefold(nfd.get(), -1));
  if (!casefolded) return std::nullopt;
  GString nfc(g_utf8_normalize(casefolded.get(), -1, G_NORMALIZE_NFC));
  if (!nfc) return std::nullopt;
  return std::string(nfc.get());
}

std::string Quote(const std::string& text) {
  // Strings are checked for valid UTF-8 on the way in, so dump cannot throw.
  return nlohmann::json(text).dump();
}

}  // namespace

void RequireUtf8(std::string_view text, const char* what) {
  if (!IsValidUtf8(text)) throw SettingsError(std::string(what) + " is not valid UTF-8");
}

bool IsValidUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t length;
    std::uint32_t code;
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
      code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      code = c & 0x07;
    } else {
      return false;
    }
    if (n - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const unsigned char continuation = p[i + k];
      if ((continuation & 0xC0) != 0x80) return false;
      code = (code << 6) | (continuation & 0x3F);
    }
    if (length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) return false;
    if (length == 4 && (code < 0x10000 || code > 0x10FFFF)) return false;
    i += length;
  }
  return true;
}

std::optional<std::string> FoldSettingsName(std::string_view name) {
  if (!IsValidUtf8(name)) return std::nullopt;
  // GLib stops at NUL, so fold around it: names that differ after a NUL must
  // stay different.
  std::string folded;
  std::size_t start = 0;
  for (;;) {
    const std::size_t nul = name.find('\0', start);
    auto segment = FoldSegment(name.substr(start, nul == std::string_view::npos ? nul : nul - start));
    if (!segment) return std::nullopt;
    folded += *segment;
    if (nul == std::string_view::npos) return folded;
    folded += '\0';
    start = nul + 1;
  }
}

const SettingsDocument::Section* SettingsDocument::FindSection(std::string_view name) const {
  const auto folded = FoldSettingsName(name);
  if (!folded) return nullptr;
  for (const Section& section : sections_) {
    if (section.folded == *folded) return &section;
  }
  return nullptr;
}

SettingsDocument::Section* SettingsDocument::FindFolded(std::string_view folded) {
  for (Section& section : sections_) {
    if (section.folded == folded) return &section;
  }
  return nullptr;
}

const std::string* SettingsDocument::FindValue(std::string_view section, std::string_view key) const {
  const Section* found = FindSection(section);
  if (!found) return nullptr;
  for (const SettingsRow& row : found->entries) {
    if (row.key == key) return &row.value;
  }
  return nullptr;
}

bool SettingsDocument::Write(std::string_view section, std::string_view key, std::string_view value) {
  RequireUtf8(key, "settings key");
  RequireUtf8(value, "settings value");
  auto folded = FoldSettingsName(section);
  if (!folded) throw SettingsError("settings section name is not valid UTF-8");
  Section* target = FindFolded(*folded);
  if (!target) {
    target = &sections_.emplace_back(Section{std::string(section), std::move(*folded), {}});
  }
  for (SettingsRow& row : target->entries) {
    if (row.key == key) {
      if (row.value == value) return false;
      row.value = value;
      return true;
    }
  }
  target->entries.push_back({std::string(key), std::string(value)});
  return true;
}

bool SettingsDocument::DeleteSection(std::string_view section) {
  const auto folded = FoldSettingsName(section);
  if (!folded) throw SettingsError("settings section name is not valid UTF-8");
  for (auto it = sections_.begin(); it != sections_.end(); ++it) {
    if (it->folded == *folded) {
      sections_.erase(it);
      return true;
    }
  }
  return false;
}

bool SettingsDocument::Apply(const std::vector<SettingsChange>& changes) {
  SettingsDocument result = *this;
  bool changed = false;
  for (const SettingsChange& change : changes) {
    switch (change.kind) {
      case SettingsChange::Kind::kWrite:
        changed |= result.Write(change.section, change.key, change.value);
        break;
      case SettingsChange::Kind::kDeleteSection:
        changed |= result.DeleteSection(change.section);
        break;
    }
  }
  // "Delete then write back the same rows" ends where it started.
  if (changed && result.sections_.size() == sections_.size()) {
    bool same = true;
    for (std::size_t i = 0; same && i < sections_.size(); ++i) {
      same = sections_[i].name == result.sections_[i].name &&
             sections_[i].entries == result.sections_[i].entries;
    }
    changed = !same;
  }
  if (changed) *this = std::move(result);
  return changed;
}

std::optional<SettingsDocument> ParseSettingsFile(std::string_view text) {
  using Json = nlohmann::json;  // std::map objects: hostile inputs cannot make lookups quadratic
  // nlohmann stops at a NUL as if the input ended there; no file of ours has one.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  Json root;
  try {
    root = Json::parse(text.data(), text.data() + text.size(), nullptr, /*allow_exceptions=*/false);
  } catch (const Json::exception&) {
    return std::nullopt;
  }
  if (!root.is_object() || root.size() != 3) return std::nullopt;
  const auto format = root.find("format");
  const auto application = root.find("application");
  const auto sections = root.find("sections");
  if (format == root.end() || application == root.end() || sections == root.end()) return std::nullopt;
  if (!format->is_number_unsigned() || format->get<std::uint64_t>() != kSettingsFileFormat) return std::nullopt;
  if (!application->is_string() || !sections->is_array()) return std::nullopt;

  // The lexer has already refused invalid UTF-8 and broken surrogates.
  SettingsDocument document;
  std::unordered_map<std::string, std::size_t> section_index;
  // Per section of the document: key -> row, so repeats merge in linear time.
  std::vector<std::unordered_map<std::string, std::size_t>> key_index;
  for (const Json& section : *sections) {
    if (!section.is_object() || section.size() != 2) return std::nullopt;
    const auto name = section.find("name");
    const auto entries = section.find("entries");
    if (name == section.end() || entries == section.end()) return std::nullopt;
    if (!name->is_string() || !entries->is_array()) return std::nullopt;
    const std::string& name_text = name->get_ref<const std::string&>();
    auto folded = FoldSettingsName(name_text);
    if (!folded) return std::nullopt;

    auto [slot, inserted] = section_index.try_emplace(*folded, document.sections_.size());
    if (inserted) {
      document.sections_.push_back({name_text, std::move(*folded), {}});
      key_index.emplace_back();
    }
    FavoritesTable& rows = document.sections_[slot->second].entries;
    auto& keys = key_index[slot->second];
    for (const Json& entry : *entries) {
      if (!entry.is_array() || entry.size() != 2 || !entry[0].is_string() || !entry[1].is_string()) {
        return std::nullopt;
      }
      const std::string& key = entry[0].get_ref<const std::string&>();
      const std::string& value = entry[1].get_ref<const std::string&>();
      auto [row, fresh] = keys.try_emplace(key, rows.size());
      if (fresh) {
        rows.push_back({key, value});
      } else {
        rows[row->second].value = value;
      }
    }
  }
  return document;
}

std::string SerializeSettingsFile(const SettingsDocument& document, std::string_view application) {
  // Laid out by hand, one entry per line, so the file stays readable and
  // diffs well; nlohmann only escapes the strings.
  std::string out = "{\n  \"format\": " + std::to_string(kSettingsFileFormat) +
                    ",\n  \"application\": " + Quote(std::string(application)) + ",\n  \"sections\": [";
  const auto& sections = document.sections();
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const auto& section = sections[i];
    out += i == 0 ? "\n" : ",\n";
    out += "    {\n      \"name\": " + Quote(section.name) + ",\n      \"entries\": [";
    for (std::size_t j = 0; j < section.entries.size(); ++j) {
      out += j == 0 ? "\n" : ",\n";
      out += "        [" + Quote(section.entries[j].key) + ", " + Quote(section.entries[j].value) + "]";
    }
    out += section.entries.empty() ? "]\n    }" : "\n      ]\n    }";
  }
  out += sections.empty() ? "]\n}\n" : "\n  ]\n}\n";
  return out;
}

}  // namespace vellor
