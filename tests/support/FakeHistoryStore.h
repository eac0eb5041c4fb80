/*
 * Keeps pages and visits in two vectors and answers queries from them. Changes take effect inside
 * the call, and a query's result is also worked out there; only the reply travels through Answer
 * and Post to the main loop. A held reply therefore shows the history as it was when asked. The
 * visits decide which pages exist: the deleting calls remove visits first and then drop the pages
 * left without one.
 */
#pragma once

#include <glib.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "history/HistoryStore.h"
#include "history/rules/Completion.h"

namespace vellor::test {

// A history kept in memory, for window tests. It answers like the real
// store, on the main context and in call order, unless Hold() keeps the
// answers back (a slow disk) until Release(). Records every call, and
// Notice() plays a fault.
class FakeHistoryStore : public HistoryStore {
 public:
  struct Page {
    std::string url, title;
    std::int64_t last_visit_us = 0;
    int visits = 0, typed = 0;
    double rank = 0;
  };
  struct Visit {
    std::int64_t id, time_us;
    std::string url;
  };

  // Replies still queued in the main loop share this flag and skip their work once it is false.
  ~FakeHistoryStore() override { *alive_ = false; }

  void RecordVisit(VisitRecord v) override {
    recorded.push_back(v);
    Page& page = PageFor(v.url);
    if (!v.title.empty()) page.title = v.title;
    double rank = VisitRank(v.time_us, v.typed);
    // A new page still has visits at 0 here and takes the rank as it is, so this must come before
    // the count goes up.
    page.rank = page.visits ? CombineRanks(page.rank, rank) : rank;
    page.visits++;
    page.typed += v.typed ? 1 : 0;
    // Visits may be recorded out of time order: 200 and then 100 leaves 200.
    page.last_visit_us = std::max(page.last_visit_us, v.time_us);
    visits.push_back({next_visit_id_++, v.time_us, v.url});
  }
  // A url without a page is ignored; no page is made for it.
  void UpdateTitle(std::string url, std::string title) override {
    for (Page& p : pages) {
      if (p.url == url) p.title = title;
    }
  }
  void QueryCompletions(std::vector<std::string> words, int limit, Reply<std::vector<HistoryMatch>> reply) override {
    std::vector<HistoryMatch> out;
    // No words means no completions, but the empty reply is still sent.
    if (!words.empty()) {
      std::vector<Page> sorted = pages;
      // Sorts a copy, so pages keeps its order; pages of equal rank stay in the order they were
      // added.
      std::stable_sort(sorted.begin(), sorted.end(), [](const Page& a, const Page& b) { return a.rank > b.rank; });
      for (const Page& p : sorted) {
        if (static_cast<int>(out.size()) >= limit) break;
        if (MatchesAllWords(MatchText(p.title, p.url), words)) {
          out.push_back({p.url, p.title, p.last_visit_us, p.visits, p.typed, p.rank});
        }
      }
    }
    Answer([reply, out] { reply(out); });
  }
  // Gives hosts in the order their pages were added, not by rank, and each host once however many
  // of its pages were typed.
  void TypedHosts(int limit, Reply<std::vector<std::string>> reply) override {
    std::vector<std::string> hosts;
    for (const Page& p : pages) {
      std::string host = UrlHost(p.url);
      if (p.typed && !host.empty() && std::find(hosts.begin(), hosts.end(), host) == hosts.end() &&
          static_cast<int>(hosts.size()) < limit) {
        hosts.push_back(host);
      }
    }
    Answer([reply, hosts] { reply(hosts); });
  }
  void ListVisits(std::vector<std::string> words, std::int64_t before_us, int limit,
                  Reply<std::vector<HistoryRow>> reply) override {
    std::vector<Visit> newest = visits;
    std::stable_sort(newest.begin(), newest.end(), [](const Visit& a, const Visit& b) {
      // Newest first; of two visits at the same time, the one recorded later has the higher id and
      // comes first.
      return a.time_us != b.time_us ? a.time_us > b.time_us : a.id > b.id;
    });
    std::vector<HistoryRow> rows;
    for (auto v = newest.begin(); v != newest.end() && static_cast<int>(rows.size()) < limit; ++v) {
      const Page& p = PageFor(v->url);
      // The bound is exclusive: before_us 100 leaves out a visit at 100 and lets one at 99
      // through.
      if (v->time_us < before_us && MatchesAllWords(MatchText(p.title, p.url), words)) {
        rows.push_back({v->id, v->time_us, p.title, p.url});
      }
    }
    Answer([reply, rows] { reply(rows); });
  }
  void DeleteVisits(std::vector<std::int64_t> ids, Done done = {}) override {
    std::erase_if(visits, [&](const Visit& v) { return std::find(ids.begin(), ids.end(), v.id) != ids.end(); });
    // A page that still has another visit stays, with its counts and rank as they were.
    DropUnvisited();
    if (done) Answer(done);
  }
  void DeleteUrls(std::vector<std::string> urls, Done done = {}) override {
    // Logged as asked, whether or not a visit matches.
    deleted_urls.insert(deleted_urls.end(), urls.begin(), urls.end());
    std::erase_if(visits, [&](const Visit& v) { return std::find(urls.begin(), urls.end(), v.url) != urls.end(); });
    DropUnvisited();
    if (done) Answer(done);
  }
  void Clear(std::int64_t from_us, Done done = {}) override {
    cleared_from.push_back(from_us);
    // The bound is inclusive: from_us 100 removes a visit at 100 and keeps one at 99.
    std::erase_if(visits, [&](const Visit& v) { return v.time_us >= from_us; });
    DropUnvisited();
    if (done) Answer(done);
  }
  void SetNoticeHandler(std::function<void(const HistoryNotice&)> handler) override { notice_ = std::move(handler); }

  // Plays a fault: the handler hears it as it would from the real store.
  void Notice(const HistoryNotice& n) {
    // The handler is looked up when the callback runs, so one set after this call but before then
    // still hears the notice.
    Answer([this, n] {
      if (notice_) notice_(n);
    });
  }
  void Hold() { holding_ = true; }
  // Hands the kept answers to the main loop, oldest first. None runs inside this call, and answers
  // given from now on queue up behind them.
  void Release() {
    holding_ = false;
    while (!held_.empty()) {
      Post(std::move(held_.front()));
      held_.pop_front();
    }
  }

  std::vector<VisitRecord> recorded;
  std::vector<std::string> deleted_urls;
  std::vector<std::int64_t> cleared_from;
  std::vector<Page> pages;
  std::vector<Visit> visits;

 private:
  // Finds the page or adds an empty one. The reference holds only until pages next grows or
  // shrinks.
  Page& PageFor(const std::string& url) {
    for (Page& p : pages) {
      if (p.url == url) return p;
    }
    pages.push_back({url, {}, 0, 0, 0, 0});
    return pages.back();
  }
  void DropUnvisited() {
    std::erase_if(pages, [&](const Page& p) {
      return std::none_of(visits.begin(), visits.end(), [&](const Visit& v) { return v.url == p.url; });
    });
  }
  void Answer(std::function<void()> fn) {
    if (holding_) {
      held_.push_back(std::move(fn));
    } else {
      Post(std::move(fn));
    }
  }
  void Post(std::function<void()> fn) {
    struct Box {
      std::function<void()> fn;
      std::shared_ptr<bool> alive;
    };
    // Sources of equal priority run in the order they were added, which keeps replies in call
    // order. The last argument frees the Box when the source goes, whether or not its callback
    // ran.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* b = static_cast<Box*>(data);
          if (*b->alive) b->fn();
          return G_SOURCE_REMOVE;
        },
        new Box{std::move(fn), alive_}, [](gpointer data) { delete static_cast<Box*>(data); });
  }

  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::function<void(const HistoryNotice&)> notice_;
  bool holding_ = false;
  std::deque<std::function<void()>> held_;
  // Ids only go up and are not reused after a delete.
  std::int64_t next_visit_id_ = 1;
};

}  // namespace vellor::test
