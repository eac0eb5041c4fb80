#pragma once

#include <cstdint>
#include <deque>
#include <string>

namespace vellor {

// Which downloads of a page the user asked for. An address the user opened
// from the window may download once; so may one navigation the engine counts
// as the user's gesture after each key or mouse press in the page, so a click
// that makes the page start ten downloads asks for nine of them. Every other
// download the page starts by itself needs the user's yes.
class DownloadPermits {
 public:
  // The user pressed a key or a mouse button in the page.
  void UserInput() { ++inputs_; }
  // A frame of the page navigates to `uri`; `user_gesture` as the engine
  // tells it. A redirect carries the permit of the navigation it continues.
  void Navigation(const std::string& uri, bool user_gesture, bool redirect);
  // The user opened `uri` from the window (typed it, chose a favorite).
  void UserOpened(const std::string& uri);
  // A download of `uri` starts: true, once per permit, when it was asked for.
  bool Take(const std::string& uri);

  // The user refused the page's downloads wholesale: what it starts by
  // itself from now on is refused without a question, until another page.
  void RefuseRest() { refusing_ = true; }
  bool Refusing() const { return refusing_; }
  // Another page committed: its downloads are asked about afresh.
  void NewPage() { refusing_ = false; }

  static constexpr std::size_t kMaxPermits = 8;

 private:
  void Permit(const std::string& uri);

  uint64_t inputs_ = 0;
  uint64_t inputs_granted_ = 0;  // the input the latest gesture's permit used
  std::deque<std::string> permits_;  // oldest first
  bool last_unused_ = false;  // the newest permit still waits for its download
  bool refusing_ = false;
};

}  // namespace vellor
