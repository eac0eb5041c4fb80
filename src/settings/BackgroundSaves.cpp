/*
 * Callers queue jobs under the mutex and one worker takes them from the front, running each save
 * with the mutex released so that queueing never waits for the disk. Errors go to `failed` on the
 * worker, then the result is handed to the caller's main context. One condition variable serves
 * both the worker and those waiting in Finish. A queued job holds only a pointer to its store,
 * which must outlive the save.
 */
#include "settings/BackgroundSaves.h"

#include <glib.h>

#include <exception>

namespace vellor {
namespace {

struct Delivery {
  BackgroundSaves::Done done;
  std::optional<std::string> error;
};

}  // namespace

BackgroundSaves& BackgroundSaves::Shared() {
  static BackgroundSaves saves;
  return saves;
}

BackgroundSaves::BackgroundSaves() : worker_([this] { Work(); }) {}

BackgroundSaves::~BackgroundSaves() {
  Finish();
  {
    std::lock_guard<std::mutex> hold(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  worker_.join();
}

void BackgroundSaves::Apply(SettingsStore& store, std::string application,
                            std::vector<SettingsChange> changes, Done done,
                            std::function<void(const std::string&)> failed) {
  // This reference keeps the context alive until the worker drops it after handing over the
  // result.
  GMainContext* context = g_main_context_ref_thread_default();
  {
    std::lock_guard<std::mutex> hold(mutex_);
    jobs_.push_back(
        {&store, std::move(application), std::move(changes), std::move(done), std::move(failed), context});
  }
  changed_.notify_all();
}

void BackgroundSaves::Finish() {
  std::unique_lock<std::mutex> hold(mutex_);
  changed_.wait(hold, [this] { return jobs_.empty() && !running_; });
}

bool BackgroundSaves::Busy() {
  std::lock_guard<std::mutex> hold(mutex_);
  return !jobs_.empty() || running_;
}

void BackgroundSaves::Work() {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> hold(mutex_);
      changed_.wait(hold, [this] { return stop_ || !jobs_.empty(); });
      // Stopping counts only once the queue is empty, so jobs still queued are saved first.
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
      running_ = true;
    }
    std::optional<std::string> error;
    try {
      job.store->Apply(job.application, job.changes);
    } catch (const std::exception& e) {
      error = e.what();
    } catch (...) {
      error = "unknown error";
    }
    // running_ is still set here, so Finish also waits for `failed`; calling Finish from it would
    // block forever.
    if (error && job.failed) job.failed(*error);
    if (job.done) {
      // Finish does not wait for `done` to run on another thread's context. GLib frees the
      // Delivery through the last argument.
      g_main_context_invoke_full(
          job.context, G_PRIORITY_DEFAULT,
          +[](gpointer data) -> gboolean {
            auto* delivery = static_cast<Delivery*>(data);
            delivery->done(delivery->error);
            return G_SOURCE_REMOVE;
          },
          new Delivery{std::move(job.done), error},
          +[](gpointer data) { delete static_cast<Delivery*>(data); });
    }
    g_main_context_unref(job.context);
    {
      std::lock_guard<std::mutex> hold(mutex_);
      running_ = false;
    }
    changed_.notify_all();
  }
}

}  // namespace vellor
