/*
 * Compares the Japanese text made from a settings notice with the full expected sentence for each
 * row.
 */
#include <gtest/gtest.h>

#include "shell/rules/SettingsNoticeText.h"

namespace vellor {
namespace {

TEST(SettingsNoticeText, SaysWhatHappenedAndWhereTheCopyIs) {
  using Kind = SettingsNotice::Kind;
  struct Case {
    SettingsNotice notice;
    std::string text;
  };
  // The fields are kind, settings path, path of the kept copy and reason. An empty copy path
  // switches the damaged text to naming the settings file itself and saying that the original was
  // left in place.
  const std::vector<Case> cases = {
      {{Kind::kDamaged, "/h/.config/quillfern/settings.json", "/h/.config/quillfern/settings.json.corrupt-1", ""},
       "設定ファイルが壊れていたため、読める部分だけを読み込みました。元のファイルは "
       "/h/.config/quillfern/settings.json.corrupt-1 に保存してあります。"},
      {{Kind::kDamaged, "/ro/settings.json", "", ""},
       "設定ファイル /ro/settings.json が壊れていたため、読める部分だけを読み込みました。"
       "元のファイルはそのまま残してあります。"},
      {{Kind::kUnreadable, "/h/settings.json", "", "読み取りの権限がありません"},
       "設定ファイル /h/settings.json を読み込めません（読み取りの権限がありません）。"
       "このままでは設定を保存できません。"},
  };
  for (const Case& c : cases) EXPECT_EQ(SettingsNoticeText(c.notice), c.text);
}

}  // namespace
}  // namespace vellor
