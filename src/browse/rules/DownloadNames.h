#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vellor {

// Longest file name we hand out, in bytes: room below the file system's 255
// for " (9999)" and the engine's own ".wkdownload" while it writes.
inline constexpr size_t kMaxDownloadNameBytes = 200;

// Turns the name a server or page suggests into one that is safe to save
// under: valid UTF-8; no path separators, so it always stays in its folder;
// no "..", no leading dots (hidden files like ".bashrc"), dashes or spaces;
// no control or text-direction characters (which could disguise the real
// extension); at most kMaxDownloadNameBytes, keeping a short extension.
// Never empty: falls back to "download".
std::string SanitizeDownloadName(std::string_view suggested);

// The first of "name.ext", "name (1).ext", "name (2).ext", ... that
// `taken(path)` says is free, as a full path in `folder`. ".tar.gz" and the
// like count as one extension. Empty when no number up to 9999 is free.
std::optional<std::string> UniqueDownloadPath(const std::string& folder, const std::string& name,
                                              const std::function<bool(const std::string&)>& taken);

// True if anything is at `path`, a dangling symbolic link included.
bool PathExists(const std::string& path);

// A size as the downloads window writes it, in Japanese whatever the
// locale: "4 バイト", "1.5 kB", "12.0 MB" (decimal units, one decimal place).
std::string JapaneseSize(unsigned long long bytes);

// The name printing to a file suggests for a page with this title, without
// the extension: the title made safe like a download's name, "ページ" for a
// page without one.
std::string PrintFileBaseName(std::string_view title);

// The user's download folder: the XDG one, else ~/Downloads.
std::string UserDownloadFolder();

}  // namespace vellor
