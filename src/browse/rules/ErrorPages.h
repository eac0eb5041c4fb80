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
  kPageClosed,          // the user ended a page that stopped answering
};

// The page's <title>.
std::string ErrorPageTitle(ErrorPage page);

// A complete HTML document in Japanese. `address` and `detail` (the engine's
// message, may be empty) come from outside and are escaped; a very long
// address is shortened for display. Pages for a failed load and the crash page
// link back to `address` when it is a web or file address.
std::string ErrorPageHtml(ErrorPage page, std::string_view address, std::string_view detail);

// What can be wrong with a site's certificate: bits with the values of GIO's
// GTlsCertificateFlags, so that the engine's flags pass through as they are.
enum CertificateProblem : unsigned {
  kCertificateUnknownIssuer = 1u << 0,
  kCertificateWrongSite = 1u << 1,
  kCertificateNotYetValid = 1u << 2,
  kCertificateExpired = 1u << 3,
  kCertificateRevoked = 1u << 4,
  kCertificateInsecure = 1u << 5,
};

// What is wrong with a certificate, in Japanese, from CertificateProblem
// bits; a general sentence when no known bit is set.
std::string CertificateProblems(unsigned problems);

// Escapes &, <, >, " and ' for text and attribute values.
std::string HtmlEscape(std::string_view text);

}  // namespace vellor
