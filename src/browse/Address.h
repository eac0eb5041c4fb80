#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace vellor {

// What the address box's text turns into.
enum class AddressAction {
  kLoad,               // hand `uri` to the engine
  kRefuseJavascript,   // a javascript: address: never loaded from the address box
  kInvalid,            // neither a URL nor something that looks like a host
};

struct AddressDecision {
  AddressAction action;
  // What to load (kLoad only).
  std::string uri;
  // The text as the user typed it, made safe to show: valid UTF-8, trimmed,
  // without tabs and line breaks, other control characters replaced.
  std::string shown;
};

// Decides what the typed text means, the way a URL parser reads it: C0
// controls and spaces around it and tabs and line breaks inside it do not
// count. Empty text loads about:blank; http, https, file, about and data
// addresses load as they are; "host:port..." and scheme-less text that looks
// like a host name or an IP address get "http://"; other schemes go to the
// engine, which decides whether it can show them. Never throws on any input.
AddressDecision DecideAddress(std::string_view typed);

// The scheme of an address as RFC 3986 spells it (ALPHA *( ALPHA / DIGIT /
// "+" / "-" / "." ) before the first ":"), lower-cased; "" when it has none.
std::string UriScheme(std::string_view text);

// Whether the address's scheme is one of `schemes` (given in lower case), in
// any case.
bool HasScheme(std::string_view uri, std::initializer_list<std::string_view> schemes);

// Whether an http(s) address names a port that the engine refuses to connect
// to (mail, shell and other non-web services); it then shows a blank page
// without any error, so the address box says why instead.
bool UsesBlockedPort(std::string_view uri);

}  // namespace vellor
