#include "browse/PermissionBar.h"

#include <gtkmm/box.h>

#include "ui/Guarded.h"
#include "ui/NoticeBar.h"

namespace vellor {

PermissionBar::PermissionBar(WebBrowser& page) : page_(page) {
  info_.set_message_type(Gtk::MESSAGE_QUESTION);
  auto* rows = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
  label_.set_xalign(0);
  label_.set_line_wrap(true);
  // One thing a row, so that all of it fits a narrow window.
  rows->pack_start(label_, Gtk::PACK_SHRINK);
  rows->pack_start(chkRemember, Gtk::PACK_SHRINK);
  rows->pack_start(
      BarButtonRow({{"許可", [this] { Answer(true); }}, {"拒否", [this] { Answer(false); }}}),
      Gtk::PACK_SHRINK);
  HoldBarOverPage(*this, info_, *rows);
}

void PermissionBar::Ask(const WebView::PermissionRequest& request) {
  std::optional<bool> remembered;
  // Stays empty when there is no memory or no stored answer, and then the user is asked.
  if (memory_) Guarded([&] { remembered = memory_->Answer(request.origin, request.kind); });
  if (remembered) {
    Guarded([&] { page_->AnswerPermission(request.id, *remembered); });
    return;
  }
  waiting_.push_back(request);
  Sync();
}

void PermissionBar::Sync() {
  if (waiting_.empty() || !get_parent() || !page_.HasView()) {
    if (waiting_.empty() && get_visible()) hide();
    return;
  }
  const WebView::PermissionRequest& first = waiting_.front();
  // Set while held too: the room it needs is measured with it.
  label_.set_text(PermissionQuestion(first.host, first.kind));
  // Without a memory (a private window) nothing is kept, so nothing is offered.
  chkRemember.set_visible(memory_ != nullptr);
  if (held_) {
    if (get_visible()) hide();
    return;
  }
  if (!get_visible()) {
    chkRemember.set_active(false);
    show();
  }
  Place();
}

void PermissionBar::Hold(bool held) {
  if (held == held_) return;
  held_ = held;
  Sync();
}

// Measured by what the bar holds: a hidden widget asks for no room at all.
float PermissionBar::NeededHeight(float width) { return NaturalHeight(info_, width); }

void PermissionBar::Answer(bool allow) {
  if (waiting_.empty()) return;
  // A copy, because pop_front destroys the queued one.
  const WebView::PermissionRequest request = waiting_.front();
  waiting_.pop_front();
  if (chkRemember.get_active() && memory_)
    Guarded([&] { memory_->Remember(request.origin, request.kind, allow); });
  chkRemember.set_active(false);
  if (page_.HasView()) Guarded([&] { page_->AnswerPermission(request.id, allow); });
  // The next request may be answered by what was just remembered.
  std::deque<WebView::PermissionRequest> rest;
  // Ask appends to waiting_, so the loop must run over a separate queue. Requests still unanswered
  // line up again in their old order.
  rest.swap(waiting_);
  hide();
  for (const auto& next : rest) Ask(next);
  Sync();
}

void PermissionBar::Forget() {
  std::deque<WebView::PermissionRequest> gone;
  gone.swap(waiting_);
  chkRemember.set_active(false);
  for (const auto& request : gone)
    if (page_.HasView()) Guarded([&] { page_->AnswerPermission(request.id, false); });
  Sync();
}

void PermissionBar::Place() {
  if (!get_visible() || !get_parent()) return;
  const float height = Height();
  LayOverTop(*this, *this, page_, top_inset_);
  if (Height() != height) refit_.emit();
}

void PermissionBar::SetTopInset(float twips) {
  if (twips == top_inset_) return;
  top_inset_ = twips;
  Place();
}

}  // namespace vellor
