#pragma once

#include <gtkmm/application.h>
#include <gtkmm/menu.h>
#include <gtkmm/menubar.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/separatormenuitem.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "settings/SettingsStore.h"
#include "ui/TwipsLayout.h"

namespace vellor {

class Dialog;

// The お気に入り menu: ten slots filled from the store, 編集... opening the
// editor, and the flag (the separator's tag, "1" while the editor is open)
// that makes the main window beep at activation instead of filling.
class FavoritesMenu : public sigc::trackable {
 public:
  struct Handlers {
    std::function<void(int16_t index)> slot;  // a slot was clicked
    std::function<void()> edit;               // 編集... was clicked
    // A slot was clicked with the middle button: it opens in a new tab.
    std::function<void(int16_t index)> slot_in_tab = nullptr;
  };

  FavoritesMenu(SettingsStore& store, Handlers handlers);

  // Appends the menu to the menu bar.
  void AddTo(Gtk::MenuBar& bar);
  // Reads the favorites section and shows its keys as the slots' captions.
  void Fill();
  // Opens the editor (a new one unless one is open) and raises it; the
  // application, if any, counts it as one of its windows.
  void OpenEditor(const Glib::RefPtr<Gtk::Application>& app);

  // The main window became active: true when it takes over from another
  // window of the program (the editor) or from none, which is when its
  // activation counts.
  bool TakesOver(Gtk::Window* main);

  // The favorites editor while it is open, else nullptr.
  Dialog* Editor() const { return editor_; }

  Control<Gtk::MenuItem> mf;
  std::array<Control<Gtk::MenuItem>, 10> mfm;
  Control<Gtk::SeparatorMenuItem> mmmm;
  Control<Gtk::MenuItem> mfn;
  // What the last fill read.
  std::optional<FavoritesTable> fav;
  // The address of the favorite at `index` as the last fill read it; none
  // before anything was saved, or for a row a short section lacks.
  std::optional<std::string> AddressAt(int index) const {
    if (!fav || index < 0 || static_cast<std::size_t>(index) >= fav->size()) return std::nullopt;
    return (*fav)[index].value;
  }

 private:
  void OnEditorUnload();
  void OnEditorHidden();
  void OnEditorActiveChanged();

  SettingsStore& store_;
  Handlers handlers_;
  Gtk::Menu menu_;
  Dialog* editor_ = nullptr;
  // The program window that was active last.
  Gtk::Window* last_active_ = nullptr;
};

}  // namespace vellor
