#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>

#include "browse/WebBrowser.h"

namespace vellor {

// Find in page (Ctrl+F, F3): a strip that lies over the bottom of its page's
// web view while it is open. Each page has its own, with its own text.
class FindBar : public Gtk::Box {
 public:
  explicit FindBar(WebBrowser& page);

  // Opens the bar with the focus in its box.
  void Show();
  // Closes it: the highlights go and the focus returns to the page.
  void Hide();
  // The next (or previous) match; opens the bar if it is closed.
  void Again(WebView::FindStep step);
  // The text changed: a new search from the top of the page.
  void txtFind_Change();
  // What the page found for the latest search.
  void brwWebBrowser_FindResult(WebView::FindResult result);

  Gtk::Entry txtFind;
  Gtk::Button cmdPrevious{"前へ"};
  Gtk::Button cmdNext{"次へ"};
  Gtk::Label lblFindResult;
  Gtk::Button cmdClose;

 private:
  bool OnKey(GdkEventKey* event);

  WebBrowser& page_;
};

}  // namespace vellor
