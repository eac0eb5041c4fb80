/*
 * Builds the HTML shown in place of a page that cannot be displayed, and the Japanese sentences
 * that explain why. ErrorPageHtml takes fixed wording from TextOf and a title from ErrorPageTitle,
 * then adds the caller's address, detail and technical text, each cut by Shorten and passed
 * through HtmlEscape. NetworkProblemText, CertificateProblems and CertificateProblemNames turn
 * error codes into plain, unescaped text. Nothing here keeps state, so the functions can be called
 * in any order.
 */
#include "browse/rules/ErrorPages.h"

#include "browse/rules/Address.h"
#include "browse/rules/Utf8.h"

namespace vellor {
namespace {

// A megabyte of typed text would make a page nobody reads.
constexpr size_t kMaxShownAddressBytes = 2000;

// The pointers refer to string literals, so a PageText can be returned and copied without anyone
// owning the text. When retry is false, the page has no reload paragraph at all, not even the
// toolbar hint.
struct PageText {
  const char* heading;
  const char* reason;
  bool retry;
};

// The switch has no default label, so a compiler that checks enum switches can report an
// enumerator left out. The return after it serves values outside the enumerators and gives a
// general heading, an empty reason and no retry.
PageText TextOf(ErrorPage page) {
  switch (page) {
    case ErrorPage::kInvalidAddress:
      return {"アドレスが正しくありません",
              "入力された文字列は長すぎるため、Web ページのアドレスとしても"
              "検索する言葉としても扱えません。アドレス欄に入力し直してください。",
              false};
    case ErrorPage::kJavascriptRefused:
      return {"javascript: のアドレスは開けません",
              "javascript: で始まるアドレスは、安全のため、アドレス欄からは開きません。", false};
    case ErrorPage::kHostNotFound:
      return {"ホストが見つかりません",
              "サーバーの名前が見つかりませんでした。"
              "アドレスのつづりと、ネットワークへの接続を確かめてください。",
              true};
    case ErrorPage::kConnectionRefused:
      return {"接続が拒否されました",
              "サーバーが接続を受け付けませんでした。"
              "サーバーが動いていないか、アドレスのポート番号が違う可能性があります。",
              true};
    case ErrorPage::kTlsNotTrusted:
      return {"証明書が信頼できません",
              "このサイトの証明書を確かめられなかったため、接続を中止しました。"
              "第三者が通信を盗み見たり書き換えたりしようとしている可能性があります。",
              true};
    case ErrorPage::kFileNotFound:
      return {"ファイルが見つかりません",
              "指定されたファイルを開けませんでした。ファイルの名前と場所を確かめてください。",
              true};
    case ErrorPage::kCannotShowUri:
      return {"このアドレスは表示できません",
              "この種類のアドレスは、このブラウザーでは表示できません。", false};
    case ErrorPage::kNetworkError:
      return {"ページを読み込めませんでした",
              "通信のエラーのため、ページを読み込めませんでした。", true};
    case ErrorPage::kCrashed:
      return {"ページが動作を停止しました",
              "このページを表示していた処理が、途中で停止しました。"
              "再読み込みすると、もう一度表示を試みます。",
              true};
    case ErrorPage::kPageClosed:
      return {"ページを閉じました",
              "このページが応答しなくなったため、閉じました。"
              "再読み込みすると、もう一度表示を試みます。",
              true};
  }
  return {"ページを表示できません", "", false};
}

// Only addresses that reload harmlessly become links: web and file addresses
// with a host part ("http://..."), and our own pages.
bool Linkable(std::string_view address) {
  const std::string scheme = UriScheme(address);
  if (scheme.empty()) return false;
  const std::string_view rest = address.substr(scheme.size() + 1);
  if (scheme == "vellor") return !rest.empty();
  return HasScheme(address, {"http", "https", "file"}) && rest.size() > 2 &&
         rest.substr(0, 2) == "//";
}

// The limit counts bytes, not characters: at three bytes each, 2000 bytes hold about 666 kana. The
// ellipsis is added after the cut, so it comes on top of the limit. Text of exactly 2000 bytes is
// returned whole.
std::string Shorten(std::string_view text) {
  if (text.size() <= kMaxShownAddressBytes) return std::string(text);
  return std::string(CutUtf8(text, kMaxShownAddressBytes)) + "…";
}

}  // namespace

std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Going byte by byte is fine for UTF-8, because the bytes of a multi-byte character are all 0x80
  // or above and cannot match these ASCII cases. Escape a text once only: a second pass would turn
  // "&lt;" into "&amp;lt;", which the reader would see as "&lt;".
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string CertificateProblems(unsigned problems) {
  static constexpr struct {
    CertificateProblem bit;
    const char* text;
  } kTexts[] = {
      {kCertificateUnknownIssuer, "証明書の発行元が、信頼できる認証局として登録されていません。"},
      {kCertificateWrongSite, "証明書が、このサイトの名前に対して発行されたものではありません。"},
      {kCertificateNotYetValid, "証明書の有効期間がまだ始まっていません。"},
      {kCertificateExpired, "証明書の有効期限が切れています。"},
      {kCertificateRevoked, "証明書は発行元によって失効しています。"},
      {kCertificateInsecure, "証明書の暗号方式が安全ではありません。"},
  };
  std::string text;
  // Sentences follow table order and are joined without a separator, since each ends with its own
  // full stop. For example, 9 (bits 0 and 3) gives the unknown issuer sentence, then the expired
  // one. Bits missing from the table add nothing, so 0 and 64 both lead to the general sentence.
  for (const auto& t : kTexts) {
    if (problems & t.bit) text += t.text;
  }
  return text.empty() ? "証明書を確かめられませんでした。" : text;
}

// Unlike CertificateProblems, this returns an empty string when no known bit is set. ErrorPageHtml
// leaves out the technical block when it is handed such an empty string.
std::string CertificateProblemNames(unsigned problems) {
  static constexpr struct {
    CertificateProblem bit;
    const char* name;
  } kNames[] = {
      {kCertificateUnknownIssuer, "G_TLS_CERTIFICATE_UNKNOWN_CA"},
      {kCertificateWrongSite, "G_TLS_CERTIFICATE_BAD_IDENTITY"},
      {kCertificateNotYetValid, "G_TLS_CERTIFICATE_NOT_ACTIVATED"},
      {kCertificateExpired, "G_TLS_CERTIFICATE_EXPIRED"},
      {kCertificateRevoked, "G_TLS_CERTIFICATE_REVOKED"},
      {kCertificateInsecure, "G_TLS_CERTIFICATE_INSECURE"},
  };
  std::string names;
  for (const auto& n : kNames) {
    if (!(problems & n.bit)) continue;
    // The comma goes in before every name but the first, so skipped bits leave no stray
    // separators.
    if (!names.empty()) names += ", ";
    names += n.name;
  }
  return names;
}

std::string NetworkProblemText(NetworkProblem problem) {
  switch (problem) {
    case NetworkProblem::kUnknown: return "";
    case NetworkProblem::kHostNotFound:
      return "この名前のサーバーは見つかりませんでした (DNS で名前を解決できませんでした)。";
    case NetworkProblem::kResolverUnavailable:
      return "サーバーの名前を今は調べられませんでした。ネットワークへの接続を確かめてください。";
    case NetworkProblem::kConnectionRefused:
      return "サーバーが接続を拒否しました。";
    case NetworkProblem::kConnectionReset:
      return "サーバーとの接続が途中で切断されました。";
    case NetworkProblem::kConnectionClosed:
      return "サーバーが応答を最後まで返さずに接続を閉じました。";
    case NetworkProblem::kTimedOut:
      return "サーバーからの応答が時間内にありませんでした。";
    case NetworkProblem::kNetworkUnreachable:
      return "ネットワークに接続されていません。";
    case NetworkProblem::kHostUnreachable:
      return "サーバーまでの経路が見つかりませんでした。";
    case NetworkProblem::kTlsHandshake:
      return "サーバーとの安全な接続 (TLS) を確立できませんでした。";
    case NetworkProblem::kTlsNotTls:
      return "サーバーが安全な接続 (TLS) に応じませんでした。";
    case NetworkProblem::kTlsBadCertificate:
      return "サーバーの証明書が受け入れられませんでした。";
    case NetworkProblem::kFileNotFound:
      return "指定された場所にファイルがありません。";
    case NetworkProblem::kPermissionDenied:
      return "このファイルを読む権限がありません。";
  }
  // Reached only for a value outside the enumerators, which reads the same as kUnknown.
  return "";
}

// Coarser than the headings: only a crashed and a closed page get their own title. Those two
// strings repeat the headings in TextOf, so a change of wording has to be made in both places.
std::string ErrorPageTitle(ErrorPage page) {
  if (page == ErrorPage::kCrashed) return "ページが動作を停止しました";
  if (page == ErrorPage::kPageClosed) return "ページを閉じました";
  return "ページを表示できません";
}

std::string ErrorPageHtml(ErrorPage page, std::string_view address, std::string_view detail,
                          std::string_view technical) {
  PageText text = TextOf(page);
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"ja\"><head><meta charset=\"utf-8\">"
      // Whatever slips into this page must never run.
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "style-src 'unsafe-inline'\">"
      "<title>" + HtmlEscape(ErrorPageTitle(page)) + "</title>"
      "<meta name=\"color-scheme\" content=\"light dark\">"
      "<style>body{font-family:sans-serif;margin:2em 3em;color:#222;background:#fafafa}"
      "h1{font-size:1.4em}.address{font-family:monospace;word-break:break-all;"
      "background:#eee;padding:.4em .6em}.detail{color:#666;font-size:.9em}"
      ".technical{color:#666;font-size:.8em}.technical p{font-family:monospace;"
      "word-break:break-all;margin:.3em 0 0 1em}"
      "@media (prefers-color-scheme: dark){body{color:#ddd;background:#1e1e1e}"
      ".address{background:#333}.detail,.technical{color:#aaa}a{color:#8ab4f8}}</style>"
      "</head><body>\n<h1>" + HtmlEscape(text.heading) + "</h1>\n";
  // Shortening comes before escaping here and below. The other way round, the cut could fall
  // inside an entity such as "&amp;" and leave broken text, and the escapes would use up part of
  // the limit.
  if (!address.empty())
    html += "<p class=\"address\">" + HtmlEscape(Shorten(address)) + "</p>\n";
  html += "<p>" + HtmlEscape(text.reason) + "</p>\n";
  if (!detail.empty())
    html += "<p class=\"detail\">詳細: " + HtmlEscape(Shorten(detail)) + "</p>\n";
  if (!technical.empty())
    html += "<details class=\"technical\" id=\"technical\"><summary>技術的な詳細</summary><p>" +
            HtmlEscape(Shorten(technical)) + "</p></details>\n";
  if (text.retry) {
    html += "<p>";
    // The link carries the whole address, escaped but not shortened, because a cut address would
    // load something else. When the address is empty or not linkable, the paragraph still appears,
    // with the toolbar hint alone.
    if (Linkable(address))
      html += "<a id=\"retry\" href=\"" + HtmlEscape(address) + "\">もう一度読み込む</a>。";
    html += "ツールバーの [更新] でも、もう一度読み込めます。</p>\n";
  }
  html += "</body></html>\n";
  return html;
}

}  // namespace vellor
