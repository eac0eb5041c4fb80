#include "browse/rules/Address.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>

#include "browse/rules/Utf8.h"

namespace vellor {
namespace {

// Browsers cap URLs at about this size; beyond it nothing sensible loads.
constexpr size_t kMaxAddressBytes = 2 * 1024 * 1024;
// About what the address box holds; no search site takes more words.
constexpr size_t kMaxWordsBytes = 64 * 1024;
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

bool IsAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool IsControlByte(unsigned char c) { return c < 0x20 || c == 0x7F; }

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Trims what URL parsers trim (C0 controls and spaces at either end), drops
// tabs and line breaks anywhere, and replaces bytes that are not UTF-8 with
// U+FFFD. Other control characters stay: the callers decide what to do.
std::string Clean(std::string_view in) {
  size_t begin = 0, end = in.size();
  while (begin < end && static_cast<unsigned char>(in[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(in[end - 1]) <= 0x20) --end;
  std::string out;
  out.reserve(end - begin);
  size_t i = begin;
  while (i < end) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    if (c == '\t' || c == '\n' || c == '\r') {
      ++i;
      continue;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    Utf8Char ch = FirstChar(in.substr(i, end - i));
    if (ch.valid)
      out.append(in.substr(i, ch.bytes));
    else
      out += kReplacement;
    i += ch.bytes;
  }
  return out;
}

std::string ForDisplay(std::string_view clean) {
  std::string out;
  out.reserve(clean.size());
  for (char c : clean) {
    if (IsControlByte(static_cast<unsigned char>(c)))
      out += kReplacement;
    else
      out += c;
  }
  return out;
}

// load_uri() takes a C string, so a NUL would cut the address short; encode
// every control character instead.
std::string ForEngine(std::string_view clean) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(clean.size());
  for (char c : clean) {
    unsigned char b = static_cast<unsigned char>(c);
    if (IsControlByte(b)) {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

bool IsPort(std::string_view s) {
  if (s.empty() || s.size() > 5) return false;
  if (!std::all_of(s.begin(), s.end(), IsAsciiDigit)) return false;
  return std::stoi(std::string(s)) <= 65535;
}

bool IsIPv4(std::string_view s) {
  int parts = 0;
  size_t i = 0;
  while (true) {
    size_t start = i;
    while (i < s.size() && IsAsciiDigit(s[i])) ++i;
    size_t len = i - start;
    if (len == 0 || len > 3 || std::stoi(std::string(s.substr(start, len))) > 255) return false;
    ++parts;
    if (i == s.size()) return parts == 4;
    if (s[i] != '.' || parts == 4) return false;
    ++i;
  }
}

// One label of a host name: letters (any script), digits and inner hyphens.
bool IsLabel(std::string_view label) {
  if (label.empty() || label.front() == '-' || label.back() == '-') return false;
  glong chars = 0;
  for (const char* p = label.data(); p < label.data() + label.size(); p = g_utf8_next_char(p)) {
    gunichar u = g_utf8_get_char(p);
    bool ok = u < 0x80 ? (g_ascii_isalnum(static_cast<char>(u)) || u == '-')
                       : (g_unichar_isalnum(u) || g_unichar_ismark(u));
    if (!ok || ++chars > 63) return false;
  }
  return true;
}

bool IsDottedName(std::string_view host) {
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  if (host.empty() || host.size() > 253) return false;
  int labels = 0;
  std::string_view last;
  size_t start = 0;
  while (true) {
    size_t dot = host.find('.', start);
    std::string_view label =
        host.substr(start, dot == std::string_view::npos ? host.npos : dot - start);
    if (!IsLabel(label)) return false;
    ++labels;
    last = label;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // "3.14" or "1.2.3" are numbers, not hosts.
  return labels >= 2 && !std::all_of(last.begin(), last.end(), IsAsciiDigit);
}

// "host", "host:port", "[v6]" or "[v6]:port", followed by a path, query or
// fragment or nothing, with no space anywhere.
bool LooksLikeHost(std::string_view text) {
  for (const char* p = text.data(); p < text.data() + text.size(); p = g_utf8_next_char(p)) {
    gunichar u = g_utf8_get_char(p);
    if (u < 0x20 || u == 0x7F || g_unichar_isspace(u) || u == 0xFFFD) return false;
  }
  std::string_view authority = text.substr(0, text.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos) return false;

  if (!authority.empty() && authority.front() == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    std::string inner(authority.substr(1, close - 1));
    if (inner.find(':') == std::string::npos || !g_hostname_is_ip_address(inner.c_str()))
      return false;
    std::string_view after = authority.substr(close + 1);
    return after.empty() || (after.front() == ':' && IsPort(after.substr(1)));
  }

  std::string_view host = authority;
  size_t colon = authority.rfind(':');
  if (colon != std::string_view::npos) {
    if (!IsPort(authority.substr(colon + 1))) return false;
    host = authority.substr(0, colon);
    // A port makes even a one-word name a host ("router:8080").
    if (IsLabel(host) && !std::all_of(host.begin(), host.end(), IsAsciiDigit)) return true;
  }
  return AsciiLower(host) == "localhost" || IsIPv4(host) || IsDottedName(host);
}

// A whole IPv6 address typed without brackets ("::1", "fe80::1").
bool IsBareIPv6(std::string_view text) {
  if (text.find(':') == std::string_view::npos || text.size() > 45) return false;
  std::string s(text);
  return s.find_first_not_of("0123456789abcdefABCDEF:.") == std::string::npos &&
         g_hostname_is_ip_address(s.c_str());
}

// Schemes people type that are not for words ("mailto:", "tel:"): the engine
// gets them and says whether it can show them. An unknown "word:" is words.
bool IsWellKnownScheme(std::string_view scheme) {
  static constexpr std::string_view kSchemes[] = {
      "blob", "ftp",  "ftps", "geo",    "irc", "ircs",        "magnet", "mailto", "news",
      "nntp", "sftp", "sip",  "sips",   "sms", "ssh",         "tel",    "urn",    "view-source",
      "ws",   "wss",  "xmpp", "webcal", "ldap"};
  return std::find(std::begin(kSchemes), std::end(kSchemes), scheme) != std::end(kSchemes);
}

// The typed text as words: not UTF-8 becomes U+FFFD, control characters
// (line breaks of pasted text included) become spaces, spaces at either end go.
std::string WordsOf(std::string_view typed) {
  std::string out;
  out.reserve(typed.size());
  for (size_t i = 0; i < typed.size();) {
    Utf8Char ch = FirstChar(typed.substr(i));
    i += ch.bytes;
    bool control = ch.code < 0x20 || (ch.code >= 0x7F && ch.code <= 0x9F);
    AppendUtf8(out, control ? ' ' : ch.code);
  }
  // Spaces of any script (U+3000 IDEOGRAPHIC SPACE included) at either end.
  size_t begin = 0, end = out.size();
  while (begin < end && g_unichar_isspace(FirstChar(std::string_view(out).substr(begin)).code))
    begin += FirstChar(std::string_view(out).substr(begin)).bytes;
  while (end > begin) {
    const char* last = g_utf8_find_prev_char(out.data() + begin, out.data() + end);
    if (!last || !g_unichar_isspace(g_utf8_get_char(last))) break;
    end = static_cast<size_t>(last - out.data());
  }
  return out.substr(begin, end - begin);
}

}  // namespace

std::string UriScheme(std::string_view text) {
  if (text.empty() || !IsAsciiAlpha(text[0])) return {};
  for (size_t i = 1; i < text.size(); ++i) {
    char c = text[i];
    if (c == ':') return AsciiLower(text.substr(0, i));
    if (!IsAsciiAlpha(c) && !IsAsciiDigit(c) && c != '+' && c != '-' && c != '.') return {};
  }
  return {};
}

bool HasScheme(std::string_view uri, std::initializer_list<std::string_view> schemes) {
  const std::string scheme = UriScheme(uri);
  return !scheme.empty() && std::find(schemes.begin(), schemes.end(), scheme) != schemes.end();
}

AddressDecision DecideAddress(std::string_view typed) {
  std::string clean = Clean(typed);
  AddressDecision d{AddressAction::kInvalid, {}, {}, ForDisplay(clean)};
  if (clean.size() > kMaxAddressBytes) return d;
  if (clean.empty()) {
    d.action = AddressAction::kLoad;
    d.uri = "about:blank";
    return d;
  }

  std::string scheme = UriScheme(clean);
  if (scheme == "javascript") {
    d.action = AddressAction::kRefuseJavascript;
    return d;
  }
  static constexpr std::array<std::string_view, 5> kAsIs = {"http", "https", "file", "about",
                                                            "data"};
  if (std::find(kAsIs.begin(), kAsIs.end(), scheme) != kAsIs.end()) {
    d.action = AddressAction::kLoad;
    d.uri = ForEngine(clean);
    return d;
  }
  // Before the scheme test: "localhost:8080" parses as scheme "localhost".
  if (LooksLikeHost(clean)) {
    d.action = AddressAction::kLoad;
    d.uri = "http://" + clean;
    return d;
  }
  if (IsBareIPv6(clean)) {
    d.action = AddressAction::kLoad;
    d.uri = "http://[" + clean + "]/";
    return d;
  }
  if (!scheme.empty() && (IsWellKnownScheme(scheme) ||
                          std::string_view(clean).substr(scheme.size() + 1, 2) == "//")) {
    // mailto:, ftp: and the like: the engine refuses what it cannot show,
    // and that refusal gets its own error page.
    d.action = AddressAction::kLoad;
    d.uri = ForEngine(clean);
    return d;
  }
  std::string words = WordsOf(typed);
  if (words.size() > kMaxWordsBytes) return d;
  d.words = std::move(words);
  d.action = AddressAction::kSearch;
  d.uri = SearchUri(d.words);
  return d;
}

std::string SearchUri(std::string_view words, std::string_view site) {
  gchar* escaped = g_uri_escape_string(std::string(words).c_str(), nullptr, FALSE);
  std::string uri = std::string(site) + "?q=" + escaped + "&kl=jp-jp";
  g_free(escaped);
  return uri;
}

bool UsesBlockedPort(std::string_view uri) {
  // The ports web engines block for http(s), from the Fetch standard.
  static constexpr int kBlocked[] = {
      1,    7,    9,    11,   13,   15,   17,   19,   20,   21,   22,   23,   25,   37,
      42,   43,   53,   69,   77,   79,   87,   95,   101,  102,  103,  104,  109,  110,
      111,  113,  115,  117,  119,  123,  135,  137,  139,  143,  161,  179,  389,  427,
      465,  512,  513,  514,  515,  526,  530,  531,  532,  540,  548,  554,  556,  563,
      587,  601,  636,  989,  990,  993,  995,  1719, 1720, 1723, 2049, 3659, 4045, 4190,
      5060, 5061, 6000, 6566, 6665, 6666, 6667, 6668, 6669, 6679, 6697, 10080};
  if (!HasScheme(uri, {"http", "https"})) return false;
  std::string text(uri);
  GUri* parsed = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return false;
  int port = g_uri_get_port(parsed);
  g_uri_unref(parsed);
  return port > 0 &&
         std::find(std::begin(kBlocked), std::end(kBlocked), port) != std::end(kBlocked);
}

}  // namespace vellor
