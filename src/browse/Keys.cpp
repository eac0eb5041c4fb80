/*
 * Turns a key press into a window command by looking it up in one constant table. A row matches
 * only if the key value and the whole set of counted modifiers are equal, so a shortcut reached by
 * several keys has a row for each. KeyBindings hands out the same table that CommandForKey
 * searches, so a list of shortcuts built from it agrees with what the keys do.
 */
#include "browse/Keys.h"

#include <gdk/gdkkeysyms.h>

namespace vellor {
namespace {

// Asks for none of the counted modifiers, not for any: F5 refreshes, but Ctrl+F5 finds no row.
constexpr auto kNone = GdkModifierType(0);
constexpr auto kCtrl = GDK_CONTROL_MASK;
constexpr auto kShift = GDK_SHIFT_MASK;
constexpr auto kAlt = GDK_MOD1_MASK;
// Joining two enumerators with | gives a plain integer in C++, so the result is cast back for the
// table's field.
constexpr auto kCtrlShift = GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK);

// Letters come in both cases (Caps Lock); keypad keys with Num Lock on and
// off where they differ.
constexpr KeyBinding kBindings[] = {
    {GDK_KEY_f, kCtrl, KeyCommand::kFind},
    {GDK_KEY_F, kCtrl, KeyCommand::kFind},
    {GDK_KEY_F3, kNone, KeyCommand::kFindNext},
    {GDK_KEY_F3, kShift, KeyCommand::kFindPrevious},
    {GDK_KEY_plus, kCtrl, KeyCommand::kZoomIn},
    {GDK_KEY_plus, kCtrlShift, KeyCommand::kZoomIn},
    {GDK_KEY_equal, kCtrl, KeyCommand::kZoomIn},
    {GDK_KEY_equal, kCtrlShift, KeyCommand::kZoomIn},
    {GDK_KEY_semicolon, kCtrl, KeyCommand::kZoomIn},
    {GDK_KEY_semicolon, kCtrlShift, KeyCommand::kZoomIn},
    {GDK_KEY_KP_Add, kCtrl, KeyCommand::kZoomIn},
    {GDK_KEY_KP_Add, kCtrlShift, KeyCommand::kZoomIn},
    {GDK_KEY_minus, kCtrl, KeyCommand::kZoomOut},
    {GDK_KEY_KP_Subtract, kCtrl, KeyCommand::kZoomOut},
    {GDK_KEY_0, kCtrl, KeyCommand::kZoomReset},
    {GDK_KEY_KP_0, kCtrl, KeyCommand::kZoomReset},
    {GDK_KEY_KP_Insert, kCtrl, KeyCommand::kZoomReset},  // keypad 0 with Num Lock off
    {GDK_KEY_p, kCtrl, KeyCommand::kPrint},
    {GDK_KEY_P, kCtrl, KeyCommand::kPrint},
    {GDK_KEY_F11, kNone, KeyCommand::kFullScreen},
    {GDK_KEY_Left, kAlt, KeyCommand::kBack},
    {GDK_KEY_KP_Left, kAlt, KeyCommand::kBack},
    {GDK_KEY_Right, kAlt, KeyCommand::kForward},
    {GDK_KEY_KP_Right, kAlt, KeyCommand::kForward},
    {GDK_KEY_Home, kAlt, KeyCommand::kHome},
    {GDK_KEY_KP_Home, kAlt, KeyCommand::kHome},
    {GDK_KEY_F5, kNone, KeyCommand::kRefresh},
    {GDK_KEY_r, kCtrl, KeyCommand::kRefresh},
    {GDK_KEY_R, kCtrl, KeyCommand::kRefresh},
    {GDK_KEY_Escape, kNone, KeyCommand::kEscape},
    {GDK_KEY_l, kCtrl, KeyCommand::kAddress},
    {GDK_KEY_L, kCtrl, KeyCommand::kAddress},
    {GDK_KEY_F6, kNone, KeyCommand::kAddress},
    {GDK_KEY_q, kCtrl, KeyCommand::kClose},
    {GDK_KEY_Q, kCtrl, KeyCommand::kClose},
    {GDK_KEY_h, kCtrl, KeyCommand::kHistory},
    {GDK_KEY_H, kCtrl, KeyCommand::kHistory},
    {GDK_KEY_Delete, kCtrlShift, KeyCommand::kClearData},
    {GDK_KEY_KP_Delete, kCtrlShift, KeyCommand::kClearData},
    {GDK_KEY_w, kCtrl, KeyCommand::kCloseTab},
    {GDK_KEY_W, kCtrl, KeyCommand::kCloseTab},
    {GDK_KEY_t, kCtrl, KeyCommand::kNewTab},
    {GDK_KEY_T, kCtrl, KeyCommand::kNewTab},
    {GDK_KEY_t, kCtrlShift, KeyCommand::kReopenTab},
    {GDK_KEY_T, kCtrlShift, KeyCommand::kReopenTab},
    {GDK_KEY_Tab, kCtrl, KeyCommand::kNextTab},
    {GDK_KEY_KP_Tab, kCtrl, KeyCommand::kNextTab},
    {GDK_KEY_Page_Down, kCtrl, KeyCommand::kNextTab},
    {GDK_KEY_KP_Page_Down, kCtrl, KeyCommand::kNextTab},
    {GDK_KEY_ISO_Left_Tab, kCtrlShift, KeyCommand::kPreviousTab},
    {GDK_KEY_Tab, kCtrlShift, KeyCommand::kPreviousTab},
    {GDK_KEY_Page_Up, kCtrl, KeyCommand::kPreviousTab},
    {GDK_KEY_KP_Page_Up, kCtrl, KeyCommand::kPreviousTab},
    {GDK_KEY_1, kAlt, KeyCommand::kTab1},
    {GDK_KEY_2, kAlt, KeyCommand::kTab2},
    {GDK_KEY_3, kAlt, KeyCommand::kTab3},
    {GDK_KEY_4, kAlt, KeyCommand::kTab4},
    {GDK_KEY_5, kAlt, KeyCommand::kTab5},
    {GDK_KEY_6, kAlt, KeyCommand::kTab6},
    {GDK_KEY_7, kAlt, KeyCommand::kTab7},
    {GDK_KEY_8, kAlt, KeyCommand::kTab8},
    {GDK_KEY_9, kAlt, KeyCommand::kLastTab},
    {GDK_KEY_n, kCtrl, KeyCommand::kNewWindow},
    {GDK_KEY_N, kCtrl, KeyCommand::kNewWindow},
    {GDK_KEY_n, kCtrlShift, KeyCommand::kNewPrivateWindow},
    {GDK_KEY_N, kCtrlShift, KeyCommand::kNewPrivateWindow},
};

}  // namespace

// The span points into a constant array that lasts as long as the program, so callers may keep it
// without copying.
std::span<const KeyBinding> KeyBindings() { return kBindings; }

// Ctrl+F with Caps Lock on arrives as the key F with Control and Lock set; Lock is masked off, and
// the capital's row gives kFind. Ctrl+Shift+F keeps both modifiers, matches no row and gives
// nothing.
std::optional<KeyCommand> CommandForKey(guint keyval, GdkModifierType state) {
  // Super is kept although no row uses it, so that holding it makes a shortcut fail to match
  // instead of being ignored.
  const auto mods =
      GdkModifierType(state & (GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SHIFT_MASK | GDK_SUPER_MASK));
  // The first match wins, so a second row with the same key and modifiers would never be reached.
  for (const KeyBinding& b : kBindings)
    if (b.keyval == keyval && b.modifiers == mods) return b.command;
  // Letters and digits pressed without Ctrl or Alt end here, since the rows with no modifier are
  // all function keys or Escape; ordinary typing asks for no command.
  return std::nullopt;
}

}  // namespace vellor
