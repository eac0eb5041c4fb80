/*
 * Decides which visits are recorded, where a clearing span begins and how long text is cut, from
 * the arguments alone.
 */
#include "history/rules/VisitRules.h"

#include <glib.h>

#include <limits>
#include <string>

namespace vellor {

bool ShouldRecordVisit(const VisitFacts& facts) {
  if (facts.error_page || facts.download || facts.private_window) return false;
  if (facts.url.empty() || facts.url.size() > kMaxHistoryUrlBytes) return false;
  // GLib needs a terminated string, which a string_view does not promise.
  std::string url(facts.url);
  const char* scheme = g_uri_peek_scheme(url.c_str());  // lower case, interned
  if (!scheme) return false;
  std::string_view s(scheme);
  return s == "http" || s == "https" || s == "file";
}

std::int64_t ClearSpanStart(ClearSpan span, std::int64_t now_us, std::int64_t utc_offset_us) {
  constexpr std::int64_t kHour = 3600LL * 1000000;
  constexpr std::int64_t kDay = 24 * kHour;
  switch (span) {
    case ClearSpan::kLastHour:
      return now_us - kHour;
    case ClearSpan::kToday: {
      std::int64_t local = now_us + utc_offset_us;
      // The second modulo keeps the remainder positive before 1970: local at -1 h leaves 23 h, so
      // midnight is -24 h.
      std::int64_t midnight = local - ((local % kDay) + kDay) % kDay;
      return midnight - utc_offset_us;
    }
    case ClearSpan::kAll:
      break;
  }
  return std::numeric_limits<std::int64_t>::min();
}

std::string_view CutToBytes(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  // text[end] is the first byte dropped. Cutting a three-byte character at 2 steps back to 0 and
  // yields empty text.
  std::size_t end = bytes;
  // Back over continuation bytes to the start of the character cut through.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace vellor
