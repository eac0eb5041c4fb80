#pragma once

#include <glib.h>

#include <chrono>
#include <functional>

namespace vellor::test {

// Runs the thread-default main context until cond() holds or the timeout
// passes; returns cond()'s last value. No display needed. Sources of this
// process wake it; a condition on anything else (a file) is looked at again
// every few milliseconds. The timeout only ends a wait that went wrong.
inline bool RunMainUntil(const std::function<bool()>& cond,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  GMainContext* context = g_main_context_ref_thread_default();
  gint64 end = g_get_monotonic_time() + std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
  GSource* tick = g_timeout_source_new(5);
  g_source_set_callback(tick, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
  g_source_attach(tick, context);
  bool met = cond();
  while (!met && g_get_monotonic_time() < end) {
    g_main_context_iteration(context, TRUE);
    met = cond();
  }
  g_source_destroy(tick);
  g_source_unref(tick);
  g_main_context_unref(context);
  return met;
}

}  // namespace vellor::test
