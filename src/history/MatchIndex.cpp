/*
 * Finds the best-ranked pages that hold all given words by searching one block of text, laid out
 * best first with a NUL after each page. The block is not edited: Put and Remove mark its entry
 * stale and record the new state in changes_, and Best merges both sources. Compact then rebuilds
 * the block from what is live.
 */
#include "history/MatchIndex.h"

#include <string.h>

#include <algorithm>

namespace vellor {
namespace {

bool HoldsAll(std::string_view text, const std::vector<std::string>& words) {
  for (const std::string& word : words) {
    if (!memmem(text.data(), text.size(), word.data(), word.size())) return false;
  }
  return true;
}

}  // namespace

// Copies the text, so the caller's view may end afterwards. "abc" and then "de" get offsets 0 and
// 4, as the NUL takes one byte.
void MatchIndex::Append(std::int64_t id, double rank, std::string_view match) {
  position_[id] = entries_.size();
  entries_.push_back({id, rank, static_cast<std::uint32_t>(text_.size()), static_cast<std::uint32_t>(match.size())});
  stale_.push_back(false);
  text_.append(match);
  // No word holds a NUL: a word found in the block never runs from one
  // page's text into the next.
  text_.push_back('\0');
}

void MatchIndex::MarkStale(std::int64_t id) {
  auto at = position_.find(id);
  // The stale test keeps stale_count_ right when a page changes repeatedly, and size() depends on
  // it.
  if (at != position_.end() && !stale_[at->second]) {
    stale_[at->second] = true;
    ++stale_count_;
  }
}

void MatchIndex::Put(std::int64_t id, double rank, std::optional<std::string> match) {
  auto changed = changes_.find(id);
  // The text comes from the newest source: a live change, then the block, even if stale there,
  // then "".
  if (!match) {
    if (changed != changes_.end() && changed->second) {
      match = changed->second->match;
    } else if (auto at = position_.find(id); at != position_.end()) {
      match = std::string(TextOf(entries_[at->second]));
    } else {
      match = std::string();
    }
  }
  MarkStale(id);
  // Counts a page once however often it changes, and again if it returns after a removal.
  if (changed == changes_.end() || !changed->second) ++added_;
  changes_[id] = Change{rank, std::move(*match)};
}

void MatchIndex::Remove(std::int64_t id) {
  MarkStale(id);
  auto changed = changes_.find(id);
  if (changed != changes_.end() && changed->second) --added_;
  // The removal stays recorded until Compact.
  changes_[id] = std::nullopt;
}

// With limit 2, block ranks 9, 7, 4 and a change ranked 8, the block gives 9 and 7, and the result
// is 9, 8. The 4 is never reached.
std::vector<std::int64_t> MatchIndex::Best(const std::vector<std::string>& words, int limit) const {
  std::vector<std::pair<double, std::int64_t>> found;
  if (limit <= 0) return {};
  for (const auto& [id, change] : changes_) {
    if (change && HoldsAll(change->match, words)) found.emplace_back(change->rank, id);
  }
  // The block is best first: its first `limit` matches are its best. One
  // memmem over the whole block for the longest word finds the candidates
  // far faster than a call per page.
  int from_block = 0;
  auto take = [&](std::size_t i) {
    if (stale_[i] || !HoldsAll(TextOf(entries_[i]), words)) return;
    found.emplace_back(entries_[i].rank, entries_[i].id);
    ++from_block;
  };
  if (words.empty()) {
    for (std::size_t i = 0; i < entries_.size() && from_block < limit; ++i) take(i);
  } else {
    const std::string& key = *std::max_element(
        words.begin(), words.end(), [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
    std::size_t pos = 0;
    while (from_block < limit && pos < text_.size()) {
      const void* hit = memmem(text_.data() + pos, text_.size() - pos, key.data(), key.size());
      if (!hit) break;
      std::size_t at = static_cast<std::size_t>(static_cast<const char*>(hit) - text_.data());
      // Finds the first entry starting after the hit; the one before it holds the hit. With
      // offsets 0 and 4, a hit at 5 belongs to entry 1.
      auto next = std::upper_bound(entries_.begin(), entries_.end(), at,
                                   [](std::size_t offset, const Entry& e) { return offset < e.offset; });
      std::size_t i = static_cast<std::size_t>(next - entries_.begin()) - 1;
      take(i);
      // Goes on at the next page, so a page is tried once even if the word occurs in it
      // repeatedly.
      pos = entries_[i].offset + entries_[i].length + 1;
    }
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second > b.second;
  });
  std::vector<std::int64_t> ids;
  for (std::size_t i = 0; i < found.size() && static_cast<int>(i) < limit; ++i) ids.push_back(found[i].second);
  return ids;
}

void MatchIndex::Compact() {
  struct Row {
    std::int64_t id;
    double rank;
    // Points into the old block or changes_, so both must live until Append has copied the text.
    std::string_view match;
  };
  std::vector<Row> rows;
  rows.reserve(size());
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (!stale_[i]) rows.push_back({entries_[i].id, entries_[i].rank, TextOf(entries_[i])});
  }
  for (const auto& [id, change] : changes_) {
    if (change) rows.push_back({id, change->rank, change->match});
  }
  std::sort(rows.begin(), rows.end(),
            [](const Row& a, const Row& b) { return a.rank != b.rank ? a.rank > b.rank : a.id > b.id; });
  MatchIndex fresh;
  fresh.entries_.reserve(rows.size());
  fresh.stale_.reserve(rows.size());
  for (const Row& row : rows) fresh.Append(row.id, row.rank, row.match);
  *this = std::move(fresh);
}

}  // namespace vellor
