#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace vellor {

// The site that 検索 opens; words typed into the address box are looked up
// there too.
inline constexpr char kSearchSite[] = "https://duckduckgo.com/";

// What the address box's text turns into.
enum class AddressAction {
  kLoad,               // hand `uri` to the engine
  kSearch,             // words, not an address: `uri` is their results page
  kRefuseJavascript,   // a javascript: address: never loaded from the address box
  kInvalid,            // too long to be an address (2 MiB) or words (64 KiB)
};

struct AddressDecision {
  AddressAction action;
  // What to load (kLoad and kSearch).
  std::string uri;
  // What to search for (kSearch only): the text with control characters as
  // spaces, trimmed.
  std::string words;
  // The text as the user typed it, made safe to show: valid UTF-8, trimmed,
  // without tabs and line breaks, other control characters replaced.
  std::string shown;
};

// Decides what the typed text means, the way a URL parser reads it: C0
// controls and spaces around it and tabs and line breaks inside it do not
// count. Empty text loads about:blank; http, https, file, about and data
// addresses load as they are; localhost, IP addresses and host names with a
// dot or a port (and a path, query or fragment after them) get "http://";
// other well-known schemes, and any scheme followed by "//", go to the engine,
// which decides whether it can show them. Everything else is words for the
// search site: text with spaces, a single word without a dot, "3.14",
// "note:milk". Never throws on any input.
AddressDecision DecideAddress(std::string_view typed);

// The scheme of an address as RFC 3986 spells it (ALPHA *( ALPHA / DIGIT /
// "+" / "-" / "." ) before the first ":"), lower-cased; "" when it has none.
std::string UriScheme(std::string_view text);

// Whether the address's scheme is one of `schemes` (given in lower case), in
// any case.
bool HasScheme(std::string_view uri, std::initializer_list<std::string_view> schemes);

// The results page for `words` on a search site that takes them as "q"
// (UTF-8, percent-encoded), in the Japanese region.
std::string SearchUri(std::string_view words, std::string_view site = kSearchSite);

// Whether an http(s) address names a port that the engine refuses to connect
// to (mail, shell and other non-web services); it then shows a blank page
// without any error, so the address box says why instead.
bool UsesBlockedPort(std::string_view uri);

}  // namespace vellor
