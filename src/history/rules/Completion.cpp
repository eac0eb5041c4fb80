/*
 * Turns typed text into popup rows and the inline ending of a host. Typed words and page text pass
 * through the same normalization, so matching is a plain byte search. Visits become base-2
 * logarithmic ranks, and MergeCompletions turns those back into scores at the current moment to
 * order favorites and history together. Host completion stands apart: it compares the raw text,
 * ignoring only ASCII case. No function here keeps state between calls.
 */
#include "history/rules/Completion.h"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <ostream>

#include "favorites/rules/Favorites.h"

namespace vellor {
namespace {

struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
using GString_ = std::unique_ptr<char, GFreeDeleter>;

// 14 days make 1.2096e12 microseconds. A time divided by this counts half-lives since the epoch,
// so one more unit of rank means twice the score.
constexpr double kMicrosPerHalfLife = kHalfLifeDays * 86400.0 * 1e6;

// Hiragana to the katakana of the same sound: the blocks line up 0x60 apart
// from ぁ (U+3041) to ゖ (U+3096), and the iteration marks ゝゞ to ヽヾ.
gunichar KatakanaOf(gunichar c) {
  if ((c >= 0x3041 && c <= 0x3096) || c == 0x309D || c == 0x309E) return c + 0x60;
  return c;
}

std::string Valid(std::string_view text) {
  // g_utf8_normalize returns null for invalid UTF-8, so bad bytes are replaced before it runs. The
  // length is passed because a view need not end in a NUL.
  GString_ valid(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
  return valid.get();
}

bool IsBlank(gunichar c) { return g_unichar_isspace(c) || g_unichar_type(c) == G_UNICODE_SPACE_SEPARATOR; }

}  // namespace

std::string NormalizeForMatch(std::string_view text) {
  std::string valid = Valid(text);
  GString_ composed(g_utf8_normalize(valid.c_str(), -1, G_NORMALIZE_NFKC));
  if (!composed) return {};
  GString_ folded(g_utf8_casefold(composed.get(), -1));
  // Folding can undo the composition (a few letters fold to two); compose
  // again so equal texts are equal bytes.
  GString_ again(g_utf8_normalize(folded.get(), -1, G_NORMALIZE_NFKC));
  std::string out;
  out.reserve(std::strlen(again.get()));
  // Kana are mapped after composing, when a voiced sound is one code point: か plus a combining
  // mark is already が (U+304C) and becomes ガ (U+30AC).
  for (const char* p = again.get(); *p; p = g_utf8_next_char(p)) {
    char buffer[6];
    int n = g_unichar_to_utf8(KatakanaOf(g_utf8_get_char(p)), buffer);
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

std::vector<std::string> SearchWords(std::string_view typed) {
  std::string normal = NormalizeForMatch(typed);
  std::vector<std::string> words;
  std::string word;
  for (const char* p = normal.c_str(); *p; p = g_utf8_next_char(p)) {
    gunichar c = g_utf8_get_char(p);
    if (IsBlank(c) || g_unichar_iscntrl(c)) {
      if (!word.empty()) words.push_back(std::move(word));
      // A moved-from string has unspecified contents, so it must be cleared before the next word.
      // Runs of blanks add no empty words.
      word.clear();
    } else {
      word.append(p, static_cast<std::size_t>(g_utf8_next_char(p) - p));
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

std::string MatchText(std::string_view title, std::string_view url) {
  std::string shown_url(url);
  std::string with_nul(url);
  GString_ unescaped(g_uri_unescape_string(with_nul.c_str(), nullptr));
  // A malformed escape gives null, and "%FF" gives bytes that are not UTF-8; either way the
  // address is matched as written. "%E3%81%82" is matched as あ.
  if (unescaped && g_utf8_validate(unescaped.get(), -1, nullptr)) shown_url = unescaped.get();
  std::string text = NormalizeForMatch(title);
  text += kFieldSeparator;
  text += NormalizeForMatch(shown_url);
  return text;
}

bool MatchesAllWords(std::string_view match_text, const std::vector<std::string>& words) {
  for (const std::string& word : words) {
    if (match_text.find(word) == std::string_view::npos) return false;
  }
  return true;
}

double VisitRank(std::int64_t time_us, bool typed) {
  // log2(2.0) is 1, so a typed visit ranks like a plain one made 14 days later.
  return static_cast<double>(time_us) / kMicrosPerHalfLife + std::log2(typed ? kTypedVisitWeight : 1.0);
}

double CombineRanks(double a, double b) {
  // Negative infinity is the rank of no visits, log2(0). With two of them, the subtraction below
  // would give NaN.
  if (std::isinf(a) && a < 0) return b;
  if (std::isinf(b) && b < 0) return a;
  double high = std::max(a, b);
  double low = std::min(a, b);
  // This is log2(2^a + 2^b) with the larger power taken out: ranks 5 and 5 give 6. At 1.7e15
  // microseconds a rank is about 1405, and exp2 of that would overflow a double.
  return high + std::log2(1.0 + std::exp2(low - high));
}

double FrecencyScore(double rank, std::int64_t now_us) {
  // Subtracting first keeps the exponent small: a plain visit made now scores 1, one 14 days old
  // 0.5.
  return std::exp2(rank - static_cast<double>(now_us) / kMicrosPerHalfLife);
}

void PrintTo(const HistoryMatch& match, std::ostream* out) {
  *out << match.url << " «" << match.title << "» " << match.visit_count << "/" << match.typed_count << " "
       << match.rank;
}

std::vector<FavoriteEntry> FavoritesForCompletion(const FavoritesTable& table) {
  std::vector<FavoriteEntry> out;
  for (const SettingsRow& row : table) {
    if (!row.value.empty()) out.push_back({DisplayName(row.key), row.value});
  }
  return out;
}

std::vector<Completion> MergeCompletions(const std::vector<std::string>& words,
                                         const std::vector<FavoriteEntry>& favorites,
                                         const std::vector<HistoryMatch>& history, std::int64_t now_us,
                                         int limit) {
  // MatchesAllWords accepts everything when there are no words, so without this check every
  // favorite with an address would be listed.
  if (words.empty() || limit <= 0) return {};
  struct Scored {
    Completion row;
    double score;
    std::size_t order;
  };
  std::vector<Scored> rows;
  for (const FavoriteEntry& favorite : favorites) {
    if (favorite.url.empty() || !MatchesAllWords(MatchText(favorite.name, favorite.url), words)) continue;
    bool seen = std::any_of(rows.begin(), rows.end(), [&](const Scored& s) { return s.row.url == favorite.url; });
    if (seen) continue;  // the same address in two slots is one row
    rows.push_back({{favorite.name, favorite.url, true}, kFavoriteBonus, rows.size()});
  }
  for (const HistoryMatch& match : history) {
    // History rows are not checked against the words here; the caller must pass only rows that
    // match.
    double score = FrecencyScore(match.rank, now_us);
    auto same = std::find_if(rows.begin(), rows.end(), [&](const Scored& s) { return s.row.url == match.url; });
    if (same != rows.end()) {
      // A score still equal to the bonus marks a favorite without history added. One fresh plain
      // visit makes it 4.0, and a second row for that address then adds nothing.
      if (same->row.favorite && same->score == kFavoriteBonus) {
        same->score += score;
        if (same->row.title.empty()) same->row.title = match.title;
      }
      continue;
    }
    rows.push_back({{match.title, match.url, false}, score, rows.size()});
  }
  std::stable_sort(rows.begin(), rows.end(), [](const Scored& a, const Scored& b) {
    if (a.score != b.score) return a.score > b.score;
    return a.order < b.order;
  });
  std::vector<Completion> out;
  for (const Scored& s : rows) {
    // The cut comes after sorting because a history row scoring above 3.0 can pass a favorite.
    if (static_cast<int>(out.size()) == limit) break;
    out.push_back(s.row);
  }
  return out;
}

std::string UrlHost(std::string_view url) {
  std::string text(url);
  GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return {};
  std::string host;
  if (const char* h = g_uri_get_host(uri); h && *h) {
    // The host belongs to the GUri, so it is copied before the unref below. The port is -1 when
    // the address names none.
    GString_ lower(g_ascii_strdown(h, -1));
    host = lower.get();
    if (int port = g_uri_get_port(uri); port > 0) host += ":" + std::to_string(port);
  }
  g_uri_unref(uri);
  return host;
}

std::optional<std::string> HostAutofill(std::string_view typed, const std::vector<std::string>& hosts,
                                        bool deleting) {
  if (deleting || typed.empty()) return std::nullopt;
  for (char c : typed) {
    if (g_ascii_isspace(c)) return std::nullopt;
  }
  std::string_view rest = typed;
  for (std::string_view scheme : {"http://", "https://"}) {
    if (rest.size() >= scheme.size() && g_ascii_strncasecmp(rest.data(), scheme.data(), scheme.size()) == 0) {
      rest.remove_prefix(scheme.size());
      break;
    }
  }
  if (rest.empty() || rest.find_first_of("/?#") != std::string_view::npos) return std::nullopt;
  auto starts = [&](std::string_view host) {
    // Sizes are compared first because neither view need end in a NUL.
    return host.size() >= rest.size() && g_ascii_strncasecmp(host.data(), rest.data(), rest.size()) == 0;
  };
  // A whole host typed is done, whatever longer host also starts with it.
  for (std::string_view host : hosts) {
    if (host.size() == rest.size() && starts(host)) return std::nullopt;
  }
  for (std::string_view host : hosts) {
    std::string_view bare = host;
    if (bare.size() > 4 && g_ascii_strncasecmp(bare.data(), "www.", 4) == 0 && !starts(bare)) bare.remove_prefix(4);
    if (bare.size() > rest.size() && starts(bare)) return std::string(bare.substr(rest.size()));
  }
  return std::nullopt;
}

}  // namespace vellor
