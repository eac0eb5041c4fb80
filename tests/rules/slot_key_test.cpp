// The keys the favorites are stored under.
#include <gtest/gtest.h>

#include <string>

#include "favorites/rules/Favorites.h"

namespace vellor {
namespace {

TEST(SlotKey, NameGoesAfterTheDigitAndComesBackUnchanged) {
  struct Case {
    int slot;
    std::string name;
    std::string key;
  } cases[] = {
      {3, "", "3."},
      {0, "a.b.c", "0.a.b.c"},
      {1, "2.nested", "1.2.nested"},
      {9, "  blanks  ", "9.  blanks  "},
      {4, "日本語のページ", "4.日本語のページ"},
      {5, "my_file_1", "5.my_file_1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(SlotKey(c.slot, c.name), c.key);
    EXPECT_EQ(DisplayName(c.key), c.name);
  }
  // Keys from elsewhere: two characters, not two bytes, are removed.
  EXPECT_EQ(DisplayName("日本語"), "語");
  EXPECT_EQ(DisplayName("7"), "");
  EXPECT_EQ(DisplayName(""), "");
  EXPECT_EQ(DisplayName("\xff\xfe" "x"), "x");
}

}  // namespace
}  // namespace vellor
