#include "browse/HangBar.h"

#include <glibmm/main.h>
#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <algorithm>

#include "ui/Guarded.h"
#include "ui/NoticeBar.h"

namespace vellor {

HangBar::HangBar(WebBrowser& page) : page_(page) {
  info_.set_message_type(Gtk::MESSAGE_WARNING);
  // The buttons go under the text, so both fit a narrow window.
  auto* rows = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
  auto* label = Gtk::make_managed<Gtk::Label>("このページは応答していません。");
  label->set_xalign(0);
  label->set_line_wrap(true);
  rows->pack_start(*label, Gtk::PACK_SHRINK);
  rows->pack_start(BarButtonRow({{"待つ", [this] { barHang_Wait(); }},
                                  {"ページを閉じる", [this] { close_page_.emit(); }}}),
                   Gtk::PACK_SHRINK);
  HoldBarOverPage(*this, info_, *rows);
}

void HangBar::Place() {
  if (!get_visible()) return;
  LayOverTop(*this, *this, page_, top_inset_);
  // No gap between the bar and the page under it.
  const float room = page_.Shown().height - top_inset_;
  if (top_inset_ + Height() < reach_) SetHeight(std::max(0.0f, std::min(reach_ - top_inset_, room)));
}

void HangBar::SetReach(float twips) {
  if (twips == reach_) return;
  reach_ = twips;
  Place();
}

void HangBar::SetTopInset(float twips) {
  if (twips == top_inset_) return;
  top_inset_ = twips;
  Place();
}

void HangBar::Sync() {
  bool hung = false;
  // HasView comes first, so Responsive is asked only when there is a view; a page without one
  // counts as not hung.
  Guarded([&] { hung = page_.HasView() && !page_->Responsive(); });
  if (!hung) {
    // Forgetting the choice here lets the next hang show the bar again.
    waited_ = false;
    if (get_visible()) hide();
    return;
  }
  if (waited_ || get_visible()) return;
  // Place returns at once while the bar is hidden, so show must come first.
  show();
  Place();
}

void HangBar::barHang_Wait() {
  waited_ = true;
  hide();
}

PageNotice::PageNotice() {
  get_style_context()->add_class("osd");
  get_style_context()->add_class("vellor-notice");
  set_halign(Gtk::ALIGN_CENTER);
  set_valign(Gtk::ALIGN_START);
  set_no_show_all(true);
}

void PageNotice::Show(const std::string& text, unsigned milliseconds) {
  // Without this the timer of an earlier message would hide the new one too soon: 3000 ms set at 0
  // would end a message shown at 2000 after one second.
  timeout_.disconnect();
  set_text(text);
  show();
  timeout_ = Glib::signal_timeout().connect(
      [this] {
        // Returning false ends the timer after one run.
        hide();
        return false;
      },
      milliseconds);
}

void PageNotice::Hide() {
  timeout_.disconnect();
  hide();
}

}  // namespace vellor
