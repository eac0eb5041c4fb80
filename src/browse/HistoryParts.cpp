/*
 * Joins a window's address box, menu and pages to a history store that may be null, and makes the
 * history window and the clear-data dialog on first use. Nearly every entry point returns early
 * without a history, so the pointers it would have filled stay null and are tested before use.
 * PageSettled is the turning point: the first call lets the held visit recorders go and loads the
 * typed hosts for completion. Store answers arrive through callbacks, and those that use this
 * object while clearing data carry a copy of alive_ to find out whether it still exists.
 */
#include "browse/HistoryParts.h"

#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

#include "history/rules/HistoryNotices.h"
#include "ui/Guarded.h"
#include "ui/WindowPlacing.h"

namespace vellor {
namespace {

// Visits looked at for the sites whose cookies go with a span of time.
constexpr int kSpanVisitsLimit = 20000;

}  // namespace

HistoryParts::HistoryParts(Gtk::Window& window, AddressBar& box, HistoryStore* history, Hooks hooks)
    : window_(window), box_(box), history_(history), hooks_(std::move(hooks)) {}

HistoryParts::~HistoryParts() {
  // The history outlives the window: nothing of its answers may reach us.
  *alive_ = false;
  // The handler set in AttachCompletion captures this and does not look at alive_, so it has to be
  // taken off the store here.
  if (history_) history_->SetNoticeHandler({});
}

void HistoryParts::AddTo(Gtk::MenuBar& bar) {
  if (!history_) return;
  historyMenu = std::make_unique<HistoryMenu>(
      HistoryMenu::Hooks{.show_history = [this] { ShowHistory(); }, .clear_data = [this] { ShowClearData(); }});
  historyMenu->AddTo(bar);
}

void HistoryParts::AttachCompletion(HistoryStore* nothing) {
  HistoryStore* completes_from = history_ ? history_ : nothing;
  if (!completes_from) return;
  completion = std::make_unique<AddressCompletion>(
      box_, *completes_from, AddressCompletion::Hooks{.favorites = hooks_.favorites, .submit = hooks_.submit});
  // The popup stays under the box: it closes when the window moves.
  window_.signal_configure_event().connect(
      [this](GdkEventConfigure*) {
        completion->ClosePopup();
        // False lets the window's other handlers see the move or resize too.
        return false;
      },
      false);
  if (!history_) return;
  // Each kind of fault is said once.
  history_->SetNoticeHandler([this](const HistoryNotice& notice) {
    // A kind numbered 2 gives the bit 4; once 4 is in history_notices_, later notices of that kind
    // are dropped while other kinds still get through. A kind's number must stay below the bit
    // width of unsigned.
    const unsigned bit = 1u << static_cast<unsigned>(notice.kind);
    if (history_notices_ & bit) return;
    history_notices_ |= bit;
    hooks_.notice(HistoryNoticeText(notice));
  });
}

void HistoryParts::WirePage(Page& page) {
  if (!history_) return;
  page.visits = std::make_unique<VisitRecorder>(page.brwWebBrowser, *history_);
  // Only pages wired before the first one settles need to wait. The signal is emitted once, so a
  // recorder told to hold after that would never be let go.
  if (!first_title_) page.visits->HoldUntil(first_title_signal_);
  // A host typed anew completes from now on.
  page.visits->signal_typed_visit().connect([this] {
    // Before the first page settles the reload is skipped; PageSettled makes up for it.
    if (completion && first_title_) completion->LoadTypedHosts();
  });
}

void HistoryParts::PageSettled() {
  if (first_title_) return;
  // Set before the signal goes out, so a typed visit announced while the recorders are let go
  // already passes the test in WirePage.
  first_title_ = true;
  first_title_signal_.emit();
  if (completion) Guarded([&] { completion->LoadTypedHosts(); });
}

bool HistoryParts::ShowHistory() {
  if (!history_) return false;
  if (!frmHistory) {
    frmHistory = std::make_unique<HistoryWindow>(
        *history_, [this](const std::string& url, bool new_tab) { OpenFromHistory(url, new_tab); });
    frmHistory->set_transient_for(window_);
  }
  // Emptying a filled box already triggers a Refresh through its changed signal, but an empty box
  // sends none, hence the explicit call. When both run, the window shows only the later answer.
  frmHistory->txtSearch.set_text("");
  frmHistory->Refresh();
  // A window already on screen keeps the place the user gave it and is only brought to the front.
  if (!frmHistory->get_visible()) {
    // Beside the browser and on the screen: centred over a small window,
    // the window manager would put much of it off the screen's edges.
    auto place = PlaceBesideOwner(*frmHistory, &window_);
    frmHistory->show();
    if (place) frmHistory->move(place->x, place->y);
  }
  frmHistory->present();
  frmHistory->txtSearch.grab_focus();
  return true;
}

void HistoryParts::OpenFromHistory(const std::string& url, bool /*new_tab*/) {
  Page& page = hooks_.current();
  // Tested first, so that without a view the address box and the window's watching stay as they
  // were.
  if (!page.brwWebBrowser.HasView()) return;
  box_.Release();
  // Comes before Navigate, so the window is already watching when the load begins.
  hooks_.watch();
  page.brwWebBrowser->Navigate(url);
  window_.present();
}

bool HistoryParts::ShowClearData() {
  if (!history_) return false;
  if (!dlgClearData)
    dlgClearData = std::make_unique<ClearDataDialog>(
        window_, [this](const ClearChoice& choice) { ClearBrowsingData(choice); });
  dlgClearData->present();
  return true;
}

// Each kind of data goes its own way: cookies and cache to the engine, permissions to the hook,
// visits to the store. All but the permissions are bounded by the chosen span, since that hook
// takes no time.
void HistoryParts::ClearBrowsingData(const ClearChoice& choice) {
  const std::int64_t now = g_get_real_time();
  GDateTime* local = g_date_time_new_now_local();
  // Microseconds, like now. If GLib cannot give the local time, the span is worked out as in UTC.
  const std::int64_t offset = local ? g_date_time_get_utc_offset(local) : 0;
  if (local) g_date_time_unref(local);
  const std::int64_t from = ClearSpanStart(choice.span, now, offset);
  // Zero when neither cookies nor cache were chosen; then no visits are listed and the engine is
  // not asked.
  const unsigned kinds = (choice.cookies ? WebView::kCookiesAndSiteData : 0u) | (choice.cache ? WebView::kCache : 0u);
  if (kinds) {
    // Asked before the history is cleared: the store answers in call order.
    auto clear_engine = [this, alive = alive_, kinds,
                         since = choice.span == ClearSpan::kAll ? 0 : from](std::vector<std::string> hosts) {
      if (!*alive) return;
      // The page is looked up when the answer arrives, since the one current at the time of asking
      // may have been replaced.
      WebBrowser& browser = hooks_.current().brwWebBrowser;
      if (browser.HasView()) Guarded([&] { browser->ClearData(kinds, since, std::move(hosts), {}); });
    };
    if (choice.span == ClearSpan::kAll) {
      // Clearing everything needs no list of hosts, so the engine is asked at once, with a start
      // of 0.
      clear_engine({});
    } else {
      Guarded([&] {
        history_->ListVisits({}, std::numeric_limits<std::int64_t>::max(), kSpanVisitsLimit,
                             [clear_engine, from](std::vector<HistoryRow> rows) {
                               std::vector<std::string> hosts;
                               for (const HistoryRow& row : rows) {
                                 // With from at 500 and rows at 900, 700 and 400, the first two
                                 // give their hosts and the third ends the loop. This relies on
                                 // the store's order.
                                 if (row.time_us < from) break;  // newest first
                                 std::string host = UrlHost(row.url);
                                 if (!host.empty() && std::find(hosts.begin(), hosts.end(), host) == hosts.end())
                                   hosts.push_back(std::move(host));
                               }
                               clear_engine(std::move(hosts));
                             });
      });
    }
  }
  if (choice.permissions) Guarded([&] { hooks_.forget_permissions(); });
  if (choice.history && history_) {
    Guarded([&] {
      history_->Clear(from, [this, alive = alive_] {
        if (!*alive) return;
        // A hidden window is skipped because ShowHistory refreshes it anyway.
        if (frmHistory && frmHistory->get_visible()) frmHistory->Refresh();
        if (completion) completion->LoadTypedHosts();
      });
    });
    // Closed at once, without waiting for the store, as its offers may come from the visits being
    // cleared.
    if (completion) completion->ClosePopup();
  }
}

}  // namespace vellor
