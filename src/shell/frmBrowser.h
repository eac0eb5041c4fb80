#pragma once

#include <gtkmm/box.h>
#include <gtkmm/menubar.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browse/AddressBar.h"
#include "browse/AddressCompletion.h"
#include "browse/ClearDataDialog.h"
#include "browse/HistoryMenu.h"
#include "browse/HistoryWindow.h"
#include "browse/Keys.h"
#include "browse/NavigationToolbar.h"
#include "browse/Page.h"
#include "browse/TabStrip.h"
#include "browse/WebView.h"
#include "favorites/FavoritesMenu.h"
#include "history/HistoryStore.h"
#include "settings/SettingsStore.h"
#include "shell/FullScreen.h"
#include "ui/NoticeBar.h"
#include "ui/Timer.h"
#include "ui/TwipsLayout.h"

namespace vellor {

// The browser's main window: the favorites menu, the toolbar, the address
// box and the page it shows, each a part of its own. Its handlers keep their
// steps here and hand each to the part it concerns; all of them are defined
// in shell/frmBrowser.cpp.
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
  frmBrowser(SettingsStore& store, ViewFactory make_view, HistoryStore* history = nullptr);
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

  // Client area size in twips.
  float ScaleWidth() const { return client_.ScaleWidth(); }
  // Where bars over the page are placed.
  ClientArea& Client() { return client_; }
  float ScaleHeight() const { return client_.ScaleHeight(); }

  // The page the window shows.
  Page& CurrentPage() const { return *page_; }
  // A page with a view of its own from the window's factory, not yet laid
  // out. What its view tells reaches the window's handlers while it is the
  // current page. It must not outlive the window.
  std::unique_ptr<Page> NewPage();
  // The same with a view made elsewhere (one a page opened).
  std::unique_ptr<Page> NewPage(std::unique_ptr<WebView> view);

  // The system beep; replaceable so tests can count beeps.
  std::function<void()> Beep;

  // --- Tabs: the window's pages, in the strip's order ---
  int PageCount() const { return tabs_.Count(); }
  Page& PageAt(int index) const { return *tabs_.PageAt(index); }
  // A page for `view` (one from the window's factory when null), next to
  // the current one (after the pages opened from it so far) or at the end;
  // shown at once unless `background`.
  Page& OpenPage(std::unique_ptr<WebView> view, bool background, bool next_to_current);
  // Ctrl+T: a page at the home page, shown, the focus in the address box.
  void NewTab();
  // Closes the page; the last one closes the window.
  void ClosePage(Page& page);
  // Ctrl+Shift+T: the page closed last comes back with its back/forward
  // list; false when none is left.
  bool ReopenClosedPage();
  // Makes the page the current one and writes its state into the window.
  void ShowPage(Page& page);
  // The strip: its tabs and their labels.
  TabStrip& Tabs() { return tabs_; }
  // Closed pages kept for ReopenClosedPage.
  static constexpr std::size_t kClosedPagesKept = 10;
  // A favorite clicked with the middle button: in a new tab, shown.
  void OpenFavoriteInTab(int16_t Index);
  // Ctrl+N: set by start-up, which owns the program's windows.
  std::function<void(frmBrowser&)> OpenWindow;

 private:
  // Declared first: the parts below are built inside them.
  SettingsStore& store_;
  ViewFactory make_view_;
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
  // Qualified: FormWindow::FullScreen() is the window's state.
  vellor::FullScreen fullScreen;
  // Completion in the address box, with a history only.
  std::unique_ptr<AddressCompletion> completion;
  // The menu 履歴 after お気に入り, with a history only.
  std::unique_ptr<HistoryMenu> historyMenu;
  // The window 履歴 and the dialog 閲覧データの消去, made when first asked for.
  std::unique_ptr<HistoryWindow> frmHistory;
  std::unique_ptr<ClearDataDialog> dlgClearData;

  // 履歴を表示 (Ctrl+H) and 閲覧データの消去... (Ctrl+Shift+Delete); false
  // without a history.
  bool ShowHistory();
  bool ShowClearData();
  // Clears what the dialog chose: the history through the store, cookies
  // and the cache through the engine.
  void ClearBrowsingData(const ClearChoice& choice);
  // A visit opened from the history window: in the current page (a window
  // without tabs has no other).
  void OpenFromHistory(const std::string& url, bool new_tab);

 protected:
  bool on_delete_event(GdkEventAny* event) override;
  // The usual browser keys (browse/Keys.h), looked at before the focused
  // control, so a page cannot take them.
  bool on_key_press_event(GdkEventKey* event) override;

 private:
  HistoryStore* history_ = nullptr;
  bool first_title_ = false;  // the first page has settled: the history may be opened
  unsigned history_notices_ = 0;  // bit per HistoryNotice::Kind already shown
  sigc::signal<void()> first_title_signal_;  // pages' visits wait for it
  // False once the window is gone, for the history's late answers.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // What the user allowed or refused sites for good.
  RememberedPermissions permissions_{store_};
  bool OwnsPage(const Page* page) const;
  void ClosePageLater(Page* page);
  // Writes the page's state into the window: title, address, busy timer.
  void WritePageState(Page& page);

  // In the web view's place: every page of the window as a tab.
  TabStrip tabs_;
  std::vector<std::unique_ptr<Page>> pages_;
  // The page shown; the strip is placed with its web browser's placement.
  Page* page_ = nullptr;
  // Pages opened in the background from the current page since it was shown.
  int opened_from_current_ = 0;
  struct ClosedPage {
    std::string session;  // its back/forward list
    std::string address;  // if the list cannot come back
    int index = 0;
  };
  std::deque<ClosedPage> closed_;
};

}  // namespace vellor
