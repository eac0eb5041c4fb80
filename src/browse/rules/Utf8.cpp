/*
 * Reads, cuts and writes UTF-8 one character at a time, on top of GLib.
 */
#include "browse/rules/Utf8.h"

namespace vellor {

Utf8Char FirstChar(std::string_view text) {
  gunichar c = g_utf8_get_char_validated(text.data(), static_cast<gssize>(text.size()));
  // GLib returns -1 for an invalid sequence and -2 for a cut-off one. Taking one byte keeps a
  // caller's loop moving.
  if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) return {0xFFFD, 1, false};
  return {c, static_cast<std::size_t>(g_utf8_next_char(text.data()) - text.data()), true};
}

std::string_view CutUtf8(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  // text[cut] is the first byte dropped; while it is a continuation byte, the cut moves back to
  // the character's start.
  std::size_t cut = bytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

void AppendUtf8(std::string& out, gunichar c) {
  char buf[6];
  out.append(buf, static_cast<std::size_t>(g_unichar_to_utf8(c, buf)));
}

bool IsDirectionControl(gunichar c) {
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace vellor
