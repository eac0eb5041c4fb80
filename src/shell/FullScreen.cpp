/*
 * Tracks separately whether the page itself asked for full screen and whether the bars are hidden.
 * A toggle only asks the window or the engine to change; OnFullScreenChanged then makes the bars
 * follow the window's actual state. RevealChrome overrides that until the address box loses focus.
 */
#include "shell/FullScreen.h"

#include "ui/Guarded.h"

namespace vellor {

FullScreen::FullScreen(FormWindow& window, ClientArea& area, std::vector<Gtk::Widget*> chrome,
                       Gtk::Entry& address, std::function<Page&()> current)
    : window_(window),
      area_(area),
      chrome_(std::move(chrome)),
      address_(address),
      current_(std::move(current)) {}

void FullScreen::ToggleFullScreen() {
  if (page_full_screen_) {
    // The page leaves its full screen; the engine restores the window, as it
    // made it full screen.
    try {
      current_().brwWebBrowser->Tools().LeaveFullScreen();
    } catch (...) {
      ReportDropped(std::current_exception());
      // The engine call failed, so flag and window are reset here; otherwise the next toggle would
      // take this branch again.
      page_full_screen_ = false;
      window_.unfullscreen();
    }
    return;
  }
  if (window_.FullScreen())
    window_.unfullscreen();
  else
    window_.fullscreen();
}

void FullScreen::brwWebBrowser_PageFullScreen(bool on) {
  page_full_screen_ = on;
  if (on) current_().lblNotice.Show("Esc キーで全画面表示を終了します", 3000);
}

void FullScreen::OnFullScreenChanged() {
  bool full = window_.FullScreen();
  if (full == chrome_hidden_) return;
  ShowChrome(!full);
  if (full && !page_full_screen_) current_().lblNotice.Show("F11 キーで全画面表示を終了します", 3000);
  if (!full) current_().lblNotice.Hide();
  // Left by the window manager or F11 while the page was full screen.
  if (!full && page_full_screen_) {
    // Cleared first, so the flag is down even if the engine call throws.
    page_full_screen_ = false;
    Guarded([&] { current_().brwWebBrowser->Tools().LeaveFullScreen(); });
  }
}

void FullScreen::RevealChrome() {
  ShowChrome(true);
  // Drops an earlier reveal's handler, so repeated calls leave one connected.
  reveal_.disconnect();
  reveal_ = address_.signal_focus_out_event().connect([this](GdkEventFocus*) {
    reveal_.disconnect();
    if (window_.FullScreen()) ShowChrome(false);
    // Returning false lets the entry's own focus-out handling run.
    return false;
  });
}

void FullScreen::ShowChrome(bool shown) {
  chrome_hidden_ = !shown;
  for (Gtk::Widget* bar : chrome_) bar->set_visible(shown);
  area_.Fill(shown ? nullptr : &current_().brwWebBrowser);
}

}  // namespace vellor
