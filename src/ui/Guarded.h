#pragma once

namespace vellor {

// Runs one step of a handler whose steps each go on when one fails: a
// failure is dropped without a message.
template <class Step>
void Guarded(Step&& step) noexcept {
  try {
    step();
  } catch (...) {
  }
}

}  // namespace vellor
