#include "browse/rules/LinkTarget.h"

#include <glib.h>

namespace vellor {
namespace {

// Whether decoded text may be shown as it is: valid UTF-8 with nothing that
// draws nothing or reorders what follows.
bool Readable(const char* text) {
  if (!g_utf8_validate(text, -1, nullptr)) return false;
  for (const char* p = text; *p; p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    switch (g_unichar_type(c)) {
      case G_UNICODE_CONTROL:
      case G_UNICODE_FORMAT:
      case G_UNICODE_LINE_SEPARATOR:
      case G_UNICODE_PARAGRAPH_SEPARATOR:
      case G_UNICODE_UNASSIGNED:
      case G_UNICODE_PRIVATE_USE:
      case G_UNICODE_SURROGATE:
        return false;
      default:
        break;
    }
  }
  return true;
}

}  // namespace

std::string LinkDisplayText(const std::string& uri) {
  // Only what follows the host is decoded: the host always reads as the
  // engine will reach it.
  const std::size_t authority = uri.find("://");
  if (authority == std::string::npos) return uri;
  const std::size_t rest = uri.find_first_of("/?#", authority + 3);
  if (rest == std::string::npos) return uri;
  gchar* decoded = g_uri_unescape_string(uri.c_str() + rest, nullptr);
  if (!decoded) return uri;
  std::string text = Readable(decoded) ? uri.substr(0, rest) + decoded : uri;
  g_free(decoded);
  return text;
}

LinkLabelSide LinkLabelSideFor(int x, int y, int page_height, int label_width, int label_height,
                               int margin) {
  const bool near = x < label_width + margin && y >= page_height - label_height - margin;
  return near ? LinkLabelSide::kRight : LinkLabelSide::kLeft;
}

}  // namespace vellor
