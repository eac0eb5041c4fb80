#pragma once

#include <memory>

#include "history/HistoryStore.h"

namespace vellor {

// A history that keeps nothing and finds nothing, for a window whose
// browsing must leave no trace and that shows none of the other windows'.
// Completion over it offers the favorites alone. Answers come as the real
// store's do: later, on the main context, in call order.
class NoHistoryStore : public HistoryStore {
 public:
  ~NoHistoryStore() override;

  void RecordVisit(VisitRecord) override {}
  void UpdateTitle(std::string, std::string) override {}
  void QueryCompletions(std::vector<std::string> words, int limit,
                        Reply<std::vector<HistoryMatch>> reply) override;
  void TypedHosts(int limit, Reply<std::vector<std::string>> reply) override;
  void ListVisits(std::vector<std::string> words, std::int64_t before_us, int limit,
                  Reply<std::vector<HistoryRow>> reply) override;
  void DeleteVisits(std::vector<std::int64_t> visit_ids, Done done = {}) override;
  void DeleteUrls(std::vector<std::string> urls, Done done = {}) override;
  void Clear(std::int64_t from_us, Done done = {}) override;
  void SetNoticeHandler(std::function<void(const HistoryNotice&)>) override {}

 private:
  // Runs `answer` on the main context unless the store is gone by then.
  void Later(std::function<void()> answer);
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vellor
