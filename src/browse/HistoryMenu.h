/*
 * Holds the 履歴 menu with its items and passes the choice of an item on to the owner's hooks.
 */
#pragma once

#include <gtkmm/menu.h>
#include <gtkmm/menubar.h>
#include <gtkmm/menuitem.h>

#include <functional>

namespace vellor {

// The menu "履歴": 履歴を表示 (Ctrl+H), 最近閉じたタブ and
// 閲覧データの消去... (Ctrl+Shift+Delete).
class HistoryMenu {
 public:
  // Both must be set, since calling an empty std::function throws.
  struct Hooks {
    std::function<void()> show_history;
    std::function<void()> clear_data;
  };
  explicit HistoryMenu(Hooks hooks);

  // The items are members, so this object must outlive their use in the bar.
  void AddTo(Gtk::MenuBar& bar);

  Gtk::MenuItem mnuHistory{"履歴"};
  Gtk::MenuItem mnuShowHistory{"履歴を表示"};
  Gtk::MenuItem mnuClosedTabs{"最近閉じたタブ"};
  Gtk::MenuItem mnuClearData{"閲覧データの消去..."};

 private:
  Gtk::Menu menu_;
  Gtk::Menu closed_tabs_;
  Hooks hooks_;
};

}  // namespace vellor
