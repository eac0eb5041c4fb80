// The page tools' rules: zoom steps and the find bar's text.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "browse/rules/PageTools.h"

namespace vellor {
namespace {

// The direction is 1 for in, -1 for out and 0 for a reset to 1.0.
struct ZoomCase {
  const char* name;
  double current;
  int direction;
  double next;
};

class ZoomSteps : public testing::TestWithParam<ZoomCase> {};

TEST_P(ZoomSteps, GoToTheNeighbouringStep) {
  const ZoomCase& c = GetParam();
  // The tolerance is a few units in the last place, so the result must be the step itself and not
  // a value near it.
  EXPECT_DOUBLE_EQ(NextZoom(c.current, c.direction), c.next);
}

// A zoom read back from the engine may be slightly off its step. 1.0999999 counts as 1.1, so
// zooming in gives 1.2; otherwise the first press would seem to do nothing. Values outside the
// range come back to its nearest end, whichever way they were going.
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
  // Going out from 100 passes 90, 80, 67, 50 and 30, so index 4 is the last step, and the other
  // calls must stay there.
  for (int i = 0; i < 20; ++i) percents.push_back(ZoomPercent(zoom = NextZoom(zoom, -1)));
  EXPECT_EQ(percents.front(), 90);
  EXPECT_EQ(percents[4], 30);
  EXPECT_EQ(percents.back(), 30);
  std::vector<int> up;
  // Stops when 3.0 is reached, so 300 is not in the expected list. The loop relies on NextZoom
  // moving up each time.
  for (zoom = 0.3; zoom < 3.0; zoom = NextZoom(zoom, 1)) up.push_back(ZoomPercent(zoom));
  EXPECT_EQ(up, (std::vector<int>{30, 50, 67, 80, 90, 100, 110, 120, 133, 150, 170, 200, 240}));
}

struct FindTextCase {
  const char* name;
  int current, count;
  const char* text;
};

class FindText : public testing::TestWithParam<FindTextCase> {};

TEST_P(FindText, SaysWhichMatchOfHowMany) {
  const FindTextCase& c = GetParam();
  // The third argument is the limit. A count of 1000 is shown as exact, while 1001 stands for any
  // larger number and reads "1000 or more".
  EXPECT_EQ(FindResultText(c.current, c.count, 1000), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FindText,
    testing::Values(FindTextCase{"FirstOfThree", 1, 3, "3 件中 1 件目"},
                    FindTextCase{"LastOfThree", 3, 3, "3 件中 3 件目"},
                    FindTextCase{"None", 0, 0, "見つかりません"},
                    FindTextCase{"AtTheLimit", 7, 1000, "1000 件中 7 件目"},
                    FindTextCase{"OverTheLimit", 7, 1001, "1000 件以上中 7 件目"}),
    [](const testing::TestParamInfo<FindTextCase>& info) { return info.param.name; });

// The encoding and modifier are cut off and en_US is added once, so en_US.UTF-8 gives a single
// entry. A locale that names no language, such as C, an empty string or a path, leaves English
// alone.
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

}  // namespace
}  // namespace vellor
