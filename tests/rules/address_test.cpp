// The address box rules and the error pages: pure functions, no display.
#include <glib.h>
#include <gtest/gtest.h>

#include <string>

#include "browse/Address.h"
#include "browse/ErrorPages.h"

namespace vellor {
namespace {

struct Case {
  std::string typed;
  AddressAction action;
  std::string uri;  // for kLoad
};

TEST(DecideAddress, Table) {
  const Case cases[] = {
      {"", AddressAction::kLoad, "about:blank"},
      {" \t\r\n ", AddressAction::kLoad, "about:blank"},
      {"http://example.com/", AddressAction::kLoad, "http://example.com/"},
      {"HTTPS://Example.com/a b", AddressAction::kLoad, "HTTPS://Example.com/a b"},
      {"  https://example.com/\n", AddressAction::kLoad, "https://example.com/"},
      {"ht\ttp://exa\nmple.com/", AddressAction::kLoad, "http://example.com/"},
      {"file:///etc/hosts", AddressAction::kLoad, "file:///etc/hosts"},
      {"about:blank", AddressAction::kLoad, "about:blank"},
      {"data:text/html,<p>x</p>", AddressAction::kLoad, "data:text/html,<p>x</p>"},
      // host:port: g_uri_peek_scheme() calls "localhost" a scheme here.
      {"localhost:8080/x", AddressAction::kLoad, "http://localhost:8080/x"},
      {"127.0.0.1:18080/x", AddressAction::kLoad, "http://127.0.0.1:18080/x"},
      {"example.com:443", AddressAction::kLoad, "http://example.com:443"},
      {"[::1]:8080/", AddressAction::kLoad, "http://[::1]:8080/"},
      {"[::1]", AddressAction::kLoad, "http://[::1]"},
      {"example.com", AddressAction::kLoad, "http://example.com"},
      {"www.example.co.jp/path?q", AddressAction::kLoad, "http://www.example.co.jp/path?q"},
      {"localhost", AddressAction::kLoad, "http://localhost"},
      {"LocalHost/x", AddressAction::kLoad, "http://LocalHost/x"},
      {"192.168.0.1", AddressAction::kLoad, "http://192.168.0.1"},
      {"example.com.", AddressAction::kLoad, "http://example.com."},
      {"日本語.jp", AddressAction::kLoad, "http://日本語.jp"},
      {"my-host.example/#top", AddressAction::kLoad, "http://my-host.example/#top"},
      // Other schemes: the engine decides (and fails with "cannot show").
      {"mailto:a@b.example", AddressAction::kLoad, "mailto:a@b.example"},
      {"ftp://example.com/", AddressAction::kLoad, "ftp://example.com/"},
      {"foo:123", AddressAction::kLoad, "foo:123"},
      {"example.com:abc", AddressAction::kLoad, "example.com:abc"},
      // load_uri() takes a C string: controls inside are encoded, never cut.
      {std::string("http://a.example/x\0y", 20), AddressAction::kLoad,
       "http://a.example/x%00y"},
      {"javascript:alert(1)", AddressAction::kRefuseJavascript, ""},
      {"JaVaScRiPt:alert(1)", AddressAction::kRefuseJavascript, ""},
      {" java\tscript:x", AddressAction::kRefuseJavascript, ""},
      {"\x01\x1fjavascript:x", AddressAction::kRefuseJavascript, ""},
      {"javascript:", AddressAction::kRefuseJavascript, ""},
      {"END!", AddressAction::kInvalid, ""},
      {"a b c", AddressAction::kInvalid, ""},
      {"example", AddressAction::kInvalid, ""},
      {"3.14", AddressAction::kInvalid, ""},
      {"1.2.3.4.5", AddressAction::kInvalid, ""},
      {"256.1.1.1", AddressAction::kInvalid, ""},
      {"-bad.example", AddressAction::kInvalid, ""},
      {"a..b", AddressAction::kInvalid, ""},
      {"127.0.0.1:99999", AddressAction::kInvalid, ""},
      {"user@example.com", AddressAction::kInvalid, ""},
      {"[zz]:80", AddressAction::kInvalid, ""},
      {"example.com/a b", AddressAction::kInvalid, ""},
      {"例え　です.jp", AddressAction::kInvalid, ""},
      {"%6Aavascript:x", AddressAction::kInvalid, ""},
      {"\xff\xfe.example", AddressAction::kInvalid, ""},
      {std::string(300, 'a') + ".com", AddressAction::kInvalid, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("typed: " + c.typed);
    AddressDecision d = DecideAddress(c.typed);
    EXPECT_EQ(d.action, c.action);
    if (c.action == AddressAction::kLoad) {
      EXPECT_EQ(d.uri, c.uri);
    }
  }
}

TEST(DecideAddress, ShownTextIsTrimmedValidUtf8WithoutControls) {
  EXPECT_EQ(DecideAddress("  END!\t ").shown, "END!");
  EXPECT_EQ(DecideAddress(" java\tscript:x").shown, "javascript:x");
  std::string shown = DecideAddress("a\x01" "b\xff\xc3(c").shown;
  EXPECT_TRUE(g_utf8_validate(shown.data(), static_cast<gssize>(shown.size()), nullptr));
  EXPECT_EQ(shown, "a\uFFFDb\uFFFD\uFFFD(c");
}

TEST(DecideAddress, HugeInputIsHandled) {
  std::string mib(1 << 20, 'a');
  EXPECT_EQ(DecideAddress(mib).action, AddressAction::kInvalid);
  EXPECT_EQ(DecideAddress("http://" + mib).action, AddressAction::kLoad);
  EXPECT_EQ(DecideAddress("http://" + std::string(3 << 20, 'a')).action,
            AddressAction::kInvalid);
  std::string noise;
  for (unsigned i = 0; i < (1u << 20); ++i) noise += static_cast<char>(i * 7919u);
  DecideAddress(noise);  // must simply return
}

TEST(UsesBlockedPort, OnlyWebAddressesOnRefusedPorts) {
  for (const char* uri : {"http://127.0.0.1:9/", "https://example.com:25/x", "http://[::1]:6667",
                          "HTTP://h:10080/"})
    EXPECT_TRUE(UsesBlockedPort(uri)) << uri;
  for (const char* uri : {"http://127.0.0.1:8080/", "http://example.com/", "https://h:443/",
                          "ftp://h:21/", "file:///tmp/x", "not a uri", ""})
    EXPECT_FALSE(UsesBlockedPort(uri)) << uri;
}

TEST(EnginePages, EscapeEverythingFromOutside) {
  const std::string hostile = "http://x/\"><script>alert('x')</script>&";
  std::string html =
      ErrorPageHtml(ErrorPage::kConnectionRefused, hostile, "<img src=x onerror=alert(1)>");
  EXPECT_EQ(html.find("<script>"), std::string::npos);
  EXPECT_EQ(html.find("<img"), std::string::npos);
  EXPECT_NE(html.find("&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;&amp;"), std::string::npos);
  EXPECT_NE(html.find("href=\"http://x/&quot;&gt;"), std::string::npos);
}

TEST(EnginePages, JapanesePagesWithReasonAndRetry) {
  struct PageCase {
    ErrorPage page;
    const char* reason;
    bool retry_link;
  };
  const PageCase pages[] = {
      {ErrorPage::kHostNotFound, "ホストが見つかりません", true},
      {ErrorPage::kConnectionRefused, "接続が拒否されました", true},
      {ErrorPage::kTlsNotTrusted, "証明書が信頼できません", true},
      {ErrorPage::kFileNotFound, "ファイルが見つかりません", true},
      {ErrorPage::kCrashed, "ページが動作を停止しました", true},
      {ErrorPage::kInvalidAddress, "アドレスが正しくありません", false},
      {ErrorPage::kJavascriptRefused, "アドレス欄からは開きません", false},
  };
  for (const PageCase& p : pages) {
    std::string html = ErrorPageHtml(p.page, "http://example.com/", "");
    SCOPED_TRACE(p.reason);
    EXPECT_NE(html.find("<html lang=\"ja\">"), std::string::npos);
    EXPECT_NE(html.find("<title>" + ErrorPageTitle(p.page) + "</title>"), std::string::npos);
    EXPECT_NE(html.find(p.reason), std::string::npos);
    EXPECT_NE(html.find("http://example.com/"), std::string::npos);
    EXPECT_EQ(html.find("id=\"retry\"") != std::string::npos, p.retry_link);
  }
  // Only addresses that reload harmlessly become links.
  EXPECT_EQ(ErrorPageHtml(ErrorPage::kCrashed, "data:text/html,x", "").find("id=\"retry\""),
            std::string::npos);
  // A megabyte address is shortened on the page (the retry link keeps it whole).
  std::string huge = "http://" + std::string(1 << 20, 'a');
  EXPECT_LT(ErrorPageHtml(ErrorPage::kInvalidAddress, huge, "").size(), 20000u);
}

}  // namespace
}  // namespace vellor
