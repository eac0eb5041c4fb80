#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "browse/rules/Address.h"
#include "browse/rules/ErrorPages.h"

namespace vellor {

// The web view adapter's state as a pure reducer: each engine signal, reply,
// timer and window request is an event; the reducer gives the new state and
// what to do about it (calls into the engine, notifications to the window).
// Every transition is one row of the table in EngineReducer.cpp. Nothing here
// knows GTK or WebKit, so every order of events can be replayed in a test.

// What the engine reports at the moment an event arrives.
struct EngineFacts {
  std::string uri;        // the engine's address
  std::string title;      // the engine's title ("" while it has none)
  bool loading = false;   // the engine says it is loading
  std::string shown_uri;  // the address of the history's current entry
};

// Why a load failed, from the engine's error.
enum class LoadError {
  kCancelled,            // Stop or a newer load: no failure to show
  kInterrupted,          // a download or a plug-in took the load over
  kConnectionCancelled,  // the engine dropped the connection by itself
  kHostNotFound,
  kConnectionRefused,
  kTls,
  kFileNotFound,
  kCannotShow,           // a scheme or type the engine cannot show
  kOther,
};

enum class EngineTimer {
  kTitleReply,   // the title script's reply is overdue
  kTitleNotify,  // the script could not run; the engine's title is overdue
  kStopCheck,    // after Stop: is the engine still loading?
  kCrashPage,    // the crash page, once the engine is done tidying up
};
inline constexpr int kEngineTimerCount = 4;

struct EngineEvent {
  enum class Kind {
    // The window's requests.
    kNavigate,   // text: what the user typed; detail: the search site for words
    kOpen,       // text: an address of the browser's own (home, search)
    kGoBack,     // flag: the history has a page there
    kGoForward,  // flag: the history has a page there
    kRefresh,
    kStop,
    kNewWindow,  // text: the address; flag: the user clicked for it
    kResponse,   // flag: main frame's main resource; flag2: its type can be shown
    kEndPage,    // the user ends a page that does not answer
    // The engine's signals and replies.
    kLoadStarted,
    kLoadRedirected,
    kLoadCommitted,
    kLoadFinished,
    kLoadFailed,  // error; text: the failing address; detail: the engine's message
    kTlsFailed,   // text: the failing address; tls_flags: what is wrong with the certificate
    kUriChanged,
    kTitleChanged,
    kLoadingChanged,
    kTitleReply,  // seq; flag: the script gave a string; text: that string
    kTimer,       // timer
    kWebProcessEnded,
    kResponsivenessChanged,  // flag: the web process answers again
  };
  static constexpr int kKindCount = static_cast<int>(Kind::kResponsivenessChanged) + 1;

  Kind kind = Kind::kStop;
  std::string text;
  std::string detail;
  bool flag = false;
  bool flag2 = false;
  LoadError error = LoadError::kOther;
  unsigned tls_flags = 0;
  uint64_t seq = 0;
  EngineTimer timer = EngineTimer::kTitleReply;

  static EngineEvent Of(Kind kind) {
    EngineEvent e;
    e.kind = kind;
    return e;
  }
  static EngineEvent Navigate(std::string typed, std::string search_site = kSearchSite) {
    EngineEvent e = With(Kind::kNavigate, std::move(typed));
    e.detail = std::move(search_site);
    return e;
  }
  static EngineEvent Open(std::string uri) { return With(Kind::kOpen, std::move(uri)); }
  static EngineEvent GoBack(bool possible) { return With(Kind::kGoBack, {}, possible); }
  static EngineEvent GoForward(bool possible) { return With(Kind::kGoForward, {}, possible); }
  static EngineEvent NewWindow(std::string uri, bool clicked) {
    return With(Kind::kNewWindow, std::move(uri), clicked);
  }
  static EngineEvent Response(bool main_resource, bool showable) {
    EngineEvent e = With(Kind::kResponse, {}, main_resource);
    e.flag2 = showable;
    return e;
  }
  static EngineEvent Failed(LoadError error, std::string uri, std::string message) {
    EngineEvent e = With(Kind::kLoadFailed, std::move(uri));
    e.detail = std::move(message);
    e.error = error;
    return e;
  }
  static EngineEvent TlsFailed(std::string uri, unsigned flags) {
    EngineEvent e = With(Kind::kTlsFailed, std::move(uri));
    e.tls_flags = flags;
    return e;
  }
  static EngineEvent TitleReply(uint64_t seq, bool is_string, std::string value) {
    EngineEvent e = With(Kind::kTitleReply, std::move(value), is_string);
    e.seq = seq;
    return e;
  }
  static EngineEvent Timer(EngineTimer timer) {
    EngineEvent e = Of(Kind::kTimer);
    e.timer = timer;
    return e;
  }
  static EngineEvent Responsiveness(bool responsive) {
    return With(Kind::kResponsivenessChanged, {}, responsive);
  }

 private:
  static EngineEvent With(Kind kind, std::string text, bool flag = false) {
    EngineEvent e = Of(kind);
    e.text = std::move(text);
    e.flag = flag;
    return e;
  }
};

// A call the adapter makes into the engine.
struct EngineCommand {
  enum class Kind {
    kLoadUri,      // uri
    kLoadHtml,     // html, shown while the engine reports `uri`; base: for its links ("" none)
    kReload,
    kGoBack,
    kGoForward,
    kStopLoading,
    kOpenRequest,  // load the new window's request in this view
    kDownload,     // save the response instead of showing it
    kReadTitle,    // run the title script; its reply carries seq
    kStartTimer,   // timer, ms (0: as soon as the main loop is idle)
    kCancelTimer,  // timer
    kEndWebProcess,  // the page's process, whatever it is doing
  };
  Kind kind = Kind::kStopLoading;
  std::string uri;
  std::string html;
  std::string base;
  ErrorPage page = ErrorPage::kNetworkError;  // kLoadHtml: which of our pages
  uint64_t seq = 0;
  EngineTimer timer = EngineTimer::kTitleReply;
  unsigned ms = 0;
};

// What the window reads.
struct EngineView {
  bool busy = false;
  std::string address;
  std::string title;
  bool responsive = true;
  bool operator==(const EngineView&) const = default;
};

// Where the adapter is in a page's life.
enum class EnginePhase {
  kIdle,           // a page shows and nothing of ours is under way
  kRequested,      // a load was asked for; the engine has not started it yet
  kLoading,        // the engine is loading the page
  kReadingTitle,   // loaded; the title script runs
  kAwaitingTitle,  // loaded; the script could not run, the engine's title is awaited
  kStopStalled,    // Stop left the engine loading with no event since: counts as idle
  kCrashPending,   // the web process ended; our page about it is due
  kCrashedOut,     // it kept ending: no page is loaded again until the user asks
};
inline constexpr int kEnginePhaseCount = static_cast<int>(EnginePhase::kCrashedOut) + 1;

struct EngineState {
  struct Failure {
    ErrorPage page = ErrorPage::kNetworkError;
    std::string uri;
    std::string detail;
    bool tls = false;  // from the certificate check: a later failure does not replace it
  };
  // One of our own pages, loaded as HTML.
  struct OwnPage {
    ErrorPage page = ErrorPage::kInvalidAddress;
    std::string content_uri;  // what the engine reports while it shows
    std::string address;      // what the window sees instead
  };

  EnginePhase phase = EnginePhase::kIdle;
  EngineFacts facts;  // the latest the engine reported
  std::string name;   // the title the window reads

  // The current attempt (kRequested, kLoading).
  bool attempt_own = false;  // it loads one of our pages
  bool committed = false;    // the engine committed it
  bool other_cancelled = false;  // an earlier load was cancelled during it, not ours
  bool has_failure = false;
  Failure failure;
  std::string requested_uri;  // what our last load asked for ("" if not an address of ours)
  int retries = 0;            // of requested_uri after the engine dropped its connection
  bool retry_due = false;

  // An attempt that ended before committing can leave the engine reporting
  // its address although the page before it still shows; while the engine
  // reports this address, the history's current entry is the one shown.
  std::string stale_uri;

  bool own_active = false;  // own is what the view shows, or is about to
  OwnPage own;

  uint64_t title_seq = 0;  // the latest title read; older replies are stale
  uint64_t load_events = 0;
  uint64_t load_events_at_stop = 0;

  std::string crash_address;
  ErrorPage gone_page = ErrorPage::kCrashed;  // what our page about the ended process says
  bool crash_interrupted = false;  // the web process ended while something was under way
  int crashes = 0;                 // since a web page last committed

  bool responsive = true;
  unsigned timers = 0;  // bit per EngineTimer: started and not yet fired or cancelled

  EngineView told;      // the view at the last download-complete notification
  EngineView notified;  // the view at the last state-changed notification
};

struct EngineOutput {
  std::vector<EngineCommand> commands;
  bool download_complete = false;  // "a download ended": the window rewrites title and address
  bool state_changed = false;      // busy, address, title or responsiveness may have changed
  const char* row = "";            // the table row that applied
};

struct EngineStep {
  EngineState state;
  EngineOutput output;
};

inline constexpr unsigned kTitleReplyLimitMs = 1000;
inline constexpr unsigned kTitleNotifyWaitMs = 50;
inline constexpr unsigned kStopCheckMs = 100;
inline constexpr int kMaxCrashPages = 3;
inline constexpr int kMaxConnectionRetries = 2;

// Addresses that load again harmlessly when the user asks to retry.
bool Reloadable(std::string_view uri);

// The one transition function.
EngineStep ReduceEngine(const EngineState& state, const EngineEvent& event,
                        const EngineFacts& facts);

// What the window reads in a state.
EngineView ViewOf(const EngineState& state);

// The table's rows as tests see them: the event, the phases (bit per
// EnginePhase) and whether a guard narrows the row further.
struct EngineRowInfo {
  const char* name;
  EngineEvent::Kind on;
  unsigned phases;
  bool guarded;
};
std::vector<EngineRowInfo> EngineRows();

}  // namespace vellor
