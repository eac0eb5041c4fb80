/*
 * Checks what the link label shows for an address and on which side of the page it sits. The first
 * part runs a table of addresses through the decoding, which either yields readable text or gives
 * the address back unchanged. The second part moves a pointer around a label of fixed size and
 * expects the label to give way only when the pointer is close.
 */
#include "browse/rules/LinkTarget.h"

#include <gtest/gtest.h>

#include <string>

namespace vellor {
namespace {

struct DisplayCase {
  const char* name;
  std::string uri;
  std::string shown;
};

class LinkDisplayTextTest : public testing::TestWithParam<DisplayCase> {};

// Decoding is all or nothing after the host: one escape that gives a control character, a
// reordering mark or invalid UTF-8 keeps the whole address encoded.
TEST_P(LinkDisplayTextTest, ShowsTheAddressDecodedButNeverItsHost) {
  EXPECT_EQ(LinkDisplayText(GetParam().uri), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkDisplayTextTest,
    testing::Values(
        DisplayCase{"Plain", "https://example.org/docs/index.html",
                    "https://example.org/docs/index.html"},
        DisplayCase{"JapanesePath", "https://example.org/%E6%97%A5%E6%9C%AC",
                    "https://example.org/日本"},
        DisplayCase{"SpaceAndQuery", "https://example.org/a%20b?q=%E3%81%82#%E3%81%84",
                    "https://example.org/a b?q=あ#い"},
        // The host stays as the engine will reach it, encoded or not.
        DisplayCase{"EncodedHostStays", "https://ex%61mple.org/%41", "https://ex%61mple.org/A"},
        DisplayCase{"PunycodeHostStays", "https://xn--wgv71a.jp/", "https://xn--wgv71a.jp/"},
        DisplayCase{"NoPath", "https://example.org", "https://example.org"},
        // Decoding that would hide or reorder text keeps the address as it came.
        DisplayCase{"RightToLeftOverride", "https://example.org/%E2%80%AEfdp.exe",
                    "https://example.org/%E2%80%AEfdp.exe"},
        DisplayCase{"ControlCharacter", "https://example.org/a%0Ab",
                    "https://example.org/a%0Ab"},
        DisplayCase{"NulByte", "https://example.org/a%00b", "https://example.org/a%00b"},
        DisplayCase{"InvalidUtf8", "https://example.org/%FF%FE", "https://example.org/%FF%FE"},
        DisplayCase{"NotHierarchical", "mailto:a%40example.org", "mailto:a%40example.org"}),
    [](const testing::TestParamInfo<DisplayCase>& info) { return std::string(info.param.name); });

TEST(LinkLabelSide, MovesRightOnlyWhenThePointerComesNearTheLabel) {
  struct Case {
    const char* name;
    int x, y;
    LinkLabelSide side;
  };
  // A 200 x 20 label at the foot of a 600 px high page, 10 px margin.
  const Case cases[] = {
      {"far above", 50, 100, LinkLabelSide::kLeft},
      {"on the label", 50, 590, LinkLabelSide::kRight},
      {"just above, within the margin", 50, 571, LinkLabelSide::kRight},
      {"just above the margin", 50, 569, LinkLabelSide::kLeft},
      {"beside it, within the margin", 209, 590, LinkLabelSide::kRight},
      {"beside it, past the margin", 210, 590, LinkLabelSide::kLeft},
      {"bottom right", 580, 590, LinkLabelSide::kLeft},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The label covers y from 580 to 600 and x from 0 to 200. With the margin it reaches up to 570
    // and right to 210, so y 571 and x 209 move it while y 569 and x 210 do not.
    EXPECT_EQ(LinkLabelSideFor(c.x, c.y, 600, 200, 20, 10), c.side);
  }
}

}  // namespace
}  // namespace vellor
