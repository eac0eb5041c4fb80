#pragma once

#include <glib.h>
#include <sigc++/sigc++.h>

namespace vellor {

// How a timer wakes after its first tick.
enum class TimerWake {
  // Every interval, as long as it is on.
  kEveryInterval,
  // Only after Poke() says that something the ticks look at has changed: a
  // poller then sleeps until there is news instead of waking 200 times a
  // second, and an idle program does not wake at all.
  kWhenPoked,
};

// A repeating timer with an on/off switch. Ticks come at most every
// interval; the first one an interval after the timer is switched on. Off
// means no wakeups at all.
class Timer : public sigc::trackable {
 public:
  explicit Timer(unsigned interval_ms, TimerWake wake = TimerWake::kEveryInterval)
      : interval_ms_(interval_ms), wake_(wake) {}
  ~Timer() { connection_.disconnect(); }
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool on);
  unsigned Interval() const { return interval_ms_; }

  // When the next tick is due, in g_get_monotonic_time() microseconds; 0
  // while off, G_MAXINT64 while asleep until a Poke().
  gint64 NextTickUs() const { return enabled_ ? due_us_ : 0; }
  // When the latest tick came (0 before the first).
  gint64 LastTickUs() const { return last_tick_us_; }

  // Something the ticks read may have changed: tick as soon as the interval
  // allows.
  void Poke();

  // Runs on every tick while the timer is on.
  sigc::signal<void()>& signal_tick() { return tick_; }

 private:
  void Schedule(gint64 due_us);
  bool OnTick();

  unsigned interval_ms_;
  TimerWake wake_;
  bool enabled_ = false;
  sigc::connection connection_;
  gint64 due_us_ = G_MAXINT64;  // when the scheduled tick comes; never while asleep
  gint64 last_tick_us_ = 0;
  unsigned generation_ = 0;  // bumped whenever a tick is scheduled
  sigc::signal<void()> tick_;
};

}  // namespace vellor
