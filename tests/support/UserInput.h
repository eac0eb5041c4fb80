#pragma once

#include <initializer_list>
#include <string_view>

namespace Gtk {
class Widget;
}

namespace vellor::test {

// Presses and releases keys through the X server (XTest), as a keyboard
// would, so the keys reach the window with X input focus by the whole event
// path, input method included. Each key is a keysym name, with modifiers in
// front: "ctrl+shift+u", "3", "Return", "Escape". Returns once the server has
// them; the caller runs the main loop until their effect shows.
void PressKeys(std::initializer_list<std::string_view> keys);

// Types printable ASCII text one key at a time (Shift where needed).
void TypeText(std::string_view text);

// Moves the pointer to (x, y) in the widget (which must be shown) and
// presses and releases the mouse button there (1 left, 3 right).
void ClickAt(Gtk::Widget& widget, int x, int y, unsigned button);

// Moves the pointer to (x, y) in the widget (which must be shown).
void MovePointerTo(Gtk::Widget& widget, int x, int y);

// Presses the mouse button where the pointer is, or lets it go: with
// MovePointerTo between them, a drag.
void PressButton(unsigned button);
void ReleaseButton(unsigned button);

}  // namespace vellor::test
