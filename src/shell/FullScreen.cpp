// Full screen: F11 for the window, or a page's own request (a video).
#include "shell/frmBrowser.h"

namespace vellor {

void frmBrowser::ToggleFullScreen() {
  if (page_full_screen_) {
    // The page leaves its full screen; the engine restores the window, as it
    // made it full screen.
    try {
      brwWebBrowser->LeaveFullScreen();
    } catch (...) {
      page_full_screen_ = false;
      unfullscreen();
    }
    return;
  }
  if (FullScreen())
    unfullscreen();
  else
    fullscreen();
}

void frmBrowser::brwWebBrowser_PageFullScreen(bool on) {
  page_full_screen_ = on;
  if (on) ShowNotice("Esc キーで全画面表示を終了します", 3000);
}

void frmBrowser::OnFullScreenChanged() {
  bool full = FullScreen();
  if (full == chrome_hidden_) return;
  ShowChrome(!full);
  if (full && !page_full_screen_) ShowNotice("F11 キーで全画面表示を終了します", 3000);
  if (!full) {
    notice_timeout_.disconnect();
    lblNotice.hide();
  }
  // Left by the window manager or F11 while the page was full screen.
  if (!full && page_full_screen_) {
    page_full_screen_ = false;
    try {
      brwWebBrowser->LeaveFullScreen();
    } catch (...) {
    }
  }
}

void frmBrowser::RevealChrome() {
  ShowChrome(true);
  reveal_.disconnect();
  reveal_ = cboAddress.get_entry()->signal_focus_out_event().connect([this](GdkEventFocus*) {
    reveal_.disconnect();
    if (FullScreen()) ShowChrome(false);
    return false;
  });
}

void frmBrowser::ShowChrome(bool shown) {
  chrome_hidden_ = !shown;
  menubar_.set_visible(shown);
  tbToolBar.set_visible(shown);
  picAddress.set_visible(shown);
  client_.Fill(shown ? nullptr : &brwWebBrowser);
}

}  // namespace vellor
