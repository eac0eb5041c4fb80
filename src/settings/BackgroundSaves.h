#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "settings/SettingsStore.h"

typedef struct _GMainContext GMainContext;

namespace vellor {

// Changes of a store made on a worker thread, so that waiting for another
// process's lock never holds up the main loop. Saves run one after another
// in the order they were asked for, each as one SettingsStore::Apply.
class BackgroundSaves {
 public:
  // The error's text, or nullopt when the save succeeded.
  using Done = std::function<void(const std::optional<std::string>& error)>;

  // The program's one queue of saves.
  static BackgroundSaves& Shared();

  BackgroundSaves();
  ~BackgroundSaves();  // Finish(), then the worker ends
  BackgroundSaves(const BackgroundSaves&) = delete;
  BackgroundSaves& operator=(const BackgroundSaves&) = delete;

  // Queues the save. `done` runs on the main context that is the calling
  // thread's default when Apply is called, once the save has ended, if that
  // context still runs. `failed`, if given, runs on the worker as soon as a
  // save fails: what must be said even when the program is ending.
  void Apply(SettingsStore& store, std::string application, std::vector<SettingsChange> changes,
             Done done = {}, std::function<void(const std::string& error)> failed = {});

  // Blocks until every save asked for so far has ended.
  void Finish();

  // Whether a save is queued or running.
  bool Busy();

 private:
  struct Job {
    SettingsStore* store;
    std::string application;
    std::vector<SettingsChange> changes;
    Done done;
    std::function<void(const std::string&)> failed;
    GMainContext* context;
  };
  void Work();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> jobs_;
  bool running_ = false;  // a job taken off the queue has not ended yet
  bool stop_ = false;
  std::thread worker_;
};

}  // namespace vellor
