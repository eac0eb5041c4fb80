#include "shell/rules/SettingsNoticeText.h"

namespace vellor {

std::string SettingsNoticeText(const SettingsNotice& notice) {
  if (notice.kind == SettingsNotice::Kind::kUnreadable) {
    return "設定ファイル " + notice.file + " を読み込めません（" + notice.reason +
           "）。このままでは設定を保存できません。";
  }
  if (notice.kept_as.empty()) {
    // The copy could not be made (a read-only folder): the file was left as it is.
    return "設定ファイル " + notice.file +
           " が壊れていたため、読める部分だけを読み込みました。元のファイルはそのまま残してあります。";
  }
  return "設定ファイルが壊れていたため、読める部分だけを読み込みました。元のファイルは " + notice.kept_as +
         " に保存してあります。";
}

}  // namespace vellor
