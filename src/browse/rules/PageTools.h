#pragma once

// The page tools' rules: zoom steps and what the find bar says.

#include <string>
#include <string_view>
#include <vector>

namespace vellor {

// The page zoom steps users know from other browsers, 30 % to 300 %.
inline constexpr double kZoomSteps[] = {0.3, 0.5, 0.67, 0.8, 0.9, 1.0, 1.1,
                                        1.2, 1.33, 1.5, 1.7, 2.0, 2.4, 3.0};

// The step after `current` towards larger (direction > 0) or smaller
// (direction < 0) zoom; a level between steps goes to the neighbouring step,
// and the ends stay where they are. direction 0 gives 100 %.
double NextZoom(double current, int direction);

// "110%": the zoom as the user reads it.
int ZoomPercent(double zoom);

// What the find bar says of a search: "3 件中 1 件目", or "見つかりません"
// when nothing matched; more than `limit` matches read "1000 件以上中 …".
std::string FindResultText(int current, int count, int limit);

// The languages text fields are spell checked in, as the engine names them
// ("de_DE"): the language of the user's locale (a POSIX locale name such as
// "de_DE.UTF-8@euro"), then American English. "C" and "POSIX" add nothing.
std::vector<std::string> SpellCheckLanguages(std::string_view locale);

// A run of code points, both ends included.
struct CharacterRange {
  char32_t first;
  char32_t last;
  bool operator==(const CharacterRange&) const = default;
};

// The letters of the writing systems that none of `loaded` (the languages
// the engine found a dictionary for, "ja_JP" or "ja") is written in: the
// engine's checker would call every word in them misspelt. Latin is never
// among them; nothing is when no dictionary was found (there is no checking
// to spare them from). Sorted, not overlapping.
std::vector<CharacterRange> UncheckedLetters(const std::vector<std::string>& loaded);

// The language name the engine is given for the word list built from
// UncheckedLetters ("no linguistic content").
inline constexpr char kUncheckedLanguage[] = "zxx";

// A hunspell affix file (UTF-8) with which an empty word list takes every
// word made only of `letters` as right, and no other word: hunspell drops
// the IGNORE characters from a word before looking it up, and a word left
// empty is right. Code points beyond the Basic Multilingual Plane are left
// out (hunspell cannot ignore them).
std::string AffixFileIgnoring(const std::vector<CharacterRange>& letters);

}  // namespace vellor
