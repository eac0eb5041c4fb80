#pragma once

#include <exception>
#include <string>

namespace vellor {

// Says on stderr that a failure was dropped, once per kind (its type and
// message) for the run: a handler that goes on regardless still leaves a
// trace, and a failure that repeats on every tick does not flood the log.
void ReportDropped(std::exception_ptr failure) noexcept;

// The kind ReportDropped names a failure by: "std::runtime_error: text".
std::string FailureKind(std::exception_ptr failure);

// Runs one step of a handler whose steps each go on when one fails: the
// failure is dropped, and reported once per kind.
template <class Step>
void Guarded(Step&& step) noexcept {
  try {
    step();
  } catch (...) {
    ReportDropped(std::current_exception());
  }
}

}  // namespace vellor
