#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "history/HistoryDatabase.h"
#include "history/HistoryStore.h"
#include "history/Worker.h"

namespace vellor {

// The history in <data_folder>/history.sqlite ($XDG_DATA_HOME/vellorplus
// for the program), worked on by a thread of its own: no call waits for the
// disk. Nothing is opened, and no thread started, before the first call.
// After the file is opened, a quick_check runs on a connection and thread
// of its own, and the pruning and the loading of the completion index run
// once the worker has nothing else to do; pruning runs again every
// kPruneEveryVisits visits.
class SqliteHistoryStore : public HistoryStore {
 public:
  static constexpr int kPruneEveryVisits = 500;

  explicit SqliteHistoryStore(std::filesystem::path data_folder);
  // Writes what is still queued (with the visits kept in memory while the
  // file could not be written), then closes the file.
  ~SqliteHistoryStore() override;

  void RecordVisit(VisitRecord visit) override;
  void UpdateTitle(std::string url, std::string title) override;
  void QueryCompletions(std::vector<std::string> words, int limit, Reply<std::vector<HistoryMatch>> reply) override;
  void TypedHosts(int limit, Reply<std::vector<std::string>> reply) override;
  void ListVisits(std::vector<std::string> words, std::int64_t before_us, int limit,
                  Reply<std::vector<HistoryRow>> reply) override;
  void DeleteVisits(std::vector<std::int64_t> visit_ids, Done done = {}) override;
  void DeleteUrls(std::vector<std::string> urls, Done done = {}) override;
  void Clear(std::int64_t from_us, Done done = {}) override;
  void SetNoticeHandler(std::function<void(const HistoryNotice&)> handler) override;

  // Settings for tests, to be made before the first call.
  SqliteFile::Limits& limits() { return db_.file().limits(); }
  // Test hook: runs on the worker after each job, so a test can wait until
  // the work it asked for is done.
  void set_after_job(std::function<void()> fn) { after_job_ = std::move(fn); }

  std::filesystem::path file() const { return db_.path(); }

 private:
  // Runs job on the worker, then sends the notices it raised.
  void Post(std::function<void()> job);
  void AfterJob();
  void FirstUse();

  HistoryDatabase db_;  // used on the worker only
  std::function<void(const HistoryNotice&)> notice_handler_;  // main context only
  std::function<void()> after_job_;
  bool started_ = false;     // main thread
  // What the worker keeps of the work it does when idle.
  struct Upkeep {
    int visits_since_prune = 0;
    bool index_work_queued = false;
    bool checkpoint_queued = false;
  } upkeep_;
  // The quick check's own thread, started once.
  struct Checker {
    std::mutex mutex;
    std::thread thread;
  } checker_;
  ReplyTarget main_;
  Worker worker_;  // last: stopped first, while the rest still exists
};

}  // namespace vellor
