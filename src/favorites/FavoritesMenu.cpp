#include "favorites/FavoritesMenu.h"

#include <gtkmm/label.h>

#include "favorites/Dialog.h"
#include "favorites/rules/Favorites.h"
#include "ui/Guarded.h"

namespace vellor {

FavoritesMenu::FavoritesMenu(SettingsStore& store, Handlers handlers)
    : store_(store), handlers_(std::move(handlers)) {
  // Captions are data: an underscore in a name is shown, never a mnemonic.
  mf.set_use_underline(false);
  mf.set_label("お気に入り");
  mf.set_submenu(menu_);
  for (int i = 0; i < kFavoriteSlots; ++i) {
    mfm[i].set_use_underline(false);
    mfm[i].set_label(SlotKey(i, ""));
    // A very long name is shortened on screen, not in the caption.
    if (auto* label = dynamic_cast<Gtk::Label*>(mfm[i].get_child())) {
      label->set_max_width_chars(80);
      label->set_ellipsize(Pango::ELLIPSIZE_END);
    }
    // A refused navigation leaves the current page.
    mfm[i].signal_activate().connect(
        [this, i] { Guarded([&] { handlers_.slot(static_cast<int16_t>(i)); }); });
    mfm[i].signal_button_release_event().connect(
        [this, i](GdkEventButton* event) {
          if (event->button != GDK_BUTTON_MIDDLE || !handlers_.slot_in_tab) return false;
          if (auto* bar = dynamic_cast<Gtk::MenuShell*>(mf.get_parent())) bar->deactivate();
          menu_.popdown();
          Guarded([&] { handlers_.slot_in_tab(static_cast<int16_t>(i)); });
          return true;
        },
        false);
    menu_.append(mfm[i]);
  }
  menu_.append(mmmm);
  mfn.set_use_underline(false);
  mfn.set_label("編集...");
  mfn.signal_activate().connect([this] { handlers_.edit(); });
  menu_.append(mfn);
  menu_.show_all();
}

void FavoritesMenu::AddTo(Gtk::MenuBar& bar) { bar.append(mf); }

void FavoritesMenu::Fill() {
  fav = store_.ReadSection(kFavoritesReadApplication, kFavoritesSection);
  if (!fav) return;
  // Rows missing from a short section leave their captions as they were.
  for (std::size_t i = 0; i < mfm.size() && i < fav->size(); ++i) mfm[i].set_label((*fav)[i].key);
}

namespace {
// The editor open in any window of the program: there is one at a time.
Dialog* g_open_editor = nullptr;
}  // namespace

void FavoritesMenu::OpenEditor(const Glib::RefPtr<Gtk::Application>& app) {
  if (!editor_ && g_open_editor) {
    g_open_editor->present();
    return;
  }
  if (!editor_) {
    editor_ = new Dialog(store_);
    g_open_editor = editor_;
    // Not tied to this menu: its window may close before the editor does.
    editor_->signal_hide().connect([editor = editor_] {
      if (g_open_editor == editor) g_open_editor = nullptr;
    });
    // The editor may outlive the menu: these end with it (trackable).
    editor_->signal_unload().connect(sigc::mem_fun(*this, &FavoritesMenu::OnEditorUnload));
    editor_->signal_hide().connect(sigc::mem_fun(*this, &FavoritesMenu::OnEditorHidden));
    editor_->property_is_active().signal_changed().connect(
        sigc::mem_fun(*this, &FavoritesMenu::OnEditorActiveChanged));
    editor_->Form_Load();
    // The application runs until its last window closes; the editor counts.
    if (app) app->add_window(*editor_);
  }
  editor_->show();
  editor_->present();
  mmmm.Tag = "1";
}

void FavoritesMenu::OnEditorUnload() { mmmm.Tag = "0"; }

void FavoritesMenu::OnEditorHidden() { editor_ = nullptr; }

void FavoritesMenu::OnEditorActiveChanged() {
  if (editor_ && editor_->is_active()) last_active_ = editor_;
}

bool FavoritesMenu::TakesOver(Gtk::Window* main) {
  Gtk::Window* previous = last_active_;
  last_active_ = main;
  return previous != main;
}

}  // namespace vellor
