#pragma once

#include <string>

namespace vellor {

// What the user should hear about the history or the session file, once per
// kind and run.
struct HistoryNotice {
  enum class Kind {
    kDamaged,      // the file was damaged: kept aside as `kept_as`, a new one started
    kNotWritable,  // it cannot be written (`reason`): what comes waits until it can be
    kLocked,       // another program held it longer than a write waits
  };
  Kind kind = Kind::kDamaged;
  std::string file;
  std::string kept_as;
  std::string reason;  // kNotWritable: why, in Japanese
  bool operator==(const HistoryNotice&) const = default;
};

// What the window's bar says about the history database.
std::string HistoryNoticeText(const HistoryNotice& notice);

// What the window's bar says about the saved tabs' file (only kDamaged and
// kNotWritable happen there).
std::string SessionNoticeText(const HistoryNotice& notice);

}  // namespace vellor
