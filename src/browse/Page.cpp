#include "browse/Page.h"

#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <cmath>

#include "browse/rules/PageTools.h"
#include "shell/rules/Twips.h"
#include "ui/Guarded.h"
#include "ui/NoticeBar.h"

namespace vellor {

Page::Page(std::unique_ptr<WebView> view)
    : brwWebBrowser(std::move(view)), picFind(brwWebBrowser), barHang(brwWebBrowser) {
  picView.add(brwWebBrowser->Widget());
  picView.add_overlay(picFind);
  picView.add_overlay(lblNotice);
  // Clicks go through the notice to the page.
  picView.set_overlay_pass_through(lblNotice, true);
  picView.signal_get_child_position().connect(sigc::mem_fun(*this, &Page::PlaceFindBar), false);
  picView.signal_get_child_position().connect(sigc::mem_fun(*this, &Page::PlacePopupNotice), false);

  brwWebBrowser->Widget().add_events(Gdk::SCROLL_MASK | Gdk::SMOOTH_SCROLL_MASK);
  brwWebBrowser->Widget().signal_scroll_event().connect(
      sigc::mem_fun(*this, &Page::brwWebBrowser_Scroll), false);
  brwWebBrowser->events().state_changed.connect(sigc::mem_fun(barHang, &HangBar::Sync));
  barHang.signal_close_page().connect(sigc::mem_fun(*this, &Page::barHang_ClosePage));

  brwWebBrowser->events().permission_requested.connect(
      sigc::mem_fun(barPermission, &PermissionBar::Ask));
  // What the page before asked for, or tried to open, would be answered for
  // a page no longer there.
  brwWebBrowser->events().load_committed.connect([this](const WebView::CommittedLoad&) {
    barPermission.Forget();
    barPopup.hide();
  });
  // The permission bar takes its height only once placed, after it shows.
  barPermission.signal_show().connect(sigc::mem_fun(*this, &Page::StackBars));
  barPermission.signal_hide().connect(sigc::mem_fun(*this, &Page::StackBars));
  barPermission.signal_refit().connect(sigc::mem_fun(*this, &Page::StackBars));
  barHang.signal_show().connect(sigc::mem_fun(*this, &Page::StackBars));
  barHang.signal_hide().connect(sigc::mem_fun(*this, &Page::StackBars));
  barPopup.signal_show().connect(sigc::mem_fun(*this, &Page::StackBars));
  barPopup.signal_hide().connect(sigc::mem_fun(*this, &Page::StackBars));
  brwWebBrowser->events().link_hovered.connect(sigc::mem_fun(lblLink, &LinkLabel::ShowLink));
  Gtk::Widget& web = brwWebBrowser->Widget();
  web.add_events(Gdk::POINTER_MOTION_MASK | Gdk::LEAVE_NOTIFY_MASK);
  web.signal_motion_notify_event().connect(
      [this](GdkEventMotion* event) {
        lblLink.PointerAt(int(event->x), int(event->y));
        return false;  // the page still gets it
      },
      false);
  // The pointer left the page, and with it any link.
  web.signal_leave_notify_event().connect(
      [this](GdkEventCrossing* event) {
        if (event->detail != GDK_NOTIFY_INFERIOR) lblLink.ShowLink("");
        return false;
      },
      false);
  picView.add_overlay(barPopup);
  brwWebBrowser->events().popup_blocked.connect(sigc::mem_fun(barPopup, &PopupNotice::Blocked));
}

// A view narrower than the bar gets the bar at its width, squeezed.
bool Page::PlaceFindBar(Gtk::Widget* child, Gdk::Rectangle& where) {
  if (child != &picFind) return false;
  const int width = picView.get_allocated_width(), height = picView.get_allocated_height();
  int minimum = 0, natural = 0, min_h = 0, nat_h = 0;
  picFind.get_preferred_width(minimum, natural);
  // With minimum 200 and natural 400, a view 900 wide gives 400, one of 300 gives 300, and one of
  // 150 gives 200, which runs past the view's edge.
  const int w = std::min(natural, std::max(minimum, width));
  picFind.get_preferred_height_for_width(w, min_h, nat_h);
  where.set_width(w);
  where.set_height(nat_h);
  where.set_x(std::max(0, width - w));
  where.set_y(height - nat_h);
  return true;
}

// The notice's window is as high as the notice at the page's width: GTK's
// own measure, at the notice's natural width, would leave it higher, over
// the page, where it would take the page's clicks.
bool Page::PlacePopupNotice(Gtk::Widget* child, Gdk::Rectangle& where) {
  if (child != &barPopup) return false;
  const int width = picView.get_allocated_width(), height = picView.get_allocated_height();
  where.set_x(0);
  where.set_y(0);
  where.set_width(width);
  where.set_height(std::min(PopupNoticeHeight(width), height));
  return true;
}

int Page::PopupNoticeHeight(int width) {
  int minimum = 0, natural = 0;
  barPopup.get_preferred_height_for_width(std::max(1, width), minimum, natural);
  return natural;
}

void Page::Attach(ClientArea& area, float left, float top, float width, float height) {
  area.Place(picView, brwWebBrowser, left, top, width, height);
}

void Page::AttachHangBar(ClientArea& area) {
  area.Place(barHang, barHang, 0, 0, 0, 0);
  area.Place(lblLink, lblLink, 0, 0, 0, 0);
  area.Place(barPermission, barPermission, 0, 0, 0, 0);
  barPermission.Sync();
  // A question left showing when the page was put aside is back in place.
  StackBars();
}

void Page::DetachHangBar(ClientArea& area) {
  area.Unplace(barHang);
  lblLink.hide();
  area.Unplace(lblLink);
  area.Unplace(barPermission);
}

void Page::SetTopInset(float strip, float window_bars) {
  strip_ = strip;
  window_bars_ = window_bars;
  barPermission.SetTopInset(strip + window_bars);
  StackBars();
}

void Page::PlaceBars() {
  barPermission.Place();
  lblLink.Place();
  StackBars();
}

void Page::StackBars() {
  // Showing or hiding a bar here tells of it again.
  if (stacking_) return;
  stacking_ = true;
  const float top = strip_ + window_bars_;
  const bool laid = barPermission.get_parent() != nullptr;
  bool hold = false;
  if (laid && barHang.get_parent() && barHang.get_visible() && barPermission.Waiting() > 0) {
    // A page that does not answer cannot act on the answer yet; the bar
    // that can help the user now gets the room, whole.
    const TwipsRect page = brwWebBrowser.Shown();
    hold = barPermission.NeededHeight(page.width) + NaturalHeight(barHang, page.width) >
           page.height - top;
  }
  barPermission.Hold(hold);
  const bool asking = laid && barPermission.get_visible();
  const float under = top + (asking ? barPermission.Height() : 0);
  // A page that does not answer cannot draw itself anew at another size:
  // it stays where it is until it answers (unless the window leaves it no
  // room), and the hang bar lies over it.
  const bool hung = barHang.get_parent() && barHang.get_visible();
  PushPageDown(hung ? pushed_ : under - strip_);
  barHang.SetTopInset(under);
  barHang.SetReach(strip_ + pushed_);
  barHang.Place();
  stacking_ = false;
}

void Page::PushPageDown(float twips) {
  const TwipsRect page = brwWebBrowser.Shown();
  pushed_ = std::max(0.0f, std::min(twips, page.height - strip_));
  if (!brwWebBrowser.HasView()) return;
  const double tpp = TwipsPerPixel();
  const int pixels = TwipsToPixels(pushed_, tpp);
  // The pop-up's notice lies under the bars and pushes the page too.
  int popup = 0;
  if (barPopup.get_visible())
    popup = std::max(0, PopupNoticeHeight(TwipsToPixels(page.width, tpp)) - barPopup.get_margin_top() -
                            barPopup.get_margin_bottom());
  // GTK keeps a widget at least a pixel high: that pixel stays inside the page.
  const int content = std::max(0, std::min(pixels + popup, TwipsToPixels(page.height - strip_, tpp) - 1));
  barPopup.set_margin_top(pixels);
  Gtk::Widget& web = brwWebBrowser->Widget();
  if (web.get_margin_top() == content) return;
  web.set_margin_top(content);
  // The passing notice stays in sight, under them.
  lblNotice.set_margin_top(content);
}

void Page::Release(ClientArea& area, bool end_view) {
  // Decided once, up front, so that closing the view at the start and releasing it at the end go
  // together; the Unplace calls between them still use brwWebBrowser.
  const bool ending = end_view && brwWebBrowser.HasView();
  if (ending) {
    barHang.hide();
    Guarded([&] { brwWebBrowser->Close(); });
  }
  area.Unplace(brwWebBrowser);
  area.Unplace(barHang);
  lblLink.hide();
  area.Unplace(lblLink);
  barPermission.hide();
  area.Unplace(barPermission);
  if (ending) brwWebBrowser.Release();
}

void Page::barHang_ClosePage() {
  barHang.hide();
  if (!brwWebBrowser.HasView()) return;
  // The signal goes out before the page is ended, so whoever watches loading is already told.
  Guarded([&] { loading_.emit(); });
  Guarded([&] { brwWebBrowser->EndPage(); });
}

void Page::ZoomStep(int direction) {
  Guarded([&] {
    double zoom = NextZoom(brwWebBrowser->Tools().Zoom(), direction);
    brwWebBrowser->Tools().SetZoom(zoom);
    lblNotice.Show("拡大率 " + std::to_string(ZoomPercent(zoom)) + "%", 1500);
  });
}

bool Page::brwWebBrowser_Scroll(GdkEventScroll* event) {
  const auto mods = event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SHIFT_MASK);
  // The modifiers must be Ctrl alone: Ctrl+Shift or Ctrl+Alt with the wheel goes to the page,
  // while Caps Lock is masked out and makes no difference.
  if (mods != GDK_CONTROL_MASK) return false;
  switch (event->direction) {
    case GDK_SCROLL_UP:
      ZoomStep(1);
      break;
    case GDK_SCROLL_DOWN:
      ZoomStep(-1);
      break;
    case GDK_SCROLL_SMOOTH:
      // Wheel up is a negative delta.
      zoom_scroll_ -= event->delta_y;
      // Each whole notch is one step and the fraction is kept: 0.4 left over and a delta of -1.8
      // make 2.2, so two steps in and 0.2 kept.
      while (std::fabs(zoom_scroll_) >= 1) {
        ZoomStep(zoom_scroll_ > 0 ? 1 : -1);
        zoom_scroll_ -= zoom_scroll_ > 0 ? 1 : -1;
      }
      break;
    default:
      break;
  }
  return true;  // Ctrl+wheel is the browser's, never the page's scrolling
}

double Page::Progress() {
  double progress = 0;
  // A page that has settled shows none, whatever the engine's last estimate.
  Guarded([&] {
    // HasView is tested first, since Busy and LoadProgress need a view to ask.
    if (brwWebBrowser.HasView() && brwWebBrowser->Busy()) progress = brwWebBrowser->LoadProgress();
  });
  return progress;
}

void RestorePage(Page& page, const std::string& list, const std::string& address) {
  WebBrowser& browser = page.brwWebBrowser;
  if (!browser.HasView()) return;
  bool restored = false;
  Guarded([&] { restored = browser->RestoreSession(list); });
  if (restored) return;
  Guarded([&] {
    if (address.empty())
      browser->GoHome();
    else
      browser->Navigate(address);
  });
}

void Page::PrintPage() {
  Guarded([&] { brwWebBrowser->Tools().Print(); });
}

}  // namespace vellor
