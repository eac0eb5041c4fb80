#include "browse/HistoryMenu.h"

#include <gtkmm/accellabel.h>

#include "ui/Guarded.h"

namespace vellor {
namespace {

// Shows the shortcut beside the item; the window's key table carries it out.
void ShowAccel(Gtk::MenuItem& item, guint key, Gdk::ModifierType mods) {
  if (auto* label = dynamic_cast<Gtk::AccelLabel*>(item.get_child())) label->set_accel(key, mods);
}

}  // namespace

HistoryMenu::HistoryMenu(Hooks hooks) : hooks_(std::move(hooks)) {
  mnuHistory.set_submenu(menu_);
  menu_.append(mnuShowHistory);
  menu_.append(mnuClosedTabs);
  menu_.append(mnuClearData);
  ShowAccel(mnuShowHistory, GDK_KEY_h, Gdk::CONTROL_MASK);
  ShowAccel(mnuClearData, GDK_KEY_Delete, Gdk::CONTROL_MASK | Gdk::SHIFT_MASK);
  // Closed tabs come with tabs; until then the item says so.
  mnuClosedTabs.set_submenu(closed_tabs_);
  mnuClosedTabs.set_sensitive(false);
  mnuClosedTabs.set_tooltip_text("このウィンドウにはタブがありません");
  mnuShowHistory.signal_activate().connect([this] { Guarded([&] { hooks_.show_history(); }); });
  mnuClearData.signal_activate().connect([this] { Guarded([&] { hooks_.clear_data(); }); });
  menu_.show_all();
}

void HistoryMenu::AddTo(Gtk::MenuBar& bar) {
  bar.append(mnuHistory);
  mnuHistory.show();
}

}  // namespace vellor
