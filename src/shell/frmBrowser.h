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
#include "shell/WindowParts.h"
#include "ui/NoticeBar.h"
#include "ui/Timer.h"
#include "ui/TwipsLayout.h"

namespace vellor {

// The browser's main window: the favorites menu, the toolbar, the address
// box, its pages as tabs (WindowPages) and what it does with the history
// (HistoryParts), each a part of its own; the smaller ones (its kind, the
// caption, the tab commands, the settings notice) are in shell/WindowParts.h.
// Its handlers keep their steps here and hand each to the part it concerns;
// all of them are defined in shell/frmBrowser.cpp.

// The main window's style sheet, installed once for the screen before any
// of the window's controls is built, so that each is sized with it from the
// start.
struct WindowStyle {
  WindowStyle();
};

class frmBrowser : private WindowStyle, public FormWindow {
 public:
  using ViewFactory = std::function<std::unique_ptr<WebView>()>;

  // Every page of the window gets its view from `make_view`. With a
  // history, each page's visits are kept in it and the address box
  // completes from it.
  frmBrowser(SettingsStore& store, ViewFactory make_view, HistoryStore* history_store = nullptr,
             WindowKind kind = WindowKind::kOrdinary);
  ~frmBrowser() override;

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

  // Where bars over the page are placed; its size in twips is the window's
  // client area (ScaleWidth, ScaleHeight).
  ClientArea& Client() { return client_; }
  // Where the window's own bars over the page (the settings notice and
  // those below it) start, in twips: under the address strip, or under the
  // row of tabs while it shows (pages.Tabs().signal_strip_resized() tells);
  // in full screen, at the top of the page filling the screen.
  float BarsTop() const;

 private:
  // Declared first: the parts below are built inside them.
  SettingsStore& store_;

 public:
  // Private or not; Ctrl+N and Ctrl+Shift+N.
  WindowKindPart kind;

 private:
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
  SettingsNoticeBar barNotice{store_};
  // The window's bars over the page, the settings notice first; each
  // page's own bars go below them.
  BarStack windowBars{[this] { return BarsTop(); }};
  // Qualified: FormWindow::FullScreen() is the window's state.
  vellor::FullScreen fullScreen;
  // Completion, the menu 履歴, the window 履歴 and 閲覧データの消去.
  HistoryParts history;
  // The title bar.
  WindowCaption caption{*this};
  // Ctrl+T and a favorite opened in a tab.
  TabCommands tabCommands{*this};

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
