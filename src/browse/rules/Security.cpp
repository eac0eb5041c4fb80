/*
 * Turns what is known of a page's connection and certificate into an icon state and Japanese text
 * for the window. SecurityOf picks the state from the address's scheme and the certificate flags,
 * and SecurityTooltip puts that state into words. CertificateText works apart from them: it
 * formats both names through ReadableName, which takes them to pieces with Attribute.
 */
#include "browse/rules/Security.h"

#include <glib.h>

#include <vector>

namespace vellor {
namespace {

bool HasScheme(const std::string& uri, const char* scheme) {
  g_autofree gchar* found = g_uri_parse_scheme(uri.c_str());
  return found && g_ascii_strcasecmp(found, scheme) == 0;
}

// The value of one attribute (e.g. "CN") of a distinguished name written
// "CN=a,O=b" (RFC 4514, commas inside values escaped with a backslash).
std::string Attribute(const std::string& name, const char* key) {
  std::vector<std::string> parts;
  std::string part;
  for (std::size_t i = 0; i < name.size(); ++i) {
    // The character after a backslash is copied without being tested, so "O=Acme\, Inc." stays one
    // part. A backslash that ends the name is kept as it is.
    if (name[i] == '\\' && i + 1 < name.size()) {
      part += name[++i];
    } else if (name[i] == ',') {
      parts.push_back(part);
      part.clear();
    } else {
      part += name[i];
    }
  }
  parts.push_back(part);
  const std::string prefix = std::string(key) + "=";
  for (std::string& p : parts) {
    std::size_t start = p.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    // The prefix includes the '=', so "O" does not match "OU=Web". Case is ignored and the first
    // match wins.
    if (g_ascii_strncasecmp(p.c_str() + start, prefix.c_str(), prefix.size()) == 0)
      return p.substr(start + prefix.size());
  }
  return "";
}

}  // namespace

SiteSecurity SecurityOf(const ConnectionFacts& facts) {
  if (HasScheme(facts.uri, "vellor")) return SiteSecurity::kProgram;
  // Tested before the https branch, since a refused load may come with no certificate or flags and
  // would otherwise give kNone.
  if (facts.certificate_refused) return SiteSecurity::kCertificateProblem;
  if (HasScheme(facts.uri, "https")) {
    if (!facts.has_certificate) return SiteSecurity::kNone;
    return facts.problems == 0 ? SiteSecurity::kSecure : SiteSecurity::kCertificateProblem;
  }
  if (HasScheme(facts.uri, "http")) return SiteSecurity::kInsecure;
  return SiteSecurity::kNone;
}

std::string SecurityTooltip(SiteSecurity security) {
  switch (security) {
    case SiteSecurity::kNone: return "";
    case SiteSecurity::kProgram: return "Vellor+ のページです";
    case SiteSecurity::kSecure: return "この接続は保護されています";
    case SiteSecurity::kInsecure: return "この接続は保護されていません";
    case SiteSecurity::kCertificateProblem: return "このサイトの証明書には問題があります";
  }
  return "";
}

std::string ReadableName(const std::string& distinguished_name) {
  const std::string common = Attribute(distinguished_name, "CN");
  const std::string organization = Attribute(distinguished_name, "O");
  if (common.empty() && organization.empty()) return distinguished_name;
  if (common.empty()) return organization;
  if (organization.empty()) return common;
  return common + " (" + organization + ")";
}

std::string CertificateText(const CertificateFacts& certificate) {
  std::string until = "不明";
  if (certificate.not_after > 0) {
    // GLib gives null for a time outside its date range; the text then stays "不明".
    if (GDateTime* when = g_date_time_new_from_unix_local(certificate.not_after)) {
      if (gchar* text = g_date_time_format(when, "%Y年%-m月%-d日")) {
        until = text;
        g_free(text);
      }
      g_date_time_unref(when);
    }
  }
  return "発行先: " + ReadableName(certificate.subject) + "\n発行者: " +
         ReadableName(certificate.issuer) + "\n有効期限: " + until;
}

}  // namespace vellor
