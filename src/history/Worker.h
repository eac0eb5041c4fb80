#pragma once

#include <glib.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace vellor {

// One thread that runs jobs in order, started by the first job. Three
// queues: jobs run first, in the order posted; then the one latest job (a
// newer one replaces it until it runs); then, when nothing else waits, idle
// jobs. Stopping runs the jobs still queued (they are writes the user
// expects to be kept) but drops the latest and idle ones.
class Worker {
 public:
  using Job = std::function<void()>;
  Worker() = default;
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  ~Worker() { Stop(); }

  void Post(Job job);
  void PostLatest(Job job);
  void PostIdle(Job job);
  // Waits for the queued jobs, then for the thread; later posts are dropped.
  void Stop();
  // Whether this is the worker's thread.
  bool OnWorker() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  void Start();  // with mutex_ held
  void Run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  std::optional<Job> latest_;
  std::deque<Job> idle_;
  bool stopping_ = false;
  std::thread thread_;
};

// Sends functions from any thread to run on one main context (the thread
// default of the thread that made it), for as long as its owner lives.
// Destroy it on that context's thread: nothing sent runs afterwards.
class ReplyTarget {
 public:
  ReplyTarget();
  ~ReplyTarget();
  ReplyTarget(const ReplyTarget&) = delete;
  ReplyTarget& operator=(const ReplyTarget&) = delete;

  void Send(std::function<void()> fn) const;

 private:
  GMainContext* context_;
  // Read and cleared on the main context only, so it needs no lock.
  std::shared_ptr<bool> alive_;
};

}  // namespace vellor
