/*
 * Records page visits in an SQLite file and answers completion and history queries from it. Each
 * page has one urls row with totals, and each visit has a visits row; when visits are deleted,
 * Recompute derives the page's totals again from those left. index_ is an optional copy in memory
 * of ranks and match texts, so code that changes urls must change it too; until DoIndexWork has
 * built it, completions run in SQL. Visits and titles that could not be written wait in memory and
 * go out with the next RecordVisits.
 */
#include "history/HistoryDatabase.h"

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <malloc.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>

#include "history/rules/VisitRules.h"

namespace vellor {
namespace {

constexpr int kSchemaVersion = 1;

// The match text is kept in the rank index too: a completion query walks
// that index from the best rank down, reading only ranks and match texts,
// and stops once it has its rows.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS urls(
  id INTEGER PRIMARY KEY,
  url TEXT NOT NULL UNIQUE,
  title TEXT NOT NULL DEFAULT '',
  host TEXT NOT NULL DEFAULT '',
  match TEXT NOT NULL,
  visit_count INTEGER NOT NULL,
  typed_count INTEGER NOT NULL,
  last_visit INTEGER NOT NULL,
  rank REAL NOT NULL);
CREATE INDEX IF NOT EXISTS urls_by_rank ON urls(rank, match);
CREATE INDEX IF NOT EXISTS urls_by_last_visit ON urls(last_visit);
CREATE TABLE IF NOT EXISTS visits(
  id INTEGER PRIMARY KEY,
  url_id INTEGER NOT NULL REFERENCES urls(id) ON DELETE CASCADE,
  time INTEGER NOT NULL,
  typed INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS visits_by_time ON visits(time);
CREATE INDEX IF NOT EXISTS visits_by_url ON visits(url_id);
)sql";

// Visits that wait in memory beyond this many are dropped, oldest first.
constexpr std::size_t kMaxPending = 1000;

// NULL reads as an empty string. The text is fetched before its size, because fetching it may
// convert the value and change the byte count.
std::string Column(sqlite3_stmt* s, int i) {
  const unsigned char* text = sqlite3_column_text(s, i);
  return text ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_column_bytes(s, i)))
              : std::string();
}

// SQLITE_TRANSIENT makes SQLite copy the text, so callers may pass a temporary such as the result
// of MatchText.
void Bind(sqlite3_stmt* s, int i, const std::string& text) {
  sqlite3_bind_text(s, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Resets a cached statement whatever way the scope is left.
struct Use {
  sqlite3_stmt* s;
  ~Use() {
    // A statement stopped halfway cannot be bound again and may hold its read transaction open.
    // The reset repeats the last step's error code, which is ignored here because callers check
    // the step itself.
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
  }
};

// The SQL condition that each of `words` words (bound from ?2 on) is in the
// match text.
std::string WordsCondition(std::size_t words) {
  // Only parameter numbers go into the SQL, not the words. Two words give "instr(match, ?2)>0 AND
  // instr(match, ?3)>0".
  std::string where;
  for (std::size_t i = 0; i < words; ++i) {
    where += (i ? " AND " : "") + std::string("instr(match, ?") + std::to_string(i + 2) + ")>0";
  }
  // With no words the condition is 1, true for each row, so ListVisits without a search lists all
  // visits in its range.
  return where.empty() ? "1" : where;
}

// The rows come back in the order of the ids, which is the index's ranking. An id without a row is
// skipped.
std::vector<HistoryMatch> RowsById(SqliteFile& file, const std::vector<std::int64_t>& ids) {
  std::vector<HistoryMatch> out;
  sqlite3_stmt* s = file.Prepare("SELECT url, title, last_visit, visit_count, typed_count, rank FROM urls WHERE id=?1");
  for (std::int64_t id : ids) {
    Use use{s};
    sqlite3_bind_int64(s, 1, id);
    int rc = sqlite3_step(s);
    SqliteFile::Check(rc);
    if (rc == SQLITE_ROW) {
      out.push_back({Column(s, 0), Column(s, 1), sqlite3_column_int64(s, 2), sqlite3_column_int(s, 3),
                     sqlite3_column_int(s, 4), sqlite3_column_double(s, 5)});
    }
  }
  return out;
}

// The completion index of every page, read from the file.
std::unique_ptr<MatchIndex> ReadIndex(SqliteFile& file) {
  auto index = std::make_unique<MatchIndex>();
  // This is the order of the SQL completion query too: best rank first, and the higher id first
  // among equal ranks. INDEXED BY makes the statement fail if the index is missing, instead of
  // sorting the whole table.
  sqlite3_stmt* s = file.Prepare("SELECT id, rank, match FROM urls INDEXED BY urls_by_rank ORDER BY rank DESC, id DESC");
  Use use{s};
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    const char* match = reinterpret_cast<const char*>(sqlite3_column_text(s, 2));
    index->Append(sqlite3_column_int64(s, 0), sqlite3_column_double(s, 1),
                  std::string_view(match ? match : "", static_cast<std::size_t>(sqlite3_column_bytes(s, 2))));
  }
  SqliteFile::Check(rc);
  return index;
}

}  // namespace

// The callback drops the copy in memory, which is of no use once it may differ from the file;
// WantsIndexWork then asks for a new one.
HistoryDatabase::HistoryDatabase(std::filesystem::path folder)
    : file_(folder / kFileName, kSchema, kSchemaVersion, [this] { index_.reset(); }) {}

HistoryDatabase::~HistoryDatabase() = default;

// Runs inside the transaction RecordVisits opens, so a page's totals and its visit rows are
// committed together.
void HistoryDatabase::WriteVisits(const std::vector<VisitRecord>& visits) {
  sqlite3_stmt* find = file_.Prepare("SELECT id, rank FROM urls WHERE url=?1");
  sqlite3_stmt* insert = file_.Prepare(
      "INSERT INTO urls(url, title, host, match, visit_count, typed_count, last_visit, rank) "
      "VALUES(?1, ?2, ?3, ?4, 1, ?5, ?6, ?7)");
  // An empty title keeps the stored title and match text. max keeps last_visit from going back
  // when a visit arrives late: with 900 stored, a visit at 700 leaves 900.
  sqlite3_stmt* update = file_.Prepare(
      "UPDATE urls SET title=CASE WHEN ?2 = '' THEN title ELSE ?2 END, "
      "match=CASE WHEN ?2 = '' THEN match ELSE ?3 END, visit_count=visit_count+1, typed_count=typed_count+?4, "
      "last_visit=max(last_visit, ?5), rank=?6 WHERE id=?1");
  sqlite3_stmt* visit = file_.Prepare("INSERT INTO visits(url_id, time, typed) VALUES(?1, ?2, ?3)");
  for (const VisitRecord& v : visits) {
    std::string title(CutToBytes(v.title, kMaxHistoryTitleBytes));
    double rank = VisitRank(v.time_us, v.typed);
    // 0 means the page has no row yet; the ids SQLite assigns to new rows here start at 1.
    std::int64_t id = 0;
    {
      Use use{find};
      Bind(find, 1, v.url);
      int rc = sqlite3_step(find);
      SqliteFile::Check(rc);
      if (rc == SQLITE_ROW) {
        id = sqlite3_column_int64(find, 0);
        // A known page adds this visit to its stored rank; a new page starts with the rank of the
        // visit alone.
        rank = CombineRanks(sqlite3_column_double(find, 1), rank);
      }
    }
    if (id == 0) {
      Use use{insert};
      Bind(insert, 1, v.url);
      Bind(insert, 2, title);
      Bind(insert, 3, UrlHost(v.url));
      Bind(insert, 4, MatchText(title, v.url));
      sqlite3_bind_int(insert, 5, v.typed ? 1 : 0);
      sqlite3_bind_int64(insert, 6, v.time_us);
      sqlite3_bind_double(insert, 7, rank);
      SqliteFile::Check(sqlite3_step(insert));
      // This must be read before the visits row is inserted, which would replace it with that
      // row's id.
      id = sqlite3_last_insert_rowid(file_.db());
      if (index_) index_->Put(id, rank, MatchText(title, v.url));
    } else {
      Use use{update};
      sqlite3_bind_int64(update, 1, id);
      Bind(update, 2, title);
      Bind(update, 3, MatchText(title, v.url));
      sqlite3_bind_int(update, 4, v.typed ? 1 : 0);
      sqlite3_bind_int64(update, 5, v.time_us);
      sqlite3_bind_double(update, 6, rank);
      SqliteFile::Check(sqlite3_step(update));
      // nullopt goes with the UPDATE above: an empty title left the match text as it was, so only
      // the rank changes.
      if (index_) index_->Put(id, rank, title.empty() ? std::nullopt : std::optional(MatchText(title, v.url)));
    }
    Use use{visit};
    sqlite3_bind_int64(visit, 1, id);
    sqlite3_bind_int64(visit, 2, v.time_us);
    sqlite3_bind_int(visit, 3, v.typed ? 1 : 0);
    SqliteFile::Check(sqlite3_step(visit));
  }
}

bool HistoryDatabase::RecordVisits(const std::vector<VisitRecord>& visits) {
  // Visits that waited go before the new ones, so the list stays oldest first, as the trimming
  // below relies on.
  std::vector<VisitRecord> all = std::move(pending_);
  pending_.clear();
  for (const VisitRecord& v : visits) {
    // A visit with a longer address is dropped: it is neither written nor kept waiting, and the
    // result does not show it.
    if (v.url.size() <= kMaxHistoryUrlBytes) all.push_back(v);
  }
  bool done = file_.Write(
      [&] {
        // IMMEDIATE takes the write lock at the start, so a busy database shows up here and not
        // halfway through the rows.
        file_.Exec("BEGIN IMMEDIATE");
        // Titles first: a visit that came later brings a newer one.
        for (const auto& [url, title] : pending_titles_) WriteTitle(url, title);
        WriteVisits(all);
        file_.Exec("COMMIT");
      },
      true);
  if (done) {
    pending_titles_.clear();
  } else {
    // Old and new visits wait together. With 1200 of them the first 200 are erased, leaving the
    // newest 1000. The titles are still in pending_titles_.
    pending_ = std::move(all);
    if (pending_.size() > kMaxPending) {
      pending_.erase(pending_.begin(), pending_.end() - static_cast<std::ptrdiff_t>(kMaxPending));
    }
  }
  return done;
}

// Retries what is waiting by recording no new visits; with nothing waiting it succeeds without
// touching the file.
bool HistoryDatabase::WritePending() {
  if (pending_.empty() && pending_titles_.empty()) return true;
  return RecordVisits({});
}

void HistoryDatabase::WriteTitle(const std::string& url, const std::string& title) {
  std::string cut(CutToBytes(title, kMaxHistoryTitleBytes));
  // The title<>?2 test makes an unchanged title write nothing and return no row; an unknown page
  // does the same.
  sqlite3_stmt* s = file_.Prepare("UPDATE urls SET title=?2, match=?3 WHERE url=?1 AND title<>?2 RETURNING id, rank");
  Use use{s};
  Bind(s, 1, url);
  Bind(s, 2, cut);
  std::string match = MatchText(cut, url);
  Bind(s, 3, match);
  int rc = sqlite3_step(s);
  SqliteFile::Check(rc);
  // The returned columns must be read before the next step. The statement is then run to its end,
  // because outside a transaction, as in UpdateTitle, its change is committed only when it
  // finishes.
  if (rc == SQLITE_ROW && index_) index_->Put(sqlite3_column_int64(s, 0), sqlite3_column_double(s, 1), match);
  while (rc == SQLITE_ROW) rc = sqlite3_step(s);
  SqliteFile::Check(rc);
}

bool HistoryDatabase::UpdateTitle(const std::string& url, const std::string& title) {
  // A visit still waiting in memory takes the title with it.
  bool waiting = false;
  // Every waiting visit to the page is changed, since WriteVisits takes the title from each visit
  // and a later one would bring the old title back.
  for (VisitRecord& v : pending_) {
    if (v.url == url) {
      v.title = title;
      waiting = true;
    }
  }
  bool done = file_.Write([&] { WriteTitle(url, title); }, true);
  // Else it waits for the next write, as visits do.
  if (!done && !waiting && (pending_titles_.count(url) || pending_titles_.size() < kMaxPending)) {
    // A newer title replaces the one waiting for the same page; another page is added only while
    // fewer than kMaxPending wait.
    pending_titles_[url] = title;
  }
  return done;
}

namespace {

// SQL compares at most this many words; the rest are checked on the rows it
// found (pasted text can hold thousands).
constexpr std::size_t kMaxSqlWords = 16;

// Keeps the longest words, measured in bytes, as they tend to match the fewest rows. Of 20 words,
// 16 go to SQL and the callers check all 20 on the rows found. The stable sort leaves words of
// equal length in their given order.
std::vector<std::string> SqlWords(const std::vector<std::string>& words) {
  if (words.size() <= kMaxSqlWords) return words;
  std::vector<std::string> longest = words;
  std::stable_sort(longest.begin(), longest.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  longest.resize(kMaxSqlWords);
  return longest;
}

}  // namespace

std::vector<HistoryMatch> HistoryDatabase::QueryCompletions(const std::vector<std::string>& words, int limit) {
  std::vector<HistoryMatch> out;
  if (words.empty() || limit <= 0) return out;
  file_.Run(
      [&] {
        // Starts empty, so that running this body again would not list rows twice.
        out.clear();
        // The index picks the ids and the file supplies the rows, so titles and counts are read
        // fresh from the table.
        if (index_ && use_index_) {
          out = RowsById(file_, index_->Best(words, limit));
          return;
        }
        std::vector<std::string> sql_words = SqlWords(words);
        sqlite3_stmt* s = file_.Prepare(
            "SELECT url, title, last_visit, visit_count, typed_count, rank FROM urls INDEXED BY urls_by_rank WHERE " +
            WordsCondition(sql_words.size()) + " ORDER BY rank DESC, id DESC LIMIT ?1");
        Use use{s};
        sqlite3_bind_int(s, 1, limit);
        for (std::size_t i = 0; i < sql_words.size(); ++i) Bind(s, static_cast<int>(i + 2), sql_words[i]);
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
          HistoryMatch m{Column(s, 0), Column(s, 1), sqlite3_column_int64(s, 2), sqlite3_column_int(s, 3),
                         sqlite3_column_int(s, 4), sqlite3_column_double(s, 5)};
          // The match text is rebuilt from title and address just as it was when stored, so this
          // check and instr look at the same text.
          if (sql_words.size() == words.size() || MatchesAllWords(MatchText(m.title, m.url), words)) {
            out.push_back(std::move(m));
          }
        }
        SqliteFile::Check(rc);
      },
      false);
  return out;
}

// A host ranks by its best page with a typed visit, not by the sum of its pages. Pages without a
// host are left out.
std::vector<std::string> HistoryDatabase::TypedHosts(int limit) {
  std::vector<std::string> out;
  file_.Run(
      [&] {
        out.clear();
        sqlite3_stmt* s = file_.Prepare(
            "SELECT host FROM urls WHERE typed_count>0 AND host<>'' GROUP BY host ORDER BY max(rank) DESC LIMIT ?1");
        Use use{s};
        sqlite3_bind_int(s, 1, limit);
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) out.push_back(Column(s, 0));
        SqliteFile::Check(rc);
      },
      false);
  return out;
}

std::vector<HistoryRow> HistoryDatabase::ListVisits(const std::vector<std::string>& words, std::int64_t before_us,
                                                    int limit) {
  std::vector<HistoryRow> out;
  file_.Run(
      [&] {
        out.clear();
        std::vector<std::string> sql_words = SqlWords(words);
        // ?1 is the time, the words start at ?2 and the limit comes last: three words take ?2 to
        // ?4 and the limit is ?5. The time bound is exclusive, so a visit at exactly before_us is
        // not listed.
        sqlite3_stmt* s = file_.Prepare(
            "SELECT visits.id, visits.time, urls.title, urls.url FROM visits JOIN urls ON urls.id=visits.url_id "
            "WHERE visits.time<?1 AND " +
            WordsCondition(sql_words.size()) + " ORDER BY visits.time DESC, visits.id DESC LIMIT ?" +
            std::to_string(sql_words.size() + 2));
        Use use{s};
        sqlite3_bind_int64(s, 1, before_us);
        for (std::size_t i = 0; i < sql_words.size(); ++i) Bind(s, static_cast<int>(i + 2), sql_words[i]);
        sqlite3_bind_int(s, static_cast<int>(sql_words.size() + 2), limit);
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
          HistoryRow row{sqlite3_column_int64(s, 0), sqlite3_column_int64(s, 1), Column(s, 2), Column(s, 3)};
          if (sql_words.size() == words.size() || MatchesAllWords(MatchText(row.title, row.url), words)) {
            out.push_back(std::move(row));
          }
        }
        SqliteFile::Check(rc);
      },
      false);
  return out;
}

// Derives a page's totals from the visits it still has. Call it after the visits are deleted and
// inside the same transaction, or the row and its visits could disagree.
void HistoryDatabase::Recompute(std::int64_t url_id) {
  sqlite3_stmt* s = file_.Prepare("SELECT time, typed FROM visits WHERE url_id=?1");
  double rank = -std::numeric_limits<double>::infinity();
  int count = 0, typed = 0;
  std::int64_t last = 0;
  {
    Use use{s};
    sqlite3_bind_int64(s, 1, url_id);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
      std::int64_t time = sqlite3_column_int64(s, 0);
      bool was_typed = sqlite3_column_int(s, 1) != 0;
      rank = CombineRanks(rank, VisitRank(time, was_typed));
      ++count;
      typed += was_typed ? 1 : 0;
      // The first visit sets the value outright; comparing it with the initial 0 would lose a time
      // below 0.
      last = count == 1 ? time : std::max(last, time);
    }
    SqliteFile::Check(rc);
  }
  // A page without visits is removed from the table and from the index, so it no longer shows up
  // in completions.
  if (count == 0) {
    sqlite3_stmt* d = file_.Prepare("DELETE FROM urls WHERE id=?1");
    Use use{d};
    sqlite3_bind_int64(d, 1, url_id);
    SqliteFile::Check(sqlite3_step(d));
    if (index_) index_->Remove(url_id);
    return;
  }
  sqlite3_stmt* u = file_.Prepare("UPDATE urls SET visit_count=?2, typed_count=?3, last_visit=?4, rank=?5 WHERE id=?1");
  Use use{u};
  sqlite3_bind_int64(u, 1, url_id);
  sqlite3_bind_int(u, 2, count);
  sqlite3_bind_int(u, 3, typed);
  sqlite3_bind_int64(u, 4, last);
  sqlite3_bind_double(u, 5, rank);
  SqliteFile::Check(sqlite3_step(u));
  if (index_) index_->Put(url_id, rank, std::nullopt);
}

bool HistoryDatabase::DeleteVisits(const std::vector<std::int64_t>& visit_ids) {
  return file_.Write(
      [&] {
        file_.Exec("BEGIN IMMEDIATE");
        sqlite3_stmt* find = file_.Prepare("SELECT url_id FROM visits WHERE id=?1");
        sqlite3_stmt* del = file_.Prepare("DELETE FROM visits WHERE id=?1");
        // A set, so that a page losing several visits is recomputed once.
        std::set<std::int64_t> urls;
        for (std::int64_t id : visit_ids) {
          {
            Use use{find};
            sqlite3_bind_int64(find, 1, id);
            // The page must be looked up before the visit is deleted, as nothing else links the
            // two. An unknown visit id adds no page, and its DELETE changes nothing.
            if (sqlite3_step(find) == SQLITE_ROW) urls.insert(sqlite3_column_int64(find, 0));
          }
          Use use{del};
          sqlite3_bind_int64(del, 1, id);
          SqliteFile::Check(sqlite3_step(del));
        }
        for (std::int64_t url : urls) Recompute(url);
        file_.Exec("COMMIT");
        checkpoint_.Run();
      },
      false);
}

bool HistoryDatabase::DeleteUrls(const std::vector<std::string>& urls) {
  // Waiting visits and titles go first, whether or not the write below succeeds; otherwise the
  // next RecordVisits would bring the deleted pages back.
  std::erase_if(pending_, [&](const VisitRecord& v) { return std::find(urls.begin(), urls.end(), v.url) != urls.end(); });
  for (const std::string& url : urls) pending_titles_.erase(url);
  return file_.Write(
      [&] {
        file_.Exec("BEGIN IMMEDIATE");
        sqlite3_stmt* del = file_.Prepare("DELETE FROM urls WHERE url=?1 RETURNING id");  // its visits go with it
        for (const std::string& url : urls) {
          Use use{del};
          Bind(del, 1, url);
          int rc;
          // RETURNING gives the id of the deleted row, which the index needs and the caller,
          // knowing only addresses, does not have.
          while ((rc = sqlite3_step(del)) == SQLITE_ROW) {
            if (index_) index_->Remove(sqlite3_column_int64(del, 0));
          }
          SqliteFile::Check(rc);
        }
        file_.Exec("COMMIT");
        checkpoint_.Run();
      },
      false);
}

bool HistoryDatabase::Clear(std::int64_t from_us) {
  std::erase_if(pending_, [&](const VisitRecord& v) { return v.time_us >= from_us; });
  // Waiting titles carry no time, so they are dropped whatever the range.
  pending_titles_.clear();
  return file_.Write(
      [&] {
        file_.Exec("BEGIN IMMEDIATE");
        // The lowest possible time means everything, so both tables are emptied without
        // recomputing page by page. An index that was built becomes an empty one; a null index
        // stays null, which still means not built.
        if (from_us == std::numeric_limits<std::int64_t>::min()) {
          file_.Exec("DELETE FROM visits; DELETE FROM urls;");
          if (index_) index_ = std::make_unique<MatchIndex>();
        } else {
          // The pages are collected before the DELETE, since afterwards the removed visits can no
          // longer name them.
          std::vector<std::int64_t> touched;
          {
            sqlite3_stmt* s = file_.Prepare("SELECT DISTINCT url_id FROM visits WHERE time>=?1");
            Use use{s};
            sqlite3_bind_int64(s, 1, from_us);
            while (sqlite3_step(s) == SQLITE_ROW) touched.push_back(sqlite3_column_int64(s, 0));
          }
          sqlite3_stmt* del = file_.Prepare("DELETE FROM visits WHERE time>=?1");
          {
            Use use{del};
            sqlite3_bind_int64(del, 1, from_us);
            SqliteFile::Check(sqlite3_step(del));
          }
          // A page with visits at 100 and 300 keeps the first after Clear(200): its count becomes
          // 1 and its last_visit 100.
          for (std::int64_t url : touched) Recompute(url);
        }
        file_.Exec("COMMIT");
        checkpoint_.Run();
      },
      false);
}

bool HistoryDatabase::Prune(std::int64_t now_us, int max_urls) {
  return file_.Run(
      [&] {
        if (file_.read_only()) return;
        // Times are in microseconds, and one day is 86,400,000,000 of them. The LL makes the
        // product 64 bits wide, as a 32-bit int would overflow.
        std::int64_t oldest = now_us - kHistoryDays * 86400LL * 1000000;
        file_.Exec("BEGIN IMMEDIATE");
        std::vector<std::int64_t> touched;
        {
          sqlite3_stmt* s = file_.Prepare("SELECT DISTINCT url_id FROM visits WHERE time<?1");
          Use use{s};
          sqlite3_bind_int64(s, 1, oldest);
          while (sqlite3_step(s) == SQLITE_ROW) touched.push_back(sqlite3_column_int64(s, 0));
        }
        {
          sqlite3_stmt* del = file_.Prepare("DELETE FROM visits WHERE time<?1");
          Use use{del};
          sqlite3_bind_int64(del, 1, oldest);
          SqliteFile::Check(sqlite3_step(del));
        }
        for (std::int64_t url : touched) Recompute(url);
        // Keeps the max_urls pages visited most recently: with 103 pages and a maximum of 100, the
        // 3 oldest go. This follows the recomputing because it sorts by last_visit. LIMIT -1 means
        // no limit; SQLite accepts OFFSET only after a LIMIT.
        sqlite3_stmt* over = file_.Prepare(
            "DELETE FROM urls WHERE id IN (SELECT id FROM urls ORDER BY last_visit DESC, id DESC "
            "LIMIT -1 OFFSET ?1) RETURNING id");
        {
          Use use{over};
          sqlite3_bind_int(over, 1, max_urls);
          int rc;
          while ((rc = sqlite3_step(over)) == SQLITE_ROW) {
            if (index_) index_->Remove(sqlite3_column_int64(over, 0));
          }
          SqliteFile::Check(rc);
        }
        file_.Exec("COMMIT");
      },
      false);
}

// Changes kept beside the index beyond this many are folded into it.
constexpr std::size_t kMaxIndexChanges = 2000;

// There is work when the index is in use, the file is open, and the index is either not built or
// has more than kMaxIndexChanges changes beside it.
bool HistoryDatabase::WantsIndexWork() const {
  return use_index_ && file_.db() && (!index_ || index_->changes() > kMaxIndexChanges);
}

void HistoryDatabase::DoIndexWork() {
  if (!WantsIndexWork()) return;
  if (index_) {
    index_->Compact();
    return;
  }
  // index_ is set only after the whole read succeeds, so a failure leaves it null and completions
  // stay with SQL.
  file_.Run([&] { index_ = ReadIndex(file_); }, false);
  // The read went through every page of the rank index; none of them is
  // needed again soon, as completion now reads the index in memory. Their
  // memory goes back to the system, not only to this thread's heap, where
  // nothing else of this size would take it.
  if (file_.db()) sqlite3_db_release_memory(file_.db());
  malloc_trim(0);
}

bool HistoryDatabase::QuickCheck() {
  bool ok = true;
  bool ran = file_.Run(
      [&] {
        sqlite3_stmt* s = nullptr;
        SqliteFile::Check(sqlite3_prepare_v2(file_.db(), "PRAGMA quick_check", -1, &s, nullptr));
        int rc = sqlite3_step(s);
        // A sound file gives a single row, "ok"; otherwise the first row describes a problem.
        ok = rc == SQLITE_ROW && Column(s, 0) == "ok";
        sqlite3_finalize(s);
        // Thrown after the finalize, since this statement is not a cached one and would leak
        // otherwise.
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) throw SqliteFile::Error{rc};
      },
      false);
  // Only a check that ran and found a problem marks the file as damaged. One that could not run
  // returns false as well, but says nothing about the file's content.
  if (ran && !ok) file_.Damaged(file_.generation());
  return ran && ok;
}

}  // namespace vellor
