#include "browse/FindBar.h"

#include "ui/Composition.h"

namespace vellor {

FindBar::FindBar() : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 4) {
  get_style_context()->add_class("vellor-findbar");
  // A compact panel in the bottom right corner hides as little of the page as
  // it can.
  set_valign(Gtk::ALIGN_END);
  set_halign(Gtk::ALIGN_END);
  set_no_show_all(true);

  // Narrow windows squeeze the box first.
  txtFind.set_width_chars(6);
  txtFind.set_max_width_chars(20);
  txtFind.set_hexpand(true);
  // No label beside the box: the bar must fit the narrowest windows.
  txtFind.set_placeholder_text("ページ内を検索");
  txtFind.set_tooltip_text("ページ内を検索 (Ctrl+F)");
  cmdPrevious.set_tooltip_text("前の一致 (Shift+Enter)");
  cmdNext.set_tooltip_text("次の一致 (Enter)");
  cmdClose.set_image_from_icon_name("window-close-symbolic", Gtk::ICON_SIZE_MENU);
  cmdClose.set_relief(Gtk::RELIEF_NONE);
  cmdClose.set_tooltip_text("閉じる (Esc)");
  lblFindResult.set_xalign(0);
  // Room for "1000 件以上中 1000 件目" where there is room, so that the panel
  // keeps its size; less in narrow windows.
  lblFindResult.set_width_chars(6);
  lblFindResult.set_max_width_chars(18);
  lblFindResult.set_ellipsize(Pango::ELLIPSIZE_END);
  for (Gtk::Button* b : {&cmdPrevious, &cmdNext, &cmdClose}) b->set_can_focus(false);

  pack_start(txtFind, Gtk::PACK_EXPAND_WIDGET);
  pack_start(cmdPrevious, Gtk::PACK_SHRINK);
  pack_start(cmdNext, Gtk::PACK_SHRINK);
  pack_start(lblFindResult, Gtk::PACK_EXPAND_WIDGET);
  pack_end(cmdClose, Gtk::PACK_SHRINK);
  for (Gtk::Widget* w : get_children()) w->show();

  WatchComposition(txtFind);
}

}  // namespace vellor
