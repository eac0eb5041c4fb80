#include "history/Worker.h"

#include <atomic>
#include <exception>

namespace vellor {

void Worker::Post(Job job) {
  std::lock_guard lock(mutex_);
  if (stopping_) return;
  jobs_.push_back(std::move(job));
  Start();
}

void Worker::PostLatest(Job job) {
  std::lock_guard lock(mutex_);
  if (stopping_) return;
  latest_ = std::move(job);
  Start();
}

void Worker::PostIdle(Job job) {
  std::lock_guard lock(mutex_);
  if (stopping_) return;
  idle_.push_back(std::move(job));
  Start();
}

void Worker::Start() {
  if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  wake_.notify_one();
}

void Worker::Stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ && !thread_.joinable()) return;
    stopping_ = true;
    latest_.reset();
    idle_.clear();
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void Worker::Run() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !jobs_.empty() || latest_ || !idle_.empty(); });
      if (!jobs_.empty()) {
        job = std::move(jobs_.front());
        jobs_.pop_front();
      } else if (stopping_) {
        return;
      } else if (latest_) {
        job = std::move(*latest_);
        latest_.reset();
      } else {
        job = std::move(idle_.front());
        idle_.pop_front();
      }
    }
    // A job that throws (out of memory, say) is lost; the thread and the
    // program go on.
    try {
      job();
    } catch (const std::exception& e) {
      g_warning("history: a background job failed: %s", e.what());
    } catch (...) {
      g_warning("history: a background job failed");
    }
  }
}

ReplyTarget::ReplyTarget()
    : context_(g_main_context_ref_thread_default()), alive_(std::make_shared<bool>(true)) {}

ReplyTarget::~ReplyTarget() {
  *alive_ = false;
  g_main_context_unref(context_);
}

void ReplyTarget::Send(std::function<void()> fn) const {
  struct Box {
    std::function<void()> fn;
    std::shared_ptr<bool> alive;
    // GLib hands the source over under its own lock; this says the same to
    // tools that cannot see that lock (ThreadSanitizer).
    std::atomic<bool> sent{false};
  };
  auto* box = new Box{std::move(fn), alive_};
  box->sent.store(true, std::memory_order_release);
  // An idle source of its own, never g_main_context_invoke: that would run
  // the function right here when no thread holds the context just now.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        auto* b = static_cast<Box*>(data);
        if (!b->sent.load(std::memory_order_acquire) || !*b->alive) return G_SOURCE_REMOVE;
        // Nothing may unwind into the main loop's C code.
        try {
          b->fn();
        } catch (const std::exception& e) {
          g_warning("history: an answer's handler failed: %s", e.what());
        } catch (...) {
          g_warning("history: an answer's handler failed");
        }
        return G_SOURCE_REMOVE;
      },
      box, [](gpointer data) { delete static_cast<Box*>(data); });
  g_source_attach(source, context_);
  g_source_unref(source);
}

}  // namespace vellor
