/*
 * Keeps a queue of addresses that may each download once: gestures and user openings append, a
 * matching download removes.
 */
#include "browse/rules/DownloadPermits.h"

#include <algorithm>

namespace vellor {

void DownloadPermits::Permit(const std::string& uri) {
  permits_.push_back(uri);
  // A page cannot hoard permits: the oldest go first.
  while (permits_.size() > kMaxPermits) permits_.pop_front();
  last_unused_ = true;
}

void DownloadPermits::Navigation(const std::string& uri, bool user_gesture, bool redirect) {
  if (redirect) {
    // Once the newest permit is taken, back() belongs to an older navigation and must keep its
    // address.
    if (last_unused_ && !permits_.empty()) permits_.back() = uri;
    return;
  }
  // Three presses before one gesture still give one permit, as the counts become equal.
  if (!user_gesture || inputs_ == inputs_granted_) return;
  inputs_granted_ = inputs_;
  Permit(uri);
}

void DownloadPermits::UserOpened(const std::string& uri) { Permit(uri); }

bool DownloadPermits::Take(const std::string& uri) {
  auto it = std::find(permits_.begin(), permits_.end(), uri);
  if (it == permits_.end()) return false;
  if (it + 1 == permits_.end()) last_unused_ = false;
  permits_.erase(it);
  return true;
}

}  // namespace vellor
