// Makes a profile folder for the performance measurements: 100,000 pages
// of history (about 160,000 visits over 90 days), the ten favorites and a
// saved session of 20 tabs. Run the browser with XDG_DATA_HOME=<folder>/data
// and XDG_CONFIG_HOME=<folder>/config.
//
//   make_profile <folder> [pages]
#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "favorites/rules/Favorites.h"
#include "history/FileSessionStore.h"
#include "history/HistoryDatabase.h"
#include "settings/FileSettingsStore.h"

namespace {

// A day in microseconds, the unit of g_get_real_time. The LL matters: the product, 86,400,000,000,
// doesn't fit in 32 bits.
constexpr std::int64_t kDay = 86400LL * 1000000;

// Favorites and tabs also index this list directly, up to entry 23 with ten favorite slots and up
// to 19 for the tabs, so it can't be made shorter than that. Entries from 14 on are Japanese,
// which gives each favorite a title in both scripts.
const char* const kWords[] = {"guide", "manual", "reference", "install", "network", "settings", "keyboard",
                              "display", "printer", "sound", "files", "backup", "update", "security",
                              "ガイド", "マニュアル", "設定", "ネットワーク", "インストール", "キーボード",
                              "プリンター", "バックアップ", "セキュリティ", "ニュース", "天気", "地図",
                              "レシピ", "買い物", "旅行", "写真"};
// Indexed by favorite slot as well as picked at random, so it needs at least kFavoriteSlots
// entries.
const char* const kHosts[] = {"docs", "help", "wiki", "news", "www", "blog", "shop", "forum", "mail", "api"};
const char* const kDomains[] = {"example.org", "example.com", "example.net", "example.jp", "gnome.example",
                                "debian.example", "kernel.example", "python.example"};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <folder> [pages]\n", argv[0]);
    return 2;
  }
  const std::filesystem::path root = argv[1];
  // A page count that isn't a number becomes 0, and the history then gets no visits.
  const int pages = argc > 2 ? std::atoi(argv[2]) : vellor::kMaxHistoryUrls;
  const std::filesystem::path data = root / "data" / "vellorplus";
  std::filesystem::create_directories(data);
  // Checked before the database object is made, so generated pages are never mixed into a history
  // that is already there.
  if (std::filesystem::exists(data / vellor::HistoryDatabase::kFileName)) {
    std::fprintf(stderr, "%s already holds a history\n", data.c_str());
    return 1;
  }

  std::mt19937 random(21);  // the same profile every time
  // Taking the list by reference keeps its array type, which the sizeof division needs to count
  // the entries. Each call uses up one random number, so an added or removed pick changes all the
  // pages after it.
  auto pick = [&](auto& list) { return list[random() % (sizeof list / sizeof list[0])]; };
  const std::int64_t now = g_get_real_time();
  vellor::HistoryDatabase history(data);
  std::vector<vellor::VisitRecord> batch;
  std::size_t visits = 0;
  for (int i = 0; i < pages; ++i) {
    // The middle part repeats every 3000 pages: pages 5 and 3005 both get "5", though the names
    // around it are picked anew.
    std::string host = std::string(pick(kHosts)) + "." + std::to_string(i % 3000) + "." + pick(kDomains);
    // The page number makes each address unique, so repeat visits come only from the visit loop
    // below.
    std::string url = "https://" + host + "/" + pick(kWords) + "/" + std::to_string(i) + ".html";
    // For about one page in four this replaces the address built above. Japanese words become
    // escaped UTF-8 bytes, as 設定 turns into %E8%A8%AD%E5%AE%9A, while the English words stay as
    // they are.
    if (random() % 4 == 0) {
      // Some addresses carry their words percent-escaped.
      gchar* escaped = g_uri_escape_string(pick(kWords), nullptr, FALSE);
      url = "https://" + host + "/" + escaped + "/" + std::to_string(i);
      g_free(escaped);
    }
    std::string title = std::string(pick(kWords)) + " " + pick(kWords) + " - " + pick(kWords) + " " + std::to_string(i);
    // Most pages are seen once; a few often, as in a real history.
    int count = random() % 10 == 0 ? 2 + random() % 20 : 1;
    // About one page in ten gets 2 to 21 visits, the others one.
    for (int v = 0; v < count; ++v) {
      std::int64_t when = now - static_cast<std::int64_t>(random() % (89 * kDay));
      batch.push_back({url, title, when, random() % 8 == 0});
    }
    // Tested once a page's visits are all added, so a batch can reach 20,020 records. The second
    // condition writes what is left after the last page.
    if (batch.size() >= 20000 || i + 1 == pages) {
      visits += batch.size();
      if (!history.RecordVisits(batch)) {
        std::fprintf(stderr, "the history could not be written\n");
        return 1;
      }
      batch.clear();
    }
  }

  vellor::FileSettingsStore settings(root / "config");
  // The delete stands ahead of the writes, so that favorites already in this section don't stay
  // beside the new ones.
  std::vector<vellor::SettingsChange> changes{vellor::SettingsChange::DeleteSection(vellor::kFavoritesSection)};
  for (int slot = 0; slot < vellor::kFavoriteSlots; ++slot) {
    changes.push_back(vellor::SettingsChange::Write(
        vellor::kFavoritesSection, vellor::SlotKey(slot, std::string(kWords[slot]) + " " + kWords[slot + 14]),
        "https://" + std::string(kHosts[slot]) + ".0.example.org/favorite/" + std::to_string(slot)));
  }
  settings.Apply(vellor::kFavoritesWriteApplication, changes);

  // The tabs' back/forward lists are the engine's own bytes; a made-up
  // profile has none, so each tab has an empty list and its address.
  vellor::Session session{{{{}, 0}}};
  for (int tab = 0; tab < 20; ++tab) {
    session.windows[0].tabs.push_back({"", "https://docs." + std::to_string(tab) + ".example.org/guide/" + std::to_string(tab) + ".html",
                                       std::string(kWords[tab]) + " " + std::to_string(tab)});
  }
  session.windows[0].current = 3;
  // The temporary stream closes at the end of this statement, so the session is on file before its
  // permissions change. The false is what the closing message reports as a run not ended cleanly.
  std::ofstream(data / vellor::FileSessionStore::kFileName) << vellor::FileSessionStore::Encode(session, false);
  // Replaces the mode with read and write for the owner alone. This overload throws on failure, so
  // a session file that couldn't be created ends the program here.
  std::filesystem::permissions(data / vellor::FileSessionStore::kFileName, std::filesystem::perms::owner_read |
                                                                                std::filesystem::perms::owner_write);

  std::printf("%s: %d pages, %zu visits, %d favorites, a session of %zu tabs (last run not ended cleanly)\n",
              root.c_str(), pages, visits, vellor::kFavoriteSlots, session.windows[0].tabs.size());
  return 0;
}
