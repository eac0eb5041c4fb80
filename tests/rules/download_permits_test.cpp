/*
 * Replays short histories of user and page actions against DownloadPermits and checks, at each
 * download, whether Take lets it go ahead. A Case names a history and lists its Steps; the one
 * parameterised test walks them in order and turns each Step into a call on the same object. What
 * earlier steps left behind decides the answer to a later one, so the order within a row is itself
 * what is tested.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "browse/rules/DownloadPermits.h"

namespace vellor {
namespace {

struct Step {
  enum Kind { kInput, kGesture, kScript, kRedirect, kOpened, kDownload, kRefuseRest, kNewPage } kind;
  std::string uri;
  // The default is the strict answer: {S::kDownload, "/a"} with no third value expects a refusal.
  // Steps of the other kinds never read it.
  bool allowed = false;  // for kDownload: whether it goes ahead without asking
};

struct Case {
  const char* name;
  std::vector<Step> steps;
};

using S = Step;

class DownloadPermitsTest : public testing::TestWithParam<Case> {};

TEST_P(DownloadPermitsTest, OnlyWhatTheUserAskedForGoesAhead) {
  DownloadPermits permits;
  int n = 0;
  for (const Step& step : GetParam().steps) {
    // Counts from 1, so a failure in a long row points at the step as one counts it in the table.
    SCOPED_TRACE("step " + std::to_string(++n) + " " + step.uri);
    switch (step.kind) {
      case S::kInput: permits.UserInput(); break;
      case S::kGesture: permits.Navigation(step.uri, true, false); break;
      case S::kScript: permits.Navigation(step.uri, false, false); break;
      // The gesture flag stays true here, so the last argument alone tells a redirect from a fresh
      // click.
      case S::kRedirect: permits.Navigation(step.uri, true, true); break;
      case S::kOpened: permits.UserOpened(step.uri); break;
      // Take uses up what it grants. With /f opened twice, two downloads pass and the third is
      // refused; with /0 to /8 opened, /0 has fallen away while /1 and /8 still pass.
      case S::kDownload: EXPECT_EQ(permits.Take(step.uri), step.allowed); break;
      case S::kRefuseRest: permits.RefuseRest(); break;
      case S::kNewPage: permits.NewPage(); break;
    }
    // Refusing is read right after these two calls, so a row that takes clicks in between also
    // shows that refusing does not block a clicked download.
    if (step.kind == S::kRefuseRest) {
      EXPECT_TRUE(permits.Refusing());
    } else if (step.kind == S::kNewPage) {
      EXPECT_FALSE(permits.Refusing());
    }
  }
}

// Each row: what the user and the page did, in order, and which downloads go
// ahead without a question.
const Case kCases[] = {
    Case{"NothingAskedFor", {{S::kDownload, "/a"}}},
    Case{"ClickedLink", {{S::kInput, ""}, {S::kGesture, "/a"}, {S::kDownload, "/a", true}}},
    Case{"ClickedLinkDownloadsOnce",
         {{S::kInput, ""}, {S::kGesture, "/a"}, {S::kDownload, "/a", true}, {S::kDownload, "/a"}}},
    Case{"OneClickStartingTenDownloadsGetsOne",
         {{S::kInput, ""}, {S::kGesture, "/a"}, {S::kGesture, "/b"}, {S::kGesture, "/c"},
          {S::kDownload, "/a", true}, {S::kDownload, "/b"}, {S::kDownload, "/c"}}},
    Case{"GestureWithoutInputIsThePagesOwn",
         {{S::kGesture, "/a"}, {S::kDownload, "/a"}}},
    Case{"ScriptNavigationAfterAClick",
         {{S::kInput, ""}, {S::kScript, "/a"}, {S::kDownload, "/a"}}},
    Case{"DownloadOfAnotherAddress",
         {{S::kInput, ""}, {S::kGesture, "/page"}, {S::kDownload, "/elsewhere"}}},
    Case{"RedirectCarriesThePermit",
         {{S::kInput, ""}, {S::kGesture, "/dl"}, {S::kRedirect, "/file.bin"},
          {S::kDownload, "/file.bin", true}}},
    Case{"RedirectOfAnotherFrameCarriesNoUsedPermit",
         {{S::kInput, ""}, {S::kGesture, "/a"}, {S::kDownload, "/a", true}, {S::kRedirect, "/b"},
          {S::kDownload, "/b"}}},
    Case{"TypedAddress", {{S::kOpened, "http://x/f.zip"}, {S::kDownload, "http://x/f.zip", true}}},
    Case{"TypedAddressAgain",
         {{S::kOpened, "/f"}, {S::kOpened, "/f"}, {S::kDownload, "/f", true},
          {S::kDownload, "/f", true}, {S::kDownload, "/f"}}},
    Case{"RefusingStillLetsAClickThrough",
         {{S::kRefuseRest, ""}, {S::kInput, ""}, {S::kGesture, "/a"}, {S::kDownload, "/a", true},
          {S::kNewPage, ""}}},
    Case{"TwoClicksTwoDownloads",
         {{S::kInput, ""}, {S::kGesture, "/a"}, {S::kInput, ""}, {S::kGesture, "/b"},
          {S::kDownload, "/b", true}, {S::kDownload, "/a", true}}},
    Case{"OldPermitsFallAway",
         {{S::kOpened, "/0"}, {S::kOpened, "/1"}, {S::kOpened, "/2"}, {S::kOpened, "/3"},
          {S::kOpened, "/4"}, {S::kOpened, "/5"}, {S::kOpened, "/6"}, {S::kOpened, "/7"},
          {S::kOpened, "/8"}, {S::kDownload, "/0"}, {S::kDownload, "/8", true},
          {S::kDownload, "/1", true}}},
};

// Google Test accepts only letters, digits and underscores in these names, and no two rows may
// share one.
INSTANTIATE_TEST_SUITE_P(
    Permits, DownloadPermitsTest, testing::ValuesIn(kCases),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vellor
