// Times completion as a user types, on a profile from make_profile:
//  - the worker's part per keystroke (words, the SQL query, merging with the
//    favorites), as the popup's delay after a keystroke is that plus a
//    thread hop;
//  - keystroke to answer on the main context through the store;
//  - what recording a visit costs the main thread.
//
//   vellor_bench_history <profile folder>
#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "history/HistoryDatabase.h"
#include "history/SqliteHistoryStore.h"
#include "history/rules/Completion.h"
#include "settings/FileSettingsStore.h"
#include "favorites/rules/Favorites.h"

namespace {

// What users type, one keystroke at a time: common words, a host, Japanese
// before conversion, and words no page holds (every row is read).
const char* const kTyped[] = {"guide", "docs.1", "help printer", "がいど", "せってい", "ﾏﾆｭｱﾙ", "zzqx", "kernel net 42"};

// Holds the samples of one measurement, in milliseconds. Print sorts them in place, so the order
// they were taken in is lost, and it needs at least one sample, since both the percentiles and the
// maximum read an element.
struct Figures {
  std::vector<double> ms;
  void Print(const char* what) {
    std::sort(ms.begin(), ms.end());
    // Takes the sample at index q * n, cut down to a whole number: with 25 samples, p50 is index
    // 12 and p95 index 23. The min keeps a q of 1 on the last element.
    auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))]; };
    std::printf("%-44s n=%-5zu p50 %7.3f ms  p95 %7.3f ms  max %7.3f ms\n", what, ms.size(), at(0.5), at(0.95),
                ms.back());
  }
};

// Turns each typed text into all its prefixes, shortest first: "guide" gives "g", "gu", "gui",
// "guid", "guide". It steps by UTF-8 character, not by byte, so a Japanese prefix never ends
// inside a character.
std::vector<std::string> Keystrokes() {
  std::vector<std::string> out;
  for (const char* typed : kTyped) {
    std::string text = typed;
    for (const char* p = text.c_str(); *p; p = g_utf8_next_char(p)) {
      out.push_back(text.substr(0, static_cast<std::size_t>(g_utf8_next_char(p) - text.c_str())));
    }
  }
  return out;
}

// The process's resident memory in MiB.
double ResidentMiB() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  char line[256];
  double kib = 0;
  // A status file that can't be opened skips the loop, and the result is then 0.
  while (status && std::fgets(line, sizeof line, status)) {
    if (std::sscanf(line, "VmRSS: %lf kB", &kib) == 1) break;
  }
  if (status) std::fclose(status);
  return kib / 1024;
}

// Milliseconds since a g_get_monotonic_time reading, which counts in microseconds.
double Ms(gint64 from) { return static_cast<double>(g_get_monotonic_time() - from) / 1000.0; }

}  // namespace

// Measures in two stages, first on HistoryDatabase directly, then through SqliteHistoryStore on
// the same folder. Each stage has its own block, so the first database object is destroyed before
// the store is made.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <profile folder>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path root = argv[1];
  const std::filesystem::path data = root / "data" / "vellorplus";
  vellor::FileSettingsStore settings(root / "config");
  std::vector<vellor::FavoriteEntry> favorites;
  // Without a favorites section the list stays empty, and the queries below ask for just
  // kMaxCompletions rows.
  if (auto table = settings.ReadSection(vellor::kFavoritesReadApplication, vellor::kFavoritesSection)) {
    favorites = vellor::FavoritesForCompletion(*table);
  }
  const std::vector<std::string> keys = Keystrokes();
  const std::int64_t now = g_get_real_time();

  {
    vellor::HistoryDatabase db(data);
    gint64 start = g_get_monotonic_time();
    db.QueryCompletions({"warm"}, 1);
    std::printf("open (first query)                           %7.3f ms\n", Ms(start));
    start = g_get_monotonic_time();
    bool ok = db.QuickCheck();
    std::printf("quick_check                                  %7.3f ms (%s)\n", Ms(start), ok ? "ok" : "damaged");
    start = g_get_monotonic_time();
    double before = ResidentMiB();
    db.DoIndexWork();
    std::printf("completion index loaded                      %7.3f ms (%s, +%.1f MiB resident)\n", Ms(start),
                db.index_loaded() ? "in use" : "failed", ResidentMiB() - before);
    // The index is loaded before both passes, so they differ only in the set_use_index switch and
    // run the same keys.
    for (bool indexed : {false, true}) {
    db.set_use_index(indexed);
    Figures all, worst;
    for (int round = 0; round < 5; ++round) {
      for (const std::string& key : keys) {
        gint64 t = g_get_monotonic_time();
        std::vector<std::string> words = vellor::SearchWords(key);
        // The row limit grows with the favorites: ten of them ask for kMaxCompletions + 10
        // matches.
        auto matches = db.QueryCompletions(words, vellor::kMaxCompletions + static_cast<int>(favorites.size()));
        auto rows = vellor::MergeCompletions(words, favorites, matches, now);
        double ms = Ms(t);
        all.ms.push_back(ms);
        // Picks "zzqx" itself and the four prefixes from "kernel net" to "kernel net 42". Over
        // five rounds that makes 25 samples, which also count in the first set. Shorter prefixes
        // such as "zz" count only there.
        if (key.rfind("zzqx", 0) == 0 || key.rfind("kernel net", 0) == 0) worst.ms.push_back(ms);
      }
    }
    all.Print(indexed ? "keystroke, worker side, index (all)" : "keystroke, worker side, SQL (all)");
    worst.Print(indexed ? "keystroke, worker side, index (few matches)" : "keystroke, worker side, SQL (few matches)");
    }
  }

  {
    vellor::SqliteHistoryStore store(data);
    Figures answer, record;
    bool answered = false;
    // Blocks in the default main context until a callback sets the flag, then clears it for the
    // next request. All requests share this one flag, so only one may be waiting for its answer at
    // a time.
    auto wait = [&] {
      while (!answered) g_main_context_iteration(nullptr, TRUE);
      answered = false;
    };
    // Waiting for this small request first keeps the cost of opening out of the keystroke figures.
    store.ListVisits({}, INT64_MAX, 1, [&](std::vector<vellor::HistoryRow>) { answered = true; });
    wait();  // opened
    // Round 0 is not counted: the index loads while the worker is idle.
    for (int round = 0; round < 6; ++round) {
      for (const std::string& key : keys) {
        gint64 t = g_get_monotonic_time();
        std::vector<std::string> words = vellor::SearchWords(key);
        // The callback holds references to words and answered. That works because wait() returns
        // only after the callback has run, before words goes out of scope.
        store.QueryCompletions(words, vellor::kMaxCompletions + static_cast<int>(favorites.size()),
                               [&](std::vector<vellor::HistoryMatch> matches) {
                                 // The merged rows are dropped; the call is here so that its time
                                 // counts in the sample, which is why the flag is set after it.
                                 vellor::MergeCompletions(words, favorites, matches, now);
                                 answered = true;
                               });
        wait();
        if (round > 0) answer.ms.push_back(Ms(t));
      }
    }
    answer.Print("keystroke to rows on the main thread");
    gint64 all_start = g_get_monotonic_time();
    for (int i = 0; i < 2000; ++i) {
      gint64 t = g_get_monotonic_time();
      // Only the call itself is timed here, not the writing. Every visit has its own address, so
      // 2000 pages are added.
      store.RecordVisit({"https://bench.example/" + std::to_string(i), "bench page " + std::to_string(i), now, false});
      record.ms.push_back(Ms(t));
    }
    record.Print("RecordVisit on the main thread");
    // This request follows the 2000 visits, so its answer ends the span begun at all_start. The
    // figure relies on the store working through its requests in order.
    store.ListVisits({}, INT64_MAX, 1, [&](std::vector<vellor::HistoryRow>) { answered = true; });
    wait();
    std::printf("2000 visits written by the worker in          %7.1f ms\n", Ms(all_start));
    // Removes the pages added above, so the addresses must be built the same way in both loops.
    // The wait after it lets the callback run while answered still exists.
    store.DeleteUrls([] {
      std::vector<std::string> urls;
      for (int i = 0; i < 2000; ++i) urls.push_back("https://bench.example/" + std::to_string(i));
      return urls;
    }(), [&] { answered = true; });
    wait();
  }
  return 0;
}
