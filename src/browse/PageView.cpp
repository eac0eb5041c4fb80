// What the user does with the page itself: find in it, zoom it, print it.
#include <gdk/gdkkeysyms.h>
#include <glibmm/main.h>

#include <algorithm>
#include <cmath>

#include "browse/rules/PageTools.h"
#include "ui/Composition.h"
#include "shell/frmBrowser.h"

namespace vellor {

// Stacks the find bar and the notice over the web view, then connects the find box, its buttons,
// and the view's find results, scrolling and full-screen signal to this window's handlers.
void frmBrowser::BuildPageView() {
  picView.add(brwWebBrowser->Widget());
  picView.add_overlay(picFind);
  picView.add_overlay(lblNotice);
  // Clicks go through the notice to the page.
  picView.set_overlay_pass_through(lblNotice, true);
  // A view narrower than the bar gets the bar at its width, squeezed.
  picView.signal_get_child_position().connect(
      [this](Gtk::Widget* child, Gdk::Rectangle& where) {
        // Returning false leaves the other overlays to the default placement, which follows the
        // alignment set on them, as for lblNotice below.
        if (child != &picFind) return false;
        const int width = picView.get_allocated_width(), height = picView.get_allocated_height();
        int minimum = 0, natural = 0, min_h = 0, nat_h = 0;
        picFind.get_preferred_width(minimum, natural);
        // The natural width is the upper limit and the minimum the lower one: for 200 and 400, a
        // view of 300 gives 300 and a view of 150 gives 200. The x position then stops at 0
        // instead of going negative.
        const int w = std::min(natural, std::max(minimum, width));
        picFind.get_preferred_height_for_width(w, min_h, nat_h);
        where.set_width(w);
        where.set_height(nat_h);
        where.set_x(std::max(0, width - w));
        where.set_y(height - nat_h);
        return true;
      },
      false);
  lblNotice.get_style_context()->add_class("osd");
  lblNotice.get_style_context()->add_class("vellor-notice");
  lblNotice.set_halign(Gtk::ALIGN_CENTER);
  lblNotice.set_valign(Gtk::ALIGN_START);
  // Keeps a show_all on the window from showing an empty notice; only ShowNotice brings it up.
  lblNotice.set_no_show_all(true);

  picFind.txtFind.signal_changed().connect(sigc::mem_fun(*this, &frmBrowser::txtFind_Change));
  // Connected ahead of the entry's own key handling (false), so Enter and Esc can be taken here;
  // whatever returns false is still typed into the box.
  picFind.txtFind.signal_key_press_event().connect(
      [this](GdkEventKey* event) {
        // Enter and Esc that end a composition are the input method's.
        if (IsComposing(&picFind.txtFind)) return false;
        const auto mods = event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SHIFT_MASK);
        switch (event->keyval) {
          case GDK_KEY_Return:
          case GDK_KEY_KP_Enter:
          case GDK_KEY_ISO_Enter:
            // Enter finds the next match and Shift+Enter the previous one; with Ctrl or Alt held
            // the key is left to the entry.
            if (mods == 0 || mods == GDK_SHIFT_MASK) {
              FindAgain(mods ? WebView::FindStep::kPrevious : WebView::FindStep::kNext);
              return true;
            }
            break;
          case GDK_KEY_Escape:
            if (mods == 0) {
              HideFind();
              return true;
            }
            break;
          default:
            break;
        }
        return false;
      },
      false);
  picFind.cmdNext.signal_clicked().connect([this] { FindAgain(WebView::FindStep::kNext); });
  picFind.cmdPrevious.signal_clicked().connect(
      [this] { FindAgain(WebView::FindStep::kPrevious); });
  picFind.cmdClose.signal_clicked().connect(sigc::mem_fun(*this, &frmBrowser::HideFind));
  brwWebBrowser->signal_find_result().connect(
      sigc::mem_fun(*this, &frmBrowser::brwWebBrowser_FindResult));

  brwWebBrowser->Widget().add_events(Gdk::SCROLL_MASK | Gdk::SMOOTH_SCROLL_MASK);
  brwWebBrowser->Widget().signal_scroll_event().connect(
      sigc::mem_fun(*this, &frmBrowser::brwWebBrowser_Scroll), false);
  brwWebBrowser->signal_page_full_screen().connect(
      sigc::mem_fun(*this, &frmBrowser::brwWebBrowser_PageFullScreen));
}

// --- Find in page ----------------------------------------------------------

void frmBrowser::ShowFind() {
  // Read before show(), which would make it true in every case.
  bool was_open = picFind.get_visible();
  picFind.show();
  picFind.txtFind.grab_focus();
  // Selects the whole old text, so that typing replaces it and Enter repeats the search.
  picFind.txtFind.select_region(0, -1);
  // Opened again on a new page: count its matches.
  if (!was_open && !picFind.txtFind.get_text().empty()) txtFind_Change();
}

void frmBrowser::HideFind() {
  // Without this check, hiding a bar that is not open would still move the focus to the page.
  if (!picFind.get_visible()) return;
  picFind.hide();
  picFind.lblFindResult.set_text("");
  // An exception from the engine is dropped here, so the focus goes back to the page even when
  // ending the search fails.
  try {
    brwWebBrowser->EndFind();
  } catch (...) {
  }
  brwWebBrowser->Widget().grab_focus();
}

// Runs on each edit and starts over from the first match. The old count is cleared at once, and
// the new one arrives later through brwWebBrowser_FindResult.
void frmBrowser::txtFind_Change() {
  std::string text = picFind.txtFind.get_text();
  picFind.lblFindResult.set_text("");
  try {
    if (text.empty())
      brwWebBrowser->EndFind();
    else
      brwWebBrowser->Find(text, WebView::FindStep::kFirst);
  } catch (...) {
  }
}

void frmBrowser::FindAgain(WebView::FindStep step) {
  // If the box still holds text, opening the bar already starts a search from the first match, and
  // the step below goes on from there. With an empty box the bar just stays open, ready for
  // typing.
  if (!picFind.get_visible()) ShowFind();
  std::string text = picFind.txtFind.get_text();
  if (text.empty()) return;
  try {
    brwWebBrowser->Find(text, step);
  } catch (...) {
  }
}

void frmBrowser::brwWebBrowser_FindResult(WebView::FindResult result) {
  // Results come by signal and may arrive after the bar was closed or the box emptied; such a late
  // count must not be written.
  if (!picFind.get_visible() || picFind.txtFind.get_text().empty()) return;
  picFind.lblFindResult.set_text(FindResultText(result.current, result.count, WebView::kFindLimit));
  // A box that finds nothing says so in its colour too.
  auto style = picFind.txtFind.get_style_context();
  if (result.count == 0)
    style->add_class("error");
  else
    style->remove_class("error");
}

// --- Zoom and print ---------------------------------------------------------

void frmBrowser::ZoomStep(int direction) {
  try {
    double zoom = NextZoom(brwWebBrowser->Zoom(), direction);
    brwWebBrowser->SetZoom(zoom);
    ShowNotice("拡大率 " + std::to_string(ZoomPercent(zoom)) + "%", 1500);
  } catch (...) {
  }
}

bool frmBrowser::brwWebBrowser_Scroll(GdkEventScroll* event) {
  const auto mods = event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SHIFT_MASK);
  // Ctrl must be the only one of the three modifiers held; otherwise the page gets the wheel.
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
      // Small deltas add up until a whole notch is reached. Three deltas of -0.5 make 1.5: one
      // step in, with 0.5 kept. Turning back by 0.75 then leaves -0.25, which is no step yet.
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

void frmBrowser::PrintPage() {
  try {
    brwWebBrowser->Print();
  } catch (...) {
  }
}

void frmBrowser::ShowNotice(const std::string& text, unsigned milliseconds) {
  // Stops the timer of the notice before. Otherwise a second notice shown 1000 ms into a 1500 ms
  // one would vanish after 500 ms.
  notice_timeout_.disconnect();
  lblNotice.set_text(text);
  lblNotice.show();
  notice_timeout_ = Glib::signal_timeout().connect(
      [this] {
        lblNotice.hide();
        // False ends the timeout after its first run.
        return false;
      },
      milliseconds);
}

}  // namespace vellor
