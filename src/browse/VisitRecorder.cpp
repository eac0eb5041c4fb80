/*
 * Turns a view's events into history writes. OnCommitted records an accepted load and keeps its
 * address in url_; SyncTitle, run on later events, stores the title once the view is idle at that
 * address. While HoldUntil is in force, visits collect in pending_ and titles wait for the signal.
 */
#include "browse/VisitRecorder.h"

#include <glib.h>

#include "history/rules/VisitRules.h"
#include "ui/Guarded.h"
#include "ui/Trace.h"

namespace vellor {

VisitRecorder::VisitRecorder(WebBrowser& browser, HistoryStore& history)
    : browser_(browser), history_(history) {
  WebView& view = browser.View();
  committed_ = view.events().load_committed.connect(sigc::mem_fun(*this, &VisitRecorder::OnCommitted));
  settled_ = view.events().page_settled.connect(sigc::mem_fun(*this, &VisitRecorder::SyncTitle));
  changed_ = view.events().state_changed.connect(sigc::mem_fun(*this, &VisitRecorder::SyncTitle));
}

// The slots hold a plain `this`, as the class is not sigc::trackable: they must be cut here.
VisitRecorder::~VisitRecorder() {
  committed_.disconnect();
  settled_.disconnect();
  changed_.disconnect();
  ready_.disconnect();
}

void VisitRecorder::HoldUntil(sigc::signal<void()>& ready) {
  held_ = true;
  ready_ = ready.connect([this] {
    ready_.disconnect();
    // Cleared before SyncTitle below, which returns at once while visits are held.
    held_ = false;
    for (VisitRecord& visit : pending_) Guarded([&] { history_.RecordVisit(std::move(visit)); });
    pending_.clear();
    SyncTitle();
  });
}

void VisitRecorder::OnCommitted(const WebView::CommittedLoad& load) {
  TraceSpan span("visit", "visit done");
  const bool typed = typed_;
  // Spent even when this load is not recorded, so a later one does not count as typed.
  typed_ = false;
  url_.clear();
  title_.clear();
  if (!ShouldRecordVisit({.url = load.uri, .error_page = load.error_page, .private_window = private_window}))
    return;
  url_ = load.uri;
  // The title usually comes after the commit; SyncTitle brings it.
  VisitRecord visit{url_, "", g_get_real_time(), typed};
  if (held_)
    pending_.push_back(std::move(visit));
  else
    Guarded([&] { history_.RecordVisit(std::move(visit)); });
  if (typed) typed_visit_.emit();
}

void VisitRecorder::SyncTitle() {
  TraceSpan span("visit", "visit done");
  if (url_.empty() || held_ || !browser_.HasView()) return;
  Guarded([&] {
    WebView& view = browser_.View();
    // A title read while the next page loads, or for another address, is not this visit's.
    if (view.Busy() || view.LocationURL() != url_) return;
    std::string title = view.LocationName();
    // title_ is empty after a commit, so an empty title is not sent, nor a repeated one.
    if (title == title_) return;
    title_ = title;
    history_.UpdateTitle(url_, title_);
  });
}

}  // namespace vellor
