/*
 * Checks how typed text is matched, ranked and completed against favorites and visited pages, with
 * fixed data and a fixed present time. SearchWords() and MatchText() bring both sides to one
 * compared form before MatchesAllWords() looks for the words. VisitRank() and CombineRanks() turn
 * visits into a rank that holds for any later moment, and FrecencyScore() reads that rank at a
 * given time. MergeCompletions() joins these parts into the list of rows, while HostAutofill()
 * works on its own from a list of hosts that is already in order of preference.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "history/rules/Completion.h"

namespace vellor {
namespace {

// Times are in microseconds. A day is 86,400,000,000 of them, too many for 32 bits, so the product
// needs the LL.
constexpr std::int64_t kDay = 86400LL * 1000000;
// A fixed present time keeps the scores the same whenever the tests run.
constexpr std::int64_t kNow = 1'800'000'000LL * 1000000;

// --- matching -------------------------------------------------------------

struct MatchCase {
  const char* name;
  const char* typed;
  const char* title;
  const char* url;
  bool matches;
};

class Matching : public testing::TestWithParam<MatchCase> {};

TEST_P(Matching, TypedWordsAgainstTitleAndAddress) {
  const MatchCase& c = GetParam();
  // Both sides must go through their own function first. MatchesAllWords() gets text already in
  // the compared form, so comparing raw text here would miss the width and kana rows.
  EXPECT_EQ(MatchesAllWords(MatchText(c.title, c.url), SearchWords(c.typed)), c.matches);
}

// In half-width kana the voicing mark is a character of its own: the five characters of ｶﾞｲﾄﾞ have
// to become the three of ガイド. The mark is kept in the comparison, so カイト does not find ガイド. Title
// and address are searched together, but a word may not run from the end of one into the start of
// the other.
INSTANTIATE_TEST_SUITE_P(
    Completion, Matching,
    testing::Values(
        MatchCase{"HalfWidthKatakanaFindsFullWidth", "ｶﾞｲﾄﾞ", "利用ガイド", "https://a.example/", true},
        MatchCase{"FullWidthFindsHalfWidth", "ガイド", "ｶﾞｲﾄﾞ一覧", "https://a.example/", true},
        MatchCase{"HiraganaFindsKatakana", "がいど", "利用ガイド", "https://a.example/", true},
        MatchCase{"KatakanaFindsHiragana", "ガイド", "がいどぶっく", "https://a.example/", true},
        MatchCase{"FullWidthLatinFindsAscii", "ＡＢＣ", "abc news", "https://a.example/", true},
        MatchCase{"CaseIgnored", "GNOME", "gnome handbook", "https://a.example/", true},
        MatchCase{"WordInAddressOnly", "handbook", "ホーム", "https://help.example/handbook/", true},
        MatchCase{"EscapedAddressReadAsText", "ガイド", "top", "https://a.example/%E3%82%AC%E3%82%A4%E3%83%89", true},
        MatchCase{"EveryWordNeeded", "gnome kde", "gnome handbook", "https://a.example/", false},
        MatchCase{"WordsInEitherPlace", "gnome docs", "gnome handbook", "https://docs.example/", true},
        MatchCase{"IdeographicSpaceSplitsWords", "gnome　docs", "gnome handbook", "https://docs.example/", true},
        MatchCase{"WordCannotSpanTitleAndAddress", "bookhttps", "handbook", "https://a.example/", false},
        MatchCase{"DakutenMatters", "カイト", "利用ガイド", "https://a.example/", false},
        MatchCase{"AsciiFindsFullWidthLatin", "abc", "ＡＢＣニュース", "https://a.example/", true},
        MatchCase{"InvalidBytesDoNotThrow", "\xff\xfe", "x\xff\xfey", "https://a.example/", true}),
    [](const testing::TestParamInfo<MatchCase>& info) { return std::string(info.param.name); });

// With no words there is no word that could fail. MergeCompletions() does not rely on this and
// returns no rows for an empty list.
TEST(Completion, EmptyWordListMatchesEverything) { EXPECT_TRUE(MatchesAllWords("x", {})); }

TEST(Completion, SearchWordsAreInTheComparedForm) {
  // The compared form is lower-case ASCII and katakana. Blanks at the ends and the tab in the
  // middle leave no empty words behind.
  EXPECT_EQ(SearchWords("  ＡＢＣ\tがいど  "), (std::vector<std::string>{"abc", "ガイド"}));
}

// --- frecency -------------------------------------------------------------

struct PageVisits {
  const char* url;
  std::vector<std::pair<std::int64_t, bool>> visits;  // (days ago, typed)
};

// Folds the visits one by one into a single rank, so a page needs one stored number and not its
// whole history.
double RankOf(const PageVisits& page) {
  // Minus infinity is the rank of a page without visits. Starting from 0 would add a visit that
  // never took place.
  double rank = -std::numeric_limits<double>::infinity();
  for (auto [days_ago, typed] : page.visits) rank = CombineRanks(rank, VisitRank(kNow - days_ago * kDay, typed));
  return rank;
}

TEST(Completion, FrecencyOrdersPagesByRecentVisitsWithTypedBonus) {
  // Best first: the order a user expects from these histories.
  const std::vector<PageVisits> expected_order = {
      {"https://daily.example/", {{0, false}, {1, false}, {2, false}, {3, false}, {4, false}}},
      {"https://typed-today.example/", {{0, true}, {0, true}}},
      {"https://many-last-month.example/",
       {{30, false}, {30, false}, {31, false}, {31, false}, {32, false}, {32, false}, {33, false}, {33, false},
        {34, false}, {34, false}}},
      {"https://typed-once.example/", {{0, true}}},
      {"https://clicked-once.example/", {{0, false}}},
      {"https://clicked-last-week.example/", {{7, false}}},
      {"https://old.example/", {{80, false}}},
  };
  // Compares neighbours only; since "greater than" carries over, that fixes the whole order. The
  // loop starts at 1 because it looks back at i - 1.
  for (std::size_t i = 1; i < expected_order.size(); ++i) {
    SCOPED_TRACE(std::string(expected_order[i - 1].url) + " before " + expected_order[i].url);
    double better = RankOf(expected_order[i - 1]);
    double worse = RankOf(expected_order[i]);
    // The raw ranks must be in order too, so pages can be sorted by rank without knowing the
    // present time.
    EXPECT_GT(better, worse);
    EXPECT_GT(FrecencyScore(better, kNow), FrecencyScore(worse, kNow));
    // The order holds later too: ranks do not age.
    EXPECT_GT(FrecencyScore(better, kNow + 60 * kDay), FrecencyScore(worse, kNow + 60 * kDay));
  }
}

TEST(Completion, ScoreHalvesEveryHalfLife) {
  double rank = VisitRank(kNow, false);
  // One clicked visit right now is the unit of the score: exactly 1.0, within rounding.
  EXPECT_NEAR(FrecencyScore(rank, kNow), 1.0, 1e-9);
  // The product is cast back to whole microseconds because VisitRank() and FrecencyScore() are
  // used with integer times.
  EXPECT_NEAR(FrecencyScore(rank, kNow + static_cast<std::int64_t>(kHalfLifeDays * kDay)), 0.5, 1e-9);
  EXPECT_NEAR(FrecencyScore(VisitRank(kNow, true), kNow), kTypedVisitWeight, 1e-9);
  // Combining ranks adds the scores behind them, 1 + 1 = 2. Adding the ranks themselves would not
  // give this.
  EXPECT_NEAR(FrecencyScore(CombineRanks(rank, rank), kNow), 2.0, 1e-9);
}

// --- merging favorites and history ------------------------------------------

HistoryMatch Visited(const char* url, const char* title, int visits_today) {
  // All visits made here are clicked ones at kNow, so the score at kNow equals visits_today: 4
  // visits score 4.
  double rank = -std::numeric_limits<double>::infinity();
  for (int i = 0; i < visits_today; ++i) rank = CombineRanks(rank, VisitRank(kNow, false));
  return {url, title, kNow, visits_today, 0, rank};
}

TEST(Completion, MergeRanksFavoritesWithHistory) {
  const std::vector<FavoriteEntry> favorites = {
      {"GNOME ガイド", "https://help.gnome.example/"},      // also visited twice: 3 + 2
      {"がいど", "https://never-visited.example/"},       // its bonus only: 3
      {"天気", "https://weather.example/"},                // does not match
      {"GNOME ガイド (copy)", "https://help.gnome.example/"},  // same address again: one row
  };
  // "GNOME Help" does not contain the typed word, yet its two visits count, because its address is
  // that of a matching favorite.
  const std::vector<HistoryMatch> history = {
      Visited("https://busy.example/guide", "Guide ガイド", 4),
      Visited("https://help.gnome.example/", "GNOME Help", 2),
      Visited("https://once.example/", "ガイド", 1),
  };
  std::vector<Completion> rows = MergeCompletions(SearchWords("ｶﾞｲﾄﾞ"), favorites, history, kNow);
  // The scores are 5 (bonus 3 plus 2 visits), 4, 3 (bonus only) and 1. The page that is both
  // favorite and visited appears once, under the name of the favorite and not the title from the
  // history.
  EXPECT_EQ(rows, (std::vector<Completion>{
                      {"GNOME ガイド", "https://help.gnome.example/", true},
                      {"Guide ガイド", "https://busy.example/guide", false},
                      {"がいど", "https://never-visited.example/", true},
                      {"ガイド", "https://once.example/", false},
                  }));
}

TEST(Completion, MergeKeepsAtMostTheLimitAndNothingForNoWords) {
  std::vector<HistoryMatch> history;
  // Page i gets 20 - i visits, so p0 has the most and the pages are in strict order without ties.
  for (int i = 0; i < 20; ++i) history.push_back(Visited(("https://p" + std::to_string(i) + ".example/").c_str(), "page", 20 - i));
  std::vector<Completion> rows = MergeCompletions(SearchWords("page"), {}, history, kNow);
  // ASSERT, because front() on an empty list is undefined.
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kMaxCompletions));
  EXPECT_EQ(rows.front().url, "https://p0.example/");
  // Both a favorite and history are present, so the empty result comes from the missing words and
  // not from missing data.
  EXPECT_TRUE(MergeCompletions({}, {{"page", "https://f.example/"}}, history, kNow).empty());
}

TEST(Completion, FavoritesComeFromTheSlotKeys) {
  // A key is the slot number, a dot and the name. Slot 1 has no address and is left out, while
  // slot 2 has no name and is kept with an empty one.
  const FavoritesTable table = {{"0.GNOME ガイド", "https://help.gnome.example/"}, {"1.", ""}, {"2.", "https://x.example/"}};
  std::vector<FavoriteEntry> favorites = FavoritesForCompletion(table);
  ASSERT_EQ(favorites.size(), 2u);
  EXPECT_EQ(favorites[0].name, "GNOME ガイド");
  EXPECT_EQ(favorites[0].url, "https://help.gnome.example/");
  EXPECT_EQ(favorites[1].name, "");
  EXPECT_EQ(favorites[1].url, "https://x.example/");
}

// --- host autofill --------------------------------------------------------

struct AutofillCase {
  const char* name;
  const char* typed;
  bool deleting;
  // Holds just the part to append after the typed text, not the whole host.
  const char* added;  // nullptr: no autofill
};

class Autofill : public testing::TestWithParam<AutofillCase> {};

TEST_P(Autofill, CompletesTypedHosts) {
  // The order matters: "doc" begins both docs.example.org and doc.example.net, and the earlier one
  // wins.
  const std::vector<std::string> hosts = {"docs.example.org", "www.gnome.org", "localhost:8080", "doc.example.net"};
  const AutofillCase& c = GetParam();
  std::optional<std::string> added = HostAutofill(c.typed, hosts, c.deleting);
  if (c.added) {
    // Comparing optionals makes a missing result an ordinary failure, where reading the value of
    // an empty one would be undefined.
    EXPECT_EQ(added, std::optional<std::string>(c.added));
  } else {
    EXPECT_EQ(added, std::nullopt);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Completion, Autofill,
    testing::Values(AutofillCase{"StartOfHost", "do", false, "cs.example.org"},
                    AutofillCase{"BestHostFirst", "doc", false, "s.example.org"},
                    AutofillCase{"CaseIgnored", "DOCS.EX", false, "ample.org"},
                    AutofillCase{"WwwMayBeLeftOut", "gno", false, "me.org"},
                    AutofillCase{"WwwMayBeTyped", "www.g", false, "nome.org"},
                    AutofillCase{"SchemeMayBeTyped", "https://loc", false, "alhost:8080"},
                    AutofillCase{"NotWhileDeleting", "do", true, nullptr},
                    AutofillCase{"NotWithBlanks", "do c", false, nullptr},
                    AutofillCase{"NotAfterAPath", "docs.example.org/a", false, nullptr},
                    AutofillCase{"NotAfterAQuery", "docs?q", false, nullptr},
                    AutofillCase{"WholeHostTyped", "doc.example.net", false, nullptr},
                    AutofillCase{"UnknownHost", "kde", false, nullptr},
                    AutofillCase{"NothingTyped", "", false, nullptr},
                    AutofillCase{"OnlyAScheme", "http://", false, nullptr}),
    [](const testing::TestParamInfo<AutofillCase>& info) { return std::string(info.param.name); });

// The port stays part of the host, so two servers on one machine remain apart. An address without
// a host and text that is no address both give an empty string.
TEST(Completion, UrlHostIsLowerCaseWithItsPort) {
  EXPECT_EQ(UrlHost("https://Docs.Example.ORG/a?b"), "docs.example.org");
  EXPECT_EQ(UrlHost("http://localhost:8080/"), "localhost:8080");
  EXPECT_EQ(UrlHost("file:///home/a.html"), "");
  EXPECT_EQ(UrlHost("not a url"), "");
}

}  // namespace
}  // namespace vellor
