#include "browse/rules/EngineReducer.h"

#include <glib.h>

#include <optional>
#include <string_view>
#include <utility>

#include "browse/rules/Address.h"

namespace vellor {

bool MayOpenInPlace(std::string_view uri, std::string_view current) {
  if (HasScheme(uri, {"http", "https"})) return true;
  for (std::string_view local : {"file", "vellor"}) {
    if (HasScheme(uri, {local}) && HasScheme(current, {local})) return true;
  }
  return false;
}

bool Reloadable(std::string_view uri) { return HasScheme(uri, {"http", "https", "file", "vellor"}); }
namespace {

using Kind = EngineEvent::Kind;
using Phase = EnginePhase;
namespace ev = engine_events;
using Cmd = EngineCommand::Kind;

constexpr char kBlank[] = "about:blank";


ErrorPage PageFor(LoadError error, std::string_view uri) {
  switch (error) {
    case LoadError::kHostNotFound: return ErrorPage::kHostNotFound;
    case LoadError::kConnectionRefused: return ErrorPage::kConnectionRefused;
    case LoadError::kTls: return ErrorPage::kTlsNotTrusted;
    case LoadError::kFileNotFound: return ErrorPage::kFileNotFound;
    case LoadError::kCannotShow: return ErrorPage::kCannotShowUri;
    default: break;
  }
  // ftp: and friends fail with errors of their own ("FTP URLs are disabled").
  if (!HasScheme(uri, {"http", "https", "file"})) return ErrorPage::kCannotShowUri;
  return ErrorPage::kNetworkError;
}

constexpr unsigned Bit(Phase p) { return 1u << static_cast<unsigned>(p); }
constexpr unsigned Bit(EngineTimer t) { return 1u << static_cast<unsigned>(t); }
constexpr unsigned kAll = (1u << kEnginePhaseCount) - 1;
constexpr unsigned kReading = Bit(Phase::kReadingTitle) | Bit(Phase::kAwaitingTitle);
constexpr unsigned kCrash = Bit(Phase::kCrashPending) | Bit(Phase::kCrashedOut);
// Where the engine's load events belong to an attempt we follow.
constexpr unsigned kLoads = Bit(Phase::kIdle) | Bit(Phase::kRequested) | Bit(Phase::kLoading) |
                            Bit(Phase::kStopStalled);
// Nothing of ours is under way: what the engine shows is what the window gets.
constexpr unsigned kSettled = Bit(Phase::kIdle) | Bit(Phase::kStopStalled) | Bit(Phase::kCrashedOut);

// The address of the page the engine shows.
const std::string& ShownUri(const EngineState& s) {
  const std::string& stale = s.attempt.stale_uri;
  if (!stale.empty() && s.facts.uri == stale && !s.facts.shown_uri.empty())
    return s.facts.shown_uri;
  return s.facts.uri;
}

bool ShowsOwnPage(const EngineState& s) {
  if (!s.own_active) return false;
  if (s.phase == Phase::kRequested && s.request.own) return true;
  return ShownUri(s) == s.own.content_uri;
}

EngineCommand Command(Cmd kind, std::string uri = {}) {
  EngineCommand command;
  command.kind = kind;
  command.uri = std::move(uri);
  return command;
}

EngineCommand TimerCommand(Cmd kind, EngineTimer timer, unsigned ms = 0) {
  EngineCommand command = Command(kind);
  command.timer = timer;
  command.ms = ms;
  return command;
}

// One event being reduced: a copy of the state to change, and the output.
struct Ctx {
  EngineState s;
  const EngineEvent& e;
  const EngineFacts& f;
  EngineOutput out;
  bool timer_armed = false;  // kTimer: the timer was running, not cancelled
  mutable std::optional<AddressDecision> decision;

  template <class T>
  const T& P() const {
    return e.Get<T>();
  }
  const AddressDecision& Decision() const {
    if (!decision) decision = DecideAddress(P<ev::Navigate>().typed);
    return *decision;
  }
  void Do(EngineCommand command) { out.commands.push_back(std::move(command)); }
  void Complete() { out.download_complete = true; }

  void StartTimer(EngineTimer timer, unsigned ms) {
    s.timers |= Bit(timer);
    Do(TimerCommand(Cmd::kStartTimer, timer, ms));
  }
  void CancelTimer(EngineTimer timer) {
    if (!(s.timers & Bit(timer))) return;
    s.timers &= ~Bit(timer);
    Do(TimerCommand(Cmd::kCancelTimer, timer));
  }
  void EndTitleRead() {
    CancelTimer(EngineTimer::kTitleReply);
    CancelTimer(EngineTimer::kTitleNotify);
    if (Bit(s.phase) & kReading) ++s.title_seq;  // a reply still under way is stale now
  }
  // The attempt is over; the engine's address may not follow if it never committed.
  void EndAttempt() {
    if (!s.attempt.committed) s.attempt.stale_uri = f.uri;
  }
  void NewAttempt() { s.attempt = {}; }
  // The page moved on by itself: nothing of ours is under way.
  void PageMoved() {
    s.request = {};
    NewAttempt();
  }
  // Stop: nothing is asked for again; our page, if it was coming, still shows.
  void StopAsking() {
    EngineState::Request kept;
    kept.own = s.request.own;
    s.request = std::move(kept);
  }
  void FinishTitle(std::string title) {
    EndTitleRead();
    s.title = std::move(title);
    s.phase = Phase::kIdle;
    Complete();
  }
  void StartTitleRead() {
    s.phase = Phase::kReadingTitle;
    EngineCommand read = Command(Cmd::kReadTitle);
    read.seq = ++s.title_seq;
    Do(std::move(read));
    StartTimer(EngineTimer::kTitleReply, kTitleReplyLimitMs);
  }

  // The web process is gone; our page about it (`page`) follows once the
  // engine has tidied up.
  void ProcessGone(std::string address, bool interrupted, ErrorPage page) {
    EndTitleRead();
    CancelTimer(EngineTimer::kStopCheck);
    CancelTimer(EngineTimer::kCrashPage);
    s.gone = {std::move(address), page, interrupted};
    s.attempt.failure.reset();
    s.title = ErrorPageTitle(page);
    s.phase = Phase::kCrashPending;
    StartTimer(EngineTimer::kCrashPage, 0);
  }

  // Whatever was under way gives way to a load the window asked for.
  void BeginNavigation() {
    CancelTimer(EngineTimer::kStopCheck);
    CancelTimer(EngineTimer::kCrashPage);
    EndTitleRead();
    s.phase = Phase::kRequested;
    s.request = {};
    NewAttempt();
  }
  void Load(const std::string& uri) {
    BeginNavigation();
    s.request.uri = uri;
    Do(Command(Cmd::kLoadUri, uri));
  }
  // The engine dropped our load: the same address, counted.
  void LoadAgain() {
    EngineState::Request request = s.request;
    Load(request.uri);
    s.request.retries = request.retries + 1;
  }
  EngineTimer Fired() const { return P<ev::Timer>().timer; }

  // A page in the way of what the user asks for: a script that never ends,
  // a question still open (its script is held), or questions the user
  // silenced (they come in a loop, and the loop never lets a navigation in).
  bool PageInTheWay() const {
    return !e.retaken && (!s.responsive || f.dialog_open || f.dialogs_silenced);
  }
  // Ends the page's process; the process that did not answer is gone, and
  // the next has had no chance to.
  void EndWebProcess() {
    Do(Command(Cmd::kEndWebProcess));
    s.responsive = true;
  }
  // The user's request goes through once the page in its way has ended.
  void EndPageFirst(EngineEvent request) {
    EndWebProcess();
    s.user_request = request;
    request.retaken = true;
    out.then = std::move(request);
  }
  // As after a crash, but the user's doing: no crash is counted. The engine
  // takes our page only once it has noticed the process is gone.
  void EndThePage() {
    std::string address = ViewOf(s).address;
    EndWebProcess();
    // Interrupted: the window writes the title and address anew.
    ProcessGone(std::move(address), true, ErrorPage::kPageClosed);
  }
  void ShowOwnPage(ErrorPage page, std::string address, std::string content_uri,
                   std::string_view detail, std::string_view technical = {}) {
    BeginNavigation();
    std::string html = ErrorPageHtml(page, address, detail, technical);
    // The base lets the page's retry link reach file: addresses too.
    std::string base = content_uri == kBlank ? std::string() : content_uri;
    s.own = {page, content_uri, std::move(address)};
    s.own_active = true;
    s.request.own = true;
    s.title = ErrorPageTitle(page);
    EngineCommand load = Command(Cmd::kLoadHtml, std::move(content_uri));
    load.html = std::move(html);
    load.base = std::move(base);
    load.page = page;
    Do(std::move(load));
  }
};

// What the user asked for is remembered until a page commits, a load ends,
// or the user stops; a row that ends the page in its way may replace it.
void RememberRequest(EngineState& s, const EngineEvent& e) {
  switch (e.kind()) {
    case Kind::kNavigate:
    case Kind::kOpen:
    case Kind::kRefresh:
      s.user_request = e;
      break;
    case Kind::kGoBack:
      if (e.Get<ev::GoBack>().possible) s.user_request = e;
      break;
    case Kind::kGoForward:
      if (e.Get<ev::GoForward>().possible) s.user_request = e;
      break;
    case Kind::kStop:
    case Kind::kEndPage:
    case Kind::kLoadCommitted:
    case Kind::kLoadFinished:
      s.user_request.reset();
      break;
    default:
      break;
  }
}

using Guard = bool (*)(const Ctx&);
using Action = void (*)(Ctx&);

struct Row {
  Kind on;
  unsigned phases;
  Guard when;  // nullptr: always
  Action act;
  const char* name;
};

void Nothing(Ctx&) {}

// Read in order: the first row whose event, phase and guard match applies.
// Each (event, phase) pair ends with an unguarded row, so every event in every
// phase has exactly one meaning.
const Row kRows[] = {
    // --- The window's requests ------------------------------------------------
    {Kind::kNavigate, kAll, [](const Ctx& c) { return c.PageInTheWay(); },
     [](Ctx& c) { c.EndPageFirst(c.e); }, "navigate: the page is in the way, end it first"},
    {Kind::kNavigate, kAll,
     [](const Ctx& c) {
       return c.Decision().action == AddressAction::kLoad && UsesBlockedPort(c.Decision().uri);
     },
     [](Ctx& c) {
       // The engine would show a blank page without saying why.
       std::string uri = c.Decision().uri;
       c.ShowOwnPage(ErrorPage::kNetworkError, uri, kBlank,
                     "このポート番号への接続は、安全のためブラウザーが禁止しています。");
     },
     "navigate: a port the engine refuses"},
    {Kind::kNavigate, kAll,
     [](const Ctx& c) { return c.Decision().action == AddressAction::kLoad; },
     [](Ctx& c) { c.Load(c.Decision().uri); }, "navigate: load the address"},
    {Kind::kNavigate, kAll,
     [](const Ctx& c) { return c.Decision().action == AddressAction::kSearch; },
     [](Ctx& c) { c.Load(SearchUri(c.Decision().words, c.P<ev::Navigate>().search_site)); },
     "navigate: search the words"},
    {Kind::kNavigate, kAll,
     [](const Ctx& c) { return c.Decision().action == AddressAction::kRefuseJavascript; },
     [](Ctx& c) {
       // load_uri() would run it in the current page and stay "loading" for good.
       std::string shown = c.Decision().shown;
       c.ShowOwnPage(ErrorPage::kJavascriptRefused, shown, kBlank, "");
     },
     "navigate: javascript refused"},
    {Kind::kNavigate, kAll, nullptr,
     [](Ctx& c) {
       std::string shown = c.Decision().shown;
       c.ShowOwnPage(ErrorPage::kInvalidAddress, shown, kBlank, "");
     },
     "navigate: not an address"},

    {Kind::kOpen, kAll, [](const Ctx& c) { return c.PageInTheWay(); },
     [](Ctx& c) { c.EndPageFirst(c.e); }, "open: the page is in the way, end it first"},
    {Kind::kOpen, kAll, nullptr, [](Ctx& c) { c.Load(c.P<ev::Open>().uri); },
     "open a page of the browser's"},

    {Kind::kGoBack, kAll, [](const Ctx& c) { return !c.P<ev::GoBack>().possible; }, Nothing,
     "back: no page there"},
    {Kind::kGoBack, kAll, [](const Ctx& c) { return c.PageInTheWay(); },
     [](Ctx& c) { c.EndPageFirst(c.e); }, "back: the page is in the way, end it first"},
    {Kind::kGoBack, kAll, nullptr,
     [](Ctx& c) {
       c.BeginNavigation();
       c.Do(Command(Cmd::kGoBack));
     },
     "back"},
    {Kind::kGoForward, kAll, [](const Ctx& c) { return !c.P<ev::GoForward>().possible; },
     Nothing,
     "forward: no page there"},
    {Kind::kGoForward, kAll, [](const Ctx& c) { return c.PageInTheWay(); },
     [](Ctx& c) { c.EndPageFirst(c.e); }, "forward: the page is in the way, end it first"},
    {Kind::kGoForward, kAll, nullptr,
     [](Ctx& c) {
       c.BeginNavigation();
       c.Do(Command(Cmd::kGoForward));
     },
     "forward"},

    // The ended process takes its address with it: load the address anew.
    {Kind::kRefresh, kAll,
     [](const Ctx& c) { return c.PageInTheWay() && Reloadable(ViewOf(c.s).address); },
     [](Ctx& c) { c.EndPageFirst(EngineEvent::Open(ViewOf(c.s).address)); },
     "refresh: the page is in the way, end it and load its address"},
    {Kind::kRefresh, kAll, [](const Ctx& c) { return c.PageInTheWay(); },
     [](Ctx& c) { c.EndPageFirst(c.e); }, "refresh: the page is in the way, end it first"},
    {Kind::kRefresh, Bit(Phase::kCrashPending), nullptr, Nothing,
     "refresh: the crash page is on its way"},
    {Kind::kRefresh, Bit(Phase::kCrashedOut), [](const Ctx& c) {
       return Reloadable(c.s.gone.address);
     },
     [](Ctx& c) {
       std::string address = c.s.gone.address;
       c.Load(address);
     },
     "refresh after crashes: load the address again"},
    {Kind::kRefresh, Bit(Phase::kCrashedOut), nullptr,
     [](Ctx& c) {
       std::string address = c.s.gone.address;
       c.ShowOwnPage(ErrorPage::kCrashed, address, kBlank, "");
     },
     "refresh after crashes: the crash page again"},
    {Kind::kRefresh, kAll,
     [](const Ctx& c) {
       return ShowsOwnPage(c.s) && !c.f.loading && c.s.own.content_uri != kBlank;
     },
     [](Ctx& c) {
       std::string uri = c.s.own.content_uri;
       c.Load(uri);
     },
     "refresh our page: try its address again"},
    {Kind::kRefresh, kAll, [](const Ctx& c) { return ShowsOwnPage(c.s) && !c.f.loading; },
     [](Ctx& c) {
       EngineState::OwnPage own = c.s.own;
       c.ShowOwnPage(own.page, own.address, own.content_uri, "");
     },
     "refresh our page: show it again"},
    {Kind::kRefresh, kAll, [](const Ctx& c) { return c.f.uri.empty(); }, Nothing,
     "refresh: nothing loaded"},
    {Kind::kRefresh, kAll, nullptr,
     [](Ctx& c) {
       std::string uri = c.f.uri;
       c.BeginNavigation();
       c.s.request.uri = uri;
       c.Do(Command(Cmd::kReload));
     },
     "refresh"},

    {Kind::kStop, kAll, [](const Ctx& c) { return c.PageInTheWay(); },
     [](Ctx& c) { c.EndThePage(); }, "stop: the page is in the way, end it"},
    {Kind::kStop, kCrash, nullptr, [](Ctx& c) { c.Do(Command(Cmd::kStopLoading)); },
     "stop: after a crash"},
    {Kind::kStop, kAll,
     [](const Ctx& c) {
       return c.s.request.own && (c.s.phase == Phase::kRequested ||
                                  (c.s.phase == Phase::kLoading && c.f.loading));
     },
     [](Ctx& c) {
       // Our page is local and shows anyway; the window writes its title now.
       c.Do(Command(Cmd::kStopLoading));
       c.StopAsking();
       c.s.title = ErrorPageTitle(c.s.own.page);
       if (c.f.loading) {
         c.s.load_events_at_stop = c.s.load_events;
         c.StartTimer(EngineTimer::kStopCheck, kStopCheckMs);
       }
     },
     "stop: our page is loading"},
    {Kind::kStop, kAll, nullptr,
     [](Ctx& c) {
       c.Do(Command(Cmd::kStopLoading));
       c.StopAsking();
       // The window writes the title right after Stop: give it the page that stays.
       c.s.title = c.f.title;
       if (c.f.loading) {
         c.s.load_events_at_stop = c.s.load_events;
         c.StartTimer(EngineTimer::kStopCheck, kStopCheckMs);
       }
     },
     "stop"},

    // Pop-ups nobody clicked for are dropped.
    {Kind::kNewWindow, kAll,
     [](const Ctx& c) {
       return c.P<ev::NewWindow>().clicked && MayOpenInPlace(c.P<ev::NewWindow>().uri, c.f.uri);
     },
     [](Ctx& c) {
       c.BeginNavigation();
       c.Do(Command(Cmd::kOpenRequest, c.P<ev::NewWindow>().uri));
     },
     "new window: open it here"},
    {Kind::kNewWindow, kAll, nullptr, Nothing, "new window: dropped"},

    // The engine would refuse a page it cannot show; the user gets the file.
    {Kind::kResponse, kAll,
     [](const Ctx& c) {
       const ev::Response& response = c.P<ev::Response>();
       return response.main_resource && !response.showable;
     },
     [](Ctx& c) { c.Do(Command(Cmd::kDownload)); }, "response: save what cannot be shown"},
    {Kind::kResponse, kAll, nullptr, Nothing, "response: show it"},

    // --- Load events --------------------------------------------------------------
    {Kind::kLoadStarted, kReading, nullptr,
     [](Ctx& c) {
       // The page moved on by itself before its title came back.
       c.EndTitleRead();
       c.s.title = c.f.title;
       c.Complete();
       c.s.phase = Phase::kLoading;
       c.PageMoved();
     },
     "started while the title is read"},
    {Kind::kLoadStarted, kCrash, nullptr,
     [](Ctx& c) {
       c.CancelTimer(EngineTimer::kCrashPage);
       c.s.phase = Phase::kLoading;
       c.PageMoved();
     },
     "started after a crash"},
    {Kind::kLoadStarted, Bit(Phase::kRequested), nullptr,
     [](Ctx& c) {
       c.s.phase = Phase::kLoading;  // the request stays: it is ours starting
       c.NewAttempt();
     },
     "started as requested"},
    {Kind::kLoadStarted, kAll, nullptr,
     [](Ctx& c) {
       c.CancelTimer(EngineTimer::kStopCheck);
       c.s.phase = Phase::kLoading;
       c.PageMoved();
     },
     "started by the page"},

    {Kind::kLoadRedirected, Bit(Phase::kStopStalled), nullptr,
     [](Ctx& c) { c.s.phase = Phase::kLoading; }, "redirected after a stalled stop"},
    {Kind::kLoadRedirected, kAll, nullptr, Nothing, "redirected"},

    {Kind::kLoadCommitted, kReading | kCrash, nullptr, Nothing, "committed: not ours to follow"},
    {Kind::kLoadCommitted, kAll, nullptr,
     [](Ctx& c) {
       if (!c.s.request.own) {
         c.s.own_active = false;
         c.s.crashes = 0;
       }
       c.s.attempt.committed = true;
       c.s.phase = Phase::kLoading;
     },
     "committed"},

    {Kind::kLoadFinished, kReading | kCrash, nullptr, Nothing, "finished: not ours to follow"},
    {Kind::kLoadFinished, kLoads, [](const Ctx& c) { return c.f.loading; },
     [](Ctx& c) {
       // A newer load is under way: this attempt ended, there is nothing to read.
       c.Complete();
       if (c.s.phase != Phase::kRequested) {
         c.s.phase = Phase::kRequested;
         c.s.request = {};
       }
     },
     "finished: superseded"},
    {Kind::kLoadFinished, kLoads,
     [](const Ctx& c) { return c.s.attempt.retry_due && !c.s.request.uri.empty(); },
     [](Ctx& c) { c.LoadAgain(); },
     "finished: the engine dropped the connection, load again"},
    {Kind::kLoadFinished, kLoads,
     [](const Ctx& c) {
       const EngineState::Attempt& attempt = c.s.attempt;
       return attempt.other_cancelled && !attempt.committed && !attempt.failure &&
              !c.s.request.uri.empty() && c.s.request.retries < kMaxConnectionRetries;
     },
     [](Ctx& c) {
       // Asked for while an earlier load was about to start, our load went
       // down with that one's cancel and the engine went idle: the earlier
       // one has ended, and ours is asked for again.
       c.LoadAgain();
       c.Complete();
     },
     "finished: our load went down with an earlier one, load again"},
    {Kind::kLoadFinished, kLoads,
     [](const Ctx& c) { return c.s.attempt.failure && !c.s.request.own; },
     [](Ctx& c) {
       EngineState::Failure failure = *c.s.attempt.failure;
       // Never the engine's own error page: ours, with the failing address.
       std::string content_uri = failure.uri.empty() ? std::string(kBlank) : failure.uri;
       c.ShowOwnPage(failure.page, failure.uri, content_uri, failure.detail, failure.technical);
       c.Complete();
     },
     "finished: failed, show why"},
    {Kind::kLoadFinished, kLoads, [](const Ctx& c) { return !c.f.title.empty(); },
     [](Ctx& c) {
       c.EndAttempt();
       c.FinishTitle(c.f.title);
     },
     "finished: the engine has the title"},
    {Kind::kLoadFinished, kAll, nullptr,
     [](Ctx& c) {
       c.EndAttempt();
       c.StartTitleRead();
     },
     "finished: read the title"},

    {Kind::kLoadFailed, kReading | kCrash, nullptr, Nothing, "failed: not ours to follow"},
    {Kind::kLoadFailed, kAll,
     [](const Ctx& c) {
       const ev::LoadFailed& failed = c.P<ev::LoadFailed>();
       return failed.error == LoadError::kCancelled && !c.s.request.uri.empty() &&
              failed.uri != c.s.request.uri;
     },
     [](Ctx& c) { c.s.attempt.other_cancelled = true; }, "failed: an earlier load cancelled"},
    {Kind::kLoadFailed, kAll,
     [](const Ctx& c) {
       LoadError error = c.P<ev::LoadFailed>().error;
       return error == LoadError::kCancelled || error == LoadError::kInterrupted;
     },
     Nothing, "failed: cancelled or taken over"},
    {Kind::kLoadFailed, kAll,
     [](const Ctx& c) {
       const std::optional<EngineState::Failure>& failure = c.s.attempt.failure;
       return c.P<ev::LoadFailed>().error == LoadError::kConnectionCancelled &&
              !c.s.request.uri.empty() && c.s.request.retries < kMaxConnectionRetries &&
              !(failure && failure->tls);
     },
     // A shared connection the engine gave up (a preconnect that failed its
     // certificate check, say) says nothing about the address: ask again.
     [](Ctx& c) { c.s.attempt.retry_due = true; }, "failed: connection dropped by the engine"},
    {Kind::kLoadFailed, kAll,
     [](const Ctx& c) { return c.s.attempt.failure && c.s.attempt.failure->tls; },
     Nothing, "failed: the certificate's failure stays"},
    {Kind::kLoadFailed, kAll, nullptr,
     [](Ctx& c) {
       const ev::LoadFailed& failed = c.P<ev::LoadFailed>();
       c.s.attempt.failure =
           EngineState::Failure{PageFor(failed.error, failed.uri), failed.uri,
                                NetworkProblemText(failed.problem), failed.message, false};
     },
     "failed"},

    {Kind::kTlsFailed, kReading | kCrash, nullptr, Nothing, "certificate: not ours to follow"},
    {Kind::kTlsFailed, kAll, nullptr,
     [](Ctx& c) {
       const ev::TlsFailed& failed = c.P<ev::TlsFailed>();
       c.s.attempt.retry_due = false;
       c.s.attempt.failure =
           EngineState::Failure{ErrorPage::kTlsNotTrusted, failed.uri,
                                CertificateProblems(failed.problems),
                                CertificateProblemNames(failed.problems), true};
     },
     "certificate not trusted"},

    // --- Properties -----------------------------------------------------------------
    {Kind::kUriChanged, kAll, nullptr, Nothing, "address changed"},

    {Kind::kTitleChanged, Bit(Phase::kIdle), [](const Ctx& c) { return !c.f.loading; },
     [](Ctx& c) { c.s.title = c.f.title; }, "title changed on a loaded page"},
    {Kind::kTitleChanged, Bit(Phase::kAwaitingTitle), nullptr,
     [](Ctx& c) { c.FinishTitle(c.f.title); }, "title came instead of the script's reply"},
    // During a load the title passes through ""; after a crash it is wiped.
    {Kind::kTitleChanged, kAll, nullptr, Nothing, "title changed: not yet the page's"},

    {Kind::kLoadingChanged, Bit(Phase::kRequested), [](const Ctx& c) { return !c.f.loading; },
     [](Ctx& c) {
       // Stopped (or dropped) before it started: no load event will follow.
       c.CancelTimer(EngineTimer::kStopCheck);
       c.EndAttempt();
       c.s.phase = Phase::kIdle;
       c.s.request.own = false;  // our page is not coming after all
       c.s.title = c.f.title;
       c.Complete();
     },
     "idle before the load started"},
    {Kind::kLoadingChanged, Bit(Phase::kIdle) | Bit(Phase::kStopStalled),
     [](const Ctx& c) { return !c.f.loading; },
     [](Ctx& c) {
       c.CancelTimer(EngineTimer::kStopCheck);
       c.s.phase = Phase::kIdle;
       c.s.title = c.f.title;
     },
     "idle again"},
    {Kind::kLoadingChanged, kAll, nullptr, Nothing, "loading changed"},

    // --- Replies and timers -----------------------------------------------------------
    {Kind::kTitleReply, Bit(Phase::kReadingTitle),
     [](const Ctx& c) {
       return c.P<ev::TitleReply>().seq == c.s.title_seq && c.P<ev::TitleReply>().is_string;
     },
     [](Ctx& c) { c.FinishTitle(c.P<ev::TitleReply>().title); }, "title read"},
    {Kind::kTitleReply, Bit(Phase::kReadingTitle),
     [](const Ctx& c) { return c.P<ev::TitleReply>().seq == c.s.title_seq && !c.f.title.empty(); },
     [](Ctx& c) { c.FinishTitle(c.f.title); }, "title script failed: the engine's title"},
    {Kind::kTitleReply, Bit(Phase::kReadingTitle),
     [](const Ctx& c) { return c.P<ev::TitleReply>().seq == c.s.title_seq; },
     [](Ctx& c) {
       // The script could not run here: the first title the engine reports soon.
       c.CancelTimer(EngineTimer::kTitleReply);
       c.s.phase = Phase::kAwaitingTitle;
       c.StartTimer(EngineTimer::kTitleNotify, kTitleNotifyWaitMs);
     },
     "title script failed: wait for the engine's"},
    {Kind::kTitleReply, kAll, nullptr, Nothing, "title reply: stale"},

    {Kind::kTimer, kAll, [](const Ctx& c) { return !c.timer_armed; }, Nothing,
     "timer: cancelled already"},
    // A reply that never comes (a page script spinning forever) must not leave
    // the view busy for good.
    {Kind::kTimer, Bit(Phase::kReadingTitle),
     [](const Ctx& c) { return c.Fired() == EngineTimer::kTitleReply; },
     [](Ctx& c) { c.FinishTitle(c.f.title); }, "title reply overdue"},
    {Kind::kTimer, Bit(Phase::kAwaitingTitle),
     [](const Ctx& c) { return c.Fired() == EngineTimer::kTitleNotify; },
     [](Ctx& c) { c.FinishTitle(c.f.title); }, "engine's title overdue"},
    {Kind::kTimer, Bit(Phase::kCrashPending),
     [](const Ctx& c) { return c.Fired() == EngineTimer::kCrashPage; },
     [](Ctx& c) {
       EngineState::Gone gone = c.s.gone;
       bool interrupted = gone.interrupted;
       std::string content_uri = Reloadable(gone.address) ? gone.address : std::string(kBlank);
       c.ShowOwnPage(gone.page, gone.address, content_uri, "");
       if (interrupted) c.Complete();
     },
     "show the crash page"},
    {Kind::kTimer, kAll,
     [](const Ctx& c) {
       return c.Fired() == EngineTimer::kStopCheck && c.f.loading &&
              c.s.load_events != c.s.load_events_at_stop;
     },
     [](Ctx& c) {
       // The engine moved on (a superseded load ended): stop what runs now.
       c.s.load_events_at_stop = c.s.load_events;
       c.Do(Command(Cmd::kStopLoading));
       c.StartTimer(EngineTimer::kStopCheck, kStopCheckMs);
     },
     "stop check: stop what runs now"},
    {Kind::kTimer, kLoads,
     [](const Ctx& c) { return c.Fired() == EngineTimer::kStopCheck && c.f.loading; },
     [](Ctx& c) {
       // Stop before the engine even started the request leaves it "loading"
       // for good, with no further event.
       c.s.phase = Phase::kStopStalled;
       c.s.title = c.f.title;
       c.Complete();
     },
     "stop check: stalled, counts as idle"},
    // The stop check finding the engine idle, typically.
    {Kind::kTimer, kAll, nullptr, Nothing, "timer: nothing left to do"},

    // --- The web process --------------------------------------------------------------
    {Kind::kWebProcessEnded, kAll,
     [](const Ctx& c) { return c.P<ev::WebProcessEnded>().by_us; }, Nothing,
     "web process ended by us"},
    {Kind::kWebProcessEnded, kAll,
     [](const Ctx& c) { return c.s.crashes + 1 > kMaxCrashPages; },
     [](Ctx& c) {
       // It keeps dying: loading our page again would only start another one.
       // The address and the reason stay until the user goes on.
       std::string address = ViewOf(c.s).address;
       c.EndTitleRead();
       c.CancelTimer(EngineTimer::kStopCheck);
       c.CancelTimer(EngineTimer::kCrashPage);
       ++c.s.crashes;
       c.s.gone = {std::move(address), ErrorPage::kCrashed, false};
       c.s.attempt.failure.reset();
       c.s.title = ErrorPageTitle(ErrorPage::kCrashed);
       c.s.phase = Phase::kCrashedOut;
     },
     "web process ended again"},
    {Kind::kWebProcessEnded, kAll, nullptr,
     [](Ctx& c) {
       // The address still reads right in here; the engine wipes it right after.
       std::string address = ViewOf(c.s).address;
       bool interrupted = c.f.loading || c.s.phase == Phase::kRequested ||
                          c.s.phase == Phase::kLoading || (Bit(c.s.phase) & kReading) ||
                          (c.s.phase == Phase::kCrashPending && c.s.gone.interrupted);
       ++c.s.crashes;
       c.ProcessGone(std::move(address), interrupted, ErrorPage::kCrashed);
     },
     "web process ended"},
    {Kind::kEndPage, kAll, nullptr, [](Ctx& c) { c.EndThePage(); }, "end the page"},

    {Kind::kResponsivenessChanged, kAll,
     [](const Ctx& c) {
       return !c.P<ev::ResponsivenessChanged>().responsive && c.s.user_request;
     },
     [](Ctx& c) {
       // The user already asked to leave: go on without asking.
       EngineEvent request = *c.s.user_request;
       c.EndPageFirst(std::move(request));
     },
     "not answering while the user asks to leave: end it, ask again"},
    {Kind::kResponsivenessChanged, kAll, nullptr,
     [](Ctx& c) { c.s.responsive = c.P<ev::ResponsivenessChanged>().responsive; },
     "responsiveness changed"},
};

const Row& Match(const Ctx& c) {
  for (const Row& row : kRows) {
    if (row.on == c.e.kind() && (row.phases & Bit(c.s.phase)) && (!row.when || row.when(c)))
      return row;
  }
  // Unreachable: the table ends every event with an unguarded row for all phases.
  g_error("engine reducer: no row for event %d in phase %d", static_cast<int>(c.e.kind()),
          static_cast<int>(c.s.phase));
}

}  // namespace

namespace {
template <size_t... I>
EngineEvent::Payload DefaultPayload(size_t index, std::index_sequence<I...>) {
  using Payload = EngineEvent::Payload;
  static constexpr Payload (*kMake[])() = {+[]() { return Payload(std::in_place_index<I>); }...};
  return kMake[index]();
}
}  // namespace

EngineEvent EngineEvent::Of(Kind kind) {
  EngineEvent e;
  e.payload = DefaultPayload(static_cast<size_t>(kind),
                             std::make_index_sequence<std::variant_size_v<Payload>>());
  return e;
}

EngineView ViewOf(const EngineState& s) {
  EngineView view;
  switch (s.phase) {
    case Phase::kReadingTitle:
    case Phase::kAwaitingTitle:
    case Phase::kCrashPending:
      view.busy = true;
      break;
    case Phase::kStopStalled:
      view.busy = false;
      break;
    default:
      view.busy = s.facts.loading;
  }
  if (s.phase == Phase::kCrashPending || s.phase == Phase::kCrashedOut)
    view.address = s.gone.address;
  else if (s.phase == Phase::kStopStalled)
    view.address = s.facts.shown_uri;
  else if (ShowsOwnPage(s))
    view.address = s.own.address;
  else
    view.address = ShownUri(s);
  view.title = s.title;
  view.responsive = s.responsive;
  return view;
}

EngineStep ReduceEngine(const EngineState& state, const EngineEvent& event,
                        const EngineFacts& facts) {
  Ctx c{state, event, facts, {}, false, std::nullopt};
  c.s.facts = facts;
  const Kind kind = event.kind();
  if (kind == Kind::kLoadStarted || kind == Kind::kLoadRedirected ||
      kind == Kind::kLoadCommitted || kind == Kind::kLoadFinished)
    ++c.s.load_events;
  if (kind == Kind::kTimer) {
    const EngineTimer timer = event.Get<ev::Timer>().timer;
    c.timer_armed = c.s.timers & Bit(timer);
    c.s.timers &= ~Bit(timer);
  }
  RememberRequest(c.s, event);
  const Row& row = Match(c);
  row.act(c);
  c.out.row = row.name;

  EngineView view = ViewOf(c.s);
  // Settled, the window gets every change of address or title, whatever
  // event brought it (a page moving within itself, a late title, the
  // address a cancelled load hands back).
  if ((Bit(c.s.phase) & kSettled) && !view.busy &&
      (view.address != c.s.told.address || view.title != c.s.told.title))
    c.Complete();
  if (c.out.download_complete) {
    c.s.told = view;
    c.out.state_changed = true;
  }
  if (view != c.s.notified) c.out.state_changed = true;
  if (c.out.state_changed) c.s.notified = view;
  return {std::move(c.s), std::move(c.out)};
}

std::vector<EngineRowInfo> EngineRows() {
  std::vector<EngineRowInfo> rows;
  for (const Row& row : kRows) rows.push_back({row.name, row.on, row.phases, row.when != nullptr});
  return rows;
}

}  // namespace vellor
