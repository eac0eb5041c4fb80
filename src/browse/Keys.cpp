#include <gdk/gdkkeysyms.h>
#include <gtkmm/entry.h>

#include "ui/Composition.h"
#include "ui/Guarded.h"
#include "shell/frmBrowser.h"

namespace vellor {

// The usual browser keys, each running the same handler as its button. They
// are looked at before the focused control, so a page cannot take them.
bool frmBrowser::on_key_press_event(GdkEventKey* event) {
  // While an input method composes, its keys (Enter, Esc, Tab, arrows) are
  // its own.
  if (KeyForInputMethod(*this, event)) return true;
  const auto mods = event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SHIFT_MASK | GDK_SUPER_MASK);
  const bool alt = mods == GDK_MOD1_MASK;
  const bool ctrl = mods == GDK_CONTROL_MASK;
  const bool none = mods == 0;
  const bool shift = mods == GDK_SHIFT_MASK;
  // Ctrl++ is Ctrl+Shift+= on most keyboards and Ctrl+Shift+; on Japanese ones.
  const bool ctrl_any_shift = ctrl || mods == (GDK_CONTROL_MASK | GDK_SHIFT_MASK);
  // Enter and Esc in the find box are the box's (and its input method's).
  const bool in_find = picFind.txtFind.is_focus();
  const char* button = nullptr;
  switch (event->keyval) {
    case GDK_KEY_f:
    case GDK_KEY_F:
      if (ctrl) {
        ShowFind();
        return true;
      }
      break;
    case GDK_KEY_F3:
      if (none || shift) {
        FindAgain(none ? WebView::FindStep::kNext : WebView::FindStep::kPrevious);
        return true;
      }
      break;
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_semicolon:
    case GDK_KEY_KP_Add:
      if (ctrl_any_shift) {
        ZoomStep(1);
        return true;
      }
      break;
    case GDK_KEY_minus:
    case GDK_KEY_KP_Subtract:
      if (ctrl) {
        ZoomStep(-1);
        return true;
      }
      break;
    case GDK_KEY_0:
    case GDK_KEY_KP_0:
    case GDK_KEY_KP_Insert:  // keypad 0 with Num Lock off
      if (ctrl) {
        ZoomStep(0);
        return true;
      }
      break;
    case GDK_KEY_p:
    case GDK_KEY_P:
      if (ctrl) {
        PrintPage();
        return true;
      }
      break;
    case GDK_KEY_F11:
      if (none) {
        ToggleFullScreen();
        return true;
      }
      break;
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left:
      if (alt) button = "Back";
      break;
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right:
      if (alt) button = "Forward";
      break;
    case GDK_KEY_Home:
    case GDK_KEY_KP_Home:
      if (alt) button = "Home";
      break;
    case GDK_KEY_F5:
      if (none) button = "Refresh";
      break;
    case GDK_KEY_r:
    case GDK_KEY_R:
      if (ctrl) button = "Refresh";
      break;
    case GDK_KEY_Escape:
      if (!none || in_find) break;
      // A page's own full screen ends at Esc wherever the focus is.
      if (page_full_screen_) {
        ToggleFullScreen();
        return true;
      }
      // In the address box Esc first gives up the user's edit, as in every
      // browser; a second Esc (or the first, on an unedited box) stops.
      if (get_focus() == cboAddress.get_entry() && AddressIsUsers()) {
        Guarded([&] { RestoreAddress(); });
        return true;
      }
      // Only while loading or hanging: otherwise Esc belongs to the page or
      // the box.
      if (brwWebBrowser.HasView() && (brwWebBrowser->Busy() || !brwWebBrowser->Responsive()))
        button = "Stop";
      break;
    case GDK_KEY_l:
    case GDK_KEY_L:
    case GDK_KEY_F6:
      if ((ctrl && event->keyval != GDK_KEY_F6) || (none && event->keyval == GDK_KEY_F6)) {
        if (chrome_hidden_) RevealChrome();
        cboAddress.get_entry()->grab_focus();
        cboAddress.get_entry()->select_region(0, -1);
        return true;
      }
      break;
    case GDK_KEY_q:
    case GDK_KEY_Q:
    case GDK_KEY_w:
    case GDK_KEY_W:
      if (ctrl) {
        close();  // as the close box does, so the geometry is saved
        return true;
      }
      break;
    default:
      break;
  }
  if (button) {
    ClickButton(button);
    return true;
  }
  return FormWindow::on_key_press_event(event);
}

}  // namespace vellor
