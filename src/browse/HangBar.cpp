#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/buttonbox.h>
#include <gtkmm/label.h>

#include <algorithm>

#include "ui/Guarded.h"
#include "shell/rules/Twips.h"
#include "shell/frmBrowser.h"

namespace vellor {

void frmBrowser::BuildHangBar() {
  hangInfo_.set_message_type(Gtk::MESSAGE_WARNING);
  // The buttons go under the text, so both fit a narrow window.
  auto* rows = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
  auto* label = Gtk::make_managed<Gtk::Label>("このページは応答していません。");
  label->set_xalign(0);
  label->set_line_wrap(true);
  auto* buttons = Gtk::make_managed<Gtk::ButtonBox>(Gtk::ORIENTATION_HORIZONTAL);
  buttons->set_layout(Gtk::BUTTONBOX_END);
  buttons->set_spacing(6);
  auto* wait = Gtk::make_managed<Gtk::Button>("待つ");
  auto* close = Gtk::make_managed<Gtk::Button>("ページを閉じる");
  wait->signal_clicked().connect(sigc::mem_fun(*this, &frmBrowser::barHang_Wait));
  close->signal_clicked().connect(sigc::mem_fun(*this, &frmBrowser::barHang_ClosePage));
  buttons->pack_start(*wait);
  buttons->pack_start(*close);
  rows->pack_start(*label, Gtk::PACK_SHRINK);
  rows->pack_start(*buttons, Gtk::PACK_SHRINK);
  if (auto* content = dynamic_cast<Gtk::Box*>(hangInfo_.get_content_area()))
    content->pack_start(*rows, Gtk::PACK_EXPAND_WIDGET);
  barHang.set_visible_window(true);
  KeepAbovePage(barHang);
  barHang.add(hangInfo_);
  barHang.show_all();
  barHang.set_no_show_all(true);
  barHang.hide();
  client_.Place(barHang, barHang, 0, 0, 0, 0);
}

void frmBrowser::PlaceHangBar() {
  if (!barHang.get_visible()) return;
  const double tpp = TwipsPerPixel();
  int minimum = 0, natural = 0;
  barHang.get_preferred_height_for_width(std::max(1, TwipsToPixels(brwWebBrowser.Width(), tpp)),
                                         minimum, natural);
  barHang.Move(brwWebBrowser.Left(), brwWebBrowser.Top());
  barHang.SetWidth(brwWebBrowser.Width());
  barHang.SetHeight(std::min(PixelsToTwips(natural, tpp), brwWebBrowser.Height()));
}

void frmBrowser::SyncHangBar() {
  bool hung = false;
  Guarded([&] { hung = brwWebBrowser.HasView() && !brwWebBrowser->Responsive(); });
  if (!hung) {
    hang_waited_ = false;
    if (barHang.get_visible()) barHang.hide();
    return;
  }
  if (hang_waited_ || barHang.get_visible()) return;
  barHang.show();
  PlaceHangBar();
}

void frmBrowser::barHang_Wait() {
  // Until the page answers again; a later hang asks again.
  hang_waited_ = true;
  barHang.hide();
}

void frmBrowser::barHang_ClosePage() {
  barHang.hide();
  if (!brwWebBrowser.HasView()) return;
  Guarded([&] { timTimer.SetEnabled(true); });
  Guarded([&] { brwWebBrowser->EndPage(); });
}

void frmBrowser::ReleasePage() {
  if (!brwWebBrowser.HasView()) return;
  timTimer.SetEnabled(false);
  barHang.hide();
  unset_focus();
  Guarded([&] { brwWebBrowser->Close(); });
  client_.Unplace(brwWebBrowser);
  brwWebBrowser.Release();
}

}  // namespace vellor
