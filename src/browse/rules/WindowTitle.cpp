#include "browse/rules/WindowTitle.h"

#include <algorithm>

#include "browse/rules/Utf8.h"

namespace vellor {
namespace {

// Longer titles only fill the title bar and the window manager's lists.
constexpr std::size_t kMaxTitleChars = 1000;

bool BecomesSpace(gunichar c) {
  return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029;
}

}  // namespace

std::string WindowTitle(std::string_view page_title, std::string_view suffix) {
  std::string out;
  out.reserve(std::min(page_title.size(), 4 * kMaxTitleChars) + suffix.size());
  std::size_t chars = 0;
  bool pending_space = false;
  std::string_view rest = page_title;
  while (!rest.empty() && chars < kMaxTitleChars) {
    const Utf8Char ch = FirstChar(rest);
    rest.remove_prefix(ch.bytes);
    if (IsDirectionControl(ch.code)) continue;
    if (BecomesSpace(ch.code)) {
      pending_space = true;  // a run of them gives one space
      continue;
    }
    if (pending_space) {
      out += ' ';
      ++chars;
      pending_space = false;
    }
    AppendUtf8(out, ch.code);
    ++chars;
  }
  if (pending_space && chars < kMaxTitleChars) out += ' ';
  return out.append(suffix);
}

}  // namespace vellor
