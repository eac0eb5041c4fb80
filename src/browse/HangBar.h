#pragma once

#include <gtkmm/eventbox.h>
#include <gtkmm/infobar.h>
#include <gtkmm/label.h>

#include <string>

#include "browse/WebBrowser.h"
#include "ui/TwipsLayout.h"

namespace vellor {

// The bar offered over the top of a page while it does not answer: 待つ
// (until it answers again) or ページを閉じる. It lies in a native window
// above the page's.
class HangBar : public Control<Gtk::EventBox> {
 public:
  explicit HangBar(WebBrowser& page);

  // Shows or hides the bar as the page answers or not.
  void Sync();
  // Lays the bar over the top of the page at its width.
  void Place();
  // The bar starts this far below the top of the page's rectangle, in
  // twips (the row of tabs lies above it).
  void SetTopInset(float twips);
  // The bar reaches at least this far below the top of the page's
  // rectangle, in twips: down to where the page's content starts.
  void SetReach(float twips);
  // 待つ: until the page answers again; a later hang asks again.
  void barHang_Wait();
  // ページを閉じる was clicked (the page decides what follows).
  sigc::signal<void()>& signal_close_page() { return close_page_; }

 private:
  WebBrowser& page_;
  float top_inset_ = 0;
  float reach_ = 0;
  Gtk::InfoBar info_;
  bool waited_ = false;  // the user chose to wait for this hang
  sigc::signal<void()> close_page_;
};

// A short message at the top of a page, gone after a moment.
class PageNotice : public Gtk::Label {
 public:
  PageNotice();
  ~PageNotice() override { timeout_.disconnect(); }
  void Show(const std::string& text, unsigned milliseconds);
  void Hide();

 private:
  sigc::connection timeout_;
};

}  // namespace vellor
