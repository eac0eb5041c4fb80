/*
 * Checks the day heading and the clock time shown for a visit, both worked out from microseconds
 * since the epoch and an offset from UTC. Each case gives the visit, the present moment and the
 * offset, and one test body compares both texts. The cases sit around midnight, where a wrong
 * offset or rounding would change the day.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "history/rules/HistoryDays.h"

namespace vellor {
namespace {

constexpr std::int64_t kHour = 3600LL * 1000000;
constexpr std::int64_t kMinute = 60LL * 1000000;
// 2026-12-18 00:00 UTC.
constexpr std::int64_t kDec18 = 1797552000LL * 1000000;

struct DayCase {
  const char* name;
  std::int64_t time_us;
  std::int64_t now_us;
  // Added to UTC to get local time, so east is positive. At -5 h, a visit at 02:00 on the 18th is
  // 21:00 on the 17th; now is 05:00 on the 18th, hence yesterday.
  std::int64_t offset_us;
  const char* heading;
  const char* time_of_day;
};

class HistoryDays : public testing::TestWithParam<DayCase> {};

TEST_P(HistoryDays, HeadingAndTimeInLocalTime) {
  const DayCase& c = GetParam();
  EXPECT_EQ(HistoryDayHeading(c.time_us, c.now_us, c.offset_us), c.heading);
  EXPECT_EQ(HistoryTimeOfDay(c.time_us, c.offset_us), c.time_of_day);
}

INSTANTIATE_TEST_SUITE_P(
    Visits, HistoryDays,
    testing::Values(
        DayCase{"EarlierToday", kDec18 + 9 * kHour + 5 * kMinute, kDec18 + 20 * kHour, 0, "今日", "09:05"},
        DayCase{"JustAfterMidnightIsToday", kDec18, kDec18 + 23 * kHour, 0, "今日", "00:00"},
        DayCase{"JustBeforeMidnightIsYesterday", kDec18 - kMinute, kDec18 + kMinute, 0, "昨日", "23:59"},
        DayCase{"OlderShowsTheDate", kDec18 - 3 * 24 * kHour + kHour, kDec18 + kHour, 0, "2026年12月15日",
                "01:00"},
        // 23:00 UTC on the 17th is the 18th in Tokyo (+9 h): today there.
        DayCase{"LocalZoneDecidesTheDay", kDec18 - kHour, kDec18 + 2 * kHour, 9 * kHour, "今日", "08:00"},
        DayCase{"ZoneWestOfUtc", kDec18 + 2 * kHour, kDec18 + 10 * kHour, -5 * kHour, "昨日", "21:00"},
        DayCase{"BeforeTheEpoch", -kHour, 30LL * 24 * kHour, 0, "1969年12月31日", "23:00"}),
    [](const testing::TestParamInfo<DayCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vellor
