/*
 * Words the bar's text for history and session notices, choosing by kind and by whether a damaged
 * file was kept under another name.
 */
#include "history/rules/HistoryNotices.h"

namespace vellor {

std::string HistoryNoticeText(const HistoryNotice& notice) {
  switch (notice.kind) {
    case HistoryNotice::Kind::kDamaged:
      if (notice.kept_as.empty()) return "履歴のデータベースが壊れていたため、新しく作り直しました。";
      return "履歴のデータベースが壊れていたため、新しく作り直しました。元のファイルは " + notice.kept_as +
             " に保存してあります。";
    case HistoryNotice::Kind::kNotWritable:
      return "履歴を保存できません（" + notice.reason + "）。保存できるようになれば、この間に開いたページも履歴に残します。";
    case HistoryNotice::Kind::kLocked:
      return "履歴のデータベースをほかのプログラムが使い続けているため、履歴を保存できませんでした。";
  }
  // Reached only by a value outside the enum's three kinds.
  return {};
}

std::string SessionNoticeText(const HistoryNotice& notice) {
  if (notice.kind == HistoryNotice::Kind::kNotWritable) {
    return "開いているタブを保存できません（" + notice.reason + "）。";
  }
  // Every kind but kNotWritable is worded as damage from here on, so kLocked must not be passed
  // in.
  if (notice.kept_as.empty()) return "前回のタブを記録したファイルが壊れていたため、タブを復元できません。";
  return "前回のタブを記録したファイルが壊れていたため、タブを復元できません。元のファイルは " + notice.kept_as +
         " に保存してあります。";
}

}  // namespace vellor
