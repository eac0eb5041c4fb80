/*
 * Carries history calls from the main thread to the worker, where the database is used, and sends
 * results back through main_. Post wraps a job so that AfterJob follows it, forwarding new notices
 * and queueing idle upkeep. Completion queries bypass Post because a newer one may replace them,
 * so they call FirstUse and AfterJob themselves.
 */
#include "history/SqliteHistoryStore.h"

#include <glib.h>

namespace vellor {

SqliteHistoryStore::SqliteHistoryStore(std::filesystem::path data_folder) : db_(std::move(data_folder)) {}

SqliteHistoryStore::~SqliteHistoryStore() {
  std::thread checker;
  {
    std::lock_guard lock(checker_.mutex);
    checker = std::move(checker_.thread);
  }
  // Joined before the worker stops: the check may still post a damage report, and a stopping
  // worker drops new posts.
  if (checker.joinable()) checker.join();
  // The last chance for visits kept while the disk was full.
  if (started_) worker_.Post([this] { db_.WritePending(); });
  // Runs the jobs still queued; a `done` they send is not called, because main_ is destroyed next.
  worker_.Stop();
}

void SqliteHistoryStore::FirstUse() {
  if (started_) return;
  started_ = true;
  // Not on the way to the first page: after whatever the first calls asked.
  worker_.PostIdle([this] {
    std::lock_guard lock(checker_.mutex);
    if (checker_.thread.joinable()) return;
    // The generation is read as the check begins. If that is 0 and a job moves the file aside
    // meanwhile, making it 1, Damaged(0) leaves the new file alone.
    checker_.thread = std::thread([this, file = db_.path(), generation = db_.file().generation()] {
      if (IsSoundSqliteFile(file)) return;
      worker_.Post([this, generation] {
        db_.file().Damaged(generation);
        AfterJob();
      });
    });
  });
  worker_.PostIdle([this] {
    db_.Prune(g_get_real_time());
    AfterJob();
  });
}

void SqliteHistoryStore::Post(std::function<void()> job) {
  FirstUse();
  worker_.Post([this, job = std::move(job)] {
    job();
    AfterJob();
  });
}

void SqliteHistoryStore::AfterJob() {
  while (std::optional<HistoryNotice> notice = db_.file().notices().Take()) {
    main_.Send([this, n = std::move(*notice)] {
      if (notice_handler_) notice_handler_(n);
    });
  }
  if (db_.checkpoint().due() && !upkeep_.checkpoint_queued) {
    upkeep_.checkpoint_queued = true;
    // Ends without AfterJob: while a reader still blocks the checkpoint, that would queue it again
    // at once. The next job does so instead.
    worker_.PostIdle([this] {
      upkeep_.checkpoint_queued = false;
      db_.checkpoint().RunIfDue();
    });
  }
  if (!upkeep_.index_work_queued && db_.WantsIndexWork()) {
    upkeep_.index_work_queued = true;
    worker_.PostIdle([this] {
      // Cleared first, so that the AfterJob below can queue another round if work remains; posted
      // jobs run between rounds.
      upkeep_.index_work_queued = false;
      db_.DoIndexWork();
      AfterJob();
    });
  }
  if (after_job_) after_job_();
}

void SqliteHistoryStore::RecordVisit(VisitRecord visit) {
  Post([this, v = std::move(visit)] {
    db_.RecordVisits({v});
    // Visits 1 to 499 only count up; the 500th resets the counter and prunes.
    if (++upkeep_.visits_since_prune >= kPruneEveryVisits) {
      upkeep_.visits_since_prune = 0;
      db_.Prune(g_get_real_time());
    }
  });
}

void SqliteHistoryStore::UpdateTitle(std::string url, std::string title) {
  Post([this, url = std::move(url), title = std::move(title)] { db_.UpdateTitle(url, title); });
}

// Of queries for "a", "ab" and "abc" posted while the worker is busy, just the last runs; the
// other replies are never called.
void SqliteHistoryStore::QueryCompletions(std::vector<std::string> words, int limit,
                                          Reply<std::vector<HistoryMatch>> reply) {
  FirstUse();
  worker_.PostLatest([this, words = std::move(words), limit, reply = std::move(reply)] {
    auto matches = db_.QueryCompletions(words, limit);
    main_.Send([reply, m = std::move(matches)]() mutable { reply(std::move(m)); });
    AfterJob();
  });
}

void SqliteHistoryStore::TypedHosts(int limit, Reply<std::vector<std::string>> reply) {
  Post([this, limit, reply = std::move(reply)] {
    // The query runs here on the worker, while the capture is built; only the reply runs on the
    // main context.
    main_.Send([reply, hosts = db_.TypedHosts(limit)]() mutable { reply(std::move(hosts)); });
  });
}

void SqliteHistoryStore::ListVisits(std::vector<std::string> words, std::int64_t before_us, int limit,
                                    Reply<std::vector<HistoryRow>> reply) {
  Post([this, words = std::move(words), before_us, limit, reply = std::move(reply)] {
    main_.Send([reply, rows = db_.ListVisits(words, before_us, limit)]() mutable { reply(std::move(rows)); });
  });
}

void SqliteHistoryStore::DeleteVisits(std::vector<std::int64_t> visit_ids, Done done) {
  Post([this, ids = std::move(visit_ids), done = std::move(done)] {
    db_.DeleteVisits(ids);
    if (done) main_.Send(done);
  });
}

void SqliteHistoryStore::DeleteUrls(std::vector<std::string> urls, Done done) {
  Post([this, urls = std::move(urls), done = std::move(done)] {
    db_.DeleteUrls(urls);
    if (done) main_.Send(done);
  });
}

void SqliteHistoryStore::Clear(std::int64_t from_us, Done done) {
  Post([this, from_us, done = std::move(done)] {
    db_.Clear(from_us);
    if (done) main_.Send(done);
  });
}

void SqliteHistoryStore::SetNoticeHandler(std::function<void(const HistoryNotice&)> handler) {
  // Needs no lock as long as it is set on the main context, where the sent notices read it.
  notice_handler_ = std::move(handler);
}

}  // namespace vellor
