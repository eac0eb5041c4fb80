#pragma once

#include <gtkmm/overlay.h>

#include <memory>
#include <optional>
#include <string>

#include "browse/FindBar.h"
#include "browse/HangBar.h"
#include "browse/VisitRecorder.h"
#include "browse/LinkLabel.h"
#include "browse/PermissionBar.h"
#include "browse/PopupNotice.h"
#include "browse/WebBrowser.h"
#include "ui/TwipsLayout.h"

namespace vellor {

// One page of the window: its web view with what lies over it (the find
// bar, a passing notice, the bar offered while it hangs), its zoom, the
// title the window shows for it and, while it is put aside, the address the
// user was typing for it. Each page is built from a view of its own and
// keeps all of this to itself, so a window can hold several; it shows one.
class Page {
 public:
  explicit Page(std::unique_ptr<WebView> view);
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  // Lays the page's view (with its find bar and notice) into the window's
  // area at this rectangle, in twips.
  void Attach(ClientArea& area, float left, float top, float width, float height);
  // Lays the hang bar, the link label and the permission bar into the area;
  // after the window's own bars, so that they lie above them. Requests the
  // page made meanwhile are asked then.
  void AttachHangBar(ClientArea& area);
  // Takes what AttachHangBar laid out of the area again, while the page is
  // put aside behind another tab; the page's view stays.
  void DetachHangBar(ClientArea& area);
  // The page leaves the area. With `end_view` (the window closed) it also
  // ends for good: nothing of it runs any more, and its view is gone.
  void Release(ClientArea& area, bool end_view);
  // The bars over the top of the page start under the row of tabs (`strip`
  // twips high, 0 while hidden) and the window's own bars that reach below
  // it (`window_bars` twips). The permission bar comes first, the hang bar
  // right under it while both show; when the two do not fit one under the
  // other, the question waits while the page does not answer. The page
  // itself starts under all of them.
  void SetTopInset(float strip, float window_bars);
  // Lays the bars over the page out again (the window changed its size).
  void PlaceBars();

  // Zoom: one step in (+1) or out (-1), or back to 100 % (0).
  void ZoomStep(int direction);
  // Ctrl+wheel over the page zooms; true when the event was taken.
  bool brwWebBrowser_Scroll(GdkEventScroll* event);
  void PrintPage();
  // ページを閉じる on the hang bar: the page that stopped answering ends.
  void barHang_ClosePage();

  // What the window's title says for this page.
  const std::string& Title() const { return title_; }
  void SetTitle(const std::string& title) { title_ = title; }

  // How far its load has come for the address box: 0 unless it is loading.
  double Progress();

  // The page starts something the window's poller must watch.
  sigc::signal<void()>& signal_loading() { return loading_; }

  // The user's unsubmitted address while the page is put aside.
  std::optional<std::string> address_edit;

  WebBrowser brwWebBrowser;
  // Holds the web view with the find bar and the notice lying over it.
  Gtk::Overlay picView;
  FindBar picFind;
  PageNotice lblNotice;
  // Lies over the top of the web view while its page does not answer.
  HangBar barHang;
  // The address of the hovered link, at the foot of the page.
  LinkLabel lblLink{picView};
  // Asks about what the page requests, over the top of the page.
  PermissionBar barPermission{brwWebBrowser};
  // Over the top of the page: a pop-up it tried to open was blocked.
  PopupNotice barPopup;

  // Keeps the page's visits in the history, when the window has one.
  std::unique_ptr<VisitRecorder> visits;

 private:
  bool PlaceFindBar(Gtk::Widget* child, Gdk::Rectangle& where);
  bool PlacePopupNotice(Gtk::Widget* child, Gdk::Rectangle& where);
  // How high the pop-up's notice wants to be, margins included, at this
  // width in pixels.
  int PopupNoticeHeight(int width);
  // Puts the hang bar under the permission bar while that shows.
  void StackBars();
  // The page's content, and the notices over its top, start this far
  // below the top of its view, in twips (under the bars), and under the
  // pop-up's notice while it shows.
  void PushPageDown(float twips);

  // Smooth scrolling (touchpads) zooms one step per whole wheel notch.
  double zoom_scroll_ = 0;
  float strip_ = 0, window_bars_ = 0;
  float pushed_ = 0;  // how far the page's content is pushed down, in twips
  bool stacking_ = false;
  std::string title_;
  sigc::signal<void()> loading_;
};

// Loads a page again as it was: its back/forward list (from SessionState),
// or, when the engine cannot take that back, its address (home without one).
void RestorePage(Page& page, const std::string& list, const std::string& address);

}  // namespace vellor
