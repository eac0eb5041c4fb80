/*
 * Runs three rule functions over literal input: one sorts addresses and connection facts into
 * security kinds, one turns certificate names into readable ones, one builds the Japanese
 * certificate text. No connection is opened. The issuer line of the certificate text shows the
 * same short form as the name table, organization in parentheses.
 */
#include "browse/rules/Security.h"

#include <gtest/gtest.h>

#include <string>

namespace vellor {
namespace {

TEST(SecurityOf, TellsEachKindOfPageApart) {
  struct Case {
    const char* name;
    ConnectionFacts facts;
    SiteSecurity security;
  };
  // Fields left out of a row take their defaults. The two https rows with false and 0 differ in
  // the last flag alone: set, it makes a certificate problem; left out, the page gets no verdict
  // yet.
  const Case cases[] = {
      {"program page", {"vellor:///pages/start.html"}, SiteSecurity::kProgram},
      {"valid https", {"https://example.org/", true, 0}, SiteSecurity::kSecure},
      {"https, scheme in capitals", {"HTTPS://example.org/", true, 0}, SiteSecurity::kSecure},
      {"https with a flagged certificate", {"https://example.org/", true, 4},
       SiteSecurity::kCertificateProblem},
      {"error page after a refused certificate", {"https://example.org/", false, 0, true},
       SiteSecurity::kCertificateProblem},
      {"https not yet arrived", {"https://example.org/", false, 0}, SiteSecurity::kNone},
      {"plain http", {"http://example.org/"}, SiteSecurity::kInsecure},
      {"local file", {"file:///tmp/a.html"}, SiteSecurity::kNone},
      {"blank", {""}, SiteSecurity::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SecurityOf(c.facts), c.security);
  }
  EXPECT_EQ(SecurityTooltip(SiteSecurity::kInsecure), "この接続は保護されていません");
  EXPECT_EQ(SecurityTooltip(SiteSecurity::kNone), "");
}

TEST(ReadableName, PrefersTheCommonNameWithItsOrganization) {
  struct Case {
    const char* name;
    std::string dn;
    std::string shown;
  };
  // The doubled backslash is a single one in the text, so the comma in CN=a\,b,O=c belongs to the
  // name and does not end it. With neither CN nor O the input comes back unchanged.
  const Case cases[] = {
      {"both", "CN=example.org,O=Example Inc.,C=JP", "example.org (Example Inc.)"},
      {"organization first, spaces", "O=テスト局, CN=Vellor Test CA", "Vellor Test CA (テスト局)"},
      {"escaped comma", "CN=a\\,b,O=c", "a,b (c)"},
      {"common name only", "CN=127.0.0.1", "127.0.0.1"},
      {"organization only", "O=Example,C=JP", "Example"},
      {"neither", "C=JP,L=Tokyo", "C=JP,L=Tokyo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadableName(c.dn), c.shown);
  }
}

TEST(CertificateText, SaysWhoForWhomAndUntilWhenInJapanese) {
  // 2027-01-31 12:00 UTC: the same day in every time zone the tests run in.
  const CertificateFacts facts{"CN=127.0.0.1", "CN=Vellor Test CA,O=Vellor", 1801396800};
  EXPECT_EQ(CertificateText(facts),
            "発行先: 127.0.0.1\n発行者: Vellor Test CA (Vellor)\n有効期限: 2027年1月31日");
  // An expiry of 0 is shown as unknown, not as a day in 1970.
  EXPECT_EQ(CertificateText({"CN=a", "CN=b", 0}), "発行先: a\n発行者: b\n有効期限: 不明");
}

}  // namespace
}  // namespace vellor
