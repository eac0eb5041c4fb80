#include <gdk/gdkkeysyms.h>
#include <gtkmm/entry.h>

#include <algorithm>

#include "shell/frmBrowser.h"

namespace vellor {
namespace {

// This run's addresses; older ones fall off the end of the list.
constexpr int kHistoryLength = 50;

}  // namespace

void frmBrowser::BuildAddressBox() {
  cboAddress.get_style_context()->add_class("vellor-compact");
  cboAddress.get_entry()->set_text("END!");

  cboAddress.get_entry()->signal_key_press_event().connect(
      [this](GdkEventKey* event) {
        int16_t code;
        if (event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter ||
            event->keyval == GDK_KEY_ISO_Enter)
          code = 13;
        else if (gunichar ch = gdk_keyval_to_unicode(event->keyval); ch != 0 && ch < 0x8000)
          code = static_cast<int16_t>(ch);
        else
          return false;
        cboAddress_KeyPress(code);
        return false;  // the box still gets every key
      },
      /*after=*/false);

  // Choosing an entry of the list opens it; filling the list from code does not.
  cboAddress.signal_changed().connect([this] {
    if (filling_address_ || cboAddress.get_active_row_number() < 0) return;
    try {
      cboAddress_Click();
    } catch (...) {
    }
  });
}

void frmBrowser::cboAddress_KeyPress(int16_t& KeyAscii) {
  if (KeyAscii != 13) return;
  try {
    cboAddress_Click();
  } catch (...) {
  }
}

void frmBrowser::cboAddress_Click() {
  timTimer.SetEnabled(true);
  std::string text = cboAddress.get_entry_text();
  brwWebBrowser->Navigate(text);
}

void frmBrowser::ShowAddress(const std::string& text) {
  filling_address_ = true;
  try {
    if (!text.empty()) RememberAddress(text);
    cboAddress.get_entry()->set_text(text);
  } catch (...) {
    filling_address_ = false;
    throw;
  }
  filling_address_ = false;
}

void frmBrowser::RememberAddress(const std::string& url) {
  // Each address once, the current one first and selected.
  auto model = cboAddress.get_model();
  int index = 0;
  for (const auto& row : model->children()) {
    Glib::ustring value;
    row.get_value(0, value);
    if (value == url) {
      cboAddress.remove_text(index);
      break;
    }
    ++index;
  }
  cboAddress.prepend(url);
  while (static_cast<int>(model->children().size()) > kHistoryLength)
    cboAddress.remove_text(kHistoryLength);
  cboAddress.set_active(0);
}

}  // namespace vellor
