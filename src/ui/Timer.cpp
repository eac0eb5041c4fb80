#include "ui/Timer.h"

#include "ui/Guarded.h"

#include <glibmm/main.h>

#include <algorithm>

namespace vellor {

void Timer::SetEnabled(bool on) {
  if (on == enabled_) return;  // switching on again does not restart the interval
  enabled_ = on;
  if (on) {
    Schedule(g_get_monotonic_time() + gint64(interval_ms_) * 1000);
  } else {
    connection_.disconnect();
    ++generation_;
    due_us_ = G_MAXINT64;
  }
}

void Timer::Poke() {
  if (!enabled_) return;
  gint64 soonest = std::max(g_get_monotonic_time(), last_tick_us_ + gint64(interval_ms_) * 1000);
  if (soonest < due_us_) Schedule(soonest);
}

void Timer::Schedule(gint64 due_us) {
  connection_.disconnect();
  ++generation_;
  due_us_ = due_us;
  gint64 delay_ms = std::max<gint64>(0, (due_us - g_get_monotonic_time() + 999) / 1000);
  connection_ = Glib::signal_timeout().connect(sigc::mem_fun(*this, &Timer::OnTick),
                                               static_cast<unsigned>(delay_ms));
}

bool Timer::OnTick() {
  const unsigned generation = generation_;
  last_tick_us_ = g_get_monotonic_time();
  // News that comes while the handler runs schedules the next tick.
  due_us_ = G_MAXINT64;
  try {
    tick_.emit();
  } catch (...) {
    // A failing tick would fail again at every interval; stop polling instead
    // of taking the whole browser down with it.
    ReportDropped(std::current_exception());
    enabled_ = false;
    ++generation_;
    return false;
  }
  // The handler may have switched the timer off, or off and on again (which
  // scheduled a tick of its own).
  if (!enabled_ || generation != generation_) return false;
  if (wake_ == TimerWake::kWhenPoked) return false;  // asleep until the next Poke()
  due_us_ = last_tick_us_ + gint64(interval_ms_) * 1000;
  return true;  // the same source ticks again after the interval
}

}  // namespace vellor
