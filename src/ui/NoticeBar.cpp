/*
 * Builds message bars that lie over the page and works out their height and position in twips. A
 * bar that is shown or whose area is resized measures its text at the area's width and signals
 * when its height changed. The stack listens for that, and for showing and hiding, and sets the
 * visible bars one below the other. Free helpers do the same measuring for bars that are laid out
 * by their callers.
 */
#include "ui/NoticeBar.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/buttonbox.h>
#include <gtkmm/dialog.h>

#include <algorithm>

#include "shell/rules/Twips.h"

namespace vellor {

NoticeBar::NoticeBar() {
  // A window of its own, stacked above the page's, which has one too.
  set_visible_window(true);
  KeepAbovePage(*this);
  // Shown only when there is something to say, not with the rest of the window.
  set_no_show_all(true);
  bar_.set_message_type(Gtk::MESSAGE_WARNING);
  label_.set_line_wrap(true);
  label_.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  label_.set_xalign(0);
  // The path it names can be copied.
  label_.set_selectable(true);
  static_cast<Gtk::Container*>(bar_.get_content_area())->add(label_);
  close_ = bar_.add_button("閉じる", Gtk::RESPONSE_CLOSE);
  bar_.signal_response().connect([this](int response) {
    // Added buttons use their index in actions_ as response id, while GTK's predefined responses
    // are negative, so the two cannot collide.
    if (response >= 0 && response < static_cast<int>(actions_.size())) {
      // Closed first: what the button does may open other bars in its place.
      hide();
      if (actions_[response]) actions_[response]();
      return;
    }
    if (response == Gtk::RESPONSE_CLOSE) dismissed_.emit();
    Close();
  });
  add(bar_);
  // The bar itself ignores show_all, so its contents are made visible here and appear as soon as
  // show() is called on it.
  bar_.show_all();
}

void HoldBarOverPage(Gtk::EventBox& holder, Gtk::InfoBar& bar, Gtk::Widget& rows) {
  if (auto* content = dynamic_cast<Gtk::Box*>(bar.get_content_area()))
    content->pack_start(rows, Gtk::PACK_EXPAND_WIDGET);
  holder.set_visible_window(true);
  KeepAbovePage(holder);
  holder.add(bar);
  // Has to come before set_no_show_all, which would turn this call into nothing.
  holder.show_all();
  // Shown only when there is something to ask, not with the rest of the window.
  holder.set_no_show_all(true);
  holder.hide();
}

Gtk::ButtonBox& BarButtonRow(const std::vector<BarButton>& buttons) {
  auto* row = Gtk::make_managed<Gtk::ButtonBox>(Gtk::ORIENTATION_HORIZONTAL);
  row->set_layout(Gtk::BUTTONBOX_END);
  row->set_spacing(6);
  for (const BarButton& b : buttons) {
    auto* button = Gtk::make_managed<Gtk::Button>(b.label);
    button->signal_clicked().connect(b.clicked);
    row->pack_start(*button);
  }
  return *row;
}

float NaturalHeight(Gtk::Widget& widget, float width) {
  const double tpp = TwipsPerPixel();
  int minimum = 0, natural = 0;
  widget.get_preferred_height_for_width(std::max(1, TwipsToPixels(width, tpp)), minimum, natural);
  return PixelsToTwips(natural, tpp);
}

void LayOverTop(Gtk::Widget& widget, Placement& bar, const Placement& page, float top_inset) {
  const TwipsRect shown = page.Shown();
  const float natural = NaturalHeight(widget, shown.width);
  bar.Move(shown.left, shown.top + top_inset);
  bar.SetWidth(shown.width);
  // With 3000 twips shown and an inset of 600, a bar wanting 2700 gets 2400; an inset beyond the
  // page's height gives 0, not a negative height.
  bar.SetHeight(std::max(0.0f, std::min(natural, shown.height - top_inset)));
}

void NoticeBar::Attach(ClientArea& area, float top) {
  host_ = &area;
  area.Place(*this, *this, 0, top, area.ScaleWidth(), 0);
  area.signal_resized().connect(sigc::mem_fun(*this, &NoticeBar::Fit));
  hide();
}

void NoticeBar::Show(const std::string& text) {
  label_.set_text(text);
  // Must precede Fit, which does nothing for a hidden bar.
  show();
  Fit();
}

void NoticeBar::Close() {
  // A visible 閉じる is what marks the bar as closable; without it this call leaves the bar up.
  if (close_->get_visible()) hide();
}

Gtk::Button& NoticeBar::AddButton(const std::string& label, std::function<void()> clicked) {
  actions_.push_back(std::move(clicked));
  Gtk::Button* button = bar_.add_button(label, static_cast<int>(actions_.size()) - 1);
  buttons_.push_back(button);
  // Before 閉じる, which stays the last.
  if (auto* area = dynamic_cast<Gtk::Box*>(bar_.get_action_area()))
    area->reorder_child(*button, static_cast<int>(actions_.size()) - 1);
  return *button;
}

void NoticeBar::SetClosable(bool closable) { close_->set_visible(closable); }

void NoticeBar::Fit() {
  if (!host_ || !get_visible()) return;
  const float width = host_->ScaleWidth();
  SetWidth(width);
  const float height = NaturalHeight(*this, width);
  // Stops here when nothing changed, so bars below are not laid out again for a mere width change.
  if (height == Height()) return;
  SetHeight(height);
  refit_.emit();
}

void BarStack::Add(NoticeBar& bar) {
  bars_.push_back(&bar);
  bar.signal_show().connect(sigc::mem_fun(*this, &BarStack::Stack));
  bar.signal_hide().connect(sigc::mem_fun(*this, &BarStack::Stack));
  // Shown, a bar takes its height only then.
  bar.signal_refit().connect(sigc::mem_fun(*this, &BarStack::Stack));
  Stack();
}

void BarStack::Remove(NoticeBar& bar) {
  bars_.erase(std::remove(bars_.begin(), bars_.end(), &bar), bars_.end());
  Stack();
}

// Hidden bars take no room: from a top of 600, visible bars 450 and 300 high start at 600 and
// 1050, and the bottom becomes 1350.
void BarStack::Stack() {
  float top = top_();
  for (NoticeBar* bar : bars_) {
    if (!bar->get_visible()) continue;
    if (bar->Top() != top) bar->Move(0, top);
    top += bar->Height();
  }
  if (top == bottom_) return;
  bottom_ = top;
  moved_.emit();
}

}  // namespace vellor
