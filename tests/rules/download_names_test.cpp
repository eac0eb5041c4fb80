// The names downloads are saved under.
#include <glib.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "browse/rules/DownloadNames.h"

namespace vellor {
namespace {

TEST(DownloadNames, SuggestedNamesAreMadeSafe) {
  struct Case {
    std::string suggested, saved;
  };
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
  EXPECT_EQ(cut.substr(cut.size() - 7), ".tar.gz");
  std::string kana;
  for (int i = 0; i < 100; ++i) kana += "あ";
  cut = SanitizeDownloadName(kana);
  EXPECT_LE(cut.size(), kMaxDownloadNameBytes);
  EXPECT_GT(cut.size(), kMaxDownloadNameBytes - 3);
  EXPECT_TRUE(g_utf8_validate(cut.c_str(), -1, nullptr));
}

TEST(DownloadNames, UniquePathCountsUpPastTakenNames) {
  std::set<std::string> taken = {"/d/a.txt", "/d/a (1).txt", "/d/b.tar.gz", "/d/c"};
  auto is_taken = [&](const std::string& p) { return taken.count(p) > 0; };
  EXPECT_EQ(UniqueDownloadPath("/d", "a.txt", is_taken), "/d/a (2).txt");
  EXPECT_EQ(UniqueDownloadPath("/d", "b.tar.gz", is_taken), "/d/b (1).tar.gz");
  EXPECT_EQ(UniqueDownloadPath("/d", "c", is_taken), "/d/c (1)");
  EXPECT_EQ(UniqueDownloadPath("/d", "new.txt", is_taken), "/d/new.txt");
  EXPECT_EQ(UniqueDownloadPath("/d", "x", [](const std::string&) { return true; }), std::nullopt);
}

}  // namespace
}  // namespace vellor
