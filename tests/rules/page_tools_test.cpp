// The page tools' rules: zoom steps, the find bar's text, spell checking.
#include <gtest/gtest.h>

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "browse/rules/PageTools.h"

namespace vellor {
namespace {

// The name becomes the last part of the generated test's name, so it must be unique in the table
// and hold only letters, digits and underscores, as gtest requires.
struct ZoomCase {
  const char* name;
  double current;
  int direction;
  double next;
};

class ZoomSteps : public testing::TestWithParam<ZoomCase> {};

TEST_P(ZoomSteps, GoToTheNeighbouringStep) {
  const ZoomCase& c = GetParam();
  // EXPECT_DOUBLE_EQ allows a few units in the last place, so the steps need not match the decimal
  // literals bit for bit.
  EXPECT_DOUBLE_EQ(NextZoom(c.current, c.direction), c.next);
}

// A value a hair off a step counts as that step: 1.0999999 going in gives 1.2, not 1.1. A value
// truly between steps moves to the nearest one in the given direction, so 1.25 gives 1.33 or 1.2.
// Values outside 0.3 to 3.0 come back to the end they passed, and direction 0 or a NaN gives 1.0.
INSTANTIATE_TEST_SUITE_P(
    Table, ZoomSteps,
    testing::Values(ZoomCase{"InFrom100", 1.0, 1, 1.1}, ZoomCase{"OutFrom100", 1.0, -1, 0.9},
                    ZoomCase{"InFromReadBack110", 1.0999999, 1, 1.2},
                    ZoomCase{"OutFromReadBack110", 1.1000001, -1, 1.0},
                    ZoomCase{"InBetweenSteps", 1.25, 1, 1.33},
                    ZoomCase{"OutBetweenSteps", 1.25, -1, 1.2},
                    ZoomCase{"InStopsAt300", 3.0, 1, 3.0}, ZoomCase{"InAbove300", 5.0, 1, 3.0},
                    ZoomCase{"OutStopsAt30", 0.3, -1, 0.3}, ZoomCase{"OutBelow30", 0.1, -1, 0.3},
                    ZoomCase{"ResetFrom240", 2.4, 0, 1.0},
                    ZoomCase{"NotANumberResets", std::nan(""), 1, 1.0}),
    [](const testing::TestParamInfo<ZoomCase>& info) { return info.param.name; });

TEST(ZoomSteps, EveryStepFromEndToEndAndBack) {
  double zoom = 1.0;
  std::vector<int> percents;
  // The assignment runs before the percentage is taken, so the starting 100 is not recorded: the
  // list begins 90, 80, 67, 50, 30, and the remaining 15 calls must stay at 30.
  for (int i = 0; i < 20; ++i) percents.push_back(ZoomPercent(zoom = NextZoom(zoom, -1)));
  EXPECT_EQ(percents.front(), 90);
  EXPECT_EQ(percents[4], 30);
  EXPECT_EQ(percents.back(), 30);
  std::vector<int> up;
  // Here the percentage is taken before stepping, so 30 is the first entry and 240 the last. The
  // loop ends only because NextZoom reaches 3.0; a step that returned its own input would keep it
  // running.
  for (zoom = 0.3; zoom < 3.0; zoom = NextZoom(zoom, 1)) up.push_back(ZoomPercent(zoom));
  EXPECT_EQ(up, (std::vector<int>{30, 50, 67, 80, 90, 100, 110, 120, 133, 150, 170, 200, 240}));
}

// The current match counts from 1; 0 goes with a count of 0.
struct FindTextCase {
  const char* name;
  int current, count;
  const char* text;
};

class FindText : public testing::TestWithParam<FindTextCase> {};

TEST_P(FindText, SaysWhichMatchOfHowMany) {
  const FindTextCase& c = GetParam();
  EXPECT_EQ(FindResultText(c.current, c.count, 1000), c.text);
}

// A count equal to the limit of 1000 is still shown exactly. At 1001 the text gives the limit with
// "or more" in place of the count, while the current match is still shown.
INSTANTIATE_TEST_SUITE_P(
    Table, FindText,
    testing::Values(FindTextCase{"FirstOfThree", 1, 3, "3 件中 1 件目"},
                    FindTextCase{"LastOfThree", 3, 3, "3 件中 3 件目"},
                    FindTextCase{"None", 0, 0, "見つかりません"},
                    FindTextCase{"AtTheLimit", 7, 1000, "1000 件中 7 件目"},
                    FindTextCase{"OverTheLimit", 7, 1001, "1000 件以上中 7 件目"}),
    [](const testing::TestParamInfo<FindTextCase>& info) { return info.param.name; });

// The codeset and modifier are cut off, and en_US follows unless it is already the language; en_GB
// still gets it as a second entry. Locales that name no language, and text shaped like a path,
// leave en_US alone. The order of the list is compared too.
TEST(SpellCheck, TheLocalesLanguageThenEnglish) {
  struct Case {
    const char* locale;
    std::vector<std::string> languages;
  } cases[] = {
      {"de_DE.UTF-8", {"de_DE", "en_US"}},
      {"fr_FR.ISO-8859-15@euro", {"fr_FR", "en_US"}},
      {"ja_JP.UTF-8", {"ja_JP", "en_US"}},
      {"en_GB.UTF-8", {"en_GB", "en_US"}},
      {"en_US.UTF-8", {"en_US"}},
      {"pt", {"pt", "en_US"}},
      {"C.UTF-8", {"en_US"}},
      {"C", {"en_US"}},
      {"POSIX", {"en_US"}},
      {"", {"en_US"}},
      {"../../etc/x", {"en_US"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    EXPECT_EQ(SpellCheckLanguages(c.locale), c.languages);
  }
}

// Both ends of a range belong to it.
bool Unchecked(const std::vector<CharacterRange>& letters, char32_t c) {
  return std::any_of(letters.begin(), letters.end(),
                     [c](const CharacterRange& r) { return r.first <= c && c <= r.last; });
}

// The script counts, not the single language: English leaves é and ß checked, and ru_RU takes
// Cyrillic off the list while Japanese and Hangul stay on it. With no dictionary loaded, none of
// the sample letters may be listed.
TEST(SpellCheck, OnlyWritingSystemsNoLoadedDictionaryIsForAreLeftUnchecked) {
  struct Case {
    const char* name;
    std::vector<std::string> loaded;
    std::u32string unchecked, checked;
  } cases[] = {
      // The Japanese user of a system with only the English dictionary.
      {"EnglishOnly", {"en_US"}, U"日本語ひらがなカタカナｶﾀｶﾅ々ー한국어ПриветαβγＡＢＣ１２", U"azAZéßçñ"},
      {"RussianToo", {"ru_RU", "en_US"}, U"日本語한", U"Приветa"},
      {"AJapaneseDictionary", {"ja_JP", "en_US"}, U"한Я", U"日本語ひらがなカタカナ"},
      {"LanguageWithoutCountry", {"ja", "en"}, U"한", U"日本ア"},
      {"ChineseChecksKanjiNotKana", {"zh_CN", "en_US"}, U"かカ", U"漢字"},
      {"NoDictionary", {}, U"", U"日本語ЯaZ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<CharacterRange> letters = UncheckedLetters(c.loaded);
    // The cast prints a failing letter as its hexadecimal code point.
    for (char32_t ch : c.unchecked) EXPECT_TRUE(Unchecked(letters, ch)) << std::hex << static_cast<unsigned>(ch);
    for (char32_t ch : c.checked) EXPECT_FALSE(Unchecked(letters, ch)) << std::hex << static_cast<unsigned>(ch);
    EXPECT_TRUE(std::is_sorted(letters.begin(), letters.end(),
                               [](const CharacterRange& a, const CharacterRange& b) {
                                 // The order fails when a range ends before the one ahead of it
                                 // begins, as with 10-20 followed by 1-5.
                                 return a.last < b.first;
                               }));
  }
}

// Ranges are written out letter by letter, so a to c becomes "abc", and an empty list gives no
// IGNORE line at all.
TEST(SpellCheck, TheAffixFileIgnoresExactlyTheLettersInUtf8) {
  EXPECT_EQ(AffixFileIgnoring({}), "SET UTF-8\n");
  EXPECT_EQ(AffixFileIgnoring({{U'a', U'c'}, {U'é', U'é'}, {U'あ', U'あ'}}),
            "SET UTF-8\nIGNORE abcéあ\n");
  // Surrogates are no characters, and hunspell cannot take what lies past them.
  EXPECT_EQ(AffixFileIgnoring({{0xD7FF, 0xE000}, {0x20000, 0x20002}}),
            "SET UTF-8\nIGNORE \xED\x9F\xBF\xEE\x80\x80\n");
  // The real list goes through as well: its size is passed explicitly, so a NUL inside would fail
  // validation, and exactly two newlines mean that the letters stay on one line.
  const std::string all = AffixFileIgnoring(UncheckedLetters({"en_US"}));
  EXPECT_TRUE(g_utf8_validate(all.data(), static_cast<gssize>(all.size()), nullptr));
  EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 2);
}

}  // namespace
}  // namespace vellor
