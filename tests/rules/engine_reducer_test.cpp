// The web view adapter's reducer, replayed without a display: each case is a
// script of events in an order the engine really produces (or once produced
// a fault), with what must come out after each step.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "browse/rules/ErrorPages.h"
#include "browse/rules/EngineReducer.h"

namespace vellor {
namespace {

using Kind = EngineEvent::Kind;

// Nothing is fetched: Replay answers the load commands itself, so these addresses are plain
// strings to compare.
const std::string A = "http://h/a";
const std::string B = "http://h/b";
const std::string SLOW = "http://h/slow";
const std::string TLS = "https://h/";
const std::string REFUSED = "http://127.0.0.1:9999/";
// Refused rather than loaded. The page shown instead sits at about:blank while the view goes on
// reading this text, so scripts that use it tell the engine's address from the window's.
const std::string JS = "javascript:void(0)";
// Too long to be an address or words.
const std::string kHuge(3 << 20, 'x');
// Taken from the network error page, yet scripts also expect it on the refused connection, unknown
// host, certificate, invalid address and refused javascript pages. Giving one of those a title of
// its own in ErrorPageTitle breaks these scripts.
const std::string kErrorTitle = ErrorPageTitle(ErrorPage::kNetworkError);
// The crash page and the closed page each have their own title, which is how Is() tells a process
// that ended by itself from one the user ended.
const std::string kCrashTitle = ErrorPageTitle(ErrorPage::kCrashed);
const std::string kClosedTitle = ErrorPageTitle(ErrorPage::kPageClosed);

const char* PageName(ErrorPage page) {
  switch (page) {
    case ErrorPage::kInvalidAddress: return "InvalidAddress";
    case ErrorPage::kJavascriptRefused: return "JavascriptRefused";
    case ErrorPage::kHostNotFound: return "HostNotFound";
    case ErrorPage::kConnectionRefused: return "ConnectionRefused";
    case ErrorPage::kTlsNotTrusted: return "TlsNotTrusted";
    case ErrorPage::kFileNotFound: return "FileNotFound";
    case ErrorPage::kCannotShowUri: return "CannotShowUri";
    case ErrorPage::kNetworkError: return "NetworkError";
    case ErrorPage::kCrashed: return "Crashed";
    case ErrorPage::kPageClosed: return "PageClosed";
  }
  // Reached only by a value outside the enumerators above; the function still returns something
  // printable.
  return "?";
}

// Used for both starting and cancelling, so a script can match "start StopCheck 100" with a later
// "cancel StopCheck".
const char* TimerName(EngineTimer timer) {
  switch (timer) {
    case EngineTimer::kTitleReply: return "TitleReply";
    case EngineTimer::kTitleNotify: return "TitleNotify";
    case EngineTimer::kStopCheck: return "StopCheck";
    case EngineTimer::kCrashPage: return "CrashPage";
  }
  return "?";
}

// Turns a command into the text that Out() is compared with. What is left out here, such as the
// html and base of a page, no script can check; CertificatePageSaysWhatIsWrong therefore looks at
// the command itself.
std::string Render(const EngineCommand& c) {
  using K = EngineCommand::Kind;
  switch (c.kind) {
    case K::kLoadUri: return "load " + c.uri;
    // The address printed is the one the engine is given, which need not be the one the view
    // shows: a refused javascript address gives "page JavascriptRefused about:blank". The
    // std::string is needed because two C strings cannot be added.
    case K::kLoadHtml: return std::string("page ") + PageName(c.page) + " " + c.uri;
    case K::kReload: return "reload";
    case K::kGoBack: return "back";
    case K::kGoForward: return "forward";
    case K::kStopLoading: return "stop";
    case K::kOpenRequest: return "open " + c.uri;
    case K::kDownload: return "download";
    // The number ties a reply to its read. Out() pins it to #1 for the first read of a script, and
    // the matching Reply() has to carry the same number.
    case K::kReadTitle: return "read #" + std::to_string(c.seq);
    // The delay is part of the expectation. A delay of 0, as for CrashPage, still means a separate
    // Timer event, so a script can put other events before it, such as the wiping of title and
    // address.
    case K::kStartTimer: return std::string("start ") + TimerName(c.timer) + " " + std::to_string(c.ms);
    case K::kCancelTimer: return std::string("cancel ") + TimerName(c.timer);
    case K::kEndWebProcess: return "end process";
  }
  return "?";
}

// One scripted step: how the engine's facts change, the event that tells of
// it, and (optionally) what must come out and what the window then reads.
struct Step {
  // What the reducer is told of. It is reduced together with the facts as they stand after change
  // has run.
  EngineEvent event;
  // Applied before the event, since the reducer must find the new value in the facts when it hears
  // of it. Empty when the event alters no fact.
  std::function<void(EngineFacts&)> change;
  // Unset means the step's output is not checked; an empty string means that nothing may come out.
  // A step with a bare Started() thus tests less than one with Started().Out("").
  std::optional<std::string> out;  // commands and "DC", in order, ", " between
  // Only busy, address and title are compared. The view's responsive flag has its own field below,
  // so Is() makes no claim about it.
  std::optional<EngineView> view;
  std::optional<bool> responsive;  // what the window then reads of the page's answering

  // The && at the end lets these be chained on temporaries alone, as in
  // Open(A).Out("...").Is(...). They return a reference to that same temporary, so store the
  // result as a Step by value; a reference to it would dangle after the statement.
  Step&& Out(std::string expected) && {
    out = std::move(expected);
    return std::move(*this);
  }
  Step&& Is(bool busy, std::string address, std::string title) && {
    // Members not named here keep the defaults of EngineView, and Play() does not compare them.
    view = EngineView{.busy = busy, .address = std::move(address), .title = std::move(title)};
    return std::move(*this);
  }
  Step&& Answering(bool expected) && {
    responsive = expected;
    return std::move(*this);
  }
};

// Every step is built through here. A null change becomes an empty std::function, which Run()
// tests before calling.
Step Ev(EngineEvent e, std::function<void(EngineFacts&)> change = nullptr) {
  Step step;
  step.event = std::move(e);
  step.change = std::move(change);
  return step;
}
// The window's requests.
Step Nav(std::string typed) { return Ev(EngineEvent::Navigate(std::move(typed))); }
// Scripts give this a full address, while Nav() takes what was typed, which may be words to look
// up, an address without a scheme, or something that must be refused.
Step Open(std::string uri) { return Ev(EngineEvent::Open(std::move(uri))); }
// The argument says whether there is a page to go back to. With false nothing may come out, not
// even the end of a silenced page's process.
Step Back(bool possible) { return Ev(EngineEvent::GoBack(possible)); }
Step Forward(bool possible) { return Ev(EngineEvent::GoForward(possible)); }
// The answer depends on what is showing: a web page is reloaded, our page for a failed load asks
// for the failed address again, our page at about:blank is built anew, and before the first load
// nothing happens.
Step Refresh() { return Ev(EngineEvent::Of(Kind::kRefresh)); }
// While a request is under way this gives "stop, start StopCheck 100". If the engine says nothing
// more, firing the timer puts the view back on the page before; if a load has started meanwhile,
// the timer stops it again and restarts itself. When idle or during a title read it is a bare
// "stop".
Step Stop() { return Ev(EngineEvent::Of(Kind::kStop)); }
Step NewWindow(std::string uri, bool clicked) {
  return Ev(EngineEvent::NewWindow(std::move(uri), clicked));
}
// Of the pairs tried in DownloadTakesTheLoadOver, only a main response that cannot be shown gives
// "download"; a showable main one and an unshowable one elsewhere give nothing.
Step Response(bool main, bool showable) { return Ev(EngineEvent::Response(main, showable)); }
// The engine's signals.
Step Started() { return Ev(EngineEvent::Of(Kind::kLoadStarted)); }
// Scripts put a Uri() step before this one, since the new address is read from the facts and not
// carried by the event.
Step Redirected() { return Ev(EngineEvent::Of(Kind::kLoadRedirected)); }
// The engine resets the title when a page commits.
Step Committed() {
  // Sent as one event although it changes three facts: no separate title event goes with the
  // clearing. Scripts that want the engine's own report of the empty title add a Title("") step.
  return Ev(EngineEvent::Of(Kind::kLoadCommitted), [](EngineFacts& f) {
    // The address asked for and the address on show differ while a load is under way; they meet
    // here. The uri fact must therefore be right before a commit.
    f.shown_uri = f.uri;
    f.title.clear();
    f.dialogs_silenced = false;  // a new page's questions are counted afresh
  });
}
// Here the title is settled. If the facts already hold one, the load completes with "DC"; if not,
// the reducer asks for it with "read #1, start TitleReply 1000" and the view stays busy.
Step Finished() { return Ev(EngineEvent::Of(Kind::kLoadFinished)); }
// Changes no facts, so a script must send the return of the old address and the end of loading as
// steps of their own. The error kind matters: after kConnectionCancelled our request is loaded
// again twice and the third failure brings the NetworkError page, while a load the page itself
// started gets that page at once.
Step Fail(LoadError error, std::string uri, std::string message = "message") {
  return Ev(EngineEvent::Failed(error, std::move(uri), std::move(message)));
}
// The flags are bits to be joined with |, as in kCertificateUnknownIssuer | kCertificateWrongSite.
Step Tls(std::string uri, unsigned flags) { return Ev(EngineEvent::TlsFailed(std::move(uri), flags)); }
// Captured by value because the lambda runs long after this function has returned. It copies
// rather than moves the string, since the same script is played again by EveryRowIsExercised.
Step Uri(std::string uri) {
  return Ev(EngineEvent::Of(Kind::kUriChanged), [uri](EngineFacts& f) { f.uri = uri; });
}
// Setting the title the view already has is allowed, and scripts expect it to bring nothing out:
// the engine may repeat what a reply told before.
Step Title(std::string title) {
  return Ev(EngineEvent::Of(Kind::kTitleChanged), [title](EngineFacts& f) { f.title = title; });
}
// Replay raises loading by itself when it meets one of our load commands, so scripts mostly need
// Loading(false). Loading(true) is for loads that the page or the engine begins on its own.
Step Loading(bool loading) {
  return Ev(EngineEvent::Of(Kind::kLoadingChanged),
            [loading](EngineFacts& f) { f.loading = loading; });
}
// The title comes with the event and not through the facts. A reply that arrives after its read
// was dropped, by a new request or by the timer, must change nothing.
Step Reply(uint64_t seq, std::string title) {
  return Ev(EngineEvent::TitleReply(seq, true, std::move(title)));
}
// The script could not run, so the reducer falls back on the engine. With a title in the facts it
// completes at once; without one it starts TitleNotify for 50 ms, and completes with an empty
// title if that fires first.
Step ReplyFails(uint64_t seq) { return Ev(EngineEvent::TitleReply(seq, false, "")); }
// There is no clock: a timer goes off when the script says so, whatever its delay. Scripts also
// fire timers that were cancelled or have already fired, to show that a late one does nothing.
Step Fire(EngineTimer timer) { return Ev(EngineEvent::Timer(timer)); }
// Three crashes in a row each bring the crash page. The fourth brings none and leaves address and
// title as they are. A committed web page starts the count again, but the crash page committing
// does not.
Step Crash() { return Ev(EngineEvent::Of(Kind::kWebProcessEnded)); }
Step Responsive(bool responsive) { return Ev(EngineEvent::Responsiveness(responsive)); }
// What the page's questions do to the facts that come with an event.
std::function<void(EngineFacts&)> Asking() {
  // Stays set for the following steps until the reducer ends the web process, when Dispatch()
  // clears it.
  return [](EngineFacts& f) { f.dialog_open = true; };
}
std::function<void(EngineFacts&)> Silenced() {
  // Outlives the process: each request while the page is there ends it again, as "end process,
  // back" and then "end process, forward" show. Committed() clears it.
  return [](EngineFacts& f) { f.dialogs_silenced = true; };
}

using Script = std::vector<Step>;

// Joins scripts in playing order. Both are taken by value, so the temporaries that build the table
// are moved from and a named script passed in stays whole.
Script operator+(Script a, Script b) {
  for (Step& s : b) a.push_back(std::move(s));
  return a;
}

// What the engine does after a page of ours was asked for: it starts, commits
// and finishes at once, with the page's title already known.
Script OwnPageLoads(const std::string& content_uri, const std::string& address,
                    const std::string& title) {
  // The content address and the shown address are separate because they differ for input that
  // cannot be loaded: the engine reports about:blank while the window must still show what was
  // typed.
  Script s;
  s.push_back(Started());
  // Must come before the commit, which copies this address into shown_uri.
  s.push_back(Uri(content_uri));
  s.push_back(Committed());
  s.push_back(Title(title));
  s.push_back(Loading(false));
  // Idle again with our title and no script to read it, as the title was known before the load
  // ended.
  s.push_back(Finished().Out("DC").Is(false, address, title));
  return s;
}

// A titled web page after our request: the title comes before the load ends.
Script PageLoads(const std::string& title) {
  // Has no Uri() step, because Replay sets the address when it sees the load command. Where the
  // address changes later, as in a redirect, the script sends it before adding these steps.
  Script s;
  s.push_back(Started());
  s.push_back(Committed());
  // Has to follow the commit, which clears the title; placed earlier it would be lost and the last
  // step would give a read in place of "DC".
  s.push_back(Title(title));
  s.push_back(Loading(false));
  s.push_back(Finished().Out("DC"));
  return s;
}

// The usual starting point: an idle page with an address and a title that a stopped or failed load
// can fall back to. It takes six steps, one for Open() and five from PageLoads(), so the first
// step a script adds after it is reported as step 7.
Script Showing(const std::string& uri, const std::string& title) {
  Script s;
  s.push_back(Open(uri).Out("load " + uri));
  return s + PageLoads(title);
}

// The engine wipes what it reported right after its web process ended.
Script Wiped(bool was_loading) {
  // Each step expects silence, for the view must keep the address and reason it already shows
  // although the engine's own have gone empty. With was_loading the engine also reports that
  // loading ended, which must not pass for the end of the load.
  Script s;
  s.push_back(Title("").Out(""));
  s.push_back(Uri("").Out(""));
  if (was_loading) s.push_back(Loading(false).Out(""));
  return s;
}

struct Sequence {
  // Becomes the test's name, so it has to be unique and made of letters, digits and underscores.
  const char* name;
  Script script;
};

// Replays scripts against the reducer. Commands that the real engine answers
// synchronously (is-loading and the address change inside load_uri() and
// load_alternate_html()) are answered here the same way, as nested events.
class Replay {
 public:
  // Gathers everything one scripted step caused, including the nested events that Dispatch()
  // answers on the engine's behalf.
  struct Result {
    std::vector<std::string> items;  // commands and DC, in order
    // Set if any event within the step reported a change; Play() looks at the sum, once per step.
    bool state_changed = false;
  };

  // Facts first, then the event: the other way round the reducer would be told of a change it
  // cannot yet see.
  Result Run(const Step& step) {
    if (step.change) step.change(facts_);
    Result result;
    Dispatch(step.event, result);
    return result;
  }

  // Worked out from the state on each call, so it cannot lag behind the last event.
  EngineView View() const { return ViewOf(state_); }
  const EngineState& State() const { return state_; }
  const std::set<std::string>& Rows() const { return rows_; }

 private:
  void Dispatch(const EngineEvent& event, Result& result) {
    EngineStep step = ReduceEngine(state_, event, facts_);
    // Stored before any command is answered, since the nested events below are reduced from
    // state_. Storing it after the loop would make them start from the old state and then wipe out
    // what they did.
    state_ = std::move(step.state);
    // The row's name is kept for EveryRowIsExercised; nested events count as well.
    rows_.insert(step.output.row);
    // Set REDUCER_TRACE in the environment, to any value, to see the row taken by each event with
    // the phase and crash count it led to.
    if (getenv("REDUCER_TRACE")) fprintf(stderr, "  row: %s phase=%d crashes=%d\n", step.output.row, int(state_.phase), state_.crashes);
    // Joined with |= because a nested event may leave the view as it is after the outer one
    // changed it, or the reverse.
    result.state_changed |= step.output.state_changed;
    for (const EngineCommand& command : step.output.commands) {
      result.items.push_back(Render(command));
      // An open question goes with the process; a silenced page stays silenced.
      if (command.kind == EngineCommand::Kind::kEndWebProcess) facts_.dialog_open = false;
      if (command.kind == EngineCommand::Kind::kLoadUri ||
          command.kind == EngineCommand::Kind::kLoadHtml) {
        // Only a change is an event: asking for another address while a load is under way raises
        // nothing here.
        if (!facts_.loading) {
          // Set before the nested event, so that the reducer sees it and a load command given in
          // answer does not raise it a second time.
          facts_.loading = true;
          Dispatch(EngineEvent::Of(Kind::kLoadingChanged), result);
        }
        // Loading the address already held, as Refresh does on the page for a refused port whose
        // address was kept, causes no address event.
        if (facts_.uri != command.uri) {
          facts_.uri = command.uri;
          Dispatch(EngineEvent::Of(Kind::kUriChanged), result);
        }
      } else if (command.kind == EngineCommand::Kind::kReload ||
                 command.kind == EngineCommand::Kind::kGoBack ||
                 command.kind == EngineCommand::Kind::kGoForward ||
                 command.kind == EngineCommand::Kind::kOpenRequest) {
        // For these only loading is raised. The command tells no address to copy into the facts,
        // or, for an opened request, is not treated as a load_uri(); a script that needs the new
        // address sends it, as BackAndForward does with Uri(B).
        if (!facts_.loading) {
          facts_.loading = true;
          Dispatch(EngineEvent::Of(Kind::kLoadingChanged), result);
        }
      }
    }
    // Added after the loop, so it stands behind every command of this event and whatever those
    // commands brought out.
    if (step.output.download_complete) result.items.push_back("DC");
    // A follow-up event belongs to the same step: its commands land in the same Result and are
    // matched by the same Out().
    if (step.output.then) Dispatch(*step.output.then, result);
  }

  // Starts out in its default form and is replaced whole by each reduction; nothing else writes to
  // it.
  EngineState state_;
  // The engine's side of the story, changed by scripted steps and by the answers in Dispatch().
  // The reducer's result never contains it.
  EngineFacts facts_;
  std::set<std::string> rows_;
};

// An empty list gives an empty string, which is what Out("") is compared with; two items give
// "stop, start StopCheck 100".
std::string Join(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : ", ") + item;
  return out;
}

// Plays a script, checking each step; returns the rows it used.
std::set<std::string> Play(const Script& script, bool check) {
  // A new one for each script, so no state or fact is carried from one sequence to the next.
  Replay replay;
  EngineView seen;  // what the window last learnt of, through any notification
  for (size_t i = 0; i < script.size(); ++i) {
    const Step& step = script[i];
    // Runs whether or not the step has expectations, since later steps build on it.
    Replay::Result result = replay.Run(step);
    EngineView view = replay.View();
    // Without checks the steps are still played in full; the caller then wants only the rows.
    if (!check) continue;
    // Counts from 1 and includes the steps that Showing() and the other helpers added.
    SCOPED_TRACE("step " + std::to_string(i + 1));
    if (step.out) {
      EXPECT_EQ(Join(result.items), *step.out);
    }
    if (step.view) {
      // Compared one by one, so a failure names the part that is wrong, and so that responsive,
      // which Is() does not set, is left out.
      EXPECT_EQ(view.busy, step.view->busy);
      EXPECT_EQ(view.address, step.view->address);
      EXPECT_EQ(view.title, step.view->title);
    }
    if (step.responsive) {
      EXPECT_EQ(view.responsive, *step.responsive);
    }
    // A poller that sleeps until the view says something changed must never
    // miss a change.
    if (view != seen) {
      // Applies to every step, also to those without an Out() or an Is(). A changed address that
      // the reducer did not report fails here even if the script never looks at it.
      EXPECT_TRUE(result.state_changed) << "a change went untold";
    }
    // Moves on only when a change was told. An untold one therefore goes on failing in later steps
    // until it is told or the view returns to what was last seen.
    if (result.state_changed) seen = view;
  }
  return replay.Rows();
}

// clang-format off
const std::vector<Sequence>& Sequences() {
  // Built once, on the first call. The first two entries show the main paths: with a title in the
  // facts, Finished() gives "DC" at once; without one it gives "read #1, start TitleReply 1000"
  // and the view keeps the old title and stays busy until Reply(1, ...) brings the new one. An
  // added script must leave room for the events Replay sends by itself, and a new row in the
  // reducer's table needs a script here that takes it.
  static const std::vector<Sequence> all = {
    {"TitleKnownWhenTheLoadEndsNeedsNoScript", Script{
      Open(A).Out("load " + A).Is(true, A, ""),
      Started().Out(""),
      Committed().Out(""),
      Title("ページ A").Out("").Is(true, A, ""),
      Loading(false).Out(""),
      Finished().Out("DC").Is(false, A, "ページ A"),
    }},
    {"TitleAfterTheLoadIsReadByScript", Showing(A, "ページ A") + Script{
      Open(B).Out("load " + B),
      Started(), Committed(), Title(""), Loading(false),
      Finished().Out("read #1, start TitleReply 1000").Is(true, B, "ページ A"),
      Title("ページ B").Out("").Is(true, B, "ページ A"),
      Reply(1, "ページ B").Out("cancel TitleReply, DC").Is(false, B, "ページ B"),
      // The engine's own notification, if it comes after the reply, changes nothing.
      Title("ページ B").Out(""),
    }},
    {"UntitledPage", Showing(A, "ページ A") + Script{
      Open(B), Started(), Committed(), Title(""), Loading(false),
      Finished().Out("read #1, start TitleReply 1000"),
      Reply(1, "").Out("cancel TitleReply, DC").Is(false, B, ""),
    }},
    {"ScriptCannotRunTitleComesLater", Script{
      Open(A), Started(), Committed(), Loading(false),
      Finished().Out("read #1, start TitleReply 1000"),
      ReplyFails(1).Out("cancel TitleReply, start TitleNotify 50").Is(true, A, ""),
      Title("遅いタイトル").Out("cancel TitleNotify, DC").Is(false, A, "遅いタイトル"),
    }},
    {"ScriptCannotRunEngineHasTheTitle", Script{
      Open(A), Started(), Committed(), Loading(false),
      Finished().Out("read #1, start TitleReply 1000"),
      Title("ページ A").Out(""),
      ReplyFails(1).Out("cancel TitleReply, DC").Is(false, A, "ページ A"),
    }},
    {"ScriptCannotRunNoTitleEver", Script{
      Open(A), Started(), Committed(), Loading(false),
      Finished(), ReplyFails(1),
      Fire(EngineTimer::kTitleNotify).Out("DC").Is(false, A, ""),
      Fire(EngineTimer::kTitleNotify).Out(""),
    }},
    {"TitleReplyNeverComes", Script{
      Open(A), Started(), Committed(), Loading(false), Finished(),
      Title("ページ A"),
      Fire(EngineTimer::kTitleReply).Out("DC").Is(false, A, "ページ A"),
      Reply(1, "遅すぎた返事").Out("").Is(false, A, "ページ A"),
    }},
    {"NavigatingDropsThePendingRead", Showing(A, "ページ A") + Script{
      Open(B), Started(), Committed(), Title(""), Loading(false),
      Finished().Out("read #1, start TitleReply 1000"),
      Nav("http://h/c").Out("cancel TitleReply, load http://h/c").Is(true, "http://h/c", "ページ A"),
      Reply(1, "").Out(""),
    } + PageLoads("ページ C")},

    // The address box kept /slow after Stop: the engine went idle without
    // one load event, and the address came back with no notification.
    {"StopBeforeTheEngineStarts", Showing(B, "ページ B") + Script{
      Nav(SLOW).Out("load " + SLOW).Is(true, SLOW, "ページ B"),
      Stop().Out("stop, start StopCheck 100").Is(true, SLOW, "ページ B"),
      Uri(B).Out(""),
      Loading(false).Out("cancel StopCheck, DC").Is(false, B, "ページ B"),
    }},
    {"StopBeforeStartAddressComesBackLater", Showing(B, "ページ B") + Script{
      Nav(SLOW), Stop(),
      Loading(false).Out("cancel StopCheck, DC").Is(false, B, "ページ B"),
      Uri(B).Out("").Is(false, B, "ページ B"),
    }},
    {"StopLeavesTheEngineLoadingForGood", Showing(B, "ページ B") + Script{
      Nav(SLOW), Stop().Out("stop, start StopCheck 100"),
      Fire(EngineTimer::kStopCheck).Out("DC").Is(false, B, "ページ B"),
      Uri(SLOW).Out("").Is(false, B, "ページ B"),
      // Should the engine go idle after all, the window hears of nothing new.
      Uri(B).Out(""),
      Loading(false).Out("").Is(false, B, "ページ B"),
      Open(A).Out("load " + A),
    } + PageLoads("ページ A")},
    {"StoppedStallThenTheEngineLoadsAfterAll", Showing(B, "ページ B") + Script{
      Nav(SLOW), Stop(), Fire(EngineTimer::kStopCheck).Out("DC"),
      Started().Out("").Is(true, SLOW, "ページ B"),
      Committed(), Title("遅いページ"), Loading(false),
      Finished().Out("DC").Is(false, SLOW, "遅いページ"),
    }},
    {"StoppedStallThenARedirect", Showing(B, "ページ B") + Script{
      Nav(SLOW), Stop(), Fire(EngineTimer::kStopCheck).Out("DC"),
      Uri("http://h/target"), Redirected().Out("").Is(true, "http://h/target", "ページ B"),
    } + PageLoads("目的のページ")},
    {"StopCheckFindsTheEngineMovedOn", Showing(B, "ページ B") + Script{
      Nav(SLOW), Stop(),
      Started(),
      Fire(EngineTimer::kStopCheck).Out("stop, start StopCheck 100"),
      Fail(LoadError::kCancelled, SLOW), Uri(B), Loading(false),
      Finished().Out("DC").Is(false, B, "ページ B"),
      Fire(EngineTimer::kStopCheck).Out("").Is(false, B, "ページ B"),
    }},
    {"StopAfterTheLoadStarted", Showing(B, "ページ B") + Script{
      Nav(SLOW), Started(),
      Stop().Out("stop, start StopCheck 100").Is(true, SLOW, "ページ B"),
      Fail(LoadError::kCancelled, SLOW).Out(""),
      Loading(false).Out(""),
      Finished().Out("DC").Is(false, B, "ページ B"),
      Uri(B).Out("").Is(false, B, "ページ B"),
    }},
    // Seen on a loaded machine: Stop interrupts the request as it starts,
    // and the engine keeps reporting the address that was asked for.
    {"StopInterruptsTheRequestAsItStarts", Showing(B, "ページ B") + Script{
      Nav(SLOW), Stop().Out("stop, start StopCheck 100"),
      Started(), Loading(false),
      Fail(LoadError::kInterrupted, B, "Frame load interrupted").Out(""),
      Finished().Out("DC").Is(false, B, "ページ B"),
      Fire(EngineTimer::kStopCheck).Out(""),
      // The page then moves within itself: that is news again.
      Uri(B + "#x").Out("DC").Is(false, B + "#x", "ページ B"),
    }},
    {"StopInterruptsTheRequestFromOurPage", Script{
      Nav(JS),
    } + OwnPageLoads("about:blank", JS, kErrorTitle) + Script{
      Nav(SLOW), Stop(), Started(), Loading(false), Fail(LoadError::kInterrupted, "about:blank"),
      Finished().Out("DC").Is(false, JS, kErrorTitle),
    }},
    {"StopAfterCommitKeepsThePartialPage", Showing(B, "ページ B") + Script{
      Nav(SLOW), Started(), Committed(), Title("遅いページ"),
      Stop().Out("stop, start StopCheck 100"),
      Fail(LoadError::kCancelled, SLOW), Loading(false),
      Finished().Out("DC").Is(false, SLOW, "遅いページ"),
    }},
    {"StopDuringTheTitleRead", Showing(A, "ページ A") + Script{
      Open(B), Started(), Committed(), Title(""), Loading(false),
      Finished().Out("read #1, start TitleReply 1000"),
      Stop().Out("stop").Is(true, B, ""),
      Reply(1, "ページ B").Out("cancel TitleReply, DC").Is(false, B, "ページ B"),
    }},
    {"StopWhileIdle", Showing(A, "ページ A") + Script{
      Stop().Out("stop").Is(false, A, "ページ A"),
    }},
    {"AddressChangesWhileTheTitleIsRead", Showing(A, "ページ A") + Script{
      Open(B), Started(), Committed(), Title(""), Loading(false),
      Finished().Out("read #1, start TitleReply 1000"),
      Uri(B + "#part").Out("").Is(true, B + "#part", "ページ A"),
      Reply(1, "ページ B").Out("cancel TitleReply, DC").Is(false, B + "#part", "ページ B"),
      Uri(B + "#other").Out("DC").Is(false, B + "#other", "ページ B"),
    }},

    // A refused port: the failure, our page, and Refresh trying again.
    {"RefusedPort", Showing(A, "ページ A") + Script{
      Nav("127.0.0.1:9999/").Out("load " + REFUSED).Is(true, REFUSED, "ページ A"),
      Started(),
      Uri(A), Loading(false),
      Fail(LoadError::kConnectionRefused, REFUSED, "Could not connect").Out(""),
      Finished().Out("page ConnectionRefused " + REFUSED + ", DC")
                .Is(true, REFUSED, kErrorTitle),
    } + OwnPageLoads(REFUSED, REFUSED, kErrorTitle) + Script{
      Refresh().Out("load " + REFUSED).Is(true, REFUSED, kErrorTitle),
      Started(), Uri(A), Loading(false), Fail(LoadError::kConnectionRefused, REFUSED),
      Finished().Out("page ConnectionRefused " + REFUSED + ", DC"),
    } + OwnPageLoads(REFUSED, REFUSED, kErrorTitle)},
    {"RefusedPortWhileTheEarlierReadIsPending", Showing(A, "ページ A") + Script{
      Open(B), Started(), Committed(), Title(""), Loading(false),
      Finished().Out("read #1, start TitleReply 1000"),
      Nav(REFUSED).Out("cancel TitleReply, load " + REFUSED),
      Started(), Uri(B), Loading(false), Fail(LoadError::kConnectionRefused, REFUSED),
      Reply(1, "ページ B").Out(""),
      Finished().Out("page ConnectionRefused " + REFUSED + ", DC"),
    } + OwnPageLoads(REFUSED, REFUSED, kErrorTitle)},
    {"FailureWhileTheTitleIsRead", Showing(A, "ページ A") + Script{
      Open(B), Started(), Committed(), Title(""), Loading(false),
      Finished().Out("read #1, start TitleReply 1000"),
      // A failure with no start of its own belongs to no attempt we follow.
      Fail(LoadError::kOther, B).Out(""),
      Tls(B, kCertificateExpired).Out(""),
      Committed().Out(""),
      Finished().Out(""),
      // The page moves on by itself: the read ends with the title known so far.
      Loading(true), Uri("http://nowhere.invalid/"),
      Started().Out("cancel TitleReply, DC").Is(true, "http://nowhere.invalid/", ""),
      Loading(false),
      Fail(LoadError::kHostNotFound, "http://nowhere.invalid/"),
      Finished().Out("page HostNotFound http://nowhere.invalid/, DC"),
      Reply(1, "ページ B").Out(""),
    } + OwnPageLoads("http://nowhere.invalid/", "http://nowhere.invalid/", kErrorTitle)},

    // The certificate page: from the engine's TLS signal, whatever follows.
    {"UntrustedCertificate", Showing(A, "ページ A") + Script{
      Nav(TLS).Out("load " + TLS),
      Started(), Uri(A), Loading(false),
      Tls(TLS, kCertificateUnknownIssuer | kCertificateWrongSite).Out(""),
      Finished().Out("page TlsNotTrusted " + TLS + ", DC").Is(true, TLS, kErrorTitle),
    } + OwnPageLoads(TLS, TLS, kErrorTitle)},
    {"CertificateFailureIsNotReplacedByALaterOne", Showing(A, "ページ A") + Script{
      Nav(TLS), Started(),
      Tls(TLS, kCertificateExpired),
      Fail(LoadError::kOther, TLS, "Operation was cancelled").Out(""),
      Fail(LoadError::kConnectionCancelled, TLS, "Operation was cancelled").Out(""),
      Loading(false),
      Finished().Out("page TlsNotTrusted " + TLS + ", DC"),
    }},
    // The engine's preconnect failed the certificate check and cancelled the
    // connection the page waited for: no TLS signal, only a cancel.
    {"CertificateFailureAfterTheEngineDroppedTheConnection", Showing(A, "ページ A") + Script{
      Nav(TLS).Out("load " + TLS),
      Started(), Uri(A), Loading(false),
      Fail(LoadError::kConnectionCancelled, TLS, "Operation was cancelled").Out(""),
      Finished().Out("load " + TLS).Is(true, TLS, "ページ A"),
      Started(), Uri(A), Loading(false),
      Tls(TLS, kCertificateUnknownIssuer),
      Finished().Out("page TlsNotTrusted " + TLS + ", DC"),
    } + OwnPageLoads(TLS, TLS, kErrorTitle)},
    {"CertificateFailureAfterACancelledLoad", Showing(A, "ページ A") + Script{
      Nav(SLOW), Started(),
      Nav(TLS).Out("load " + TLS),
      Fail(LoadError::kCancelled, SLOW).Out(""),
      Finished().Out("DC").Is(true, TLS, "ページ A"),
      Started(), Uri(A), Loading(false), Tls(TLS, kCertificateUnknownIssuer),
      Finished().Out("page TlsNotTrusted " + TLS + ", DC"),
    } + OwnPageLoads(TLS, TLS, kErrorTitle)},
    {"ConnectionDroppedTimeAfterTime", Showing(A, "ページ A") + Script{
      Nav(TLS),
      Started(), Loading(false), Fail(LoadError::kConnectionCancelled, TLS),
      Finished().Out("load " + TLS),
      Started(), Loading(false), Fail(LoadError::kConnectionCancelled, TLS),
      Finished().Out("load " + TLS),
      Started(), Loading(false), Fail(LoadError::kConnectionCancelled, TLS, "Operation was cancelled"),
      Finished().Out("page NetworkError " + TLS + ", DC"),
    }},
    {"StopAfterTheEngineDroppedTheConnection", Showing(A, "ページ A") + Script{
      Nav(TLS), Started(), Fail(LoadError::kConnectionCancelled, TLS),
      Stop().Out("stop, start StopCheck 100"),
      Uri(A), Loading(false),
      Finished().Out("DC").Is(false, A, "ページ A"),
    }},
    {"ConnectionDroppedOnALoadThePageStarted", Showing(A, "ページ A") + Script{
      Loading(true), Uri(TLS), Started(), Loading(false),
      Fail(LoadError::kConnectionCancelled, TLS),
      Finished().Out("page NetworkError " + TLS + ", DC"),
    }},

    {"SupersededLoadEndsWithACompletionOfItsOwn", Showing(A, "ページ A") + Script{
      Nav(SLOW), Started(),
      Nav(B).Out("load " + B),
      Fail(LoadError::kCancelled, SLOW).Out(""),
      Finished().Out("DC").Is(true, B, "ページ A"),
    } + PageLoads("ページ B")},
    // Seen on a loaded machine: the address typed while the earlier load was
    // about to start went down with that load's cancel, and the engine went
    // idle on the page before.
    {"RequestLostWithTheLoadItReplaced", Showing(A, "ページ A") + Script{
      Nav(SLOW).Out("load " + SLOW),
      Nav(B).Out("load " + B),
      Started().Out(""),
      Loading(false), Uri(A),
      Fail(LoadError::kCancelled, SLOW).Out(""),
      Finished().Out("load " + B + ", DC").Is(true, B, "ページ A"),
    } + PageLoads("ページ B") + Script{
      Stop().Is(false, B, "ページ B"),
    }},
    {"StopWhileTheRequestIsLost", Showing(A, "ページ A") + Script{
      Nav(SLOW), Nav(B), Started(),
      Stop().Out("stop, start StopCheck 100"),
      Loading(false), Uri(A), Fail(LoadError::kCancelled, SLOW),
      Finished().Out("DC").Is(false, A, "ページ A"),
    }},
    {"RequestLostTimeAfterTime", Showing(A, "ページ A") + Script{
      Nav(SLOW), Nav(B), Started(), Loading(false), Uri(A), Fail(LoadError::kCancelled, SLOW),
      Finished().Out("load " + B + ", DC"),
      Loading(false), Uri(A), Fail(LoadError::kCancelled, SLOW), Finished().Out("load " + B + ", DC"),
      Loading(false), Uri(A), Fail(LoadError::kCancelled, SLOW),
      Finished().Out("DC").Is(false, A, "ページ A"),
    }},
    {"PageReplacedWhileLoading", Showing(A, "ページ A") + Script{
      Open(B), Started(), Committed(),
      Uri("http://h/c"), Fail(LoadError::kCancelled, B),
      Finished().Out("DC").Is(true, "http://h/c", "ページ A"),
      // The new page never starts: what the engine shows now is what counts.
      Loading(false).Out("DC").Is(false, "http://h/c", ""),
    }},
    {"DownloadTakesTheLoadOver", Showing(A, "ページ A") + Script{
      Nav("http://h/file.pdf").Out("load http://h/file.pdf"),
      Response(true, false).Out("download"),
      Response(true, true).Out(""),
      Response(false, false).Out(""),
      Started(), Uri(A), Loading(false),
      Fail(LoadError::kInterrupted, "http://h/file.pdf"),
      Finished().Out("DC").Is(false, A, "ページ A"),
    }},
    {"RedirectedLoad", Showing(A, "ページ A") + Script{
      Open(B), Started(), Uri("http://h/target"), Redirected().Out(""),
    } + PageLoads("目的のページ") + Script{
      Stop().Is(false, "http://h/target", "目的のページ"),
    }},

    // Our own pages for what the engine cannot or must not load.
    {"WordsAreLookedUp", Showing(A, "ページ A") + Script{
      Nav("赤い 自転車").Out("load " + SearchUri("赤い 自転車")),
      Ev(EngineEvent::Navigate("ねこ", "http://127.0.0.1:8/"))
          .Out("load " + SearchUri("ねこ", "http://127.0.0.1:8/")),
    } + PageLoads("ねこ の検索結果")},
    {"UnusableAddresses", Showing(A, "ページ A") + Script{
      Nav("javascript:alert(1)").Out("page JavascriptRefused about:blank")
                              .Is(true, "javascript:alert(1)", kErrorTitle),
    } + OwnPageLoads("about:blank", "javascript:alert(1)", kErrorTitle) + Script{
      Nav(kHuge).Out("page InvalidAddress about:blank").Is(true, kHuge, kErrorTitle),
      Started(), Committed(), Loading(false),
      Finished().Out("read #1, start TitleReply 1000"),
      Reply(1, kErrorTitle).Out("cancel TitleReply, DC").Is(false, kHuge, kErrorTitle),
      Nav("127.0.0.1:9/").Out("page NetworkError about:blank").Is(true, "http://127.0.0.1:9/", kErrorTitle),
    } + OwnPageLoads("about:blank", "http://127.0.0.1:9/", kErrorTitle) + Script{
      Refresh().Out("page NetworkError about:blank"),
    } + OwnPageLoads("about:blank", "http://127.0.0.1:9/", kErrorTitle) + Script{
      Open(B).Out("load " + B),
    } + PageLoads("ページ B") + Script{
      Stop().Is(false, B, "ページ B"),
    }},
    {"StopWhileOurPageLoads", Showing(A, "ページ A") + Script{
      Nav(JS).Out("page JavascriptRefused about:blank"),
      Stop().Out("stop, start StopCheck 100").Is(true, JS, kErrorTitle),
      Started(),
      Stop().Out("stop, start StopCheck 100"),
      Committed(), Title(kErrorTitle), Loading(false),
      Finished().Out("DC").Is(false, JS, kErrorTitle),
      Fire(EngineTimer::kStopCheck).Out(""),
    }},
    {"OurPageDroppedBeforeItStarts", Showing(A, "ページ A") + Script{
      Nav(JS).Out("page JavascriptRefused about:blank"),
      Uri(A), Loading(false).Out("DC").Is(false, A, "ページ A"),
    }},

    // The web process ending, once and again.
    {"CrashWhileIdle", Showing(A, "ページ A") + Script{
      Crash().Out("start CrashPage 0").Is(true, A, kCrashTitle),
      Refresh().Out(""),
    } + Wiped(false) + Script{
      Fire(EngineTimer::kCrashPage).Out("page Crashed " + A).Is(true, A, kCrashTitle),
    } + OwnPageLoads(A, A, kCrashTitle) + Script{
      Refresh().Out("load " + A),
    } + PageLoads("ページ A")},
    {"CrashDuringALoad", Showing(A, "ページ A") + Script{
      Nav(SLOW), Started(),
      Crash().Out("start CrashPage 0").Is(true, SLOW, kCrashTitle),
      Stop().Out("stop"),
    } + Wiped(true) + Script{
      Fire(EngineTimer::kCrashPage).Out("page Crashed " + SLOW + ", DC").Is(true, SLOW, kCrashTitle),
    } + OwnPageLoads(SLOW, SLOW, kCrashTitle)},
    {"CrashDuringTheTitleRead", Showing(A, "ページ A") + Script{
      Open(B), Started(), Committed(), Title(""), Loading(false),
      Finished().Out("read #1, start TitleReply 1000"),
      Crash().Out("cancel TitleReply, start CrashPage 0"),
      Reply(1, "ページ B").Out(""),
    } + Wiped(false) + Script{
      Fire(EngineTimer::kCrashPage).Out("page Crashed " + B + ", DC"),
    }},
    {"CrashOfAPageWithoutAWebAddress", Script{
      Nav(JS).Out("page JavascriptRefused about:blank"),
    } + OwnPageLoads("about:blank", JS, kErrorTitle) + Script{
      Crash().Out("start CrashPage 0"),
      Fire(EngineTimer::kCrashPage).Out("page Crashed about:blank"),
    } + OwnPageLoads("about:blank", JS, kCrashTitle)},
    {"CrashBeforeTheCrashPageShows", Showing(A, "ページ A") + Script{
      Crash().Out("start CrashPage 0"),
      Crash().Out("cancel CrashPage, start CrashPage 0").Is(true, A, kCrashTitle),
      Fire(EngineTimer::kCrashPage).Out("page Crashed " + A),
    }},
    {"CrashThenTheEngineLoadsByItself", Showing(A, "ページ A") + Script{
      Crash().Out("start CrashPage 0"),
      Loading(true), Started().Out("cancel CrashPage").Is(true, A, kCrashTitle),
    } + PageLoads("ページ A")},
    {"NavigatingCancelsTheCrashPage", Showing(A, "ページ A") + Script{
      Crash(), Title(""), Uri(""),
      Nav(B).Out("cancel CrashPage, load " + B),
      Fire(EngineTimer::kCrashPage).Out(""),
    } + PageLoads("ページ B")},
    // After more than three crashes in a row the address box went blank and
    // the title empty over a stale page.
    {"CrashAfterCrash", Showing(A, "ページ A") + Script{
      Crash(), Fire(EngineTimer::kCrashPage),
    } + OwnPageLoads(A, A, kCrashTitle) + Script{
      Crash(), Fire(EngineTimer::kCrashPage),
    } + OwnPageLoads(A, A, kCrashTitle) + Script{
      Crash(), Fire(EngineTimer::kCrashPage),
    } + OwnPageLoads(A, A, kCrashTitle) + Script{
      // The window already shows the address and the reason: they stay.
      Crash().Out("").Is(false, A, kCrashTitle),
    } + Wiped(false) + Script{
      Crash().Out("").Is(false, A, kCrashTitle),
      Stop().Out("stop").Is(false, A, kCrashTitle),
      Refresh().Out("load " + A).Is(true, A, kCrashTitle),
    } + PageLoads("ページ A") + Script{
      // A web page committed: the count starts again.
      Crash().Out("start CrashPage 0"),
    }},
    {"CrashAfterCrashOnAPageWithoutAWebAddress", Script{
      Nav(JS),
    } + OwnPageLoads("about:blank", JS, kErrorTitle) + Script{
      Crash(), Crash(), Crash(),
      Crash().Out("cancel CrashPage, DC").Is(false, JS, kCrashTitle),
      Refresh().Out("page Crashed about:blank"),
    } + OwnPageLoads("about:blank", JS, kCrashTitle)},

    // History, pages moving by themselves, pop-ups.
    {"BackAndForward", Showing(A, "ページ A") + Script{
      Back(false).Out("").Is(false, A, "ページ A"),
      Forward(false).Out(""),
      Back(true).Out("back").Is(true, A, "ページ A"),
      Uri(B), Started(), Committed(), Title("ページ B"), Loading(false),
      Finished().Out("DC").Is(false, B, "ページ B"),
      Forward(true).Out("forward"),
    }},
    {"NothingLoadedYet", Script{
      Back(false).Out(""), Forward(false).Out(""),
      Refresh().Out("").Is(false, "", ""),
      Stop().Out("stop").Is(false, "", ""),
    }},
    {"RefreshReloads", Showing(A, "ページ A") + Script{
      Refresh().Out("reload").Is(true, A, "ページ A"),
    } + PageLoads("ページ A")},
    {"PageMovesWithinItself", Showing(A, "ページ A") + Script{
      Uri(A + "/elsewhere").Out("DC").Is(false, A + "/elsewhere", "ページ A"),
      Loading(true), Uri(A + "#x").Out(""),
      Loading(false).Out("DC").Is(false, A + "#x", "ページ A"),
    }},
    {"LateTitleFromScript", Showing(A, "最初のタイトル") + Script{
      Title("後のタイトル").Out("DC").Is(false, A, "後のタイトル"),
      Title("後のタイトル").Out(""),
    }},
    {"LinkClickedOnThePage", Showing(A, "ページ A") + Script{
      Loading(true).Is(true, A, "ページ A"),
      Uri(B).Out(""),
      Started().Out(""), Committed(), Title("").Out(""), Title("ページ B").Out(""),
      Loading(false), Finished().Out("DC").Is(false, B, "ページ B"),
    }},
    {"NewWindows", Showing(A, "ページ A") + Script{
      NewWindow(B, false).Out(""),
      NewWindow("file:///etc/passwd", true).Out(""),
      NewWindow("about:blank", true).Out(""),
      NewWindow(B, true).Out("open " + B).Is(true, A, "ページ A"),
    } + PageLoads("ページ B")},
    {"ResponsivenessIsTold", Showing(A, "ページ A") + Script{
      Responsive(false).Out(""),
      Responsive(true).Out(""),
    }},
    // The user ends a page that stopped answering: like a crash, but none
    // is counted, and the page says the user closed it.
    {"EndThePageThatDoesNotAnswer", Showing(A, "ページ A") + Script{
      Responsive(false).Out(""),
      Ev(EngineEvent::Of(Kind::kEndPage)).Out("end process, start CrashPage 0")
          .Is(true, A, kClosedTitle),
      Responsive(true).Out(""),
      Refresh().Out(""),
    } + Wiped(false) + Script{
      Fire(EngineTimer::kCrashPage).Out("page PageClosed " + A + ", DC").Is(true, A, kClosedTitle),
    } + OwnPageLoads(A, A, kClosedTitle) + Script{
      Refresh().Out("load " + A),
    } + PageLoads("ページ A")},
    {"EndThePageDuringALoad", Showing(A, "ページ A") + Script{
      Nav(SLOW), Started(),
      Ev(EngineEvent::Of(Kind::kEndPage)).Out("end process, start CrashPage 0")
          .Is(true, SLOW, kClosedTitle),
    } + Wiped(true) + Script{
      Fire(EngineTimer::kCrashPage).Out("page PageClosed " + SLOW + ", DC"),
    } + OwnPageLoads(SLOW, SLOW, kClosedTitle)},
    // A page in the way of what the user asks for is ended first; then the
    // request goes through, and is not taken as in the way again.
    {"NavigateAwayFromAPageThatDoesNotAnswer", Showing(A, "ページ A") + Script{
      Responsive(false).Out("").Answering(false),
      Nav(B).Out("end process, load " + B).Is(true, B, "ページ A").Answering(true),
      // The engine tells of the process it ended; nothing follows from that.
      Ev(EngineEvent::ProcessEnded(true)).Out("").Is(true, B, "ページ A"),
    } + PageLoads("ページ B")},
    {"GoHomeWhileThePageAsksAQuestion", Showing(A, "ページ A") + Script{
      Ev(EngineEvent::Open(B), Asking()).Out("end process, load " + B).Answering(true),
    } + PageLoads("ページ B")},
    // Silenced questions come in a loop; each request while the page is
    // there ends it, until a page commits.
    {"HistoryFromASilencedPage", Showing(A, "ページ A") + Script{
      Ev(EngineEvent::GoBack(false), Silenced()).Out(""),
      Forward(false).Out(""),
      Back(true).Out("end process, back"),
      Forward(true).Out("end process, forward"),
    } + PageLoads("ページ B") + Script{
      Back(true).Out("back"),
    }},
    // The ended process takes its address with it: it is loaded anew.
    {"RefreshAPageThatDoesNotAnswer", Showing(A, "ページ A") + Script{
      Responsive(false),
      Refresh().Out("end process, load " + A).Is(true, A, "ページ A").Answering(true),
    } + PageLoads("ページ A")},
    {"RefreshASilencedPageOfNoAddressOfOurs", Showing("data:,x", "x") + Script{
      Ev(EngineEvent::Of(Kind::kRefresh), Silenced()).Out("end process, reload"),
    } + PageLoads("x")},
    {"StopAPageThatDoesNotAnswer", Showing(A, "ページ A") + Script{
      Responsive(false),
      Stop().Out("end process, start CrashPage 0").Is(true, A, kClosedTitle).Answering(true),
      Ev(EngineEvent::ProcessEnded(true)).Out("").Is(true, A, kClosedTitle),
    } + Wiped(false) + Script{
      Fire(EngineTimer::kCrashPage).Out("page PageClosed " + A + ", DC"),
    } + OwnPageLoads(A, A, kClosedTitle)},
    // The page stops answering after the user asked to leave it: it is ended
    // without a question and the request goes through again.
    {"PageStopsAnsweringAfterTheUserAsked", Showing(A, "ページ A") + Script{
      Nav(B).Out("load " + B),
      Responsive(false).Out("end process, load " + B).Answering(true),
    } + PageLoads("ページ B") + Script{
      // A page committed since: nothing is asked again.
      Responsive(false).Out("").Answering(false),
    }},
    {"StopForgetsTheRequest", Showing(A, "ページ A") + Script{
      Nav(B).Out("load " + B),
      Stop().Out("stop, start StopCheck 100"),
      Responsive(false).Out("").Answering(false),
    }},
    {"ALoadThatEndsWithoutAPageForgetsTheRequest", Showing(A, "ページ A") + Script{
      Nav(B).Out("load " + B), Started(),
      Response(true, false).Out("download"),
      Fail(LoadError::kInterrupted, B), Loading(false), Finished(),
      Responsive(false).Out("").Answering(false),
    }},
  };
  // The table lives until the program ends, so callers may keep references into it.
  return all;
}
// clang-format on

class EngineReducerTest : public testing::TestWithParam<size_t> {};

// The parameter is an index, so this body and the name generator below look up the same entry.
TEST_P(EngineReducerTest, Sequence) { Play(Sequences()[GetParam()].script, true); }

// The range stops before size(), so a new entry is picked up without a change here. Google Test
// evaluates it during InitGoogleTest(), by which time the constants above that the table uses have
// been set.
INSTANTIATE_TEST_SUITE_P(Orders, EngineReducerTest,
                         testing::Range<size_t>(0, Sequences().size()),
                         [](const testing::TestParamInfo<size_t>& info) {
                           return std::string(Sequences()[info.param].name);
                         });

// Checks the notification itself, in both directions, where ResponsivenessIsTold checks that no
// command comes out.
TEST(EngineReducer, ResponsivenessReachesTheView) {
  Replay replay;
  Replay::Result result = replay.Run(Responsive(false));
  EXPECT_TRUE(result.state_changed);
  EXPECT_FALSE(replay.View().responsive);
  result = replay.Run(Responsive(true));
  EXPECT_TRUE(result.state_changed);
  EXPECT_TRUE(replay.View().responsive);
}

// Brings a load up to the point where only its end is missing, then reduces that last event by
// hand to get at the page's text.
TEST(EngineReducer, CertificatePageSaysWhatIsWrong) {
  Replay replay;
  for (const Step& step : Showing(A, "ページ A") + Script{Nav(TLS), Started(), Loading(false),
                                                           Tls(TLS, kCertificateExpired)})
    replay.Run(step);
  // Called directly because Replay would turn the command into text and drop the html. The facts
  // are defaults: the failure to be shown was stored in the state by the Tls() step. The replay's
  // own state is not touched.
  EngineStep step = ReduceEngine(replay.State(), EngineEvent::Of(Kind::kLoadFinished), {});
  // An ASSERT, because back() on an empty vector is undefined and the test must not go on to it.
  ASSERT_FALSE(step.output.commands.empty());
  const EngineCommand& page = step.output.commands.back();
  EXPECT_EQ(page.kind, EngineCommand::Kind::kLoadHtml);
  // The sentence for an expired certificate, which has to follow from the kCertificateExpired flag
  // given above.
  EXPECT_NE(page.html.find("証明書の有効期限が切れています。"), std::string::npos);
  // The failed address, so the page stands for the site the user asked for.
  EXPECT_EQ(page.base, TLS);
}

// Every event has a meaning in every phase: an unguarded row for each pair.
TEST(EngineReducer, TableCoversEveryEventInEveryPhase) {
  std::vector<EngineRowInfo> rows = EngineRows();
  // Goes through the kinds by number, which needs the enumerators to run from 0 to kKindCount - 1
  // without gaps; the phases below are counted the same way.
  for (int kind = 0; kind < EngineEvent::kKindCount; ++kind) {
    for (int phase = 0; phase < kEnginePhaseCount; ++phase) {
      bool covered = false;
      for (const EngineRowInfo& row : rows) {
        // phases is a set of bits, bit n for phase n: a value of 5 covers phases 0 and 2. A
        // guarded row does not count, since its guard may decline and leave the event without a
        // row.
        if (static_cast<int>(row.on) == kind && (row.phases & (1u << phase)) && !row.guarded)
          covered = true;
      }
      // Numbers are all there is to print here; count through the Kind and phase enumerators from
      // 0 to find the pair.
      EXPECT_TRUE(covered) << "event " << kind << " in phase " << phase;
    }
  }
}

// Every row of the table is taken by some scripted order.
TEST(EngineReducer, EveryRowIsExercised) {
  std::set<std::string> used;
  for (const Sequence& sequence : Sequences()) {
    // Played without checks: a wrong expectation is already reported by the sequence's own test
    // and would only repeat here.
    std::set<std::string> rows = Play(sequence.script, false);
    used.insert(rows.begin(), rows.end());
  }
  std::set<std::string> names;
  for (const EngineRowInfo& row : EngineRows()) {
    // Rows are recorded by name, so with two of the same name a script taking one would hide that
    // the other is never taken.
    EXPECT_TRUE(names.insert(row.name).second) << "two rows named " << row.name;
    // A row added to the table fails here until some script takes it, and so does a row that an
    // earlier one now always forestalls.
    EXPECT_TRUE(used.count(row.name)) << "no script takes the row \"" << row.name << "\"";
  }
}

}  // namespace
}  // namespace vellor
