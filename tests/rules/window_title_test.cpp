// The window title made from a page title.
#include <glib.h>
#include <gtest/gtest.h>

#include <string>

#include "browse/rules/WindowTitle.h"

namespace vellor {
namespace {

// A run of control characters or line separators becomes one space, while ordinary double spaces
// stay. Direction marks such as U+202E vanish without a space, and each invalid byte turns into
// U+FFFD.
TEST(WindowTitle, PageTitlesCannotDisguiseTheTitleBar) {
  struct Case {
    std::string page;
    std::string window;
  } cases[] = {
      {"", " - Vellor+"},
      {"ページ  two spaces", "ページ  two spaces - Vellor+"},
      {"a\nb\r\tc", "a b c - Vellor+"},
      {"a\u2028b\x7f\u0085c", "a b c - Vellor+"},
      {"safe\u202Eevil\u2066x\u2069", "safeevilx - Vellor+"},
      {"bad\xff\xfe", "bad\uFFFD\uFFFD - Vellor+"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    EXPECT_EQ(WindowTitle(c.page), c.window);
  }
  std::string huge;
  for (int i = 0; i < 40000; ++i) huge += "あ";
  std::string title = WindowTitle(huge);
  // The page part is cut to 1000 characters, not bytes; the suffix adds 10.
  EXPECT_EQ(g_utf8_strlen(title.c_str(), -1), 1000 + 10);
  EXPECT_TRUE(g_utf8_validate(title.c_str(), -1, nullptr));
}

// Only the suffix tells a private window's title apart; the page's part is
// cleaned the same way.
TEST(WindowTitle, PrivateWindowsEndWithTheirOwnSuffix) {
  struct Case {
    std::string page;
    std::string window;
  } cases[] = {
      {"", " - Vellor+ (プライベート)"},
      {"ページ", "ページ - Vellor+ (プライベート)"},
      {"a\nb\u202E", "a b - Vellor+ (プライベート)"},
      // A page cannot pass for an ordinary window by naming itself so.
      {"x - Vellor+", "x - Vellor+ - Vellor+ (プライベート)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    EXPECT_EQ(WindowTitle(c.page, kPrivateTitleSuffix), c.window);
  }
}

}  // namespace
}  // namespace vellor
