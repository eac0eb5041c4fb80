#pragma once

#include <gtkmm/checkbutton.h>
#include <gtkmm/dialog.h>
#include <gtkmm/radiobutton.h>

#include <functional>

#include "history/rules/VisitRules.h"

namespace vellor {

// What 閲覧データの消去 is asked to clear.
struct ClearChoice {
  ClearSpan span = ClearSpan::kLastHour;
  bool history = true;
  bool cookies = true;  // cookies and what sites stored
  bool cache = true;
  // The answers remembered for sites (location, notifications, ...), of
  // every time: a setting the user made, so not ticked at first.
  bool permissions = false;
};

// The dialog "閲覧データの消去": a range (過去 1 時間, 今日, すべて), what to
// clear (履歴, Cookie とサイトのデータ, キャッシュ, 許可の設定) and 消去. It hides when
// done; 消去 hands the choice on first.
class ClearDataDialog : public Gtk::Dialog {
 public:
  using Clear = std::function<void(const ClearChoice&)>;
  ClearDataDialog(Gtk::Window& parent, Clear clear);

  ClearChoice Choice() const;

  Gtk::RadioButton optLastHour{"過去 1 時間"}, optToday{"今日"}, optAll{"すべて"};
  Gtk::CheckButton chkHistory{"履歴"}, chkCookies{"Cookie とサイトのデータ"}, chkCache{"キャッシュ"};
  Gtk::CheckButton chkPermissions{"許可の設定"};
  Gtk::Button* cmdClear = nullptr;

 private:
  void Sync();
  Clear clear_;
};

}  // namespace vellor
