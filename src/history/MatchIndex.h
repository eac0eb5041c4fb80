#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "history/MappedArray.h"

namespace vellor {

// The match texts and ranks of every page, in memory: a completion query
// reads them faster than SQLite can (one block of text, plain memmem),
// which keeps a keystroke's answer within a frame at 100,000 pages.
//
// Pages are kept best first in one block. Changes since the block was made
// are kept beside it and win over it; Compact folds them in. The block is
// most of the index's memory, so its texts are packed (see Packed in the
// .cpp), and a page costs its packed text, a NUL and 20 bytes: where its
// text starts, its id and rank, and its place in the id order.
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
  std::size_t size() const { return starts_.size() - stale_count_ + added_; }
  void Compact();

 private:
  struct Change {
    double rank;
    std::string match;
  };
  // The block's page i runs from starts_[i] to the NUL before the next;
  // EndOf is just past that NUL.
  std::string_view TextOf(std::size_t i) const;
  std::size_t EndOf(std::size_t i) const;
  std::int64_t IdAt(std::size_t i) const { return wide_ ? wide_ids_[i] : ids_[i]; }
  // As Append and Put, for texts already in the block's packed form.
  void AppendPacked(std::int64_t id, double rank, std::string_view packed);
  void PutPacked(std::int64_t id, double rank, std::optional<std::string> packed);
  // The block's page with this id, if it holds one.
  std::optional<std::size_t> Find(std::int64_t id);
  void MarkStale(std::int64_t id);

  MappedArray<char> text_;
  MappedArray<std::uint32_t> starts_;  // best first, as are the two below
  // Ids in 4 bytes while every one fits, as the store's own do; all of them
  // in 8 once one does not.
  MappedArray<std::uint32_t> ids_;
  MappedArray<std::int64_t> wide_ids_;
  bool wide_ = false;
  MappedArray<double> ranks_;
  // The block's places ordered by id, made when a change first needs one.
  std::vector<std::uint32_t> by_id_;
  std::vector<bool> stale_;  // per page of the block: a change replaced or removed it
  std::size_t stale_count_ = 0;
  std::size_t added_ = 0;  // changes that are pages, not removals
  std::unordered_map<std::int64_t, std::optional<Change>> changes_;  // nullopt: removed
};

}  // namespace vellor
