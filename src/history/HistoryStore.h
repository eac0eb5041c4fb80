#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "history/rules/Completion.h"
#include "history/rules/HistoryNotices.h"

namespace vellor {

// One committed top-level navigation, as the window saw it. Check it with
// ShouldRecordVisit first: the store keeps whatever it is given.
struct VisitRecord {
  std::string url;
  std::string title;         // "" when the page has none yet (UpdateTitle brings it)
  std::int64_t time_us = 0;  // g_get_real_time()
  bool typed = false;        // the user typed or pasted the address and pressed Enter
};

// One visit as the history window lists it.
struct HistoryRow {
  std::int64_t visit_id = 0;
  std::int64_t time_us = 0;
  std::string title;
  std::string url;
  bool operator==(const HistoryRow&) const = default;
};

// How the window uses it (one store for the program, made in main, passed
// down like the settings store):
//  - on a committed top-level load: if ShouldRecordVisit, RecordVisit with
//    the title known so far; when the title changes, UpdateTitle;
//  - per committed keystroke in the address box (never during a
//    composition): QueryCompletions(SearchWords(text), kMaxCompletions +
//    favorites) and, in the answer, MergeCompletions with the favorites
//    (FavoritesForCompletion of the settings store's section); an answer
//    for older text than the box holds now is dropped by the caller;
//  - TypedHosts once after the first page and after each typed visit, kept
//    for HostAutofill;
//  - the history window: ListVisits, DeleteVisits; Shift+Delete in the
//    popup: DeleteUrls; 閲覧データの消去: Clear(ClearSpanStart(...));
//  - SetNoticeHandler: HistoryNoticeText on a bar.
// Nothing is read from disk before the first of these calls.
//
// The history of visited pages. Every call returns at once: the work is done
// elsewhere (for the SQLite store, on its own thread, the database opened on
// the first call), and answers come back as calls of the given function on
// the main context of the thread that made the store, in the order the
// calls were made. An answer never comes after the store is gone. Writes
// that fail leave what was stored before; the notice handler hears why.
class HistoryStore {
 public:
  template <class T>
  using Reply = std::function<void(T)>;
  using Done = std::function<void()>;

  virtual ~HistoryStore() = default;

  // Counts a visit of the address and keeps the title when it is not "".
  virtual void RecordVisit(VisitRecord visit) = 0;
  // The page's final title, once it is known.
  virtual void UpdateTitle(std::string url, std::string title) = 0;

  // The `limit` best pages (by frecency) whose title or address holds every
  // word; words in the compared form (SearchWords). A query that another
  // completion query replaces before it has run is not answered: only the
  // newest keystroke's answer matters.
  virtual void QueryCompletions(std::vector<std::string> words, int limit, Reply<std::vector<HistoryMatch>> reply) = 0;

  // The hosts of typed addresses, best first, for HostAutofill.
  virtual void TypedHosts(int limit, Reply<std::vector<std::string>> reply) = 0;

  // Visits, newest first, before `before_us` (for the next page of a long
  // list), whose page holds every word (none: all visits).
  virtual void ListVisits(std::vector<std::string> words, std::int64_t before_us, int limit,
                          Reply<std::vector<HistoryRow>> reply) = 0;

  // Removes visits (rows of the history window); a page left without
  // visits goes too.
  virtual void DeleteVisits(std::vector<std::int64_t> visit_ids, Done done = {}) = 0;
  // Removes pages and all their visits.
  virtual void DeleteUrls(std::vector<std::string> urls, Done done = {}) = 0;
  // Removes every visit from `from_us` on (ClearSpanStart) and what is left
  // without visits; nothing of them stays readable in the store's files.
  virtual void Clear(std::int64_t from_us, Done done = {}) = 0;

  // Who hears about a damaged, unwritable or locked database: each kind
  // once per store.
  virtual void SetNoticeHandler(std::function<void(const HistoryNotice&)> handler) = 0;
};

// How long the history is kept and how many pages.
inline constexpr std::int64_t kHistoryDays = 90;
inline constexpr int kMaxHistoryUrls = 100000;

}  // namespace vellor
