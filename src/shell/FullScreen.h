#pragma once

#include <gtkmm/entry.h>

#include <functional>
#include <vector>

#include "browse/Page.h"
#include "ui/TwipsLayout.h"

namespace vellor {

// Full screen: F11 for the window, or a page's own request (a video). While
// the window is full screen its bars are hidden and the page fills the
// screen; the address box's focus brings them back for a while.
class FullScreen {
 public:
  // `chrome` are the bars hidden in full screen, `address` the box whose
  // focus shows them, `current` the page the window shows.
  FullScreen(FormWindow& window, ClientArea& area, std::vector<Gtk::Widget*> chrome,
             Gtk::Entry& address, std::function<Page&()> current);
  ~FullScreen() { reveal_.disconnect(); }
  FullScreen(const FullScreen&) = delete;
  FullScreen& operator=(const FullScreen&) = delete;

  // F11, or Esc while the page is full screen.
  void ToggleFullScreen();
  // The page asked for its own full screen, or left it.
  void brwWebBrowser_PageFullScreen(bool on);
  // The window became full screen or left it.
  void OnFullScreenChanged();
  // Shows the bars in full screen while the address box has the focus.
  void RevealChrome();

  bool PageFullScreen() const { return page_full_screen_; }
  bool ChromeHidden() const { return chrome_hidden_; }

 private:
  void ShowChrome(bool shown);

  FormWindow& window_;
  ClientArea& area_;
  std::vector<Gtk::Widget*> chrome_;
  Gtk::Entry& address_;
  std::function<Page&()> current_;
  bool page_full_screen_ = false;
  bool chrome_hidden_ = false;
  sigc::connection reveal_;
};

}  // namespace vellor
