/*
 * Checks that a process with root as its real or effective user is refused unless the variable's
 * value is exactly "1", and that other users are unaffected by it.
 */
#include <gtest/gtest.h>

#include "shell/rules/RootPolicy.h"

namespace vellor {
namespace {

TEST(RootPolicy, RootRunsOnlyWhenAllowedInSoManyWords) {
  struct Case {
    const char* name;
    unsigned uid, euid;
    // No value means the variable is unset, which is kept apart from set but empty; root is
    // refused in both cases.
    std::optional<std::string> allow;
    RootDecision want;
  } cases[] = {
      {"user", 1000, 1000, std::nullopt, RootDecision::kNotRoot},
      {"user with the variable", 1000, 1000, "1", RootDecision::kNotRoot},
      {"root", 0, 0, std::nullopt, RootDecision::kRefuse},
      {"root allowed", 0, 0, "1", RootDecision::kAllowed},
      {"setuid root", 1000, 0, std::nullopt, RootDecision::kRefuse},
      {"root with a user's effective id", 0, 1000, std::nullopt, RootDecision::kRefuse},
      {"empty", 0, 0, "", RootDecision::kRefuse},
      {"zero", 0, 0, "0", RootDecision::kRefuse},
      {"yes", 0, 0, "yes", RootDecision::kRefuse},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecideRoot(c.uid, c.euid, c.allow), c.want);
  }
}

}  // namespace
}  // namespace vellor
