/*
 * Checks which hosts a site name covers, first pair by pair through a parameterized table and then
 * against whole lists of hosts. A host is covered when it is the site or lies below it, with
 * letter case, port and IPv6 brackets left out of the comparison.
 */
#include <gtest/gtest.h>

#include <string>

#include "browse/rules/SiteData.h"

namespace vellor {
namespace {

struct SiteCase {
  const char* name;
  const char* site;
  const char* host;
  bool covered;
};

class SiteData : public testing::TestWithParam<SiteCase> {};

TEST_P(SiteData, HostBelongsToTheSite) {
  EXPECT_EQ(SiteCoversHost(GetParam().site, GetParam().host), GetParam().covered);
}

INSTANTIATE_TEST_SUITE_P(
    Cookies, SiteData,
    testing::Values(SiteCase{"SameName", "example.com", "example.com", true},
                    SiteCase{"Subdomain", "example.com", "www.example.com", true},
                    SiteCase{"PortLeftOut", "127.0.0.1", "127.0.0.1:8080", true},
                    SiteCase{"CaseIgnored", "Example.COM", "docs.example.com", true},
                    SiteCase{"SuffixIsNotASubdomain", "example.com", "badexample.com", false},
                    SiteCase{"ParentIsNotCovered", "docs.example.com", "example.com", false},
                    SiteCase{"OtherSite", "example.com", "example.org", false},
                    SiteCase{"BracketedIpv6", "::1", "[::1]:8080", true},
                    SiteCase{"EmptySiteCoversNothing", "", "example.com", false}),
    [](const testing::TestParamInfo<SiteCase>& info) { return std::string(info.param.name); });

// One covered host is enough, wherever it stands in the list; an empty list gives false.
TEST(SiteDataAny, AnyHostOfTheList) {
  EXPECT_TRUE(SiteCoversAny("example.com", {"other.test", "a.example.com:443"}));
  EXPECT_FALSE(SiteCoversAny("example.com", {"other.test"}));
  EXPECT_FALSE(SiteCoversAny("example.com", {}));
}

}  // namespace
}  // namespace vellor
