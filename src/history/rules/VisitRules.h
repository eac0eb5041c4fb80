#pragma once

#include <cstdint>
#include <string_view>

namespace vellor {

// What the window knows about a committed top-level navigation.
struct VisitFacts {
  std::string_view url;
  bool error_page = false;      // the page shown stands for a load that failed
  bool download = false;        // the address turned into a download
  bool private_window = false;  // the tab belongs to a private window
};

// Addresses longer than this are not kept (a web address is rarely over
// 2 KiB; the longest are data, which are never kept anyway).
inline constexpr std::size_t kMaxHistoryUrlBytes = 64 * 1024;
// Titles are kept up to this length.
inline constexpr std::size_t kMaxHistoryTitleBytes = 4096;

// Whether the visit goes into the history: web and file pages only, so never
// the program's own pages (the start page), data:, about:, blob: or
// javascript:, never an error page, a download or a private window.
bool ShouldRecordVisit(const VisitFacts& facts);

// What 閲覧データの消去 offers to clear.
enum class ClearSpan { kLastHour, kToday, kAll };

// The first moment (microseconds since the epoch) the span covers at
// `now_us`; kToday starts at the local midnight of `now_us` in `utc_offset_us`
// (the local zone's offset then). The span ends at the end of time.
std::int64_t ClearSpanStart(ClearSpan span, std::int64_t now_us, std::int64_t utc_offset_us);

// Text cut to at most `bytes` bytes, never inside a character.
std::string_view CutToBytes(std::string_view text, std::size_t bytes);

}  // namespace vellor
