#pragma once

#include <glib.h>

#include <cstdio>

namespace vellor {

// Timestamps of the steps of a navigation, for the benchmark (bench/): with
// VELLOR_TRACE naming a file, each mark is appended to it as
// "CLOCK_MONOTONIC-SECONDS WHAT". Unset, a mark costs one test of a pointer
// read once.
inline FILE* TraceFile() {
  static FILE* const file = [] {
    const char* path = g_getenv("VELLOR_TRACE");
    return path && *path ? std::fopen(path, "a") : nullptr;
  }();
  return file;
}

inline bool TraceOn() { return TraceFile() != nullptr; }

inline void TraceMark(const char* what) {
  if (FILE* f = TraceFile()) {
    std::fprintf(f, "%.6f %s\n", double(g_get_monotonic_time()) * 1e-6, what);
    std::fflush(f);
  }
}

// Marks a step's beginning and, whatever way the scope is left, its end.
class TraceSpan {
 public:
  TraceSpan(const char* begin, const char* end) : end_(end) { TraceMark(begin); }
  ~TraceSpan() { TraceMark(end_); }
  TraceSpan(const TraceSpan&) = delete;
  TraceSpan& operator=(const TraceSpan&) = delete;

 private:
  const char* end_;
};

}  // namespace vellor
