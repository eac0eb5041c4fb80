#pragma once

#include <sigc++/sigc++.h>

namespace vellor {

// A repeating timer with an on/off switch. It is on exactly while its main
// loop source is connected, so turning it off also stops the wakeups.
class Timer {
 public:
  explicit Timer(unsigned interval_ms) : interval_ms_(interval_ms) {}
  ~Timer() { connection_.disconnect(); }
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  bool Enabled() const { return connection_.connected(); }
  void SetEnabled(bool on);
  unsigned Interval() const { return interval_ms_; }

  // Runs on every tick while the timer is on.
  sigc::signal<void()>& signal_tick() { return tick_; }

 private:
  bool OnTick();

  unsigned interval_ms_;
  sigc::connection connection_;
  unsigned generation_ = 0;  // which connection a tick belongs to
  sigc::signal<void()> tick_;
};

}  // namespace vellor
