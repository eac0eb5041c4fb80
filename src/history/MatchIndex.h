#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vellor {

// The match texts and ranks of every page, in memory: a completion query
// reads them faster than SQLite can (one block of text, plain memmem),
// which keeps a keystroke's answer within a frame at 100,000 pages.
//
// Pages are kept best first in one block. Changes since the block was made
// are kept beside it and win over it; Compact folds them in.
class MatchIndex {
 public:
  // While building: pages must come best first.
  void Append(std::int64_t id, double rank, std::string_view match);
  // A page's new rank, and its new match text unless nullopt.
  void Put(std::int64_t id, double rank, std::optional<std::string> match);
  void Remove(std::int64_t id);

  // The ids of the `limit` best pages holding every word, best first.
  std::vector<std::int64_t> Best(const std::vector<std::string>& words, int limit) const;

  std::size_t changes() const { return changes_.size(); }
  std::size_t size() const { return entries_.size() - stale_count_ + added_; }
  void Compact();

 private:
  struct Entry {
    std::int64_t id;
    double rank;
    std::uint32_t offset, length;
  };
  struct Change {
    double rank;
    std::string match;
  };
  std::string_view TextOf(const Entry& e) const { return {text_.data() + e.offset, e.length}; }
  void MarkStale(std::int64_t id);

  std::string text_;
  std::vector<Entry> entries_;  // best first
  std::vector<bool> stale_;     // per entry: a change replaced or removed it
  std::size_t stale_count_ = 0;
  std::size_t added_ = 0;       // changes that are pages, not removals
  std::unordered_map<std::int64_t, std::size_t> position_;
  std::unordered_map<std::int64_t, std::optional<Change>> changes_;  // nullopt: removed
};

}  // namespace vellor
