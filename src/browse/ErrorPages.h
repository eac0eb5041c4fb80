#pragma once

#include <string>
#include <string_view>

namespace vellor {

// The pages the browser shows in place of a page it cannot show.
enum class ErrorPage {
  kInvalidAddress,      // the typed text is too long to be an address or words
  kJavascriptRefused,   // javascript: typed into the address box
  kHostNotFound,
  kConnectionRefused,
  kTlsNotTrusted,
  kFileNotFound,
  kCannotShowUri,       // a scheme the engine cannot show (mailto:, ftp:, ...)
  kNetworkError,        // any other failure; the engine's message is shown
  kCrashed,             // the web process died
};

// The page's <title>.
std::string ErrorPageTitle(ErrorPage page);

// A complete HTML document in Japanese. `address` and `detail` (the engine's
// message, may be empty) come from outside and are escaped; a very long
// address is shortened for display. Pages for a failed load and the crash page
// link back to `address` when it is a web or file address.
std::string ErrorPageHtml(ErrorPage page, std::string_view address, std::string_view detail);

// Escapes &, <, >, " and ' for text and attribute values.
std::string HtmlEscape(std::string_view text);

}  // namespace vellor
