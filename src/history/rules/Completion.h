#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/SettingsStore.h"

namespace vellor {

// The form text is compared in: valid UTF-8, NFKC, case folded, hiragana as
// katakana. So "ｶﾞｲﾄﾞ", "ガイド" and "がいど" are one text, and so are
// "ＡＢＣ" and "abc".
std::string NormalizeForMatch(std::string_view text);

// The words of what the user typed, each in the compared form; blanks of
// any width separate them. Empty for blank text.
std::vector<std::string> SearchWords(std::string_view typed);

// The compared form of a page, kept beside it in the store: its title and
// its address (percent escapes read as the UTF-8 they stand for), with a
// separator no word can hold, so a word matches within one of them.
std::string MatchText(std::string_view title, std::string_view url);
// That separator: blanks split words, and a control character never
// survives SearchWords.
inline constexpr char kFieldSeparator = '\x1f';

// Whether every word (in the compared form) is in the match text.
bool MatchesAllWords(std::string_view match_text, const std::vector<std::string>& words);

// Frecency: each visit counts 1 (a typed one kTypedVisitWeight), halved for
// every kHalfLifeDays since it happened. A page's score is the sum over its
// visits. The store keeps a rank that does not change with time: the
// binary logarithm of the sum with every visit counted from the epoch.
// Ranks order pages the same way their scores do at any moment, so an index
// on the rank serves "the best N" without computing anything per row.
inline constexpr double kHalfLifeDays = 14.0;
inline constexpr double kTypedVisitWeight = 2.0;
// A favorite counts as this many visits made now, on top of its history.
inline constexpr double kFavoriteBonus = 3.0;

// The rank of one visit at `time_us` (microseconds since the epoch).
double VisitRank(std::int64_t time_us, bool typed);
// The rank of two sets of visits together.
double CombineRanks(double a, double b);
// The score of a rank at `now_us`.
double FrecencyScore(double rank, std::int64_t now_us);

// A page from the history as the store finds it.
struct HistoryMatch {
  std::string url;
  std::string title;
  std::int64_t last_visit_us = 0;
  int visit_count = 0;
  int typed_count = 0;
  double rank = 0;
  bool operator==(const HistoryMatch&) const = default;
};

// For test failures: "url «title» visits/typed rank".
void PrintTo(const HistoryMatch& match, std::ostream* out);

// A favorite as the settings store keeps it: its shown name and address.
struct FavoriteEntry {
  std::string name;
  std::string url;
};

// The favorites section as the settings store gives it (slot keys and
// addresses), rows without an address left out.
std::vector<FavoriteEntry> FavoritesForCompletion(const FavoritesTable& table);

// One row of the completion popup.
struct Completion {
  std::string title;  // the favorite's name, else the page's title, else ""
  std::string url;
  bool favorite = false;
  bool operator==(const Completion&) const = default;
};

inline constexpr int kMaxCompletions = 8;

// The popup's rows for the words: the favorites that match them and the
// history's matches, best score first (ties: the earlier favorite, then the
// store's order). A favorite also in the history is one row, with both
// scores. At most `limit` rows; none for no words.
std::vector<Completion> MergeCompletions(const std::vector<std::string>& words,
                                         const std::vector<FavoriteEntry>& favorites,
                                         const std::vector<HistoryMatch>& history, std::int64_t now_us,
                                         int limit = kMaxCompletions);

// The host and port of a web address ("example.com", "localhost:8080"), in
// lower case; "" for an address without one.
std::string UrlHost(std::string_view url);

// Inline completion of a host: what to add after the typed text when it is
// the start of a host the user typed before (hosts best first). Nothing
// while deleting, for text with blanks, once a path, query or fragment has
// been typed, or when the text is a whole host already. "http://" or
// "https://" before the host and "www." in front of a stored host may be
// left out; case does not matter (the added part comes from the host).
std::optional<std::string> HostAutofill(std::string_view typed, const std::vector<std::string>& hosts,
                                        bool deleting);

}  // namespace vellor
