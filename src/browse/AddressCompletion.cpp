#include "browse/AddressCompletion.h"

#include <gdk/gdkkeysyms.h>
#include <glib.h>
#include <glibmm/main.h>
#include <gtkmm/entry.h>

#include "ui/Composition.h"
#include "ui/Guarded.h"
#include "ui/Trace.h"

namespace vellor {
namespace {

// Enough for every host a user types by hand.
constexpr int kTypedHostsLimit = 500;

}  // namespace

AddressCompletion::AddressCompletion(AddressBar& box, HistoryStore& history, Hooks hooks)
    : box_(box), history_(history), hooks_(std::move(hooks)) {
  Gtk::Entry& entry = *box.get_entry();
  connections_.push_back(entry.signal_key_press_event().connect(sigc::mem_fun(*this, &AddressCompletion::OnKey),
                                                                /*after=*/false));
  connections_.push_back(entry.signal_changed().connect(sigc::mem_fun(*this, &AddressCompletion::OnChanged)));
  connections_.push_back(entry.signal_focus_out_event().connect([this](GdkEventFocus*) {
    popup.Close();
    return false;
  }));
  connections_.push_back(entry.signal_unmap().connect([this] { popup.Close(); }));
  // The drop-down list of this run's addresses goes its own way.
  connections_.push_back(box.property_popup_shown().signal_changed().connect([this] { popup.Close(); }));
  connections_.push_back(popup.signal_chosen().connect(sigc::mem_fun(*this, &AddressCompletion::Choose)));
}

AddressCompletion::~AddressCompletion() {
  *alive_ = false;
  for (auto& c : connections_) c.disconnect();
}

void AddressCompletion::LoadTypedHosts() {
  ready_ = true;
  history_.TypedHosts(kTypedHostsLimit, [this, alive = alive_](std::vector<std::string> hosts) {
    if (*alive) hosts_ = std::move(hosts);
  });
}

bool AddressCompletion::OnKey(GdkEventKey* event) {
  Gtk::Entry& entry = *box_.get_entry();
  // The input method's keys are its own while it composes.
  if (IsComposing(&entry)) return false;
  const auto mods = event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SHIFT_MASK);
  const guint key = event->keyval;
  deleting_ = key == GDK_KEY_BackSpace || key == GDK_KEY_Delete || key == GDK_KEY_KP_Delete;
  if (!popup.IsOpen()) return false;
  switch (key) {
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down:
      if (mods) return false;
      popup.MoveSelection(1);
      return true;
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up:
      if (mods) return false;
      popup.MoveSelection(-1);
      return true;
    case GDK_KEY_Escape:
      popup.Close();
      return true;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
      // The box then activates as for any Enter, with the row's address in it.
      if (int row = popup.Selected(); row >= 0) SetText(popup.Rows()[row].url);
      popup.Close();
      return false;
    case GDK_KEY_Delete:
    case GDK_KEY_KP_Delete: {
      const int row = popup.Selected();
      if (mods != GDK_SHIFT_MASK || row < 0) return false;
      // A favorite stays: it is not the history's to remove.
      if (!popup.Rows()[row].favorite) {
        Guarded([&] { history_.DeleteUrls({popup.Rows()[row].url}); });
        popup.RemoveRow(row);
      }
      return true;
    }
    default:
      return false;
  }
}

void AddressCompletion::OnChanged() {
  if (setting_) return;
  Gtk::Entry& entry = *box_.get_entry();
  const bool deleting = deleting_;
  deleting_ = false;
  // Text from a page, or put back by Esc, is not typed.
  if (!box_.IsUsers() || !entry.is_focus()) {
    popup.Close();
    return;
  }
  if (IsComposing(&entry) || !ready_) return;
  const std::string text = entry.get_text();
  typed_ = text;
  ++changes_;
  TraceMark("completion keystroke");
  if (!deleting) Autofill(text);
  Query(text);
}

void AddressCompletion::Autofill(const std::string& text) {
  std::optional<std::string> added = HostAutofill(text, hosts_, false);
  if (!added || added->empty()) return;
  // After the box has finished inserting the key, which moves the cursor.
  Glib::signal_idle().connect_once(
      [this, alive = alive_, text, full = text + *added, changes = changes_] {
        // Another change since (a deletion can give the same text) wins.
        if (!*alive || changes != changes_) return;
        Gtk::Entry& entry = *box_.get_entry();
        // Only for a key typed at the end of the text.
        if (entry.get_text() != text || IsComposing(&entry) || entry.get_position() != entry.get_text_length())
          return;
        SetText(full);
        entry.select_region(g_utf8_strlen(text.c_str(), -1), -1);
      },
      Glib::PRIORITY_HIGH_IDLE);
}

void AddressCompletion::Query(const std::string& text) {
  std::vector<std::string> words = SearchWords(text);
  const std::uint64_t seq = ++seq_;
  if (words.empty()) {
    popup.Close();
    return;
  }
  std::vector<FavoriteEntry> favorites;
  Guarded([&] { favorites = hooks_.favorites ? hooks_.favorites() : std::vector<FavoriteEntry>{}; });
  const int limit = kMaxCompletions + static_cast<int>(favorites.size());
  Guarded([&] {
    history_.QueryCompletions(
        words, limit,
        [this, alive = alive_, seq, words, favorites = std::move(favorites)](std::vector<HistoryMatch> matches) {
          // Only the answer for what the box holds now counts.
          if (!*alive || seq != seq_) return;
          Gtk::Entry& entry = *box_.get_entry();
          if (!entry.is_focus() || IsComposing(&entry)) return;
          std::vector<Completion> rows = MergeCompletions(words, favorites, matches, g_get_real_time());
          TraceMark("completion answer");
          if (rows.empty())
            popup.Close();
          else
            popup.Open(box_, rows);
          answered_.emit();
        });
  });
}

void AddressCompletion::SetText(const std::string& text) {
  setting_ = true;
  box_.get_entry()->set_text(text);
  box_.get_entry()->set_position(-1);
  setting_ = false;
}

void AddressCompletion::Choose(int index) {
  if (index < 0 || index >= static_cast<int>(popup.Rows().size())) return;
  SetText(popup.Rows()[index].url);
  popup.Close();
  if (hooks_.submit) hooks_.submit();
}

}  // namespace vellor
