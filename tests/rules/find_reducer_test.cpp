// Find in page, replayed without a display: each case is a script of the
// window's asks and the engine's answers, in an order the engine produces,
// with what must come out after each step.
#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>
#include <vector>

#include "browse/rules/FindReducer.h"

namespace vellor {
namespace {

namespace fe = find_events;

// Turns a command into the short text the scripts compare. Only a clear shows its number, a search
// its text and an answer its two counts, so a script can check nothing more about the other kinds.
std::string Render(const FindCommand& c) {
  using K = FindCommand::Kind;
  switch (c.kind) {
    case K::kClearSelection: return "clear #" + std::to_string(c.seq);
    case K::kSearch: return "search " + c.text;
    case K::kSearchNext: return "next";
    case K::kSearchPrevious: return "previous";
    case K::kFinish: return "finish";
    case K::kAnswer:
      return "answer " + std::to_string(c.answer.current) + "/" + std::to_string(c.answer.count);
  }
  // Reached only when the kind is none of the enumerators above. The switch has no default, so a
  // compiler can warn about a kind left out, and "?" matches no script's expected text.
  return "?";
}

// One event fed to the reducer and what must come out of it. An empty out is a check too: the
// event must produce no command at all, which is how the stale answers are tested.
struct Step {
  FindEvent event;
  std::string out;  // the commands, in order, ", " between
};

Step First(std::string text, std::string out) {
  return {FindEvent::With(fe::Find{std::move(text), FindMove::kFirst}), std::move(out)};
}
Step Next(std::string text, std::string out) {
  return {FindEvent::With(fe::Find{std::move(text), FindMove::kNext}), std::move(out)};
}
// As the first move of a search this takes a detour: the engine's search lands on match 1, so with
// 4 matches the reducer sends "previous" to wrap round to 4/4 before it answers. With one match no
// step is needed and 1/1 comes at once.
Step Previous(std::string text, std::string out) {
  return {FindEvent::With(fe::Find{std::move(text), FindMove::kPrevious}), std::move(out)};
}
Step End(std::string out) { return {FindEvent::With(fe::End{}), std::move(out)}; }
Step NewPage() { return {FindEvent::With(fe::PageStarted{}), ""}; }
// The number ties the engine's reply to one "clear #n". The search goes out only for the newest
// number: after clear #1 and clear #2, Cleared(1) yields nothing and Cleared(2) yields the search.
Step Cleared(uint64_t seq, std::string out) {
  return {FindEvent::With(fe::SelectionCleared{seq}), std::move(out)};
}
// In the scripts the count matters for the answer to a search only. A step is answered with
// Found(1) and the total stays as it was: after 3 matches, "next" and Found(1) give 2/3.
Step Found(unsigned matches, std::string out) {
  return {FindEvent::With(fe::Found{matches}), std::move(out)};
}
Step NotFound(std::string out) { return {FindEvent::With(fe::NotFound{}), std::move(out)}; }

using Script = std::vector<Step>;

// Joins scripts end to end. The second part goes on from the state the first one left, so its
// clear numbers must continue from there.
Script operator+(Script a, const Script& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A first search for `text` on a page with `count` matches, answered.
Script Searched(const std::string& text, unsigned count, uint64_t seq = 1) {
  // The default number is 1 because a fresh state numbers its first clear 1. The count must be at
  // least 1 and within the match limit, since the expected answer repeats it unchanged.
  const std::string n = std::to_string(seq);
  return {First(text, "clear #" + n), Cleared(seq, "search " + text),
          Found(count, "answer 1/" + std::to_string(count))};
}

// The name becomes part of a gtest test name, so it has to be unique and made of letters and
// digits.
struct Sequence {
  const char* name;
  Script script;
};

// clang-format off
const std::vector<Sequence>& Sequences() {
  // Built on the first call and then shared, so test registration and the tests index the same
  // list. The clear numbers show what uses one up: after a search with #1, ending it by empty text
  // or by the window makes the next clear #3, while a new page leaves the next at #2. UINT_MAX
  // matches are reported as the limit plus one, which lets the find bar tell "exactly the limit"
  // from "more".
  static const std::vector<Sequence> all = {
    {"FirstSearchCountsTheMatches", Searched("ねこ", 3)},
    {"StepsWrapAroundBothWays", Searched("ねこ", 3) + Script{
      Next("ねこ", "next"), Found(1, "answer 2/3"),
      Next("ねこ", "next"), Found(1, "answer 3/3"),
      Next("ねこ", "next"), Found(1, "answer 1/3"),
      Previous("ねこ", "previous"), Found(1, "answer 3/3"),
      Previous("ねこ", "previous"), Found(1, "answer 2/3"),
    }},
    {"BackwardsSearchStartsAtTheLastMatch", Script{
      Previous("x", "clear #1"), Cleared(1, "search x"),
      Found(4, "previous"), Found(1, "answer 4/4"),
      Previous("x", "previous"), Found(1, "answer 3/4"),
    }},
    {"BackwardsSearchWithOneMatch", Script{
      Previous("x", "clear #1"), Cleared(1, "search x"), Found(1, "answer 1/1"),
    }},
    {"NothingFoundThenAStepSearchesAgain", Script{
      First("ない", "clear #1"), Cleared(1, "search ない"), NotFound("answer 0/0"),
      Next("ない", "clear #2"), Cleared(2, "search ない"), NotFound("answer 0/0"),
    }},
    {"MoreThanTheLimitCountsOneMore", Script{
      First("a", "clear #1"), Cleared(1, "search a"),
      Found(UINT_MAX, "answer 1/" + std::to_string(kFindMatchLimit + 1)),
    }},
    {"NoTextEndsTheSearch", Searched("ねこ", 3) + Script{
      Next("", "finish, answer 0/0"),
      Next("ねこ", "clear #3"),
    }},
    {"TheWindowEndsTheSearch", Searched("ねこ", 3) + Script{
      End("finish"),
      Next("ねこ", "clear #3"),
    }},
    {"ClearedForAnOlderSearchIsStale", Script{
      First("a", "clear #1"), First("b", "clear #2"),
      Cleared(1, ""), Cleared(2, "search b"), Found(2, "answer 1/2"),
    }},
    {"EndedWhileTheSelectionIsCleared", Script{
      First("a", "clear #1"), End("finish"), Cleared(1, ""),
    }},
    // Two steps out, one answered: the first answer is the older step's.
    {"AnswersToOlderStepsAreStale", Searched("a", 2) + Script{
      Next("a", "next"), Next("a", "next"),
      Found(1, ""), Found(1, "answer 1/2"),
    }},
    // The first search's answer comes after a new search was asked for,
    // before its selection is cleared.
    {"AnswerBeforeTheNewSearchWentOutIsStale", Script{
      First("a", "clear #1"), Cleared(1, "search a"),
      First("b", "clear #2"), Found(5, ""),
      Cleared(2, "search b"), Found(2, "answer 1/2"),
    }},
    {"NotFoundForAnOlderSearchIsStale", Script{
      First("a", "clear #1"), Cleared(1, "search a"),
      First("b", "clear #2"), NotFound(""),
      Cleared(2, "search b"), Found(1, "answer 1/1"),
    }},
    {"ANewPageIsSearchedAfresh", Searched("ねこ", 3) + Script{
      NewPage(), Next("ねこ", "clear #2"),
    }},
    {"OtherTextIsSearchedAfresh", Searched("ねこ", 3) + Script{
      Next("いぬ", "clear #2"), Cleared(2, "search いぬ"), Found(1, "answer 1/1"),
    }},
    {"AStepBeforeTheFirstAnswerSearchesAgain", Script{
      First("a", "clear #1"), Next("a", "clear #2"),
      Cleared(1, ""), Cleared(2, "search a"), Found(3, "answer 1/3"),
    }},
  };
  return all;
}
// clang-format on

std::string Join(const std::vector<FindCommand>& commands) {
  // No commands give an empty string, which is what a step with an empty out expects.
  std::string out;
  for (const FindCommand& c : commands) out += (out.empty() ? "" : ", ") + Render(c);
  return out;
}

// Runs a script from a fresh state and returns the names of the table rows it took. With check off
// the outputs are not compared, so only the rows matter.
std::set<std::string> Play(const Script& script, bool check) {
  FindState state;
  std::set<std::string> rows;
  for (size_t i = 0; i < script.size(); ++i) {
    FindTransition step = ReduceFind(state, script[i].event);
    // The new state must be carried over before the next event, as each expected output depends on
    // all the steps before it.
    state = step.state;
    rows.insert(step.row);
    if (!check) continue;
    // Steps are counted from 1 in the failure message, and the row taken is named so that a wrong
    // output leads straight to its rule.
    SCOPED_TRACE("step " + std::to_string(i + 1) + " (" + step.row + ")");
    // EXPECT lets the later steps run after a mismatch. ASSERT would not compile here, because it
    // needs a function that returns void.
    EXPECT_EQ(Join(step.commands), script[i].out);
  }
  return rows;
}

// The parameter is an index into Sequences(), not the script itself.
class FindReducerTest : public testing::TestWithParam<size_t> {};

TEST_P(FindReducerTest, Sequence) { Play(Sequences()[GetParam()].script, true); }

INSTANTIATE_TEST_SUITE_P(Orders, FindReducerTest, testing::Range<size_t>(0, Sequences().size()),
                         [](const testing::TestParamInfo<size_t>& info) {
                           return std::string(Sequences()[info.param].name);
                         });

// If all the rows for an event had guards, a state could fail every one of them and leave the
// event without a rule. One unguarded row for each kind rules that out.
TEST(FindReducer, EveryEventEndsWithAnUnguardedRow) {
  for (int kind = 0; kind < FindEvent::kKindCount; ++kind) {
    bool covered = false;
    for (const FindRowInfo& row : FindRows())
      covered |= static_cast<int>(row.on) == kind && !row.guarded;
    EXPECT_TRUE(covered) << "event " << kind;
  }
}

// Keeps the table and the scripts together: a row added without a script that takes it fails here,
// so a new rule needs a new sequence above.
TEST(FindReducer, EveryRowIsExercised) {
  std::set<std::string> used;
  for (const Sequence& sequence : Sequences()) {
    // Outputs are not compared here, since the parameterised test already does that and would
    // report each mismatch twice.
    std::set<std::string> rows = Play(sequence.script, false);
    used.insert(rows.begin(), rows.end());
  }
  std::set<std::string> names;
  for (const FindRowInfo& row : FindRows()) {
    // Rows are told apart by name alone, so two rows sharing one would let a script for the first
    // pass as cover for the second.
    EXPECT_TRUE(names.insert(row.name).second) << "two rows named " << row.name;
    EXPECT_TRUE(used.count(row.name)) << "no script takes the row \"" << row.name << "\"";
  }
}

}  // namespace
}  // namespace vellor
