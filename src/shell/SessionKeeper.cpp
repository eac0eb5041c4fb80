#include "shell/SessionKeeper.h"

#include <glibmm/main.h>
#include <sigc++/adaptors/track_obj.h>

#include "history/rules/HistoryNotices.h"
#include "shell/Module1.h"
#include "shell/frmBrowser.h"
#include "ui/Guarded.h"
#include "ui/Trace.h"

namespace vellor {

struct SessionKeeper::Watched {
  frmBrowser* form = nullptr;
  // The window's first page while it has it, and the loads committed in it:
  // one (the start page) while the user has not gone anywhere.
  Page* first = nullptr;
  int first_loads = 0;
};

SessionKeeper::SessionKeeper(Module1& module, SessionStore& store) : module_(module), store_(store) {
  store_.SetNoticeHandler([this](const HistoryNotice& notice) {
    module_.ShowStartBars({{SessionNoticeText(notice)}});
  });
}

SessionKeeper::~SessionKeeper() {
  *alive_ = false;
  collect_.disconnect();
  store_.SetNoticeHandler({});
}

void SessionKeeper::Watch(frmBrowser& form) {
  auto made = std::make_unique<Watched>();
  Watched* watched = made.get();
  watched->form = &form;
  watched->first = &form.pages.Current();
  windows_.push_back(std::move(made));

  TabStrip& tabs = form.pages.Tabs();
  // Each connection ends with the keeper, which goes before the windows.
  auto changed = sigc::track_obj([this](Gtk::Widget*, guint) { Changed(); }, *this);
  tabs.signal_page_added().connect(sigc::track_obj(
      [this, &tabs](Gtk::Widget*, guint index) {
        if (Page* page = tabs.PageAt(static_cast<int>(index))) WatchPage(*page);
        Changed();
      },
      *this));
  tabs.signal_page_removed().connect(sigc::track_obj(
      [this, watched](Gtk::Widget* child, guint) {
        if (watched->first && child == &watched->first->picView) watched->first = nullptr;
        Changed();
      },
      *this));
  tabs.signal_page_reordered().connect(changed);
  tabs.signal_switch_page().connect(changed);
  form.signal_hide().connect(sigc::track_obj(
      [this] {
        // The last window closed: the program ends as the user asked.
        if (module_.OpenWindows().empty())
          Ended();
        else
          Changed();
      },
      *this));
  for (int i = 0; i < form.pages.PageCount(); ++i) WatchPage(form.pages.PageAt(i));
  if (WebBrowser& first = watched->first->brwWebBrowser; first.HasView()) {
    Page* page = watched->first;
    first->events().load_committed.connect(sigc::track_obj(
        [watched, page](const WebView::CommittedLoad&) {
          if (watched->first == page) ++watched->first_loads;
        },
        *this));
  }
  Changed();
}

void SessionKeeper::Unwatch(const frmBrowser& form) {
  std::erase_if(windows_, [&form](const auto& watched) { return watched->form == &form; });
}

void SessionKeeper::WatchPage(Page& page) {
  if (!page.brwWebBrowser.HasView()) return;
  WebView& view = page.brwWebBrowser.View();
  // Each only marks the session: it is read later, once for all of them.
  view.events().load_committed.connect(
      sigc::track_obj([this](const WebView::CommittedLoad&) { Changed(); }, *this));
  auto changed = sigc::track_obj([this] { Changed(); }, *this);
  view.events().page_settled.connect(sigc::track_obj(
      [this] {
        ReadPrevious();
        Changed();
      },
      *this));
  view.events().state_changed.connect(changed);
}

void SessionKeeper::ReadPrevious() {
  // Read once the first page is up, so that the start does not wait for
  // it: whichever page that is, even when the first tab was closed first.
  if (previous_asked_) return;
  previous_asked_ = true;
  store_.LoadPrevious([this, alive = alive_](PreviousRun run) {
    if (!*alive) return;
    StartSaving();
    Offer(std::move(run));
  });
}

void SessionKeeper::StartSaving() {
  saving_ = true;
  Changed();
}

void SessionKeeper::Changed() {
  dirty_ = true;
  if (!saving_ || ended_ || collect_.connected()) return;
  collect_ = Glib::signal_timeout().connect(
      [this] {
        Collected();
        return false;
      },
      kCollectDelayMs);
}

void SessionKeeper::Collected() {
  TraceSpan span("session save", "session save done");
  dirty_ = false;
  Session now = Collect();
  // A title written again, or a poll that found nothing new, saves nothing.
  if (now == last_) return;
  last_ = now;
  Guarded([&] { store_.Changed(std::move(now)); });
}

Session SessionKeeper::Collect() const {
  Session session;
  for (frmBrowser* form : module_.OpenWindows()) {
    if (form->kind.IsPrivate()) continue;
    SessionWindow window;
    const Page* current = &form->pages.Current();
    for (int i = 0; i < form->pages.PageCount(); ++i) {
      Page& page = form->pages.PageAt(i);
      if (!page.brwWebBrowser.HasView()) continue;
      WebBrowser& browser = page.brwWebBrowser;
      SessionTab tab;
      Guarded([&] { tab.state = browser->SessionState(); });
      Guarded([&] { tab.url = browser->LocationURL(); });
      Guarded([&] { tab.title = browser->LocationName(); });
      if (&page == current) window.current = static_cast<int>(window.tabs.size());
      window.tabs.push_back(std::move(tab));
    }
    if (!window.tabs.empty()) session.windows.push_back(std::move(window));
  }
  return session;
}

void SessionKeeper::Ended() {
  if (ended_) return;
  ended_ = true;
  // A run that never saved leaves the file as the last run left it: a copy
  // that only handed its addresses to the running one, or a window closed
  // before its first page was up (the tabs of a crash are offered again).
  if (!saving_) return;
  collect_.disconnect();
  // What changed in the last moments, while a window is still there to read.
  if (dirty_ && !module_.OpenWindows().empty()) Collected();
  Guarded([&] { store_.MarkClean(); });
}

void SessionKeeper::Offer(PreviousRun run) {
  offered_ = false;
  if (run.ended_cleanly || run.session.windows.empty()) return;
  offered_ = true;
  StartBar bar{kLastRunEndedBadly};
  bar.action = kRestoreTabs;
  bar.act = [this, alive = alive_, saved = std::move(run.session)] {
    if (!*alive) return;
    offered_ = false;
    Restore(saved);
    Forget();
  };
  bar.dismissed = [this, alive = alive_] {
    if (!*alive) return;
    offered_ = false;
    Forget();
  };
  module_.ShowStartBars({std::move(bar)});
}

void SessionKeeper::Forget() {
  Guarded([&] { store_.ForgetPrevious(); });
  // Saved again at once without them, even if nothing else changes.
  last_ = {};
  Changed();
}

bool SessionKeeper::Untouched(const Watched& watched) const {
  const frmBrowser& form = *watched.form;
  return watched.first && form.pages.PageCount() == 1 && &form.pages.PageAt(0) == watched.first &&
         watched.first_loads <= 1 && !watched.first->address_edit;
}

void SessionKeeper::Restore(const Session& saved) {
  frmBrowser* previous = nullptr;
  for (std::size_t w = 0; w < saved.windows.size(); ++w) {
    const SessionWindow& window = saved.windows[w];
    frmBrowser* form = nullptr;
    // The start page a window has shown and nothing else gives way to the
    // saved tabs.
    Page* start = nullptr;
    if (w == 0 && module_.MainWindow() && module_.MainWindow()->get_visible()) {
      form = module_.MainWindow();
      for (const auto& watched : windows_)
        if (watched->form == form && Untouched(*watched)) start = watched->first;
    } else {
      frmBrowser* from = previous ? previous : module_.ActiveWindow();
      if (!from) return;
      form = &module_.OpenWindow(*from);
      start = &form->pages.Current();
    }
    Page* current = nullptr;
    for (std::size_t t = 0; t < window.tabs.size(); ++t) {
      Page& page = t == 0 && start ? *start
                                   : form->pages.OpenPage(nullptr, /*background=*/true,
                                                    /*next_to_current=*/false);
      RestorePage(page, window.tabs[t].state, window.tabs[t].url);
      if (static_cast<int>(t) == window.current) current = &page;
    }
    if (current) form->pages.ShowPage(*current);
    // The shown page may be the one that was there: its state is written
    // again, and the poller follows its load.
    form->cboAddress.Release();
    Guarded([&] { form->timTimer.SetEnabled(true); });
    previous = form;
  }
}

}  // namespace vellor
