#pragma once

#include <gtkmm/box.h>
#include <gtkmm/menubar.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "browse/AddressBar.h"
#include "browse/HistoryParts.h"
#include "browse/Keys.h"
#include "browse/NavigationToolbar.h"
#include "browse/Page.h"
#include "browse/WebView.h"
#include "browse/WindowPages.h"
#include "favorites/FavoritesMenu.h"
#include "history/HistoryStore.h"
#include "settings/SettingsStore.h"
#include "shell/FullScreen.h"
#include "shell/PageNews.h"
#include "ui/NoticeBar.h"
#include "ui/Timer.h"
#include "ui/TwipsLayout.h"

namespace vellor {

// The browser's main window: the favorites menu, the toolbar, the address
// box, its pages as tabs (WindowPages) and what it does with the history
// (HistoryParts), each a part of its own. Its handlers keep their steps here
// and hand each to the part it concerns; all of them are defined in
// shell/frmBrowser.cpp.

// The main window's style sheet, installed once for the screen before any
// of the window's controls is built, so that each is sized with it from the
// start.
struct WindowStyle {
  WindowStyle();
};

// A private window keeps nothing of its browsing: its pages' views come
// from a memory-only engine session (its factory's business), it writes no
// history and reads none (the address box completes from the favorites
// alone), remembers no site's permission and does not save its place.
enum class WindowKind { kOrdinary, kPrivate };

class frmBrowser : private WindowStyle, public FormWindow {
 public:
  using ViewFactory = std::function<std::unique_ptr<WebView>()>;

  // Every page of the window gets its view from `make_view`. With a
  // history, each page's visits are kept in it and the address box
  // completes from it.
  frmBrowser(SettingsStore& store, ViewFactory make_view, HistoryStore* history_store = nullptr,
             WindowKind kind = WindowKind::kOrdinary);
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

  // Shows what the store has to say about a damaged or unreadable settings
  // file, if anything; each thing is said once.
  void ShowSettingsNotice();

  // The window's title, also kept as the current page's; writing the same
  // text again is skipped, so polling does not make the window system
  // redraw the title bar.
  void SetCaption(const std::string& caption);
  // The window title for the page's title, with this window's suffix.
  std::string CaptionFor(const std::string& page_title) const;

  // Client area size in twips.
  float ScaleWidth() const { return client_.ScaleWidth(); }
  // Where bars over the page are placed.
  ClientArea& Client() { return client_; }
  // Where the window's own bars over the page (the settings notice and
  // those below it) start, in twips: under the address strip, or under the
  // row of tabs while it shows (pages.Tabs().signal_strip_resized() tells).
  float BarsTop() const;
  float ScaleHeight() const { return client_.ScaleHeight(); }

  // The page the window shows.
  Page& CurrentPage() const { return pages.Current(); }

  // The system beep; replaceable so tests can count beeps.
  std::function<void()> Beep;

  // Ctrl+T: a page at the home page, shown, the focus in the address box.
  void NewTab();
  // A favorite clicked with the middle button: in a new tab, shown.
  void OpenFavoriteInTab(int16_t Index);
  // Ctrl+N: set by start-up, which owns the program's windows.
  std::function<void(frmBrowser&)> OpenWindow;
  // Ctrl+Shift+N, the same for a private window.
  std::function<void(frmBrowser&)> OpenPrivateWindow;
  bool IsPrivate() const { return kind_ == WindowKind::kPrivate; }

 private:
  // Declared first: the parts below are built inside them.
  SettingsStore& store_;
  const WindowKind kind_;
  // What a private window's address box completes from.
  std::unique_ptr<HistoryStore> no_history_;
  Gtk::MenuBar menubar_;
  ClientArea client_;

 public:
  // Controls.
  FavoritesMenu favorites;
  Control<NavigationToolbar> tbToolBar;
  Control<ClientArea> picAddress;
  AddressBar cboAddress;
  // Polls every 5 ms at most, but sleeps until the web view has news: the
  // view tells of every change of what the ticks read.
  Timer timTimer{5, TimerWake::kWhenPoked};
  // Over the top of the page, under the address strip: the settings notice.
  NoticeBar barNotice;
  // The window's bars over the page, the settings notice first; each
  // page's own bars go below them.
  BarStack windowBars{[this] { return BarsTop(); }};
  // Qualified: FormWindow::FullScreen() is the window's state.
  vellor::FullScreen fullScreen;
  // Completion, the menu 履歴, the window 履歴 and 閲覧データの消去.
  HistoryParts history;

 protected:
  bool on_delete_event(GdkEventAny* event) override;
  // The usual browser keys (browse/Keys.h), looked at before the focused
  // control, so a page cannot take them.
  bool on_key_press_event(GdkEventKey* event) override;

 private:
  // Each page's news to the handlers while it is shown, its state into the
  // window as it is shown; what sites were allowed for good.
  PageNews news_{*this, store_};

 public:
  // In the web view's place: every page of the window as a tab. Declared
  // last: the pages go first, before everything they point at.
  WindowPages pages;
};

}  // namespace vellor
