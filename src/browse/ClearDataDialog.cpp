/*
 * Builds a modal form of one time range and four kinds of data, and turns its state into a
 * ClearChoice when the user confirms. The buttons themselves hold the state, which Choice() reads
 * on demand. Each tick box toggled runs Sync(), which decides whether the confirm button can be
 * pressed.
 */
#include "browse/ClearDataDialog.h"

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include "ui/Guarded.h"

namespace vellor {

ClearDataDialog::ClearDataDialog(Gtk::Window& parent, Clear clear)
    : Gtk::Dialog("閲覧データの消去", parent, /*modal=*/true), clear_(std::move(clear)) {
  set_resizable(false);
  Gtk::Box& area = *get_content_area();
  area.set_spacing(6);
  area.set_border_width(12);
  auto* range = Gtk::make_managed<Gtk::Label>("期間:");
  range->set_xalign(0);
  area.pack_start(*range, Gtk::PACK_SHRINK);
  // Joining the group leaves optLastHour active, so the range starts at the last hour, as in a
  // fresh ClearChoice.
  optToday.join_group(optLastHour);
  optAll.join_group(optLastHour);
  for (Gtk::RadioButton* option : {&optLastHour, &optToday, &optAll}) {
    option->set_margin_start(12);
    area.pack_start(*option, Gtk::PACK_SHRINK);
  }
  auto* what = Gtk::make_managed<Gtk::Label>("消去するもの:");
  what->set_xalign(0);
  what->set_margin_top(6);
  area.pack_start(*what, Gtk::PACK_SHRINK);
  for (Gtk::CheckButton* check : {&chkHistory, &chkCookies, &chkCache, &chkPermissions}) {
    // The ticks are set before Sync is connected: it uses cmdClear, which is still null here.
    check->set_active(check != &chkPermissions);
    check->set_margin_start(12);
    check->signal_toggled().connect(sigc::mem_fun(*this, &ClearDataDialog::Sync));
    area.pack_start(*check, Gtk::PACK_SHRINK);
  }
  add_button("キャンセル", Gtk::RESPONSE_CANCEL);
  cmdClear = add_button("消去", Gtk::RESPONSE_ACCEPT);
  cmdClear->get_style_context()->add_class("destructive-action");
  set_default_response(Gtk::RESPONSE_ACCEPT);
  signal_response().connect([this](int response) {
    // The choice is read at this moment; cancelling or closing the window only hides it.
    if (response == Gtk::RESPONSE_ACCEPT) Guarded([&] { clear_(Choice()); });
    hide();
  });
  area.show_all();
}

// Nothing ticked: nothing to clear.
void ClearDataDialog::Sync() {
  cmdClear->set_sensitive(chkHistory.get_active() || chkCookies.get_active() || chkCache.get_active() ||
                          chkPermissions.get_active());
}

ClearChoice ClearDataDialog::Choice() const {
  ClearChoice choice;
  // With neither of the other two active, the shortest range applies.
  choice.span = optAll.get_active() ? ClearSpan::kAll : optToday.get_active() ? ClearSpan::kToday : ClearSpan::kLastHour;
  choice.history = chkHistory.get_active();
  choice.cookies = chkCookies.get_active();
  choice.cache = chkCache.get_active();
  choice.permissions = chkPermissions.get_active();
  return choice;
}

}  // namespace vellor
