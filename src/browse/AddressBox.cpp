#include <gdk/gdkkeysyms.h>
#include <gtkmm/entry.h>

#include <algorithm>

#include "ui/Composition.h"
#include "ui/Trace.h"
#include "shell/frmBrowser.h"

namespace vellor {
namespace {

// This run's addresses; older ones fall off the end of the list.
constexpr int kHistoryLength = 50;

}  // namespace

void frmBrowser::BuildAddressBox() {
  cboAddress.get_style_context()->add_class("vellor-compact");
  Gtk::Entry& entry = *cboAddress.get_entry();
  entry.set_text("END!");
  WatchComposition(entry);

  entry.signal_key_press_event().connect(
      [this](GdkEventKey* event) {
        // Enter arrives through activate below, and only when the input
        // method did not take it to confirm what it was composing.
        if (event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter ||
            event->keyval == GDK_KEY_ISO_Enter)
          return false;
        if (gunichar ch = gdk_keyval_to_unicode(event->keyval); ch != 0 && ch < 0x8000) {
          int16_t code = static_cast<int16_t>(ch);
          cboAddress_KeyPress(code);
        }
        return false;  // the box still gets every key
      },
      /*after=*/false);
  entry.signal_activate().connect([this] {
    int16_t enter = 13;
    cboAddress_KeyPress(enter);
  });
  // Whatever changes the text but the page's notifications is the user's.
  entry.signal_changed().connect([this] {
    if (!filling_address_) address_edited_ = true;
  });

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
  TraceMark("go");
  timTimer.SetEnabled(true);
  std::string text = cboAddress.get_entry_text();
  // Submitted: the address of what loads may replace it now.
  address_edited_ = false;
  brwWebBrowser->Navigate(text);
  // As in every browser, the keys then go to the page: arrows and Space
  // scroll it, and no cursor blinks in the box while the window sits idle.
  // Ctrl+L, F6 or a click bring the focus back. An address the view refused
  // keeps it here, to be mended.
  brwWebBrowser->Widget().grab_focus();
  TraceMark("go done");
}

bool frmBrowser::AddressIsUsers() const {
  return address_edited_ || IsComposing(cboAddress.get_entry());
}

void frmBrowser::ReleaseAddress() { address_edited_ = false; }

void frmBrowser::RestoreAddress() {
  address_edited_ = false;
  Gtk::Entry& entry = *cboAddress.get_entry();
  ShowAddress(brwWebBrowser->LocationURL());
  entry.select_region(0, -1);
}

void frmBrowser::ShowAddress(const std::string& text) {
  filling_address_ = true;
  try {
    // Text the user is editing stays; the list still learns the address.
    const bool keep_text = AddressIsUsers();
    if (!text.empty()) RememberAddress(text, !keep_text);
    if (!keep_text) cboAddress.get_entry()->set_text(text);
  } catch (...) {
    filling_address_ = false;
    throw;
  }
  filling_address_ = false;
}

void frmBrowser::RememberAddress(const std::string& url, bool select) {
  TraceMark("address list");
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
  if (select) cboAddress.set_active(0);
  TraceMark("address list done");
}

}  // namespace vellor
