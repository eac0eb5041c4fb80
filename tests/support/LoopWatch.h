#pragma once

// Samples the main loop with a short timer while it lives: the longest gap
// between two ticks is how long the loop was held up (the window could not
// repaint or take input meanwhile).

#include <glibmm/main.h>

#include <algorithm>
#include <chrono>

namespace vellor::test {

class LoopWatch {
 public:
  explicit LoopWatch(std::chrono::milliseconds every = std::chrono::milliseconds(10)) {
    last_ = Clock::now();
    tick_ = Glib::signal_timeout().connect(
        [this] {
          const auto now = Clock::now();
          longest_ = std::max(longest_, std::chrono::duration_cast<std::chrono::milliseconds>(now - last_));
          last_ = now;
          ++ticks_;
          return true;
        },
        static_cast<unsigned>(every.count()));
  }
  ~LoopWatch() { tick_.disconnect(); }
  LoopWatch(const LoopWatch&) = delete;
  LoopWatch& operator=(const LoopWatch&) = delete;

  // The longest gap so far, the time since the last tick included.
  std::chrono::milliseconds Longest() const {
    return std::max(longest_,
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - last_));
  }
  int Ticks() const { return ticks_; }

 private:
  using Clock = std::chrono::steady_clock;
  sigc::connection tick_;
  Clock::time_point last_;
  std::chrono::milliseconds longest_{0};
  int ticks_ = 0;
};

}  // namespace vellor::test
