#pragma once

#include <gdkmm/pixbuf.h>
#include <gtkmm/box.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/menu.h>
#include <gtkmm/menubar.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/separatormenuitem.h>
#include <gtkmm/toolbar.h>
#include <gtkmm/toolbutton.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browse/Timer.h"
#include "browse/WebView.h"
#include "settings/SettingsStore.h"
#include "shell/Forms.h"

namespace vellor {

class Dialog;

// One toolbar button: its key tells the click handler what to do.
struct ToolbarButton {
  std::string Key;
  Gtk::ToolButton item;
};

class Toolbar : public Gtk::Toolbar {
 public:
  std::vector<std::unique_ptr<ToolbarButton>> Buttons;
  void Refresh() { queue_draw(); }
};

// The toolbar's images, numbered from 1.
struct ImageList {
  std::vector<Glib::RefPtr<Gdk::Pixbuf>> ListImages;
  Glib::RefPtr<Gdk::Pixbuf> Image(int number) const { return ListImages.at(number - 1); }
};

// The web view in its place in the window.
class WebBrowser : public Placement {
 public:
  explicit WebBrowser(std::unique_ptr<WebView> view) : view_(std::move(view)) {}
  WebView* operator->() const { return view_.get(); }
  WebView& View() const { return *view_; }

 private:
  std::unique_ptr<WebView> view_;
};

// The browser's main window.
class frmBrowser : public FormWindow {
 public:
  frmBrowser(SettingsStore& store, std::unique_ptr<WebView> view);
  ~frmBrowser() override;

  // Loads the window without showing it: runs Form_Load.
  void Load();

  // Handlers, each also callable as a routine.
  void Form_Load();
  void Form_Resize();
  void Form_Unload(int16_t& Cancel);
  void Form_Activate();
  void tbToolBar_ButtonClick(const ToolbarButton& Button);
  void cboAddress_KeyPress(int16_t& KeyAscii);
  void cboAddress_Click();
  void timTimer_Timer();
  void brwWebBrowser_DownloadComplete();
  void mfm_Click(int16_t Index);
  void mfn_Click();
  void FavoritesFill();

  // The window's title; writing the same text again is skipped, so polling
  // does not make the window system redraw the title bar.
  void SetCaption(const std::string& caption);
  std::string Caption() const { return get_title(); }

  // Client area size in twips.
  float ScaleWidth() const { return client_.ScaleWidth(); }
  float ScaleHeight() const { return client_.ScaleHeight(); }

  // The favorites editor while it is open, else nullptr.
  Dialog* Editor() const { return editor_; }

  // The system beep; replaceable so tests can count beeps.
  std::function<void()> Beep;

  // Controls.
  Control<Gtk::MenuItem> mf;
  std::array<Control<Gtk::MenuItem>, 10> mfm;
  Control<Gtk::SeparatorMenuItem> mmmm;
  Control<Gtk::MenuItem> mfn;
  Control<Toolbar> tbToolBar;
  ImageList imlIcons;
  Control<ClientArea> picAddress;
  Control<Gtk::ComboBoxText> cboAddress{true};
  WebBrowser brwWebBrowser;
  // Polls every 5 ms at most, but sleeps until the web view has news (or a
  // tenth of a second has passed).
  Timer timTimer{5, 100};

  // What the last favorites fill read.
  std::optional<FavoritesTable> fav;

 protected:
  bool on_delete_event(GdkEventAny* event) override;
  bool on_key_press_event(GdkEventKey* event) override;

 private:
  void BuildMenu();
  void BuildToolbar();
  void BuildAddressBox();
  void OnActiveChanged(Gtk::Window* window);
  void OnEditorUnload();
  void OnEditorHidden();
  void OnEditorActiveChanged();
  void OnResizeNotification();
  void RememberAddress(const std::string& url);
  // Sets the address box's text (and list selection) without navigating.
  void ShowAddress(const std::string& text);

  SettingsStore& store_;
  Gtk::Box box_{Gtk::ORIENTATION_VERTICAL};
  Gtk::MenuBar menubar_;
  Gtk::Menu favorites_menu_;
  ClientArea client_;
  Dialog* editor_ = nullptr;
  // The program window that was active last: activation counts only when
  // the main window takes over from another window of this program.
  Gtk::Window* last_active_ = nullptr;
  bool filling_address_ = false;
};

}  // namespace vellor
