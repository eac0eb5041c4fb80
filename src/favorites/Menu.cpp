#include <gtkmm/application.h>
#include <gtkmm/label.h>

#include "favorites/Dialog.h"
#include "favorites/rules/Favorites.h"
#include "shell/frmBrowser.h"

namespace vellor {

void frmBrowser::BuildMenu() {
  // Captions are data: an underscore in a name is shown, never a mnemonic.
  mf.set_use_underline(false);
  mf.set_label("お気に入り");
  mf.set_submenu(favorites_menu_);
  for (int i = 0; i < kFavoriteSlots; ++i) {
    mfm[i].set_use_underline(false);
    mfm[i].set_label(SlotKey(i, ""));
    // A very long name is shortened on screen, not in the caption.
    if (auto* label = dynamic_cast<Gtk::Label*>(mfm[i].get_child())) {
      label->set_max_width_chars(80);
      label->set_ellipsize(Pango::ELLIPSIZE_END);
    }
    mfm[i].signal_activate().connect([this, i] {
      try {
        mfm_Click(static_cast<int16_t>(i));
      } catch (...) {
        // A refused navigation leaves the current page; nothing to report.
      }
    });
    favorites_menu_.append(mfm[i]);
  }
  favorites_menu_.append(mmmm);
  mfn.set_use_underline(false);
  mfn.set_label("編集...");
  mfn.signal_activate().connect(sigc::mem_fun(*this, &frmBrowser::mfn_Click));
  favorites_menu_.append(mfn);
  menubar_.append(mf);
  favorites_menu_.show_all();
}

void frmBrowser::FavoritesFill() {
  fav = store_.ReadSection(kFavoritesReadApplication, kFavoritesSection);
  if (!fav) return;
  // Rows missing from a short section leave their captions as they were.
  for (std::size_t i = 0; i < mfm.size() && i < fav->size(); ++i) mfm[i].set_label((*fav)[i].key);
}

void frmBrowser::Form_Activate() {
  if (mmmm.Tag == "1") {
    if (editor_) editor_->present();
    Beep();
    return;
  }
  FavoritesFill();
}

void frmBrowser::mfm_Click(int16_t Index) {
  // Before anything was saved, or for a row a short section lacks, there is
  // no address to open.
  if (!fav || Index < 0 || static_cast<std::size_t>(Index) >= fav->size()) return;
  ReleaseAddress();
  brwWebBrowser->Navigate((*fav)[Index].value);
}

void frmBrowser::mfn_Click() {
  if (!editor_) {
    editor_ = new Dialog(store_);
    editor_->signal_unload().connect(sigc::mem_fun(*this, &frmBrowser::OnEditorUnload));
    editor_->signal_hide().connect(sigc::mem_fun(*this, &frmBrowser::OnEditorHidden));
    editor_->property_is_active().signal_changed().connect(
        sigc::mem_fun(*this, &frmBrowser::OnEditorActiveChanged));
    editor_->Load();
    // The application runs until its last window closes; the editor counts.
    if (auto app = get_application()) app->add_window(*editor_);
  }
  editor_->show();
  editor_->present();
  mmmm.Tag = "1";
}

void frmBrowser::OnEditorUnload() { mmmm.Tag = "0"; }

void frmBrowser::OnEditorHidden() { editor_ = nullptr; }

void frmBrowser::OnEditorActiveChanged() {
  if (editor_ && editor_->is_active()) OnActiveChanged(editor_);
}

}  // namespace vellor
