/*
 * Turns a page's own title into one line of valid UTF-8 of bounded length and adds the program's
 * suffix.
 */
#include <glib.h>

#include <algorithm>

#include "browse/Title.h"

namespace vellor {
namespace {

// Longer titles only fill the title bar and the window manager's lists.
constexpr std::size_t kMaxTitleChars = 1000;

bool BecomesSpace(gunichar c) {
  return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029;
}

// Bidirectional embeddings, overrides and isolates: left in, they could reorder the suffix that
// follows the title.
bool Dropped(gunichar c) {
  return (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string WindowTitle(std::string_view page_title) {
  std::string out;
  // Four bytes is the longest UTF-8 character.
  out.reserve(std::min(page_title.size(), 4 * kMaxTitleChars) + sizeof kTitleSuffix);
  std::size_t chars = 0;
  bool pending_space = false;
  const char* p = page_title.data();
  const char* end = p + page_title.size();
  while (p < end && chars < kMaxTitleChars) {
    gunichar c = g_utf8_get_char_validated(p, end - p);
    std::size_t length;
    // Only one byte is skipped, so reading picks up at the next valid character; a cut-off e3 81
    // at the end gives two U+FFFD.
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
      c = 0xfffd;
      length = 1;
    } else {
      length = g_utf8_next_char(p) - p;
    }
    p += length;
    if (Dropped(c)) continue;
    if (BecomesSpace(c)) {
      pending_space = true;  // a run of them gives one space
      continue;
    }
    if (pending_space) {
      out += ' ';
      ++chars;
      pending_space = false;
    }
    char buf[6];
    out.append(buf, g_unichar_to_utf8(c, buf));
    ++chars;
  }
  if (pending_space && chars < kMaxTitleChars) out += ' ';
  return out + kTitleSuffix;
}

}  // namespace vellor
