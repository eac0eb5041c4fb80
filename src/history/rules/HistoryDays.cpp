/*
 * Turns a visit's moment into heading or clock text by adding the caller's zone offset and reading
 * the sum as UTC, so no zone is looked up here. One offset shifts both the visit and now.
 */
#include "history/rules/HistoryDays.h"

#include <glib.h>

#include <cstdio>

namespace vellor {
namespace {

constexpr std::int64_t kDayUs = 86400LL * 1000000;

// Days since the epoch in local time; floor, so times before 1970 still fall
// on the right day.
std::int64_t LocalDay(std::int64_t time_us, std::int64_t offset_us) {
  const std::int64_t local = time_us + offset_us;
  // Plain division rounds toward zero and would put local = -1 on day 0; this gives -(kDayUs /
  // kDayUs) = -1.
  return local >= 0 ? local / kDayUs : -((-local + kDayUs - 1) / kDayUs);
}

// The caller must unref the result, which is null when the moment falls outside the years GLib can
// hold.
GDateTime* LocalAsUtc(std::int64_t time_us, std::int64_t offset_us) {
  GDateTime* epoch = g_date_time_new_from_unix_utc(0);
  GDateTime* at = g_date_time_add(epoch, time_us + offset_us);
  g_date_time_unref(epoch);
  return at;
}

}  // namespace

std::string HistoryDayHeading(std::int64_t time_us, std::int64_t now_us, std::int64_t utc_offset_us) {
  const std::int64_t days_ago = LocalDay(now_us, utc_offset_us) - LocalDay(time_us, utc_offset_us);
  if (days_ago == 0) return "今日";
  if (days_ago == 1) return "昨日";
  GDateTime* at = LocalAsUtc(time_us, utc_offset_us);
  if (!at) return "";
  char text[64];
  std::snprintf(text, sizeof text, "%d年%d月%d日", g_date_time_get_year(at), g_date_time_get_month(at),
                g_date_time_get_day_of_month(at));
  g_date_time_unref(at);
  return text;
}

std::string HistoryTimeOfDay(std::int64_t time_us, std::int64_t utc_offset_us) {
  GDateTime* at = LocalAsUtc(time_us, utc_offset_us);
  if (!at) return "";
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d", g_date_time_get_hour(at), g_date_time_get_minute(at));
  g_date_time_unref(at);
  return text;
}

}  // namespace vellor
