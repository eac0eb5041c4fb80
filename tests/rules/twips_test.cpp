/*
 * Checks the arithmetic that carries window geometry from stored text to the screen. Twips are
 * converted to pixels and to text and back, stored values are read through a real settings store
 * with a default to fall back on, and window rectangles are fitted to lists of monitors. The steps
 * are tested apart from each other, so a value such as 1e30 passes the reading step and is left
 * for the placing step.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "Folders.h"
#include "settings/FileSettingsStore.h"
#include "shell/rules/Geometry.h"
#include "shell/rules/Twips.h"

namespace vellor {
namespace {

// A twip is 1/1440 inch, so 96 dots per inch give 1440 / 96 = 15 and 120 give 12. A resolution of
// 0 must not be divided by and counts as 96.
TEST(Twips, PerPixelFollowsResolution) {
  EXPECT_DOUBLE_EQ(TwipsPerPixelAt(96), 15);
  EXPECT_DOUBLE_EQ(TwipsPerPixelAt(120), 12);
  EXPECT_DOUBLE_EQ(TwipsPerPixelAt(0), 15);  // unknown resolution
  EXPECT_EQ(TwipsToPixels(735, 15), 49);
  EXPECT_EQ(TwipsToPixels(5000, 15), 333);  // 333.3 rounds down
  EXPECT_EQ(TwipsToPixels(-1200, 15), -80);
  // The quotient does not fit an int, so the result stops at the largest int.
  EXPECT_EQ(TwipsToPixels(1e30, 15), std::numeric_limits<int>::max());
  EXPECT_FLOAT_EQ(PixelsToTwips(-80, 15), -1200);
}

// Negative zero is written as plain 0 and still passes the way back, because -0.0f equals 0. Up to
// 16777215 (2^24 - 1) a float holds whole numbers exactly, so they are written without a fraction.
TEST(Twips, TextFormRoundTrips) {
  struct Case {
    float value;
    const char* text;
  } cases[] = {
      {3060, "3060"}, {-1200, "-1200"}, {0, "0"}, {-0.0f, "0"}, {5000, "5000"},
      {16777215, "16777215"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FormatTwips(c.value), c.text);
    EXPECT_EQ(ParseTwips(c.text), c.value);
  }
  // Fractions (a pixel that is no whole number of twips) come back exactly.
  for (float v : {4995.5f, 1234.5678f, -0.1f, 1e-7f, 3.0e30f, 12345678.9f}) {
    auto back = ParseTwips(FormatTwips(v));
    ASSERT_TRUE(back) << FormatTwips(v);
    EXPECT_EQ(*back, v) << FormatTwips(v);
  }
}

// The whole text must be one finite decimal number that fits a float: 12abc fails for its tail and
// 1e40 for its size. Blanks around the number and a plus sign are accepted.
TEST(Twips, RejectsWhatIsNoFiniteNumber) {
  for (const char* text : {"", " ", "abc", "12abc", "NaN", "nan", "inf", "-Infinity", "1e40",
                           "0x10", "1,5", "--1"}) {
    EXPECT_FALSE(ParseTwips(text)) << text;
  }
  EXPECT_EQ(ParseTwips(" 42 "), 42.0f);
  EXPECT_EQ(ParseTwips("+7"), 7.0f);
}

// A position may be negative, a size must be above zero; otherwise the default of 500 is returned.
TEST(Geometry, StoredValuesFallBackToDefaults) {
  FileSettingsStore store(test::FreshFolder());
  constexpr GeometryValue kPosition = GeometryValue::kPosition, kSize = GeometryValue::kSize;
  struct Case {
    const char* stored;  // nullptr: key missing
    GeometryValue kind;
    float expected;
  } cases[] = {
      {nullptr, kPosition, 500}, {"3645", kPosition, 3645}, {"-1200", kPosition, -1200},
      {"NaN", kPosition, 500},   {"inf", kPosition, 500},   {"", kPosition, 500},
      {"1e30", kPosition, 1e30f},  // a position far off: brought back on screen later
      {"garbage", kSize, 500},   {"-5000", kSize, 500},     {"0", kSize, 500},
      {"100", kSize, 100},  // below the window system's minimum: it raises the size itself
      {"1215", kSize, 1215},     {"1439", kSize, 1439},     {"1440", kSize, 1440},
      {"7200", kSize, 7200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored ? c.stored : "(missing)");
    // Clears what the row before stored, so that a missing key is really missing.
    store.DeleteSection(kGeometryApplication, kGeometrySection);
    if (c.stored) store.WriteSetting(kGeometryApplication, kGeometrySection, "k", c.stored);
    EXPECT_EQ(ReadGeometryValue(store, "k", 500, c.kind), c.expected);
  }
}

TEST(Geometry, OnlyWindowsLostOffScreenAreMoved) {
  const std::vector<PixelRect> one{{0, 0, 1280, 1024}};
  const std::vector<PixelRect> two{{0, 0, 1280, 1024}, {1280, 0, 1920, 1080}};
  struct Case {
    PixelRect window;
    std::vector<PixelRect> monitors;
    std::optional<std::pair<int, int>> moved_to;
  } cases[] = {
      {{33, 33, 333, 333}, one, std::nullopt},
      {{-80, 100, 400, 300}, one, std::nullopt},      // partly visible stays
      {{1270, 1000, 400, 300}, one, std::nullopt},    // one corner visible
      {{3000, 100, 400, 300}, one, {{880, 100}}},     // right of the screen
      {{-900, -900, 400, 300}, one, {{0, 0}}},
      {{3500, 100, 400, 300}, two, {{2800, 100}}},    // the nearer monitor
      {{100, 5000, 2000, 300}, one, {{0, 724}}},      // wider than the monitor
      {{10, 10, 10, 10}, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.window.x) + "," + std::to_string(c.window.y) + " " +
                 std::to_string(c.window.width) + "x" + std::to_string(c.window.height) + " on " +
                 std::to_string(c.monitors.size()) + " monitors");
    auto placed = PlaceOnScreen(c.window, c.monitors);
    EXPECT_EQ(placed.has_value(), c.moved_to.has_value());
    // The check above does not stop the test, so both values must be present before they are read.
    if (placed && c.moved_to) {
      EXPECT_EQ(placed->x, c.moved_to->first);
      EXPECT_EQ(placed->y, c.moved_to->second);
      EXPECT_EQ(placed->width, c.window.width);
    }
  }
}

}  // namespace
}  // namespace vellor
