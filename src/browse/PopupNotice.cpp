/*
 * Shows a bar when a pop-up is blocked and emits the kept address if the user chooses to open it;
 * a later block replaces that address.
 */
#include "browse/PopupNotice.h"

#include <gtkmm/button.h>

namespace vellor {
namespace {
constexpr int kOpen = 1;
}

PopupNotice::PopupNotice() : label_(kText) {
  set_message_type(Gtk::MESSAGE_INFO);
  set_show_close_button(true);
  label_.set_xalign(0);
  label_.set_line_wrap(true);
  if (auto* content = dynamic_cast<Gtk::Container*>(get_content_area())) content->add(label_);
  add_button("開く", kOpen);
  set_halign(Gtk::ALIGN_FILL);
  set_valign(Gtk::ALIGN_START);
  signal_response().connect([this](int response) {
    hide();
    if (response == kOpen) open_.emit(address_);
  });
  show_all();
  // Set after show_all has shown the children, so a parent's show_all cannot reveal the bar.
  set_no_show_all(true);
  hide();
}

void PopupNotice::Blocked(const std::string& address) {
  address_ = address;
  show();
}

}  // namespace vellor
