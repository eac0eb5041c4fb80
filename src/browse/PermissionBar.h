#pragma once

#include <gtkmm/checkbutton.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/infobar.h>
#include <gtkmm/label.h>

#include <deque>
#include <string>

#include "browse/WebBrowser.h"
#include "browse/rules/Permissions.h"
#include "ui/TwipsLayout.h"

namespace vellor {

// The bar over the top of a page that asks the user about what the page
// requests: "<host> が位置情報の使用を求めています", 許可, 拒否, and
// このサイトでは今後も同じ. Requests are asked one at a time, in order, and
// only while the page is laid out in the window (a page in the background
// keeps its requests waiting). An answer remembered for the site is given
// at once; nothing is allowed otherwise but by a click on 許可.
class PermissionBar : public Control<Gtk::EventBox> {
 public:
  explicit PermissionBar(WebBrowser& page);

  // Where answers are remembered; without one, none are.
  void SetMemory(RememberedPermissions* memory) { memory_ = memory; }

  void Ask(const WebView::PermissionRequest& request);
  // Shows the first waiting request, if the page is laid out and the bar
  // is not held back.
  void Sync();
  // While held, the requests wait with the bar hidden (another bar of the
  // page needs the room).
  void Hold(bool held);
  // The height the bar needs at this width, in twips, held back or not.
  float NeededHeight(float width);
  // Lays the bar over the top of the page at its width.
  void Place();
  // The bar starts this far below the top of the page's rectangle, in
  // twips (the row of tabs lies above it).
  void SetTopInset(float twips);
  // Laid out again at another height (its question wrapped differently, or
  // it was shown): what lies below it moves.
  sigc::signal<void()>& signal_refit() { return refit_; }

  // 許可 / 拒否 for the request shown.
  void Answer(bool allow);
  // Another page replaced the one that asked: what it asked is refused
  // and the bar goes.
  void Forget();

  std::string Question() const { return label_.get_text(); }
  Gtk::CheckButton chkRemember{"このサイトでは今後も同じ"};
  std::size_t Waiting() const { return waiting_.size(); }

 private:
  WebBrowser& page_;
  float top_inset_ = 0;
  bool held_ = false;
  RememberedPermissions* memory_ = nullptr;
  Gtk::InfoBar info_;
  Gtk::Label label_;
  std::deque<WebView::PermissionRequest> waiting_;
  sigc::signal<void()> refit_;
};

}  // namespace vellor
