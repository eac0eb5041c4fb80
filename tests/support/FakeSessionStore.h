#pragma once

#include <glib.h>

#include <functional>
#include <vector>

#include "history/SessionStore.h"

namespace vellor::test {

// A session store that keeps what it is given: the window tests read what
// would have been saved. LoadPrevious answers with `previous` on the main
// context.
class FakeSessionStore : public SessionStore {
 public:
  void LoadPrevious(std::function<void(PreviousRun)> reply) override {
    auto* box = new std::function<void()>([reply, run = previous] { reply(run); });
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        box, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }
  void Changed(Session session) override { changes.push_back(std::move(session)); }
  void MarkClean() override { ++clean_marks; }
  void ForgetPrevious() override { ++forgotten; }
  void SetNoticeHandler(std::function<void(const HistoryNotice&)> handler) override { notice = std::move(handler); }

  PreviousRun previous;
  std::vector<Session> changes;
  int clean_marks = 0;
  int forgotten = 0;
  std::function<void(const HistoryNotice&)> notice;
};

}  // namespace vellor::test
