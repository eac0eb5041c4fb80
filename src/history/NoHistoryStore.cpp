/*
 * Answers every history query with an empty list and lets each deletion report that it is done,
 * touching no storage. These calls go through Later, which queues an idle source; a flag shared
 * with the queued sources tells them when the store has been destroyed.
 */
#include "history/NoHistoryStore.h"

#include <glib.h>

#include <utility>

namespace vellor {

NoHistoryStore::~NoHistoryStore() { *alive_ = false; }

void NoHistoryStore::Later(std::function<void()> answer) {
  struct Pending {
    std::shared_ptr<bool> alive;
    std::function<void()> answer;
  };
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      +[](gpointer data) {
        auto* pending = static_cast<Pending*>(data);
        // The shared_ptr keeps the flag readable after the store is destroyed. `answer` is empty
        // when a deletion was called without `done`; calling it would throw.
        if (*pending->alive && pending->answer) pending->answer();
        return G_SOURCE_REMOVE;
      },
      new Pending{alive_, std::move(answer)}, +[](gpointer data) { delete static_cast<Pending*>(data); });
}

void NoHistoryStore::QueryCompletions(std::vector<std::string>, int,
                                      Reply<std::vector<HistoryMatch>> reply) {
  Later([reply = std::move(reply)] { reply({}); });
}

void NoHistoryStore::TypedHosts(int, Reply<std::vector<std::string>> reply) {
  Later([reply = std::move(reply)] { reply({}); });
}

void NoHistoryStore::ListVisits(std::vector<std::string>, std::int64_t, int,
                                Reply<std::vector<HistoryRow>> reply) {
  Later([reply = std::move(reply)] { reply({}); });
}

void NoHistoryStore::DeleteVisits(std::vector<std::int64_t>, Done done) { Later(std::move(done)); }

void NoHistoryStore::DeleteUrls(std::vector<std::string>, Done done) { Later(std::move(done)); }

void NoHistoryStore::Clear(std::int64_t, Done done) { Later(std::move(done)); }

}  // namespace vellor
