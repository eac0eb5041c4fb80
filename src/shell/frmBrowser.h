#pragma once

#include <gdkmm/pixbuf.h>
#include <gtkmm/box.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/infobar.h>
#include <gtkmm/menu.h>
#include <gtkmm/menubar.h>
#include <gtkmm/label.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/overlay.h>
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

#include "browse/FindBar.h"
#include "ui/Timer.h"
#include "browse/WebView.h"
#include "settings/SettingsStore.h"
#include "ui/NoticeBar.h"
#include "ui/TwipsLayout.h"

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
  // False once the window has let go of its page.
  bool HasView() const { return view_ != nullptr; }
  void Release() { view_.reset(); }

 private:
  std::unique_ptr<WebView> view_;
};

// The address box: a drop-down list of this run's addresses with a text box
// to type in.
class AddressComboBox : public Control<Gtk::ComboBoxText> {
 public:
  AddressComboBox() : Control<Gtk::ComboBoxText>(/*has_entry=*/true) {}
};

// The browser's main window. Its members are defined in three folders, each
// beside the part of the program it belongs to:
//   shell/frmBrowser.cpp      construction, Form_Load, Form_Resize, Form_Unload,
//                             activation, SetCaption
//   browse/Toolbar.cpp        BuildToolbar, tbToolBar_ButtonClick, ClickButton
//   browse/AddressBox.cpp     BuildAddressBox, cboAddress_KeyPress, cboAddress_Click,
//                             ShowAddress, RememberAddress and the box's edits
//   browse/TitleTimer.cpp     timTimer_Timer, brwWebBrowser_DownloadComplete
//   browse/Keys.cpp           on_key_press_event (the keyboard shortcuts)
//   favorites/Menu.cpp        BuildMenu, FavoritesFill, Form_Activate, mfm_Click,
//                             mfn_Click and the editor's notifications
class frmBrowser : public FormWindow {
 public:
  frmBrowser(SettingsStore& store, std::unique_ptr<WebView> view);
  ~frmBrowser() override;

  // Loads the window without showing it: runs Form_Load.
  void Load();

  // Handlers, each also callable as a routine.
  void Form_Load();                                        // shell/frmBrowser.cpp
  void Form_Resize();                                      // shell/frmBrowser.cpp
  void Form_Unload(int16_t& Cancel);                       // shell/frmBrowser.cpp
  void Form_Activate();                                    // favorites/Menu.cpp
  void tbToolBar_ButtonClick(const ToolbarButton& Button);  // browse/Toolbar.cpp
  // Runs the click handler for the toolbar's button with this key, as the
  // keyboard shortcuts and the page's menu do.
  void ClickButton(const std::string& key);                // browse/Toolbar.cpp
  void cboAddress_KeyPress(int16_t& KeyAscii);             // browse/AddressBox.cpp
  void cboAddress_Click();                                 // browse/AddressBox.cpp
  void timTimer_Timer();                                   // browse/TitleTimer.cpp
  void brwWebBrowser_DownloadComplete();                   // browse/TitleTimer.cpp
  void mfm_Click(int16_t Index);                           // favorites/Menu.cpp
  void mfn_Click();                                        // favorites/Menu.cpp
  void FavoritesFill();                                    // favorites/Menu.cpp
  // The bar offered while the page does not answer.
  void barHang_Wait();                                     // browse/HangBar.cpp
  void barHang_ClosePage();                                // browse/HangBar.cpp

  // Shows what the store has to say about a damaged or unreadable settings
  // file, if anything; each thing is said once.
  void ShowSettingsNotice();

  // Find in page (Ctrl+F, F3): the bar over the bottom of the web view.
  void ShowFind();                                         // browse/PageView.cpp
  void HideFind();                                         // browse/PageView.cpp
  void FindAgain(WebView::FindStep step);                  // browse/PageView.cpp
  void txtFind_Change();                                   // browse/PageView.cpp
  void brwWebBrowser_FindResult(WebView::FindResult result);  // browse/PageView.cpp

  // Page zoom: one step in (+1) or out (-1), or back to 100 % (0).
  void ZoomStep(int direction);                            // browse/PageView.cpp
  // Ctrl+wheel over the page zooms; true when the event was taken.
  bool brwWebBrowser_Scroll(GdkEventScroll* event);        // browse/PageView.cpp
  void PrintPage();                                        // browse/PageView.cpp
  // A short message at the top of the web view, gone after a moment.
  void ShowNotice(const std::string& text, unsigned milliseconds);  // browse/PageView.cpp

  // F11; a page's own full screen comes through brwWebBrowser_PageFullScreen.
  void ToggleFullScreen();                                 // shell/FullScreen.cpp
  void brwWebBrowser_PageFullScreen(bool on);              // shell/FullScreen.cpp
  bool PageFullScreen() const { return page_full_screen_; }

  // The window's title; writing the same text again is skipped, so polling
  // does not make the window system redraw the title bar.
  void SetCaption(const std::string& caption);
  // With VELLOR_TRACE set: marks the frame clock's phases (ui/Trace.h).
  void TraceFramePhases();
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
  AddressComboBox cboAddress;
  WebBrowser brwWebBrowser;
  // Lies over the top of the web view while its page does not answer.
  Control<Gtk::EventBox> barHang;  // holds hangInfo_ in a window above the page
  // Holds the web view with the find bar and the notice lying over it.
  Gtk::Overlay picView;
  FindBar picFind;
  Gtk::Label lblNotice;
  // Polls every 5 ms at most, but sleeps until the web view has news: the
  // view tells of every change of what the ticks read.
  Timer timTimer{5, TimerWake::kWhenPoked};
  // Over the top of the page, under the address strip: the settings notice.
  NoticeBar barNotice;
  Gtk::InfoBar hangInfo_;

  // What the last favorites fill read.
  std::optional<FavoritesTable> fav;

 protected:
  bool on_delete_event(GdkEventAny* event) override;       // shell/frmBrowser.cpp
  bool on_key_press_event(GdkEventKey* event) override;    // browse/Keys.cpp

 private:
  void BuildMenu();                                        // favorites/Menu.cpp
  void BuildToolbar();                                     // browse/Toolbar.cpp
  void BuildAddressBox();                                  // browse/AddressBox.cpp
  void BuildHangBar();                                     // browse/HangBar.cpp
  void SyncHangBar();                                      // browse/HangBar.cpp
  void PlaceHangBar();                                     // browse/HangBar.cpp
  // The window closed: its page must not go on behind the editor.
  void ReleasePage();                                      // browse/HangBar.cpp
  void OnActiveChanged(Gtk::Window* window);               // shell/frmBrowser.cpp
  void OnEditorUnload();                                   // favorites/Menu.cpp
  void OnEditorHidden();                                   // favorites/Menu.cpp
  void OnEditorActiveChanged();                            // favorites/Menu.cpp
  void OnResizeNotification();                             // shell/frmBrowser.cpp
  // Puts the address at the head of the list, selected (which shows it) if
  // `select`.
  void RememberAddress(const std::string& url, bool select);  // browse/AddressBox.cpp
  // A page's address for the address box, without navigating: the list
  // always takes it, the text only while the user is not editing it.
  void ShowAddress(const std::string& text);               // browse/AddressBox.cpp
  // Whether the box holds text the user changed and has not submitted, or
  // an input method is composing in it.
  bool AddressIsUsers() const;                             // browse/AddressBox.cpp
  // Gives up the user's edit: the current page's address comes back.
  void RestoreAddress();                                   // browse/AddressBox.cpp
  // The user navigates elsewhere: the next address shown replaces the edit.
  void ReleaseAddress();                                   // browse/AddressBox.cpp
  void BuildPageView();                                    // browse/PageView.cpp
  // Hides the menu bar, toolbar and address strip while the window is full
  // screen, so that the page fills the screen.
  void OnFullScreenChanged();                              // shell/FullScreen.cpp
  void ShowChrome(bool shown);                             // shell/FullScreen.cpp
  // Shows the bars in full screen while the address box has the focus.
  void RevealChrome();                                     // shell/FullScreen.cpp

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
  bool address_edited_ = false;
  bool hang_waited_ = false;  // the user chose to wait for this hang
  bool page_full_screen_ = false;
  bool chrome_hidden_ = false;
  // Smooth scrolling (touchpads) zooms one step per whole wheel notch.
  double zoom_scroll_ = 0;
  sigc::connection notice_timeout_;
  sigc::connection reveal_;
};

}  // namespace vellor
