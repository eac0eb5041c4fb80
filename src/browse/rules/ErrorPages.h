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

// What went wrong under a failed load, as far as the engine's error says.
enum class NetworkProblem {
  kUnknown,
  kHostNotFound,         // the name has no address
  kResolverUnavailable,  // the name could not be looked up just now
  kConnectionRefused,
  kConnectionReset,      // the server broke the connection off
  kConnectionClosed,     // the server closed it before answering in full
  kTimedOut,
  kNetworkUnreachable,
  kHostUnreachable,
  kTlsHandshake,         // the secure connection could not be set up
  kTlsNotTls,            // the server does not speak TLS on that port
  kTlsBadCertificate,    // the server's certificate was refused
  kFileNotFound,
  kPermissionDenied,     // a local file that may not be read
};

// One Japanese sentence on `problem`; "" for kUnknown.
std::string NetworkProblemText(NetworkProblem problem);

// A complete HTML document in Japanese. `address`, `detail` (what went wrong
// in Japanese, may be empty) and `technical` (the engine's own words, shown
// small under 技術的な詳細, may be empty) come from outside and are
// escaped; a very long address is shortened for display. Pages for a failed
// load and the crash page link back to `address` when it is a web or file
// address. The page follows the desktop's light or dark colours.
std::string ErrorPageHtml(ErrorPage page, std::string_view address, std::string_view detail,
                          std::string_view technical = {});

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

// The names of the CertificateProblem bits set in `problems`, as GIO names
// them ("G_TLS_CERTIFICATE_UNKNOWN_CA, G_TLS_CERTIFICATE_EXPIRED"): the
// technical detail of a certificate page.
std::string CertificateProblemNames(unsigned problems);

// Escapes &, <, >, " and ' for text and attribute values.
std::string HtmlEscape(std::string_view text);

}  // namespace vellor
