#pragma once

// Settings documents whose files, as written by the store's earlier releases,
// are kept in written-earlier/<name>.json: the files must keep reading the
// same and the store must keep writing them byte for byte.

#include <functional>
#include <string>
#include <vector>

#include "settings/SettingsFile.h"

namespace vellor::compatibility {

struct Case {
  const char* name;
  std::function<SettingsDocument()> content;
};

// Every byte from 0x01 to 0x7f once, and NUL: each control character has the
// escape it was written with, DEL and '/' are not escaped.
inline std::string EveryAsciiCharacter() {
  std::string text(1, '\0');
  for (int c = 1; c < 0x80; ++c) text += static_cast<char>(c);
  return text;
}

// What a user could type or a page could name: both scripts of Japanese,
// characters off the basic plane, combining marks, line and paragraph
// separators, the byte-order mark, the last code points of the planes.
inline std::string EveryKindOfUnicode() {
  return "ひらがなカタカナ漢字ｶﾅ 😀𝄞 e\u0301 \u2028\u2029 \ufeff \uffff \U0010ffff \u00a0\u0085\u200b";
}

inline SettingsDocument Parsed(const std::string& text) {
  auto document = ParseSettingsFile(text);
  return document ? std::move(*document) : SettingsDocument{};
}

inline const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"Empty", [] { return SettingsDocument{}; }},
      {"WindowPlace",
       [] {
         SettingsDocument d;
         for (const char* key : {"Top", "Left", "Height", "Width"}) d.Write("vellor", key, "1440");
         return d;
       }},
      {"EveryAsciiCharacter",
       [] {
         SettingsDocument d;
         d.Write(EveryAsciiCharacter(), EveryAsciiCharacter(), EveryAsciiCharacter());
         d.Write("s", "\"quoted\" \\back\\ /slash/", "\b\f\n\r\t\x1f\x7f");
         return d;
       }},
      {"EveryKindOfUnicode",
       [] {
         SettingsDocument d;
         d.Write(EveryKindOfUnicode(), EveryKindOfUnicode(), EveryKindOfUnicode());
         d.Write("vellorplus", "https://例え.jp/パス?q=検索", "お気に入り");
         return d;
       }},
      {"EmptyTextsAndNumbersAsText",
       [] {
         SettingsDocument d;
         d.Write("", "", "");
         d.Write("n", "-0", "1e5");
         d.Write("n", "big", "123456789012345678901234567890");
         d.Write("n", "fraction", "0.10");
         return d;
       }},
      // Rows keep the order of their first write; a section keeps the name it
      // was first written with, whatever the case of later writes.
      {"OrderAndCaseOfNames",
       [] {
         SettingsDocument d;
         for (const char* key : {"z", "a", "m", "b"}) d.Write("Zeta", key, key);
         d.Write("alpha", "k", "v");
         d.Write("ZETA", "a", "second");
         d.Write("Straße", "k", "v");
         d.Write("STRASSE", "k", "again");
         return d;
       }},
      // Members of the file that the store does not know go back out as they
      // came in, compacted: numbers as spelled, escapes as written.
      {"UnknownMembersKept",
       [] {
         return Parsed(R"({
  "format": 1,
  "future": {"list": [1, -0, 2.50E+3, 1e-7, true, false, null], "text": "\u00e9\ud83d\ude00\/\"\t",
             "empty": {}, "none": []},
  "application": "quillfern",
  "number": 12345678901234567890123,
  "sections": [
    {"name": "vellor", "entries": [["Top", "1"], ["k\u0000", "\u0041\u3042\ud83d\ude00"]]}
  ],
  "last": "after"
})");
       }},
  };
  return cases;
}

}  // namespace vellor::compatibility
