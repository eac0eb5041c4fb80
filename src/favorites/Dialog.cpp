#include "favorites/Dialog.h"

#include <gdk/gdkkeysyms.h>
#include <glibmm/main.h>

#include <algorithm>

#include "favorites/rules/Favorites.h"
#include "ui/Composition.h"
#include "ui/Guarded.h"
#include "shell/rules/Twips.h"

namespace vellor {
namespace {

// Design of the client area, in twips.
constexpr float kClientWidth = 8175;
constexpr float kClientHeight = 4575;
constexpr float kClientLeft = 2760;
constexpr float kClientTop = 3750;
constexpr float kRowTop = 360;
constexpr float kRowStep = 360;

}  // namespace

Dialog::Dialog(SettingsStore& store)
    : store_(store), frame_(*this), save_(*this, {&Command1, &CancelButton}, lblSaving) {
  set_title("お気に入り登録");
  set_resizable(false);
  set_skip_taskbar_hint(true);
  set_type_hint(Gdk::WINDOW_TYPE_HINT_DIALOG);
  set_icon_list(get_default_icon_list());

  const double tpp = TwipsPerPixel();
  client_.set_size_request(TwipsToPixels(kClientWidth, tpp), TwipsToPixels(kClientHeight, tpp));
  add(client_);

  Label1.set_text("お気に入り名:");
  Label2.set_text("URL:");
  for (auto* label : {&Label1, &Label2}) label->set_xalign(0);
  client_.Place(Label1, Label1, 480, 120, 1095, 255);
  client_.Place(Label2, Label2, 3480, 120, 495, 255);
  for (int i = 0; i < kFavoriteSlots; ++i) {
    const float top = kRowTop + kRowStep * i;
    SlotLabels[i].set_text(SlotKey(i, ""));
    SlotLabels[i].set_xalign(0);
    client_.Place(SlotLabels[i], SlotLabels[i], 120, top, 255, 255);
    faurl[i].set_text("http://");
    for (auto* box : {&faname[i], &faurl[i]}) {
      WatchComposition(*box);
      box->get_style_context()->add_class("vellor-compact");
      box->set_activates_default(true);  // Enter in any box is OK
      box->set_width_chars(1);
    }
    client_.Place(faname[i], faname[i], 360, top, 2895, 270);
    client_.Place(faurl[i], faurl[i], 3360, top, 4695, 270);
    // Screen readers hear the slot with each box.
    faname[i].get_accessible()->set_name(std::to_string(i) + ". お気に入り名");
    faurl[i].get_accessible()->set_name(std::to_string(i) + ". URL");
  }
  Command1.set_label("OK");
  CancelButton.set_label("キャンセル");
  client_.Place(Command1, Command1, 4560, 4080, 1695, 375);
  client_.Place(CancelButton, CancelButton, 6360, 4080, 1695, 375);
  lblSaving.set_text("保存中...");
  lblSaving.set_xalign(0);
  lblSaving.set_no_show_all(true);
  client_.Place(lblSaving, lblSaving, 120, 4140, 4335, 255);
  Command1.set_can_default(true);
  set_default(Command1);
  Command1.signal_clicked().connect(sigc::mem_fun(*this, &Dialog::Command1_Click));
  CancelButton.signal_clicked().connect(sigc::mem_fun(*this, &Dialog::CancelButton_Click));

  // Tab: the first row's name and URL, then down the names, then down the
  // URLs, then Cancel and OK.
  tab_order_ = {&faname[0], &faurl[0]};
  for (int i = 1; i < kFavoriteSlots; ++i) tab_order_.push_back(&faname[i]);
  for (int i = 1; i < kFavoriteSlots; ++i) tab_order_.push_back(&faurl[i]);
  tab_order_.push_back(&CancelButton);
  tab_order_.push_back(&Command1);

  frame_.PlaceClientAt(client_, TwipsToPixels(kClientLeft, tpp), TwipsToPixels(kClientTop, tpp));
  client_.show_all();
  set_focus(faname[0]);
}

Dialog::~Dialog() {
  // The controls go before the window itself: it must not point at them.
  unset_focus();
  unset_default();
}

void Dialog::on_realize() {
  Gtk::Window::on_realize();
  frame_.Realized();
}

void Dialog::on_show() {
  Gtk::Window::on_show();
  faname[0].grab_focus();
}

void Dialog::Form_Load() {
  std::optional<FavoritesTable> table;
  try {
    table = store_.ReadSection(kFavoritesReadApplication, kFavoritesSection);
  } catch (const std::exception&) {
    // The editor opens as on a first run; OK then says why it cannot save,
    // and nothing on disk is replaced.
    ReportDropped(std::current_exception());
    return;
  }
  if (!table) return;
  // Row i is slot i; rows after the tenth are not shown, and a short section
  // leaves the boxes of its missing rows as designed.
  for (std::size_t i = 0; i < faname.size() && i < table->size(); ++i) {
    faname[i].set_text(DisplayName((*table)[i].key));
    faurl[i].set_text((*table)[i].value);
  }
}

void Dialog::Command1_Click() {
  if (save_.Running()) return;
  // The section is replaced as one change: an interrupted or refused save
  // leaves the favorites as they were, never half written.
  std::vector<SettingsChange> changes{SettingsChange::DeleteSection(kFavoritesSection)};
  for (int i = 0; i < kFavoriteSlots; ++i)
    changes.push_back(SettingsChange::Write(kFavoritesSection, SlotKey(i, faname[i].get_text()),
                                            faurl[i].get_text()));
  save_.Start(store_, std::move(changes), [this] { Close(); });
}

void Dialog::CancelButton_Click() {
  // A save under way cannot be taken back: it ends the editor itself.
  if (save_.Running()) return;
  Close();
}

void Dialog::Form_Unload(int16_t& /*Cancel*/) { unload_.emit(); }

void Dialog::Close() {
  if (closing_) return;
  closing_ = true;
  int16_t cancel = 0;
  Form_Unload(cancel);
  save_.DropMessage();
  hide();
  // Opening the editor again builds it afresh.
  Glib::signal_idle().connect_once([this] { delete this; });
}

bool Dialog::on_delete_event(GdkEventAny*) {
  if (!save_.Running()) Close();
  return true;
}

bool Dialog::on_key_press_event(GdkEventKey* event) {
  // While an input method composes in a box, Esc cancels the composition
  // and Enter confirms it: neither closes the editor.
  if (KeyForInputMethod(*this, event)) return true;
  if (event->keyval == GDK_KEY_Escape) {
    CancelButton_Click();
    return true;
  }
  // GTK's own focus chain for this container keeps the focus where it is, so
  // the order is kept here.
  const bool tab = event->keyval == GDK_KEY_Tab || event->keyval == GDK_KEY_KP_Tab;
  const bool back_tab = event->keyval == GDK_KEY_ISO_Left_Tab;
  if ((tab || back_tab) && !(event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK))) {
    const int n = static_cast<int>(tab_order_.size());
    auto it = std::find(tab_order_.begin(), tab_order_.end(), get_focus());
    int at = it == tab_order_.end() ? -1 : static_cast<int>(it - tab_order_.begin());
    bool backward = back_tab || (event->state & GDK_SHIFT_MASK);
    int next = at < 0 ? 0 : (at + (backward ? n - 1 : 1)) % n;
    tab_order_[next]->grab_focus();
    return true;
  }
  return Gtk::Window::on_key_press_event(event);
}

}  // namespace vellor
