/*
 * Checks which page visits enter the history, where a span to be cleared begins, how text is cut
 * to a byte length, and the wording of the history and session notices. The recording rule runs
 * from a table, one named test per row. Times are handed in as microseconds together with the
 * zone's offset, so the results depend on neither the clock nor the time zone of the machine.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "history/rules/HistoryNotices.h"
#include "history/rules/VisitRules.h"

namespace vellor {
namespace {

// After the address, the facts hold three flags: error page, download and private window, in that
// order. Rows that give only an address leave the flags at their defaults.
struct RecordCase {
  const char* name;
  VisitFacts facts;
  bool recorded;
};

class Recording : public testing::TestWithParam<RecordCase> {};

TEST_P(Recording, OnlyWebAndFilePagesOfOrdinaryWindows) {
  EXPECT_EQ(ShouldRecordVisit(GetParam().facts), GetParam().recorded);
}

// The prefix alone is 18 bytes, so the address exceeds the limit by exactly that much.
const std::string kLongUrl = "https://a.example/" + std::string(kMaxHistoryUrlBytes, 'x');

// The scheme decides, in either case of letters; a blob address is refused although a web address
// follows its scheme. The rows with a flag set use ordinary https addresses, so the flag alone
// explains the refusal.
INSTANTIATE_TEST_SUITE_P(
    History, Recording,
    testing::Values(RecordCase{"WebPage", {"https://a.example/"}, true},
                    RecordCase{"PlainHttpInCapitals", {"HTTP://a.example/"}, true},
                    RecordCase{"FilePage", {"file:///home/u/a.html"}, true},
                    RecordCase{"StartPage", {"vellor:///pages/start.html"}, false},
                    RecordCase{"DataPage", {"data:text/html,hello"}, false},
                    RecordCase{"AboutBlank", {"about:blank"}, false},
                    RecordCase{"Javascript", {"javascript:alert(1)"}, false},
                    RecordCase{"Blob", {"blob:https://a.example/1"}, false},
                    RecordCase{"ErrorPage", {"https://a.example/", true, false, false}, false},
                    RecordCase{"Download", {"https://a.example/f.zip", false, true, false}, false},
                    RecordCase{"PrivateWindow", {"https://a.example/", false, false, true}, false},
                    RecordCase{"NoAddress", {""}, false},
                    RecordCase{"NoScheme", {"a.example"}, false},
                    RecordCase{"TooLong", {kLongUrl}, false}),
    [](const testing::TestParamInfo<RecordCase>& info) { return std::string(info.param.name); });

TEST(History, ClearSpansStartWhereTheUserExpects) {
  // The LL suffix matters: 3,600,000,000 does not fit in a 32-bit int.
  constexpr std::int64_t kHour = 3600LL * 1000000;
  constexpr std::int64_t kJst = 9 * kHour;
  // 2027-01-15 01:30 in Tokyo is 2027-01-14 16:30 UTC.
  const std::int64_t now = 1'799'944'200LL * 1000000;
  EXPECT_EQ(ClearSpanStart(ClearSpan::kLastHour, now, kJst), now - kHour);
  // Midnight is the local one: 01:30 in Tokyo puts it 1.5 hours back, while the same instant at
  // offset 0 is 16:30 and puts it 16.5 hours back.
  EXPECT_EQ(ClearSpanStart(ClearSpan::kToday, now, kJst), now - kHour - 30 * 60 * 1000000LL);
  EXPECT_EQ(ClearSpanStart(ClearSpan::kToday, now, 0), now - 16 * kHour - 30 * 60 * 1000000LL);
  EXPECT_EQ(ClearSpanStart(ClearSpan::kAll, now, kJst), std::numeric_limits<std::int64_t>::min());
}

TEST(History, CutNeverSplitsACharacter) {
  // Each kana takes three bytes in UTF-8, so a limit of 4 leaves one byte of the second, which is
  // dropped whole; 6 fits two exactly.
  EXPECT_EQ(CutToBytes("あいう", 4), "あ");
  EXPECT_EQ(CutToBytes("あいう", 6), "あい");
  EXPECT_EQ(CutToBytes("abc", 10), "abc");
}

TEST(History, NoticesSayWhatHappenedInJapanese) {
  using Kind = HistoryNotice::Kind;
  // One notice is worded twice, once for the history and once for the saved tabs.
  struct Case {
    HistoryNotice notice;
    std::string history, session;
  };
  // Without the path of a kept copy, the sentence about the original file is left out; a reason,
  // where given, appears in brackets.
  const std::vector<Case> cases = {
      {{Kind::kDamaged, "/d/history.sqlite", "/d/history.sqlite.corrupt-1", ""},
       "履歴のデータベースが壊れていたため、新しく作り直しました。元のファイルは /d/history.sqlite.corrupt-1 "
       "に保存してあります。",
       "前回のタブを記録したファイルが壊れていたため、タブを復元できません。元のファイルは "
       "/d/history.sqlite.corrupt-1 に保存してあります。"},
      {{Kind::kDamaged, "/d/history.sqlite", "", ""},
       "履歴のデータベースが壊れていたため、新しく作り直しました。",
       "前回のタブを記録したファイルが壊れていたため、タブを復元できません。"},
      {{Kind::kNotWritable, "/d/history.sqlite", "", "ディスクの空きがありません"},
       "履歴を保存できません（ディスクの空きがありません）。保存できるようになれば、この間に開いたページも履歴に残します。",
       "開いているタブを保存できません（ディスクの空きがありません）。"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HistoryNoticeText(c.notice), c.history);
    EXPECT_EQ(SessionNoticeText(c.notice), c.session);
  }
  EXPECT_EQ(HistoryNoticeText({Kind::kLocked, "/d/history.sqlite", "", ""}),
            "履歴のデータベースをほかのプログラムが使い続けているため、履歴を保存できませんでした。");
}

}  // namespace
}  // namespace vellor
