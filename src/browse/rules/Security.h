#pragma once

// What the icon at the start of the address box says of the page's
// connection, and how a certificate reads in the window.

#include <cstdint>
#include <string>

namespace vellor {

enum class SiteSecurity {
  kNone,                // nothing to say (no page, a local file, a page still on its way)
  kProgram,             // one of the program's own pages
  kSecure,              // https with a certificate the engine accepts
  kInsecure,            // plain http
  kCertificateProblem,  // shown after the certificate was refused
};

// What the engine knows of the page shown.
struct ConnectionFacts {
  std::string uri;
  bool has_certificate = false;
  unsigned problems = 0;             // the certificate's flags, 0 when valid
  bool certificate_refused = false;  // this address's load failed on its certificate
};

SiteSecurity SecurityOf(const ConnectionFacts& facts);

// The icon's tooltip; "" for kNone.
std::string SecurityTooltip(SiteSecurity security);

struct CertificateFacts {
  std::string subject;     // distinguished names, as the certificate holds them
  std::string issuer;
  int64_t not_after = 0;   // seconds since 1970; 0 when unknown
};

// The readable part of a distinguished name: its common name, with the
// organization after it in brackets ("example.org (Example Inc.)"); the
// name as it is when it has neither.
std::string ReadableName(const std::string& distinguished_name);

// "発行先: …\n発行者: …\n有効期限: 2027年1月31日", in local time.
std::string CertificateText(const CertificateFacts& certificate);

}  // namespace vellor
