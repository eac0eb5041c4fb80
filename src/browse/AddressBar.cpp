#include "browse/AddressBar.h"

#include <atkmm/object.h>
#include <gdk/gdkkeysyms.h>
#include <gtkmm/entry.h>

#include <algorithm>

#include "ui/Composition.h"
#include "ui/Resources.h"
#include "ui/Guarded.h"
#include "ui/Trace.h"

namespace vellor {
namespace {

// This run's addresses; older ones fall off the end of the list.
constexpr int kHistoryLength = 50;

}  // namespace

AddressBar::AddressBar() : Control<Gtk::ComboBoxText>(/*has_entry=*/true) {
  get_style_context()->add_class("vellor-compact");
  Gtk::Entry& entry = *get_entry();
  entry.set_text("END!");
  // A screen reader names the box; it has no label beside it.
  if (auto accessible = entry.get_accessible()) accessible->set_name("アドレス");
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
          key_press_.emit(code);
        }
        return false;  // the box still gets every key
      },
      /*after=*/false);
  entry.signal_activate().connect([this] {
    int16_t enter = 13;
    key_press_.emit(enter);
  });
  // Whatever changes the text but the page's notifications is the user's.
  entry.signal_changed().connect([this] {
    if (!filling_) edited_ = true;
  });

  entry.signal_icon_press().connect([this](Gtk::EntryIconPosition position, const GdkEventButton*) {
    if (position == Gtk::ENTRY_ICON_PRIMARY) Guarded([&] { security_clicked_.emit(); });
  });

  // Choosing an entry of the list opens it; filling the list from code does not.
  signal_changed().connect([this] {
    if (filling_ || get_active_row_number() < 0) return;
    Guarded([&] { chosen_.emit(); });
  });
}

bool AddressBar::IsUsers() const { return edited_ || IsComposing(get_entry()); }

void AddressBar::Restore(const std::string& current) {
  edited_ = false;
  ShowAddress(current);
  get_entry()->select_region(0, -1);
}

std::optional<std::string> AddressBar::Edit() const {
  if (!IsUsers()) return std::nullopt;
  return get_entry()->get_text();
}

void AddressBar::Resume(const std::optional<std::string>& edit, const std::string& current) {
  edited_ = false;
  ShowAddress(current);
  if (!edit) return;
  get_entry()->set_text(*edit);  // the user's again: the change marks it
}

void AddressBar::ShowProgress(double fraction) {
  fraction = std::clamp(fraction, 0.0, 1.0);
  Gtk::Entry& entry = *get_entry();
  // Writing the same value again would redraw the box on every poll.
  if (entry.get_progress_fraction() != fraction) entry.set_progress_fraction(fraction);
}

void AddressBar::ShowSecurity(SiteSecurity security) {
  if (security == security_) return;
  security_ = security;
  Gtk::Entry& entry = *get_entry();
  switch (security) {
    case SiteSecurity::kNone:
      entry.unset_icon(Gtk::ENTRY_ICON_PRIMARY);
      return;
    case SiteSecurity::kProgram: {
      // The program's own 16-pixel icon.
      Glib::RefPtr<Gdk::Pixbuf> icon;
      for (const auto& pixbuf : LoadProgramIcons())
        if (!icon || pixbuf->get_width() == 16) icon = pixbuf;
      if (icon && icon->get_width() != 16)
        icon = icon->scale_simple(16, 16, Gdk::INTERP_BILINEAR);
      entry.set_icon_from_pixbuf(icon, Gtk::ENTRY_ICON_PRIMARY);
      break;
    }
    case SiteSecurity::kSecure:
      entry.set_icon_from_icon_name("channel-secure-symbolic", Gtk::ENTRY_ICON_PRIMARY);
      break;
    case SiteSecurity::kInsecure:
    case SiteSecurity::kCertificateProblem:
      entry.set_icon_from_icon_name("dialog-warning-symbolic", Gtk::ENTRY_ICON_PRIMARY);
      break;
  }
  entry.set_icon_tooltip_text(SecurityTooltip(security), Gtk::ENTRY_ICON_PRIMARY);
  entry.set_icon_activatable(true, Gtk::ENTRY_ICON_PRIMARY);
}

void AddressBar::ShowAddress(const std::string& text) {
  filling_ = true;
  try {
    // Text the user is editing stays; the list still learns the address.
    const bool keep_text = IsUsers();
    if (!text.empty()) RememberAddress(text, !keep_text);
    if (!keep_text) get_entry()->set_text(text);
  } catch (...) {
    filling_ = false;
    throw;
  }
  filling_ = false;
}

void AddressBar::RememberAddress(const std::string& url, bool select) {
  TraceMark("address list");
  // Each address once, the current one first and selected. Bytes, not
  // Glib::ustring's collation: addresses that collate alike still differ,
  // and collating every row cost most of this on each settled page.
  auto model = get_model();
  int index = 0;
  bool found = false;
  for (const auto& row : model->children()) {
    Glib::ustring value;
    row.get_value(0, value);
    if (value.raw() == url) {
      found = true;
      break;
    }
    ++index;
  }
  // A page settling again where it was leaves the list as it is.
  if (!found || index > 0) {
    if (found) remove_text(index);
    prepend(url);
    while (static_cast<int>(model->children().size()) > kHistoryLength)
      remove_text(kHistoryLength);
  }
  if (select && get_active_row_number() != 0) set_active(0);
  TraceMark("address list done");
}

}  // namespace vellor
