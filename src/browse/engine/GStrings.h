#pragma once

// Strings handed out by GLib and WebKit, inside the engine library only.

#include <glib.h>

#include <string>

namespace vellor {

// A null string reads as "".
inline std::string Str(const char* s) { return s ? s : ""; }

// The text of a string the caller owns, which is freed.
inline std::string Take(gchar* s) {
  std::string text = Str(s);
  g_free(s);
  return text;
}

}  // namespace vellor
