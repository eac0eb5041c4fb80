#pragma once

#include <cstdint>
#include <string>

namespace vellor {

// The heading a visit is listed under in the history window: "今日",
// "昨日", else its date ("2026年12月17日"), all in the local time of
// `utc_offset_us` (the zone's offset at `now_us`).
std::string HistoryDayHeading(std::int64_t time_us, std::int64_t now_us, std::int64_t utc_offset_us);

// The visit's local time of day, "09:05".
std::string HistoryTimeOfDay(std::int64_t time_us, std::int64_t utc_offset_us);

}  // namespace vellor
