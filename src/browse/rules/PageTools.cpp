/*
 * Holds the page tools' stateless rules: stepping and printing the zoom, wording the find result,
 * and choosing what text is spell checked. The spell checking part works in two stages.
 * UncheckedLetters matches the loaded dictionaries against a fixed table of writing systems and
 * returns the character ranges none of them covers, then AffixFileIgnoring turns such ranges into
 * the text of a hunspell affix file. Nothing here calls the engine or writes a file; results go
 * back to the caller.
 */
#include "browse/rules/PageTools.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <iterator>

namespace vellor {

// Scans the ascending steps from the end that finds the nearest one first. Going up from
// 1.0999999, 1.1 is within kSame and is passed over, so the result is 1.2; a bare comparison would
// return 1.1 and the zoom would seem stuck.
double NextZoom(double current, int direction) {
  // Levels a hair apart (1.1 read back as 1.0999999) are the same step.
  constexpr double kSame = 0.005;
  // NaN fails every comparison below, so without this check it would come out as the largest or
  // smallest step.
  if (direction == 0 || !std::isfinite(current)) return 1.0;
  if (direction > 0) {
    for (double step : kZoomSteps)
      if (step > current + kSame) return step;
    return kZoomSteps[std::size(kZoomSteps) - 1];
  }
  for (auto it = std::rbegin(kZoomSteps); it != std::rend(kZoomSteps); ++it)
    if (*it < current - kSame) return *it;
  return kZoomSteps[0];
}

// Rounding matters because steps are not exact in binary: 1.0999999 gives 110, where truncation
// would give 109.
int ZoomPercent(double zoom) { return static_cast<int>(std::lround(zoom * 100)); }

std::string FindResultText(int current, int count, int limit) {
  if (count <= 0) return "見つかりません";
  // The limit itself is still an exact count: with a limit of 1000, 1000 matches read "1000 件" and
  // 1001 read "1000 件以上".
  std::string total =
      count > limit ? std::to_string(limit) + " 件以上" : std::to_string(count) + " 件";
  return total + "中 " + std::to_string(current) + " 件目";
}

std::vector<std::string> SpellCheckLanguages(std::string_view locale) {
  constexpr std::string_view kEnglish = "en_US";
  // "ll_CC.codeset@modifier": only the language and the country matter.
  std::string_view name = locale.substr(0, locale.find_first_of(".@"));
  std::vector<std::string> languages;
  const bool plain = name.empty() || name == "C" || name == "POSIX";
  // A name with digits or a hyphen, such as "es_419", is dropped, leaving American English alone.
  const bool letters = !name.empty() && name.find_first_not_of(
                                            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_") ==
                                            std::string_view::npos;
  if (!plain && letters && name != kEnglish) languages.emplace_back(name);
  languages.emplace_back(kEnglish);
  return languages;
}

namespace {

// The writing systems other than Latin that the engine's checker meets in
// text fields, and the languages whose dictionaries check them.
struct WritingSystem {
  std::vector<CharacterRange> letters;
  std::vector<std::string_view> languages;
};

// Ranges must not overlap between entries, since UncheckedLetters joins them without merging.
const std::vector<WritingSystem>& WritingSystems() {
  static const std::vector<WritingSystem> systems = {
      // Kanji and hanzi; the CJK forms that go with them (full-width
      // letters, squared words such as ㍻) are words no other dictionary has.
      {{{0x3005, 0x3007}, {0x3021, 0x3029}, {0x3038, 0x303C}, {0x3190, 0x319F},
        {0x3200, 0x33FF}, {0x3400, 0x4DBF}, {0x4E00, 0x9FFF}, {0xF900, 0xFAFF},
        {0xFF10, 0xFF19}, {0xFF21, 0xFF3A}, {0xFF41, 0xFF5A}},
       {"ja", "zh"}},
      // Hiragana, katakana (the prolonged sound mark included), half-width katakana.
      {{{0x3041, 0x309F}, {0x30A0, 0x30FF}, {0x31F0, 0x31FF}, {0xFF66, 0xFF9F}}, {"ja"}},
      {{{0x1100, 0x11FF}, {0x3131, 0x318E}, {0xA960, 0xA97F}, {0xAC00, 0xD7AF}, {0xD7B0, 0xD7FF},
        {0xFFA0, 0xFFDC}},
       {"ko"}},
      {{{0x0400, 0x052F}, {0x1C80, 0x1C8F}, {0x2DE0, 0x2DFF}, {0xA640, 0xA69F}},
       {"ru", "uk", "be", "bg", "mk", "sr", "kk", "ky", "mn", "tg", "tt", "ba", "cv", "os", "uz",
        "ab", "ce", "cu"}},
      {{{0x0370, 0x03FF}, {0x1F00, 0x1FFF}}, {"el", "grc"}},
      {{{0x0591, 0x05F4}, {0xFB1D, 0xFB4F}}, {"he", "yi"}},
      {{{0x0600, 0x06FF}, {0x0750, 0x077F}, {0x08A0, 0x08FF}, {0xFB50, 0xFDFF}, {0xFE70, 0xFEFF}},
       {"ar", "fa", "ur", "ps", "ug", "ku", "sd", "ckb"}},
      {{{0x0900, 0x097F}}, {"hi", "mr", "ne", "sa", "kok"}},
      {{{0x0E00, 0x0E7F}}, {"th"}},
  };
  return systems;
}

// "ja_JP", "ja-JP" and "JA" are all Japanese.
std::string LanguageOf(std::string_view name) {
  std::string language(name.substr(0, name.find_first_of("_-.@")));
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF.
  for (char& c : language) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return language;
}

// Writes at most three bytes, so `c` must not exceed 0xFFFF; U+3042 becomes E3 81 82.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::vector<CharacterRange> UncheckedLetters(const std::vector<std::string>& loaded) {
  std::vector<CharacterRange> letters;
  if (loaded.empty()) return letters;
  std::vector<std::string> languages;
  for (const std::string& name : loaded) languages.push_back(LanguageOf(name));
  for (const WritingSystem& system : WritingSystems()) {
    // One matching language covers the whole entry: "ja_JP" covers both kanji and kana, while
    // "zh_CN" alone leaves kana unchecked.
    const bool checked = std::any_of(system.languages.begin(), system.languages.end(),
                                     [&](std::string_view language) {
                                       return std::find(languages.begin(), languages.end(),
                                                        language) != languages.end();
                                     });
    if (!checked) letters.insert(letters.end(), system.letters.begin(), system.letters.end());
  }
  // The table is grouped by script, not by code point, so the joined ranges arrive out of order.
  std::sort(letters.begin(), letters.end(),
            [](const CharacterRange& a, const CharacterRange& b) { return a.first < b.first; });
  return letters;
}

std::string AffixFileIgnoring(const std::vector<CharacterRange>& letters) {
  std::string ignore;
  for (const CharacterRange& range : letters)
    for (char32_t c = range.first; c <= range.last && c <= 0xFFFF; ++c)
      // Surrogates are no characters of their own.
      if (c < 0xD800 || c > 0xDFFF) AppendUtf8(ignore, c);
  std::string file = "SET UTF-8\n";
  // The characters follow IGNORE as one unseparated run; without any, the line is left out and the
  // file only sets the encoding.
  if (!ignore.empty()) file += "IGNORE " + ignore + "\n";
  return file;
}

}  // namespace vellor
