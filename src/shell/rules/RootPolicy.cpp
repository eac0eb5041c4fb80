/*
 * Treats either id being 0 as root, which only an exact "1" in allow permits.
 */
#include "shell/rules/RootPolicy.h"

namespace vellor {

RootDecision DecideRoot(unsigned uid, unsigned euid, const std::optional<std::string>& allow) {
  if (uid != 0 && euid != 0) return RootDecision::kNotRoot;
  return allow && *allow == "1" ? RootDecision::kAllowed : RootDecision::kRefuse;
}

}  // namespace vellor
