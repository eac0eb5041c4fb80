#pragma once

#include <sigc++/connection.h>

#include <string>
#include <vector>

#include "browse/WebBrowser.h"
#include "history/HistoryStore.h"

namespace vellor {

// Writes one page's committed top-level loads into the history, with the
// title the page settles on. Each call only queues work for the store: a
// load never waits for the disk.
class VisitRecorder {
 public:
  VisitRecorder(WebBrowser& browser, HistoryStore& history);
  ~VisitRecorder();
  VisitRecorder(const VisitRecorder&) = delete;
  VisitRecorder& operator=(const VisitRecorder&) = delete;

  // The next load to commit is one the user typed (Enter in the address box
  // or a completion chosen).
  void ExpectTyped() { typed_ = true; }
  // Keeps the visits back until `ready` is emitted: the history is opened by
  // its first call, which must not come before the first page's title.
  void HoldUntil(sigc::signal<void()>& ready);

  // Set for a page of a private window: nothing of it is kept.
  bool private_window = false;

  // Called after each visit the user typed has been recorded.
  sigc::signal<void()>& signal_typed_visit() { return typed_visit_; }

 private:
  void OnCommitted(const WebView::CommittedLoad& load);
  // The page's title may have changed: the visit's page learns it.
  void SyncTitle();

  WebBrowser& browser_;
  HistoryStore& history_;
  bool typed_ = false;
  std::string url_;    // the recorded page shown now; "" when it is not recorded
  std::string title_;  // its title as the store has it
  sigc::connection committed_, settled_, changed_, ready_;
  bool held_ = false;
  std::vector<VisitRecord> pending_;  // visits held back, in order
  sigc::signal<void()> typed_visit_;
};

}  // namespace vellor
