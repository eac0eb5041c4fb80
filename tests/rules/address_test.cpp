// The address box rules and the error pages: pure functions, no display.
#include <glib.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "browse/rules/Address.h"
#include "browse/rules/ErrorPages.h"

namespace vellor {
namespace {

// typed is a std::string rather than a char pointer so that a row can hold a NUL byte. The row
// built with length 20 keeps the 18 characters before the NUL, the NUL itself and the y after it.
// For kRefuseJavascript rows expected stays empty and is not compared.
struct Case {
  std::string typed;
  AddressAction action;
  std::string expected;  // kLoad: the address loaded; kSearch: the words searched for
};

// One table holds loads, refusals and searches because the rules compete for the same text. A
// looser host rule, for instance, would turn search rows into loads, and this test would show it.
TEST(DecideAddress, Table) {
  // Rows that look alike mark the borders between rules. "example" is searched, while "localhost"
  // and "router:8080" load. "foo:123" has a numeric port and loads, but "example.com:abc" and port
  // 99999, above the largest port 65535, are searched. A bare IPv6 address gains brackets and a
  // slash. Tabs and line breaks inside an address with a scheme vanish, while a line break between
  // words becomes a space.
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
      {"router:8080", AddressAction::kLoad, "http://router:8080"},
      {"foo:123", AddressAction::kLoad, "http://foo:123"},
      {"[::1]:8080/", AddressAction::kLoad, "http://[::1]:8080/"},
      {"[::1]", AddressAction::kLoad, "http://[::1]"},
      {"::1", AddressAction::kLoad, "http://[::1]/"},
      {"fe80::1:2", AddressAction::kLoad, "http://[fe80::1:2]/"},
      {"example.com", AddressAction::kLoad, "http://example.com"},
      {"www.example.co.jp/path?q", AddressAction::kLoad, "http://www.example.co.jp/path?q"},
      {"localhost", AddressAction::kLoad, "http://localhost"},
      {"LocalHost/x", AddressAction::kLoad, "http://LocalHost/x"},
      {"192.168.0.1", AddressAction::kLoad, "http://192.168.0.1"},
      {"example.com.", AddressAction::kLoad, "http://example.com."},
      {"日本語.jp", AddressAction::kLoad, "http://日本語.jp"},
      {"my-host.example/#top", AddressAction::kLoad, "http://my-host.example/#top"},
      // Well-known schemes and "scheme://": the engine decides (and fails
      // with "cannot show").
      {"mailto:a@b.example", AddressAction::kLoad, "mailto:a@b.example"},
      {"tel:0312345678", AddressAction::kLoad, "tel:0312345678"},
      {"ftp://example.com/", AddressAction::kLoad, "ftp://example.com/"},
      {"foo://bar", AddressAction::kLoad, "foo://bar"},
      // load_uri() takes a C string: controls inside are encoded, never cut.
      {std::string("http://a.example/x\0y", 20), AddressAction::kLoad,
       "http://a.example/x%00y"},
      {"javascript:alert(1)", AddressAction::kRefuseJavascript, ""},
      {"JaVaScRiPt:alert(1)", AddressAction::kRefuseJavascript, ""},
      {" java\tscript:x", AddressAction::kRefuseJavascript, ""},
      {"\x01\x1fjavascript:x", AddressAction::kRefuseJavascript, ""},
      {"javascript:", AddressAction::kRefuseJavascript, ""},
      {"javascript: 東京", AddressAction::kRefuseJavascript, ""},
      // Words: spaces, a single word without a dot, what cannot be a host.
      {"東京 天気", AddressAction::kSearch, "東京 天気"},
      {"  東京　天気\u3000", AddressAction::kSearch, "東京　天気"},
      {"END!", AddressAction::kSearch, "END!"},
      {"a b c", AddressAction::kSearch, "a b c"},
      {"example", AddressAction::kSearch, "example"},
      {"天気", AddressAction::kSearch, "天気"},
      {"javascript tutorial", AddressAction::kSearch, "javascript tutorial"},
      {"3.14", AddressAction::kSearch, "3.14"},
      {"1.2.3.4.5", AddressAction::kSearch, "1.2.3.4.5"},
      {"256.1.1.1", AddressAction::kSearch, "256.1.1.1"},
      {"-bad.example", AddressAction::kSearch, "-bad.example"},
      {"a..b", AddressAction::kSearch, "a..b"},
      {"127.0.0.1:99999", AddressAction::kSearch, "127.0.0.1:99999"},
      {"user@example.com", AddressAction::kSearch, "user@example.com"},
      {"[zz]:80", AddressAction::kSearch, "[zz]:80"},
      {"example.com/a b", AddressAction::kSearch, "example.com/a b"},
      {"例え　です.jp", AddressAction::kSearch, "例え　です.jp"},
      {"%6Aavascript:x", AddressAction::kSearch, "%6Aavascript:x"},
      {"note: buy milk", AddressAction::kSearch, "note: buy milk"},
      {"example.com:abc", AddressAction::kSearch, "example.com:abc"},
      {"c:\\windows", AddressAction::kSearch, "c:\\windows"},
      // Pasted lines stay apart as words; what is not UTF-8 becomes U+FFFD.
      {"東京\n天気", AddressAction::kSearch, "東京 天気"},
      {"a\x01" "b\x7f" "c", AddressAction::kSearch, "a b c"},
      {"\xff\xfe.example", AddressAction::kSearch, "\uFFFD\uFFFD.example"},
      {std::string(300, 'a') + ".com", AddressAction::kSearch, std::string(300, 'a') + ".com"},
  };
  for (const Case& c : cases) {
    // All rows share one test body, so the trace is what names the failing row.
    SCOPED_TRACE("typed: " + c.typed);
    AddressDecision d = DecideAddress(c.typed);
    // The checks are EXPECT and not ASSERT, so one wrong row does not hide the rows after it.
    EXPECT_EQ(d.action, c.action);
    // Refused rows enter neither branch, so for them the action alone is checked.
    if (c.action == AddressAction::kLoad) {
      EXPECT_EQ(d.uri, c.expected);
    } else if (c.action == AddressAction::kSearch) {
      EXPECT_EQ(d.words, c.expected);
      // Ties the uri of a search to SearchUri() of the cleaned words. A change in the encoding
      // therefore leaves this table alone and shows up in the SearchUri test, which compares
      // literal addresses.
      EXPECT_EQ(d.uri, SearchUri(c.expected));
    }
  }
}

TEST(SearchUri, WordsArePercentEncodedUtf8InTheJapaneseRegion) {
  // Goes the whole way from typed text to a literal address. Each of the two characters of 東京 is
  // three UTF-8 bytes, E6 9D B1 and E4 BA AC, and the space becomes %20, not a plus sign.
  EXPECT_EQ(DecideAddress("東京 天気").uri,
            "https://duckduckgo.com/?q=%E6%9D%B1%E4%BA%AC%20%E5%A4%A9%E6%B0%97&kl=jp-jp");
  // The exclamation mark is encoded too, although a query may carry it as it is, so a looser set
  // of escaped characters would fail here.
  EXPECT_EQ(SearchUri("END!"), "https://duckduckgo.com/?q=END%21&kl=jp-jp");
  // Nothing typed can end the query early or add parameters of its own.
  EXPECT_EQ(SearchUri("a&kl=us-en#x+y=z?%"),
            "https://duckduckgo.com/?q=a%26kl%3Dus-en%23x%2By%3Dz%3F%25&kl=jp-jp");
  // The second argument replaces the search page's address. The q and kl parameters are still
  // appended in the same order, starting with the question mark, so the address passed in must not
  // have a query of its own.
  EXPECT_EQ(SearchUri("x", "http://127.0.0.1:8/find"), "http://127.0.0.1:8/find?q=x&kl=jp-jp");
  // Empty words still give a well-formed address with an empty q.
  EXPECT_EQ(SearchUri(""), "https://duckduckgo.com/?q=&kl=jp-jp");
}

// shown is a cleaned form of its own, separate from uri and words. A control byte such as \x01
// becomes U+FFFD here, but a space in the words of a search.
TEST(DecideAddress, ShownTextIsTrimmedValidUtf8WithoutControls) {
  EXPECT_EQ(DecideAddress("  END!\t ").shown, "END!");
  // The tab is dropped, not replaced, so the text shown is the scheme that the refusal was based
  // on.
  EXPECT_EQ(DecideAddress(" java\tscript:x").shown, "javascript:x");
  // The literal is split after \x01 because the b would otherwise be read as another hex digit.
  // \xff can never occur in UTF-8, and \xc3 needs a continuation byte that "(" is not. Each of the
  // two becomes one U+FFFD and the "(" survives.
  std::string shown = DecideAddress("a\x01" "b\xff\xc3(c").shown;
  // With an explicit length g_utf8_validate() also fails on a NUL byte inside the text, which a
  // length of -1 would take for the end.
  EXPECT_TRUE(g_utf8_validate(shown.data(), static_cast<gssize>(shown.size()), nullptr));
  EXPECT_EQ(shown, "a\uFFFDb\uFFFD\uFFFD(c");
}

// The size limit depends on the kind of text. Text without a scheme is accepted up to 65536 bytes,
// while an http address of a little over 1 MiB still loads and one of over 3 MiB is refused.
TEST(DecideAddress, HugeInputIsHandled) {
  std::string mib(1 << 20, 'a');
  EXPECT_EQ(DecideAddress(mib).action, AddressAction::kInvalid);
  // This line and the next sit on both sides of the limit: 64 << 10 is 65536 and passes, 65537
  // does not.
  EXPECT_EQ(DecideAddress(std::string(64 << 10, 'a')).action, AddressAction::kSearch);
  EXPECT_EQ(DecideAddress(std::string((64 << 10) + 1, 'a')).action, AddressAction::kInvalid);
  EXPECT_EQ(DecideAddress("http://" + mib).action, AddressAction::kLoad);
  EXPECT_EQ(DecideAddress("http://" + std::string(3 << 20, 'a')).action,
            AddressAction::kInvalid);
  std::string noise;
  // 7919 is odd, so the low byte runs through all 256 values in every 256 steps. The noise thus
  // holds NULs, control bytes and broken UTF-8, and is the same in each run. The product wraps
  // around for large i, which is well defined because it is unsigned.
  for (unsigned i = 0; i < (1u << 20); ++i) noise += static_cast<char>(i * 7919u);
  DecideAddress(noise);  // must simply return
}

TEST(UsesBlockedPort, OnlyWebAddressesOnRefusedPorts) {
  // The list varies the form as well as the port: an IPv6 host in brackets, an address without a
  // path and a scheme in capitals must all be recognised.
  for (const char* uri : {"http://127.0.0.1:9/", "https://example.com:25/x", "http://[::1]:6667",
                          "HTTP://h:10080/"})
    EXPECT_TRUE(UsesBlockedPort(uri)) << uri;
  // A port counts just for http and https, so ftp on port 21 is not reported. An address without a
  // port, text that is no address and the empty string give false and not an error.
  for (const char* uri : {"http://127.0.0.1:8080/", "http://example.com/", "https://h:443/",
                          "ftp://h:21/", "file:///tmp/x", "not a uri", ""})
    EXPECT_FALSE(UsesBlockedPort(uri)) << uri;
}

TEST(EnginePages, EscapeEverythingFromOutside) {
  // Holds the characters that matter in HTML text and in a quoted attribute: both kinds of quotes,
  // both angle brackets and the ampersand.
  const std::string hostile = "http://x/\"><script>alert('x')</script>&";
  std::string html =
      ErrorPageHtml(ErrorPage::kConnectionRefused, hostile, "<img src=x onerror=alert(1)>");
  // Searches for the raw tag. An escaped one reads &lt;script&gt; and cannot match, so any hit
  // means that outside text went in as markup.
  EXPECT_EQ(html.find("<script>"), std::string::npos);
  EXPECT_EQ(html.find("<img"), std::string::npos);
  // The address must still be readable on the page, so dropping the special characters would fail
  // as well.
  EXPECT_NE(html.find("&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;&amp;"), std::string::npos);
  // The address also goes into the link's href. There the double quote has to become &quot;, since
  // a raw one would end the attribute and let the rest be read as markup.
  EXPECT_NE(html.find("href=\"http://x/&quot;&gt;"), std::string::npos);
  // The engine's own words are escaped too.
  html = ErrorPageHtml(ErrorPage::kNetworkError, "http://x/", "", "</p><script>x</script>");
  EXPECT_EQ(html.find("<script>"), std::string::npos);
  EXPECT_NE(html.find("&lt;/p&gt;&lt;script&gt;"), std::string::npos);
}

// Each problem the engine's errors name gets a Japanese sentence of its own;
// the engine's English stays, small, under 技術的な詳細.
TEST(EnginePages, NetworkProblemsAreExplainedInJapanese) {
  // Hides the Case of the address table within this test. says is a fragment of the sentence, so
  // the wording around it can change without touching the table.
  struct Case {
    const char* name;
    NetworkProblem problem;
    const char* says;
  } cases[] = {
      {"resolver", NetworkProblem::kHostNotFound, "名前を解決できません"},
      {"resolver down", NetworkProblem::kResolverUnavailable, "名前を今は調べられません"},
      {"refused", NetworkProblem::kConnectionRefused, "接続を拒否しました"},
      {"reset", NetworkProblem::kConnectionReset, "途中で切断されました"},
      {"closed early", NetworkProblem::kConnectionClosed, "最後まで返さずに"},
      {"timed out", NetworkProblem::kTimedOut, "時間内にありませんでした"},
      {"no network", NetworkProblem::kNetworkUnreachable, "ネットワークに接続されていません"},
      {"no route", NetworkProblem::kHostUnreachable, "経路が見つかりません"},
      {"handshake", NetworkProblem::kTlsHandshake, "安全な接続 (TLS) を確立できません"},
      {"not TLS", NetworkProblem::kTlsNotTls, "TLS) に応じません"},
      {"certificate refused", NetworkProblem::kTlsBadCertificate, "証明書が受け入れられません"},
      {"missing file", NetworkProblem::kFileNotFound, "ファイルがありません"},
      {"unreadable file", NetworkProblem::kPermissionDenied, "読む権限がありません"},
  };
  // Collects the sentences met so far. insert().second is false for a sentence already in the set,
  // which catches two problems that share one text even when both contain their fragments.
  std::set<std::string> seen;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = NetworkProblemText(c.problem);
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
    EXPECT_TRUE(seen.insert(text).second) << "shared with another problem: " << text;
    // Passes the sentence as the page's detail and the engine's words as the last argument. The
    // apostrophe in those words shows that they are escaped inside the unfolding part too.
    const std::string html =
        ErrorPageHtml(ErrorPage::kNetworkError, "http://example.com/", text, "Engine's words");
    EXPECT_NE(html.find("詳細: " + text), std::string::npos);
    EXPECT_NE(html.find("<summary>技術的な詳細</summary><p>Engine&#39;s words</p>"),
              std::string::npos);
  }
  // An unknown problem has no sentence, so a caller gets an empty string and must be ready for it.
  EXPECT_EQ(NetworkProblemText(NetworkProblem::kUnknown), "");
  // Without the engine's words there is nothing to unfold.
  EXPECT_EQ(ErrorPageHtml(ErrorPage::kHostNotFound, "http://x/", "詳細文", "").find("技術的な詳細"),
            std::string::npos);
}

TEST(EnginePages, CertificateProblemsNameTheirFlags) {
  EXPECT_EQ(CertificateProblemNames(kCertificateUnknownIssuer), "G_TLS_CERTIFICATE_UNKNOWN_CA");
  // Flags combine as bits, so the order of the names comes from the function and not from the
  // caller: the wrong site is named before the expiry although nothing in the value records an
  // order.
  EXPECT_EQ(CertificateProblemNames(kCertificateWrongSite | kCertificateExpired),
            "G_TLS_CERTIFICATE_BAD_IDENTITY, G_TLS_CERTIFICATE_EXPIRED");
  // No flags give an empty string, without a stray separator.
  EXPECT_EQ(CertificateProblemNames(0), "");
}

// Light or dark, as the desktop is: the colours follow prefers-color-scheme.
TEST(EnginePages, HaveDarkColours) {
  const std::string html = ErrorPageHtml(ErrorPage::kHostNotFound, "http://x/", "");
  EXPECT_NE(html.find("@media (prefers-color-scheme: dark)"), std::string::npos);
  EXPECT_NE(html.find("content=\"light dark\""), std::string::npos);
}

TEST(EnginePages, JapanesePagesWithReasonAndRetry) {
  struct PageCase {
    ErrorPage page;
    const char* reason;
    bool retry_link;
  };
  // retry_link is false for the two pages about an address that was not accepted, where trying the
  // same text again cannot help.
  const PageCase pages[] = {
      {ErrorPage::kHostNotFound, "ホストが見つかりません", true},
      {ErrorPage::kConnectionRefused, "接続が拒否されました", true},
      {ErrorPage::kTlsNotTrusted, "証明書が信頼できません", true},
      {ErrorPage::kFileNotFound, "ファイルが見つかりません", true},
      {ErrorPage::kCrashed, "ページが動作を停止しました", true},
      {ErrorPage::kPageClosed, "応答しなくなったため", true},
      {ErrorPage::kInvalidAddress, "アドレスが正しくありません", false},
      {ErrorPage::kJavascriptRefused, "アドレス欄からは開きません", false},
  };
  for (const PageCase& p : pages) {
    // Each page gets the same http address, so a missing retry link comes from the kind of page
    // and not from the address.
    std::string html = ErrorPageHtml(p.page, "http://example.com/", "");
    SCOPED_TRACE(p.reason);
    EXPECT_NE(html.find("<html lang=\"ja\">"), std::string::npos);
    // The expected title is taken from ErrorPageTitle(), so this checks that page and function
    // agree, not the wording.
    EXPECT_NE(html.find("<title>" + ErrorPageTitle(p.page) + "</title>"), std::string::npos);
    EXPECT_NE(html.find(p.reason), std::string::npos);
    EXPECT_NE(html.find("http://example.com/"), std::string::npos);
    // Comparing two booleans checks both directions: the link must be there when expected and
    // absent when not.
    EXPECT_EQ(html.find("id=\"retry\"") != std::string::npos, p.retry_link);
  }
  // Only addresses that reload harmlessly become links.
  EXPECT_EQ(ErrorPageHtml(ErrorPage::kCrashed, "data:text/html,x", "").find("id=\"retry\""),
            std::string::npos);
  // A megabyte address is shortened on the page (the retry link keeps it whole).
  std::string huge = "http://" + std::string(1 << 20, 'a');
  // The address has 1048583 bytes. kInvalidAddress is a page without a retry link, so no full copy
  // is left and the whole page has to stay under 20000 bytes.
  EXPECT_LT(ErrorPageHtml(ErrorPage::kInvalidAddress, huge, "").size(), 20000u);
}

}  // namespace
}  // namespace vellor
