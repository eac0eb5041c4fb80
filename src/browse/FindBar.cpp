#include "browse/FindBar.h"

#include <atkmm/object.h>
#include <gdk/gdkkeysyms.h>

#include "browse/rules/PageTools.h"
#include "ui/Composition.h"
#include "ui/Guarded.h"

namespace vellor {

FindBar::FindBar(WebBrowser& page) : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 4), page_(page) {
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
  if (auto accessible = txtFind.get_accessible()) accessible->set_name("ページ内検索");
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

  txtFind.signal_changed().connect(sigc::mem_fun(*this, &FindBar::txtFind_Change));
  txtFind.signal_key_press_event().connect(sigc::mem_fun(*this, &FindBar::OnKey), false);
  cmdNext.signal_clicked().connect([this] { Again(WebView::FindStep::kNext); });
  cmdPrevious.signal_clicked().connect([this] { Again(WebView::FindStep::kPrevious); });
  cmdClose.signal_clicked().connect(sigc::mem_fun(*this, &FindBar::Hide));
  page_->events().find_result.connect(sigc::mem_fun(*this, &FindBar::brwWebBrowser_FindResult));
}

bool FindBar::OnKey(GdkEventKey* event) {
  // Enter and Esc that end a composition are the input method's.
  if (IsComposing(&txtFind)) return false;
  const auto mods = event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SHIFT_MASK);
  switch (event->keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
      if (mods == 0 || mods == GDK_SHIFT_MASK) {
        Again(mods ? WebView::FindStep::kPrevious : WebView::FindStep::kNext);
        return true;
      }
      break;
    case GDK_KEY_Escape:
      if (mods == 0) {
        Hide();
        return true;
      }
      break;
    default:
      break;
  }
  return false;
}

void FindBar::Show() {
  bool was_open = get_visible();
  show();
  txtFind.grab_focus();
  txtFind.select_region(0, -1);
  // Opened again on a new page: count its matches.
  if (!was_open && !txtFind.get_text().empty()) txtFind_Change();
}

void FindBar::Hide() {
  if (!get_visible()) return;
  hide();
  lblFindResult.set_text("");
  Guarded([&] { page_->Tools().EndFind(); });
  page_->Widget().grab_focus();
}

void FindBar::txtFind_Change() {
  std::string text = txtFind.get_text();
  lblFindResult.set_text("");
  Guarded([&] {
    if (text.empty())
      page_->Tools().EndFind();
    else
      page_->Tools().Find(text, WebView::FindStep::kFirst);
  });
}

void FindBar::Again(WebView::FindStep step) {
  if (!get_visible()) Show();
  std::string text = txtFind.get_text();
  if (text.empty()) return;
  Guarded([&] { page_->Tools().Find(text, step); });
}

void FindBar::brwWebBrowser_FindResult(WebView::FindResult result) {
  if (!get_visible() || txtFind.get_text().empty()) return;
  lblFindResult.set_text(FindResultText(result.current, result.count, PageTools::kFindLimit));
  // A box that finds nothing says so in its colour too.
  auto style = txtFind.get_style_context();
  if (result.count == 0)
    style->add_class("error");
  else
    style->remove_class("error");
}

}  // namespace vellor
