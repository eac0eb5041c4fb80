#pragma once

#include <gdk/gdk.h>

#include <optional>
#include <span>

namespace vellor {

// What the window's keyboard shortcuts ask for.
enum class KeyCommand {
  kFind,          // Ctrl+F
  kFindNext,      // F3
  kFindPrevious,  // Shift+F3
  kZoomIn,        // Ctrl++ (Ctrl+Shift+= on most keyboards, Ctrl+Shift+; on Japanese ones)
  kZoomOut,       // Ctrl+-
  kZoomReset,     // Ctrl+0
  kPrint,         // Ctrl+P
  kFullScreen,    // F11
  kBack,          // Alt+Left
  kForward,       // Alt+Right
  kHome,          // Alt+Home
  kRefresh,       // F5, Ctrl+R
  kEscape,        // Esc: ends a page's full screen, gives up an address edit, or stops
  kAddress,       // Ctrl+L, F6
  kClose,         // Ctrl+Q
  kHistory,       // Ctrl+H: the history window
  kClearData,     // Ctrl+Shift+Delete: 閲覧データの消去
  kCloseTab,      // Ctrl+W: the current tab; the last one closes the window
  kNewTab,        // Ctrl+T
  kReopenTab,     // Ctrl+Shift+T
  kNextTab,       // Ctrl+Tab, Ctrl+PageDown
  kPreviousTab,   // Ctrl+Shift+Tab, Ctrl+PageUp
  kTab1,          // Alt+1 ... Alt+8 (kTab1 + n - 1)
  kTab2,
  kTab3,
  kTab4,
  kTab5,
  kTab6,
  kTab7,
  kTab8,
  kLastTab,       // Alt+9
  kNewWindow,     // Ctrl+N
  kNewPrivateWindow,  // Ctrl+Shift+N
};

// One shortcut: the key, exactly these modifiers (of Ctrl, Alt, Shift and
// Super) and what it asks for.
struct KeyBinding {
  guint keyval;
  GdkModifierType modifiers;
  KeyCommand command;
};

// Every shortcut of the window.
std::span<const KeyBinding> KeyBindings();

// The command a key press asks for, if any. Modifiers other than Ctrl, Alt,
// Shift and Super (Caps Lock, Num Lock) do not count.
std::optional<KeyCommand> CommandForKey(guint keyval, GdkModifierType state);

}  // namespace vellor
