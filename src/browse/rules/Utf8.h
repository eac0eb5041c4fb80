#pragma once

#include <glib.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace vellor {

// Text from outside (pages, servers, the keyboard, another copy's settings)
// may hold any bytes. These read it as UTF-8 the same way everywhere.

struct Utf8Char {
  gunichar code;       // U+FFFD when `valid` is false
  std::size_t bytes;   // its length; 1 when `valid` is false
  bool valid;          // false for a byte that starts no valid character
};

// The character at the start of `text` (not empty). A byte that starts no
// valid character, a cut-off sequence or one holding a NUL counts as one
// character of its own.
Utf8Char FirstChar(std::string_view text);

// `text` cut to at most `bytes` bytes, never inside a character.
std::string_view CutUtf8(std::string_view text, std::size_t bytes);

// Appends the character's UTF-8 form.
void AppendUtf8(std::string& out, gunichar c);

// The controls that reorder the text around them: embeddings, overrides
// and isolates. With them "txt.exe" can show as "exe.txt".
bool IsDirectionControl(gunichar c);

}  // namespace vellor
