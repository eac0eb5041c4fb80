#include "browse/rules/DownloadNames.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <iterator>
#include <vector>

#include "browse/rules/Utf8.h"

namespace vellor {
namespace {

constexpr char kFallbackName[] = "download";
// Longer "extensions" are just part of the name when it has to be cut.
constexpr size_t kMaxKeptExtensionBytes = 16;
constexpr int kMaxNumber = 9999;

// Invisible characters that reorder or hide text: "txt.exe" shown as
// "exe.txt" and the like. Besides the direction controls, zero-width spaces
// and joiners, the direction marks and the byte order mark.
bool IsFormatting(gunichar c) {
  return IsDirectionControl(c) || (c >= 0x200B && c <= 0x200F) || c == 0xFEFF;
}

bool IsControl(gunichar c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

void StripEnds(std::string& s, std::string_view leading, std::string_view trailing) {
  size_t begin = s.find_first_not_of(leading);
  if (begin == std::string::npos) {
    s.clear();
    return;
  }
  s.erase(0, begin);
  size_t end = s.find_last_not_of(trailing);
  s.erase(end + 1);
}

// "a.tar.gz" → {"a", ".tar.gz"}, "a.txt" → {"a", ".txt"}, "a" → {"a", ""}.
std::pair<std::string, std::string> SplitExtension(const std::string& name) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {name, ""};
  size_t tar = dot >= 4 ? dot - 4 : std::string::npos;
  if (tar != std::string::npos && tar > 0 &&
      g_ascii_strncasecmp(name.c_str() + tar, ".tar", 4) == 0)
    dot = tar;
  return {name.substr(0, dot), name.substr(dot)};
}

}  // namespace

std::string SanitizeDownloadName(std::string_view suggested) {
  gchar* valid = g_utf8_make_valid(suggested.data(), static_cast<gssize>(suggested.size()));
  std::string text = valid;
  g_free(valid);

  // Path parts become parts of the name; "." and ".." parts go.
  std::vector<std::string> parts(1);
  for (const char* p = text.c_str(); *p; p = g_utf8_next_char(p)) {
    gunichar c = g_utf8_get_char(p);
    if (c == '/' || c == '\\') {
      parts.emplace_back();
      continue;
    }
    if (IsControl(c) || IsFormatting(c)) continue;
    parts.back().append(p, g_utf8_next_char(p) - p);
  }
  std::string joined;
  for (std::string& part : parts) {
    StripEnds(part, " ", " ");
    if (part.empty() || part == "." || part == "..") continue;
    if (!joined.empty()) joined += '_';
    joined += part;
  }

  std::string name;
  for (char c : joined) {
    if (c == '.' && !name.empty() && name.back() == '.') continue;
    name += c;
  }
  StripEnds(name, ". -", ". ");

  if (name.size() > kMaxDownloadNameBytes) {
    auto [stem, ext] = SplitExtension(name);
    if (ext.size() > kMaxKeptExtensionBytes) {
      stem = name;
      ext.clear();
    }
    stem = std::string(CutUtf8(stem, kMaxDownloadNameBytes - ext.size()));
    StripEnds(stem, ". -", ". ");
    name = stem + ext;
  }
  return name.empty() ? kFallbackName : name;
}

std::optional<std::string> UniqueDownloadPath(
    const std::string& folder, const std::string& name,
    const std::function<bool(const std::string&)>& taken) {
  auto [stem, ext] = SplitExtension(name);
  for (int n = 0; n <= kMaxNumber; ++n) {
    std::string candidate = n == 0 ? name : stem + " (" + std::to_string(n) + ")" + ext;
    gchar* path = g_build_filename(folder.c_str(), candidate.c_str(), nullptr);
    std::string result = path;
    g_free(path);
    if (!taken(result)) return result;
  }
  return std::nullopt;
}

bool PathExists(const std::string& path) {
  GStatBuf st;
  return g_lstat(path.c_str(), &st) == 0;
}

std::string UserDownloadFolder() {
  const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (dir && *dir) return dir;
  gchar* fallback = g_build_filename(g_get_home_dir(), "Downloads", nullptr);
  std::string result = fallback;
  g_free(fallback);
  return result;
}

std::string JapaneseSize(unsigned long long bytes) {
  if (bytes < 1000) return std::to_string(bytes) + " バイト";
  static constexpr const char* kUnits[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
  // Tenths of the unit, rounded half up, in whole numbers: no float drift.
  unsigned long long divisor = 1000;
  size_t unit = 0;
  while (unit + 1 < std::size(kUnits) && bytes / divisor >= 1000) divisor *= 1000, ++unit;
  unsigned long long tenths = bytes / (divisor / 10) + ((bytes % (divisor / 10)) * 2 >= divisor / 10);
  // 999.96 kB rounds to 1000.0 kB: that is 1.0 MB.
  if (tenths >= 10000 && unit + 1 < std::size(kUnits)) {
    ++unit;
    tenths = (tenths + 500) / 1000;
  }
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " " + kUnits[unit];
}

std::string PrintFileBaseName(std::string_view title) {
  std::string name = SanitizeDownloadName(title);
  if (name == kFallbackName && title != kFallbackName) return "ページ";
  return name;
}

}  // namespace vellor
