#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "history/rules/HistoryNotices.h"

namespace vellor {

// One tab as it is saved: the engine's serialised back/forward list (opaque
// bytes, restored before the tab's first load) and what it showed.
struct SessionTab {
  std::string state;
  std::string url;
  std::string title;
  bool operator==(const SessionTab&) const = default;
};

struct SessionWindow {
  std::vector<SessionTab> tabs;
  int current = 0;  // index into tabs
  bool operator==(const SessionWindow&) const = default;
};

// Every (not private) window open.
struct Session {
  std::vector<SessionWindow> windows;
  bool operator==(const Session&) const = default;
};

// How the last run ended, as the saved file tells it.
struct PreviousRun {
  bool ended_cleanly = true;  // also when there was no file
  // What it had open when it was last saved; after a run that did not end
  // normally, also what the runs before it had open, if they ended the same
  // way and their tabs were never restored (ForgetPrevious).
  Session session;
};

// The open windows and tabs, kept so that a crash loses none of them.
// Calls return at once; the file is read and written on another thread and
// answers come on the main context of the thread that made the store.
class SessionStore {
 public:
  virtual ~SessionStore() = default;

  // How the last run ended. Read before anything of this run is saved.
  virtual void LoadPrevious(std::function<void(PreviousRun)> reply) = 0;
  // The windows changed (a tab opened, closed, moved, navigated or
  // retitled): saved within a second; changes in that second are saved
  // together.
  virtual void Changed(Session session) = 0;
  // The program ends normally: the last state is saved at once, marked as a
  // clean end.
  virtual void MarkClean() = 0;
  // The user restored the last run's tabs or closed the bar that offers
  // them: they are no longer kept beside this run's.
  virtual void ForgetPrevious() = 0;
  // Who hears about a damaged or unwritable file, once each.
  virtual void SetNoticeHandler(std::function<void(const HistoryNotice&)> handler) = 0;
};

}  // namespace vellor
