/*
 * Turns command line arguments into a list, in argument order, of addresses to open or messages
 * saying why one was refused. Each argument is tested as an option, then as an empty string, then
 * as a file, and what remains goes to DecideAddress, which also supplies the text quoted in
 * refusals. The disk is consulted only through the caller's exists callback, and relative names
 * are resolved against the caller's cwd.
 */
#include "shell/rules/CommandLine.h"

#include <glib.h>

#include <memory>

#include "browse/rules/Address.h"

namespace vellor {
namespace {

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// These spellings are taken as paths even when no such file exists, so a mistyped "./page.html"
// never turns into a search. "~name" is not among them.
bool SpelledAsPath(const std::string& a) {
  return StartsWith(a, "/") || StartsWith(a, "./") || StartsWith(a, "../") || a == "." ||
         a == ".." || a == "~" || StartsWith(a, "~/");
}

std::string Absolute(const std::string& a, const std::string& cwd, const std::string& home) {
  std::string path = a;
  // Dropping only the tilde keeps the slash: with home "/home/u", "~/a.html" becomes
  // "/home/u/a.html".
  if (a == "~" || StartsWith(a, "~/")) path = home + a.substr(1);
  std::unique_ptr<char, decltype(&g_free)> joined(
      g_path_is_absolute(path.c_str()) ? g_strdup(path.c_str())
                                       : g_build_filename(cwd.c_str(), path.c_str(), nullptr),
      g_free);
  // Canonical without touching the disk: "a/../b" and "./b" both read "b".
  std::unique_ptr<char, decltype(&g_free)> canonical(
      g_canonicalize_filename(joined.get(), nullptr), g_free);
  return canonical.get();
}

// The argument as a terminal can show it: valid UTF-8 without control
// characters, and not longer than a line.
std::string Shown(const std::string& argument) {
  const std::string shown = DecideAddress(argument).shown;
  if (g_utf8_strlen(shown.c_str(), -1) <= 80) return shown;
  // Cuts by characters, not bytes, so a multi-byte character is never split; 81 characters become
  // the first 80 and an ellipsis.
  std::unique_ptr<char, decltype(&g_free)> cut(g_utf8_substring(shown.c_str(), 0, 80), g_free);
  return std::string(cut.get()) + "…";
}

// The empty second field marks a refusal; the message carries the Japanese text and then the
// English.
CommandLineAddress Refused(const std::string& argument, const std::string& ja,
                           const std::string& en) {
  return {argument, "", "Vellor+: 「" + Shown(argument) + "」" + ja + " / \"" + Shown(argument) +
                            "\": " + en};
}

}  // namespace

std::vector<CommandLineAddress> CommandLineAddresses(const std::vector<std::string>& arguments,
                                                     const std::string& cwd,
                                                     const std::string& home,
                                                     const PathExists& exists) {
  std::vector<CommandLineAddress> out;
  bool options_ended = false;
  for (const std::string& a : arguments) {
    // Must come before the option test, which would refuse "--" too. Only the first one is
    // swallowed; later arguments, even "-x" or another "--", are read as names.
    if (!options_ended && a == "--") {
      options_ended = true;
      continue;
    }
    if (!options_ended && StartsWith(a, "-") && a != "-") {
      out.push_back(Refused(a, "というオプションはありません。",
                            "no such option."));
      continue;
    }
    if (a.empty()) {
      out.push_back(Refused(a, "は空です。開くアドレスを指定してください。",
                            "an empty argument names nothing to open."));
      continue;
    }
    // A name that exists here wins over reading it as a host: "index.html"
    // in the working folder is that file, not http://index.html.
    const bool scheme = !UriScheme(a).empty() && !SpelledAsPath(a);
    // An argument with a scheme skips the exists check, so a file of the same name needs "./" in
    // front to be opened.
    if (SpelledAsPath(a) || (!scheme && exists(Absolute(a, cwd, home)))) {
      const std::string path = Absolute(a, cwd, home);
      std::unique_ptr<char, decltype(&g_free)> uri(
          g_filename_to_uri(path.c_str(), nullptr, nullptr), g_free);
      if (uri) {
        out.push_back({a, uri.get(), ""});
      } else {
        out.push_back(Refused(a, "はファイルの名前として使えません。",
                              "not a usable file name."));
      }
      continue;
    }
    const AddressDecision decision = DecideAddress(a);
    switch (decision.action) {
      case AddressAction::kLoad:
      case AddressAction::kSearch:
        // Search words leave here as a ready URI, so the caller need not tell them from an
        // address.
        out.push_back({a, decision.uri, ""});
        break;
      case AddressAction::kRefuseJavascript:
        out.push_back(Refused(a, "は開きません: javascript: のアドレスはページの外からは実行しません。",
                              "javascript: addresses are never run from outside a page."));
        break;
      case AddressAction::kInvalid:
        out.push_back(Refused(a, "は長すぎて開けません。",
                              "too long to be an address or words to search for."));
        break;
    }
  }
  return out;
}

}  // namespace vellor
