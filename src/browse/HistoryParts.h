#pragma once

#include <gtkmm/menubar.h>
#include <gtkmm/window.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browse/AddressBar.h"
#include "browse/AddressCompletion.h"
#include "browse/ClearDataDialog.h"
#include "browse/HistoryMenu.h"
#include "browse/HistoryWindow.h"
#include "browse/Page.h"
#include "history/HistoryStore.h"

namespace vellor {

// What a window does with the history: the address box's completion, the
// menu 履歴, the window 履歴 and the dialog 閲覧データの消去, and each page's
// visits. Without a history (none given) there is none of it. The history
// is opened only once the first page has settled.
class HistoryParts {
 public:
  struct Hooks {
    // The favorites as the menu has them, for completion.
    std::function<std::vector<FavoriteEntry>()> favorites;
    // Opens what the address box holds, by the road Enter takes.
    std::function<void()> submit;
    // The page the window shows.
    std::function<Page&()> current;
    // The shown page loads: the window watches it.
    std::function<void()> watch;
    // Says a fault of the history over the page.
    std::function<void(const std::string&)> notice;
    // Forgets what the user allowed or refused sites.
    std::function<void()> forget_permissions;
  };

  HistoryParts(Gtk::Window& window, AddressBar& box, HistoryStore* history, Hooks hooks);
  ~HistoryParts();
  HistoryParts(const HistoryParts&) = delete;
  HistoryParts& operator=(const HistoryParts&) = delete;

  // Adds the menu 履歴 to the bar, and completion to the address box.
  void AddTo(Gtk::MenuBar& bar);
  // `nothing` (a store that finds nothing, for a window without a
  // history) makes the completion offer the favorites alone.
  void AttachCompletion(HistoryStore* nothing = nullptr);
  // Keeps a new page's visits in the history.
  void WirePage(Page& page);
  // The shown page has settled; the first time, the history is opened.
  void PageSettled();

  // 履歴を表示 (Ctrl+H) and 閲覧データの消去... (Ctrl+Shift+Delete); false
  // without a history.
  bool ShowHistory();
  bool ShowClearData();
  // Clears what the dialog chose: the history through the store, cookies
  // and the cache through the engine.
  void ClearBrowsingData(const ClearChoice& choice);
  // A visit opened from the history window: in the current page.
  void OpenFromHistory(const std::string& url, bool new_tab);

  // Completion in the address box, with a history only.
  std::unique_ptr<AddressCompletion> completion;
  // The menu 履歴 after お気に入り, with a history only.
  std::unique_ptr<HistoryMenu> historyMenu;
  // The window 履歴 and the dialog 閲覧データの消去, made when first asked for.
  std::unique_ptr<HistoryWindow> frmHistory;
  std::unique_ptr<ClearDataDialog> dlgClearData;

 private:
  Gtk::Window& window_;
  AddressBar& box_;
  HistoryStore* history_ = nullptr;
  Hooks hooks_;
  bool first_title_ = false;  // the first page has settled: the history may be opened
  unsigned history_notices_ = 0;  // bit per HistoryNotice::Kind already shown
  sigc::signal<void()> first_title_signal_;  // pages' visits wait for it
  // False once the window is gone, for the history's late answers.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vellor
