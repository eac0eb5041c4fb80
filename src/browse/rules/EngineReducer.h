#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "browse/rules/Address.h"
#include "browse/rules/ErrorPages.h"

namespace vellor {

// The web view adapter's state as a pure reducer: each engine signal, reply,
// timer and window request is an event; the reducer gives the new state and
// what to do about it (calls into the engine, notifications to the window,
// an event to take next). Every transition is one row of the table in
// EngineReducer.cpp, including what to do with a page in the way of the
// user's request. Nothing here knows GTK or WebKit, so every order of events
// can be replayed in a test. Find in page has a reducer of its own
// (FindReducer.h).

// What the engine reports at the moment an event arrives.
struct EngineFacts {
  std::string uri;        // the engine's address
  std::string title;      // the engine's title ("" while it has none)
  bool loading = false;   // the engine says it is loading
  std::string shown_uri;  // the address of the history's current entry
  bool dialog_open = false;       // a page's question waits for the user, its script held
  bool dialogs_silenced = false;  // the user silenced the page's questions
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

// What each kind of event carries: one struct per kind, in the order of
// EngineEvent::Kind.
namespace engine_events {
// The window's requests.
struct Navigate {
  std::string typed;  // what the user typed
  std::string search_site = kSearchSite;  // where words are looked up
};
struct Open {
  std::string uri;  // an address of the browser's own (home, search)
};
struct GoBack {
  bool possible = false;  // the history has a page there
};
struct GoForward {
  bool possible = false;  // the history has a page there
};
struct Refresh {};
struct Stop {};
struct NewWindow {
  std::string uri;
  bool clicked = false;  // the user clicked for it
};
struct Response {
  bool main_resource = false;  // the main frame's main resource
  bool showable = false;       // the engine can show its type
};
struct EndPage {};  // the user ends a page that does not answer
// The engine's signals and replies.
struct LoadStarted {};
struct LoadRedirected {};
struct LoadCommitted {};
struct LoadFinished {};
struct LoadFailed {
  LoadError error = LoadError::kOther;
  std::string uri;      // the failing address
  std::string message;  // the engine's own words
  NetworkProblem problem = NetworkProblem::kUnknown;  // what the error says went wrong
};
struct TlsFailed {
  std::string uri;        // the failing address
  unsigned problems = 0;  // CertificateProblem bits
};
struct UriChanged {};
struct TitleChanged {};
struct LoadingChanged {};
struct TitleReply {
  uint64_t seq = 0;
  bool is_string = false;  // the script gave a string
  std::string title;       // that string
};
struct Timer {
  EngineTimer timer = EngineTimer::kTitleReply;
};
struct WebProcessEnded {
  bool by_us = false;  // ended on our command: what comes next is already under way
};
struct ResponsivenessChanged {
  bool responsive = true;  // the web process answers again
};
}  // namespace engine_events

struct EngineEvent {
  // The table's key; each kind's payload is the struct of the same name.
  enum class Kind {
    kNavigate,
    kOpen,
    kGoBack,
    kGoForward,
    kRefresh,
    kStop,
    kNewWindow,
    kResponse,
    kEndPage,
    kLoadStarted,
    kLoadRedirected,
    kLoadCommitted,
    kLoadFinished,
    kLoadFailed,
    kTlsFailed,
    kUriChanged,
    kTitleChanged,
    kLoadingChanged,
    kTitleReply,
    kTimer,
    kWebProcessEnded,
    kResponsivenessChanged,
  };
  static constexpr int kKindCount = static_cast<int>(Kind::kResponsivenessChanged) + 1;

  using Payload =
      std::variant<engine_events::Navigate, engine_events::Open, engine_events::GoBack,
                   engine_events::GoForward, engine_events::Refresh, engine_events::Stop,
                   engine_events::NewWindow, engine_events::Response, engine_events::EndPage,
                   engine_events::LoadStarted, engine_events::LoadRedirected,
                   engine_events::LoadCommitted, engine_events::LoadFinished,
                   engine_events::LoadFailed, engine_events::TlsFailed, engine_events::UriChanged,
                   engine_events::TitleChanged, engine_events::LoadingChanged,
                   engine_events::TitleReply, engine_events::Timer,
                   engine_events::WebProcessEnded, engine_events::ResponsivenessChanged>;
  static_assert(std::variant_size_v<Payload> == kKindCount);

  Payload payload;
  // A user's request taken again once the page in its way has been ended:
  // it does not end the next page.
  bool retaken = false;

  Kind kind() const { return static_cast<Kind>(payload.index()); }
  // The payload of this event's kind (a default one if asked for another kind).
  template <class T>
  const T& Get() const {
    static const T kNone{};
    const T* p = std::get_if<T>(&payload);
    return p ? *p : kNone;
  }

  // The event of a kind, with a default payload.
  static EngineEvent Of(Kind kind);
  template <class T>
  static EngineEvent With(T payload) {
    EngineEvent e;
    e.payload = std::move(payload);
    return e;
  }
  static EngineEvent Navigate(std::string typed, std::string search_site = kSearchSite) {
    return With(engine_events::Navigate{std::move(typed), std::move(search_site)});
  }
  static EngineEvent Open(std::string uri) { return With(engine_events::Open{std::move(uri)}); }
  static EngineEvent GoBack(bool possible) { return With(engine_events::GoBack{possible}); }
  static EngineEvent GoForward(bool possible) { return With(engine_events::GoForward{possible}); }
  static EngineEvent NewWindow(std::string uri, bool clicked) {
    return With(engine_events::NewWindow{std::move(uri), clicked});
  }
  static EngineEvent Response(bool main_resource, bool showable) {
    return With(engine_events::Response{main_resource, showable});
  }
  static EngineEvent Failed(LoadError error, std::string uri, std::string message,
                            NetworkProblem problem = NetworkProblem::kUnknown) {
    return With(engine_events::LoadFailed{error, std::move(uri), std::move(message), problem});
  }
  static EngineEvent TlsFailed(std::string uri, unsigned problems) {
    return With(engine_events::TlsFailed{std::move(uri), problems});
  }
  static EngineEvent TitleReply(uint64_t seq, bool is_string, std::string title) {
    return With(engine_events::TitleReply{seq, is_string, std::move(title)});
  }
  static EngineEvent Timer(EngineTimer timer) { return With(engine_events::Timer{timer}); }
  static EngineEvent ProcessEnded(bool by_us) {
    return With(engine_events::WebProcessEnded{by_us});
  }
  static EngineEvent Responsiveness(bool responsive) {
    return With(engine_events::ResponsivenessChanged{responsive});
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
    std::string detail;     // in Japanese
    std::string technical;  // the engine's own words
    bool tls = false;  // from the certificate check: a later failure does not replace it
  };
  // One of our own pages, loaded as HTML.
  struct OwnPage {
    ErrorPage page = ErrorPage::kInvalidAddress;
    std::string content_uri;  // what the engine reports while it shows
    std::string address;      // what the window sees instead
  };
  // What the window asked the engine for last, until the page moves on by
  // itself. Replaced as a whole whenever the window asks anew.
  struct Request {
    bool own = false;  // it loads one of our pages
    std::string uri;   // the address to ask for again ("" if none of ours, or not again)
    int retries = 0;   // of uri after the engine dropped its connection
  };
  // What became of the engine's latest load. Replaced as a whole when a load
  // starts or is asked for.
  struct Attempt {
    bool committed = false;        // the engine committed it
    bool other_cancelled = false;  // an earlier load was cancelled during it, not ours
    bool retry_due = false;        // the engine dropped its connection: ask again
    std::optional<Failure> failure;
    // Ended before committing, it can leave the engine reporting its address
    // although the page before it still shows; while the engine reports this
    // address, the history's current entry is the one shown.
    std::string stale_uri;
  };
  // The web process that ended, and our page about it.
  struct Gone {
    std::string address;                   // what the window keeps reading
    ErrorPage page = ErrorPage::kCrashed;  // what our page about it says
    bool interrupted = false;              // it ended while something was under way
  };

  EnginePhase phase = EnginePhase::kIdle;
  EngineFacts facts;   // the latest the engine reported
  std::string title;   // the title the window reads

  Request request;
  Attempt attempt;
  // What the user asked for last (navigate, open, back, forward, refresh)
  // until the engine commits a page, ends a load, or the user stops: when
  // the page in its way stops answering, that page is ended and this asked
  // for again.
  std::optional<EngineEvent> user_request;

  bool own_active = false;  // own is what the view shows, or is about to
  OwnPage own;

  uint64_t title_seq = 0;  // the latest title read; older replies are stale
  uint64_t load_events = 0;
  uint64_t load_events_at_stop = 0;

  Gone gone;
  int crashes = 0;  // since a web page last committed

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
  // Reduced next, once the commands have run (a request taken again after
  // the page in its way has been ended).
  std::optional<EngineEvent> then;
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
// Whether a link for a new window may be loaded from the browser's side (in
// this view, or a tab of its own). That bypasses the page's own limits, so a
// web page may not reach local files or scripts this way; blank windows
// (filled by script later) would only wipe the page.
bool MayOpenInPlace(std::string_view uri, std::string_view current);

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
