#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace vellor {

// Find in page as a pure reducer. The engine tells how many matches there
// are but not which one is selected: a new search starts at the top of the
// page (once our script has cleared the selection) and each step is counted
// here. The engine answers each search and step once, in order, but does
// not say which: while more are under way, or before the latest search has
// gone out, an answer is for an older one.

// Matches are counted up to this many; more are reported as one more.
inline constexpr int kFindMatchLimit = 1000;

enum class FindMove { kFirst, kNext, kPrevious };

// What each kind of event carries, in the order of FindEvent::Kind.
namespace find_events {
struct Find {  // the window asks
  std::string text;
  FindMove move = FindMove::kFirst;
};
struct End {};          // the window takes the highlights away
struct PageStarted {};  // a new page starts loading: the next step searches it
struct SelectionCleared {
  uint64_t seq = 0;  // of the search that asked for it
};
struct Found {
  unsigned matches = 0;  // the first answer to a search counts them; a step's, only the one found
};
struct NotFound {};
}  // namespace find_events

struct FindEvent {
  enum class Kind { kFind, kEnd, kPageStarted, kSelectionCleared, kFound, kNotFound };
  static constexpr int kKindCount = static_cast<int>(Kind::kNotFound) + 1;
  using Payload = std::variant<find_events::Find, find_events::End, find_events::PageStarted,
                               find_events::SelectionCleared, find_events::Found,
                               find_events::NotFound>;
  static_assert(std::variant_size_v<Payload> == kKindCount);

  Payload payload;
  Kind kind() const { return static_cast<Kind>(payload.index()); }
  template <class T>
  const T& Get() const {
    static const T kNone{};
    const T* p = std::get_if<T>(&payload);
    return p ? *p : kNone;
  }
  template <class T>
  static FindEvent With(T payload) {
    FindEvent e;
    e.payload = std::move(payload);
    return e;
  }
};

// Which match is selected, of how many (0 of 0: none found).
struct FindAnswer {
  int current = 0;  // from 1
  int count = 0;
  bool operator==(const FindAnswer&) const = default;
};

// A call the adapter makes into the engine, or an answer for the window.
struct FindCommand {
  enum class Kind {
    kClearSelection,  // run the script that clears it; its reply carries seq
    kSearch,          // text, from the selection (without one, from the top)
    kSearchNext,
    kSearchPrevious,
    kFinish,  // the highlights go; the match found last stays selected
    kAnswer,  // answer: tell the window
  };
  Kind kind = Kind::kFinish;
  std::string text;
  uint64_t seq = 0;
  FindAnswer answer;
};

struct FindState {
  std::string text;
  bool on_page = false;     // text was searched for on this page
  bool back_after = false;  // the new search was asked for backwards
  int current = 0;
  int count = 0;
  uint64_t seq = 0;         // a selection cleared for an older search is stale
  int unanswered = 0;       // searches and steps the engine has not answered yet
  bool search_sent = false; // the latest search has gone out
};

struct FindTransition {
  FindState state;
  std::vector<FindCommand> commands;
  const char* row = "";  // the table row that applied
};

FindTransition ReduceFind(const FindState& state, const FindEvent& event);

// The table's rows as tests see them.
struct FindRowInfo {
  const char* name;
  FindEvent::Kind on;
  bool guarded;
};
std::vector<FindRowInfo> FindRows();

}  // namespace vellor
