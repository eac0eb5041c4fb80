#pragma once

#include <gdk/gdk.h>

namespace Gtk {
class Entry;
class Widget;
class Window;
}  // namespace Gtk

namespace vellor {

// An input method owns the keys while it composes text (a preedit shows):
// its Enter confirms the text and its Esc cancels it. Windows that act on
// keys before their focused control ask here first.

// Keeps track of the entry's compositions; once per entry.
void WatchComposition(Gtk::Entry& entry);

// Whether `widget` is a watched entry with a composition in progress.
bool IsComposing(const Gtk::Widget* widget);

// For a window's key handler that runs before its focused control: while
// the focused entry composes, hands it the key first. True if the input
// method (or the entry) took it.
bool KeyForInputMethod(Gtk::Window& window, GdkEventKey* event);

}  // namespace vellor
