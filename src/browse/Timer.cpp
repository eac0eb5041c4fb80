#include "browse/Timer.h"

#include <glibmm/main.h>

namespace vellor {

void Timer::SetEnabled(bool on) {
  if (on == Enabled()) return;  // switching on again does not restart the interval
  if (on) {
    ++generation_;
    connection_ = Glib::signal_timeout().connect(sigc::mem_fun(*this, &Timer::OnTick), interval_ms_);
  } else
    connection_.disconnect();
}

bool Timer::OnTick() {
  const unsigned generation = generation_;
  try {
    tick_.emit();
  } catch (...) {
    // A failing tick would fail again 200 times a second; stop polling instead
    // of taking the whole browser down with it.
    connection_.disconnect();
    return false;
  }
  // Keep this source only if the handler left the same connection on.
  return connection_.connected() && generation == generation_;
}

}  // namespace vellor
