// The names downloads are saved under.
#include <glib.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "browse/rules/DownloadNames.h"
#include "browse/rules/WindowPlacement.h"

namespace vellor {
namespace {

TEST(DownloadNames, SuggestedNamesAreMadeSafe) {
  struct Case {
    std::string suggested, saved;
  };
  // Separators become underscores, and dots, dashes and blanks at the start go, so the name can be
  // neither a path, a hidden file nor an option. If nothing is left, "download" is used. U+202E
  // turns the direction of the text after it, so "fdp.exe" would be shown as "exe.pdf"; it is
  // removed.
  const Case cases[] = {
      {"report.pdf", "report.pdf"},
      {"../../etc/passwd", "etc_passwd"},
      {"..\\..\\boot.ini", "boot.ini"},
      {".bashrc", "bashrc"},
      {"...", "download"},
      {"", "download"},
      {"-rf .txt", "rf .txt"},
      {"a..b...c", "a.b.c"},
      {"bad\x01\n\x7f" "name.txt", "badname.txt"},
      {"invoice\u202Efdp.exe", "invoicefdp.exe"},
      {std::string("x\xff\xfe.txt"), "x\uFFFD\uFFFD.txt"},
      {"写真 2024.jpg", "写真 2024.jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.suggested);
    EXPECT_EQ(SanitizeDownloadName(c.suggested), c.saved);
  }

  // Long names are cut on a character boundary and keep their extension.
  std::string cut = SanitizeDownloadName(std::string(210, 'a') + "写真.tar.gz");
  EXPECT_LE(cut.size(), kMaxDownloadNameBytes);
  // Seven is the length of ".tar.gz": the double extension is kept whole, not just ".gz".
  EXPECT_EQ(cut.substr(cut.size() - 7), ".tar.gz");
  std::string kana;
  // Each あ takes three bytes, so the name has 300 bytes and no extension to keep.
  for (int i = 0; i < 100; ++i) kana += "あ";
  cut = SanitizeDownloadName(kana);
  EXPECT_LE(cut.size(), kMaxDownloadNameBytes);
  // Cutting before a three-byte character gives up at most two bytes, so a shorter result would
  // mean that too much was cut.
  EXPECT_GT(cut.size(), kMaxDownloadNameBytes - 3);
  EXPECT_TRUE(g_utf8_validate(cut.c_str(), -1, nullptr));
}

// The check for taken names is passed in, so the test needs no real folder.
TEST(DownloadNames, UniquePathCountsUpPastTakenNames) {
  std::set<std::string> taken = {"/d/a.txt", "/d/a (1).txt", "/d/b.tar.gz", "/d/c"};
  auto is_taken = [&](const std::string& p) { return taken.count(p) > 0; };
  // Both a.txt and a (1).txt are taken, so the count goes on to 2.
  EXPECT_EQ(UniqueDownloadPath("/d", "a.txt", is_taken), "/d/a (2).txt");
  // The number goes before the whole ".tar.gz", so the extension still works.
  EXPECT_EQ(UniqueDownloadPath("/d", "b.tar.gz", is_taken), "/d/b (1).tar.gz");
  EXPECT_EQ(UniqueDownloadPath("/d", "c", is_taken), "/d/c (1)");
  EXPECT_EQ(UniqueDownloadPath("/d", "new.txt", is_taken), "/d/new.txt");
  // With each name taken the search has to give up and return nullopt; without a limit it would
  // never end.
  EXPECT_EQ(UniqueDownloadPath("/d", "x", [](const std::string&) { return true; }), std::nullopt);
}

struct SizeCase {
  const char* name;
  // unsigned long long is needed for the last row, ~0ull, which is 18,446,744,073,709,551,615.
  unsigned long long bytes;
  const char* text;
};

class JapaneseSizes : public testing::TestWithParam<SizeCase> {};

TEST_P(JapaneseSizes, AreWrittenTheSameInEveryLocale) {
  EXPECT_EQ(JapaneseSize(GetParam().bytes), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, JapaneseSizes,
    testing::Values(SizeCase{"Nothing", 0, "0 バイト"}, SizeCase{"FourBytes", 4, "4 バイト"},
                    SizeCase{"LargestInBytes", 999, "999 バイト"},
                    SizeCase{"OneKilobyte", 1000, "1.0 kB"},
                    SizeCase{"RoundsHalfUp", 1550, "1.6 kB"},
                    SizeCase{"RoundsDown", 1549, "1.5 kB"},
                    SizeCase{"RoundsUpIntoTheNextUnit", 999'960, "1.0 MB"},
                    SizeCase{"StaysBelowTheNextUnit", 999'949, "999.9 kB"},
                    SizeCase{"Megabytes", 12'345'678, "12.3 MB"},
                    SizeCase{"Gigabytes", 5'000'000'000ull, "5.0 GB"},
                    SizeCase{"Largest", ~0ull, "18.4 EB"}),
    [](const testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

// An empty or blank title falls back to ページ, but a page really titled "download" keeps that name,
// although it is also the fallback of SanitizeDownloadName().
TEST(DownloadNames, PrintingSuggestsThePagesTitleAsAFileName) {
  struct Case {
    const char* title;
    const char* name;
  } cases[] = {
      {"ページ A", "ページ A"},
      {"Report: 2024/Q1", "Report: 2024_Q1"},
      {"../../.profile", "profile"},
      {"", "ページ"},
      {"   ", "ページ"},
      {"download", "download"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(PrintFileBaseName(c.title), c.name);
  }
}

// The downloads window opens beside the browser window, never over it
// while the screen has room.
TEST(DownloadsWindow, OpensBesideTheBrowserWindow) {
  const ScreenRect screen{0, 0, 1280, 1024};
  // Only width and height matter here; the position is what PlaceBeside() works out.
  const ScreenRect size{0, 0, 482, 345};
  // When neither side has room, the side with more space wins and the window is pushed back on
  // screen. For the owner at 300 with width 950, 300 pixels are free on the left and 30 on the
  // right, so it goes left, to x 0. For the low window, 900 + 345 passes 1024, so y becomes 679.
  struct Case {
    const char* name;
    ScreenRect owner;
    int x, y;
  } cases[] = {
      {"room on the right", {33, 33, 333, 333}, 33 + 333 + kBesideGap, 33},
      {"only room on the left", {700, 100, 500, 400}, 700 - kBesideGap - 482, 100},
      {"exactly fits on the right", {0, 0, 1280 - 482 - kBesideGap, 500}, 1280 - 482, 0},
      {"no room: the roomier side", {100, 50, 1000, 900}, 1280 - 482, 50},
      {"no room, roomier left", {300, 50, 950, 900}, 0, 50},
      {"low window: kept on screen", {33, 900, 333, 100}, 33 + 333 + kBesideGap, 1024 - 345},
      {"owner off screen above", {33, -200, 333, 100}, 33 + 333 + kBesideGap, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenRect placed = PlaceBeside(c.owner, size, screen);
    EXPECT_EQ(placed.x, c.x);
    EXPECT_EQ(placed.y, c.y);
    EXPECT_EQ(placed.width, size.width);
  }
  // A second monitor's work area counts from its own corner.
  ScreenRect placed = PlaceBeside({1400, 40, 300, 300}, size, {1280, 24, 1920, 1056});
  // The owner's right edge is at 1700, far past 1280. Room has to be measured against the work
  // area's own right edge, 1280 + 1920 = 3200.
  EXPECT_EQ(placed.x, 1400 + 300 + kBesideGap);
  EXPECT_EQ(placed.y, 40);
}

}  // namespace
}  // namespace vellor
