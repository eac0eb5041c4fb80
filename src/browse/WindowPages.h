#pragma once

#include <sigc++/trackable.h>

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browse/Page.h"
#include "browse/TabStrip.h"
#include "browse/WebView.h"
#include "ui/TwipsLayout.h"

namespace vellor {

// A window's pages as tabs, in the strip's order, and which one it shows.
// The window is reached only through the hooks: this keeps the order of the
// pages, their tabs and the pages closed lately, the window what the shown
// page means for its address box, title and timer.
class WindowPages : public sigc::trackable {
 public:
  struct Hooks {
    // A view for a page that brings none.
    std::function<std::unique_ptr<WebView>()> make_view;
    // Connects a new page's news to the window, before the strip's own.
    std::function<void(Page&)> wire;
    // The shown page is put aside: keeps what the user was typing for it in
    // its address_edit; true when the focus is in the address box.
    std::function<bool(Page& previous)> put_aside;
    // Another page is shown: the window writes its state.
    std::function<void(Page&)> shown;
    // A page came back and loads: the window watches it.
    std::function<void()> watch;
    // The last page was asked to close: the window closes instead.
    std::function<void()> close_window;
  };

  // Pages lie in `area`, the strip at the first page's placement.
  WindowPages(ClientArea& area, Hooks hooks);
  ~WindowPages();
  WindowPages(const WindowPages&) = delete;
  WindowPages& operator=(const WindowPages&) = delete;

  // The first page, shown; called once, while the window is built.
  Page& OpenFirst();

  // The page the window shows.
  Page& Current() const { return *page_; }
  bool IsShown(const Page* page) const { return page_ == page; }
  int PageCount() const { return tabs_.Count(); }
  Page& PageAt(int index) const { return *tabs_.PageAt(index); }
  bool OwnsPage(const Page* page) const;
  // The strip: its tabs and their labels.
  TabStrip& Tabs() { return tabs_; }
  const TabStrip& Tabs() const { return tabs_; }

  // A page with a view of its own from the factory (or `view`), wired to
  // the window, not yet laid out. It must not outlive the window.
  std::unique_ptr<Page> NewPage();
  std::unique_ptr<Page> NewPage(std::unique_ptr<WebView> view);
  // A page for `view` (one from the factory when null), next to the current
  // one (after the pages opened from it so far) or at the end; shown at
  // once unless `background`.
  Page& OpenPage(std::unique_ptr<WebView> view, bool background, bool next_to_current);
  // Makes the page the current one and has the window write its state.
  void ShowPage(Page& page);
  // Closes the page; the last one closes the window.
  void ClosePage(Page& page);
  // Ctrl+Shift+T: the page closed last comes back with its back/forward
  // list; false when none is left.
  bool ReopenClosedPage();
  // The window closed: every page ends for good, its view with it.
  void EndAll();

  // Closed pages kept for ReopenClosedPage.
  static constexpr std::size_t kClosedPagesKept = 10;

 private:
  void ClosePageLater(Page* page);

  ClientArea& area_;
  Hooks hooks_;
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
