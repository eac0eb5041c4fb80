/*
 * Decides what find in page does next, from a state and one event, without calling the engine
 * itself. ReduceFind copies the state, applies the first matching row of kRows and returns the new
 * state with the commands to carry out. A new search takes two rounds: StartFind asks for the
 * selection to be cleared, and only the reply with the same seq sends the search. Answers then
 * come back as kFound or kNotFound, and a count of unanswered requests tells old ones from the
 * current one.
 */
#include "browse/rules/FindReducer.h"

#include <glib.h>

#include <algorithm>

namespace vellor {
namespace {

using Kind = FindEvent::Kind;
using Cmd = FindCommand::Kind;
namespace fe = find_events;

// Working data for one reduction: guards read it, actions change s and append to out. The event is
// held by reference, so a Ctx must not outlive it.
struct Ctx {
  FindState s;
  const FindEvent& e;
  std::vector<FindCommand> out;
  bool stale = false;  // kFound, kNotFound: the answer is for an older search or step

  template <class T>
  const T& P() const {
    return e.Get<T>();
  }
  void Do(Cmd kind) {
    FindCommand command;
    command.kind = kind;
    out.push_back(std::move(command));
  }
  void Answer(int current, int count) {
    FindCommand command;
    command.kind = Cmd::kAnswer;
    command.answer = {current, count};
    out.push_back(std::move(command));
  }
  void Step(Cmd kind) {
    // The new position is already in s.current when this is called, but the window hears of it
    // only when the engine's answer arrives.
    ++s.unanswered;
    Do(kind);
  }
  // The engine searches on from the selection: without one, from the top.
  void StartFind() {
    const fe::Find& find = P<fe::Find>();
    // The text is kept because the selection reply brings only a seq, and the search is built from
    // the state. Clearing is not counted in unanswered, as its reply is neither kFound nor
    // kNotFound.
    s.text = find.text;
    s.on_page = true;
    s.back_after = find.move == FindMove::kPrevious;
    s.current = 0;
    s.count = 0;
    s.search_sent = false;
    FindCommand clear;
    clear.kind = Cmd::kClearSelection;
    clear.seq = ++s.seq;
    out.push_back(std::move(clear));
  }
  void EndFind() {
    // Outdates a clear request still under way. If it went out with seq 1, ending makes seq 2, and
    // the late reply no longer starts a search.
    ++s.seq;
    s.on_page = false;
    s.text.clear();
    Do(Cmd::kFinish);
  }
  // More than the limit come as the largest count there is.
  int Counted() const {
    // Compared as unsigned, since a huge count cast to int first could turn negative. 1000 stays
    // 1000; 1001 and above become 1001.
    unsigned matches = P<fe::Found>().matches;
    return matches > unsigned(kFindMatchLimit) ? kFindMatchLimit + 1 : int(matches);
  }
};

using Guard = bool (*)(const Ctx&);
using Action = void (*)(Ctx&);

struct Row {
  Kind on;
  Guard when;  // nullptr: always
  Action act;
  const char* name;
};

void Nothing(Ctx&) {}

// Read in order: the first row whose event and guard match applies; each
// event ends with an unguarded row.
const Row kRows[] = {
    {Kind::kFind, [](const Ctx& c) { return c.P<fe::Find>().text.empty(); },
     [](Ctx& c) {
       c.EndFind();
       c.Answer(0, 0);
     },
     "find: no text, end it"},
    {Kind::kFind,
     [](const Ctx& c) {
       const fe::Find& find = c.P<fe::Find>();
       return find.move == FindMove::kFirst || find.text != c.s.text || !c.s.on_page;
     },
     [](Ctx& c) { c.StartFind(); }, "find: a new search"},
    {Kind::kFind, [](const Ctx& c) { return c.s.current == 0 || c.s.count <= 0; },
     [](Ctx& c) { c.StartFind(); }, "find: nothing found yet, search again"},
    {Kind::kFind, [](const Ctx& c) { return c.P<fe::Find>().move == FindMove::kNext; },
     [](Ctx& c) {
       // Earlier rows took the cases without a match, so current and count are at least 1 here.
       // After match 3 of 3 comes 1.
       c.s.current = c.s.current >= c.s.count ? 1 : c.s.current + 1;
       c.Step(Cmd::kSearchNext);
     },
     "find: the next match"},
    {Kind::kFind, nullptr,
     [](Ctx& c) {
       // Wraps the other way: before match 1 of 3 comes 3.
       c.s.current = c.s.current <= 1 ? c.s.count : c.s.current - 1;
       c.Step(Cmd::kSearchPrevious);
     },
     "find: the previous match"},

    {Kind::kEnd, nullptr, [](Ctx& c) { c.EndFind(); }, "end"},

    {Kind::kPageStarted, nullptr, [](Ctx& c) { c.s.on_page = false; }, "a new page"},

    {Kind::kSelectionCleared,
     [](const Ctx& c) { return c.P<fe::SelectionCleared>().seq != c.s.seq; }, Nothing,
     "selection cleared for an older search"},
    {Kind::kSelectionCleared, nullptr,
     [](Ctx& c) {
       // From here answers can belong to this search. With one older step unanswered, the count
       // becomes 2: the next answer lowers it to 1 and is stale, the one after reaches 0 and
       // counts.
       c.s.search_sent = true;
       ++c.s.unanswered;
       FindCommand search;
       search.kind = Cmd::kSearch;
       search.text = c.s.text;
       c.out.push_back(std::move(search));
     },
     "selection cleared: search"},

    {Kind::kFound, [](const Ctx& c) { return c.stale; }, Nothing, "found: an older answer"},
    {Kind::kFound,
     [](const Ctx& c) { return c.s.current == 0 && c.s.back_after && c.Counted() > 1; },
     [](Ctx& c) {
       // Asked for backwards: the last match, answered when the engine is there.
       c.s.back_after = false;
       c.s.count = c.Counted();
       // With 5 matches the engine stands on the first, so one step back is expected to wrap to 5.
       // The window is told when that step is answered.
       c.s.current = c.s.count;
       c.Step(Cmd::kSearchPrevious);
     },
     "found first, backwards: go to the last match"},
    {Kind::kFound, [](const Ctx& c) { return c.s.current == 0; },
     [](Ctx& c) {
       c.s.back_after = false;
       c.s.count = c.Counted();
       c.s.current = std::min(1, c.s.count);
       c.Answer(c.s.current, c.s.count);
     },
     "found first: count the matches"},
    // A step's answer; the count stays the first answer's.
    {Kind::kFound, nullptr,
     [](Ctx& c) {
       c.s.current = std::min(c.s.current, c.s.count);
       c.Answer(c.s.current, c.s.count);
     },
     "found: the step's match"},

    {Kind::kNotFound, [](const Ctx& c) { return c.stale; }, Nothing, "not found: an older answer"},
    {Kind::kNotFound, nullptr,
     [](Ctx& c) {
       // A zero position makes the next request for the same text start a new search instead of a
       // step.
       c.s.current = 0;
       c.s.count = 0;
       c.s.back_after = false;
       c.Answer(0, 0);
     },
     "not found"},
};

}  // namespace

FindTransition ReduceFind(const FindState& state, const FindEvent& event) {
  Ctx c{state, event, {}, false};
  const Kind kind = event.kind();
  if (kind == Kind::kFound || kind == Kind::kNotFound) {
    // Each answer is one of those under way.
    if (c.s.unanswered > 0) --c.s.unanswered;
    // Judged after this answer has been taken off the count, so the last one due leaves 0 and is
    // current.
    c.stale = c.s.unanswered > 0 || !c.s.search_sent;
  }
  for (const Row& row : kRows) {
    if (row.on != kind || (row.when && !row.when(c))) continue;
    row.act(c);
    return {std::move(c.s), std::move(c.out), row.name};
  }
  // Unreachable: every event ends with an unguarded row.
  g_error("find reducer: no row for event %d", static_cast<int>(kind));
}

std::vector<FindRowInfo> FindRows() {
  std::vector<FindRowInfo> rows;
  for (const Row& row : kRows) rows.push_back({row.name, row.on, row.when != nullptr});
  return rows;
}

}  // namespace vellor
