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

// A click at (x, y) in the widget as the pointer makes it (a move over the
// spot, then press and release of `button` with `modifiers` held), handed to
// GTK's event path without the X server: to the engine it is a user gesture,
// unlike any click a script makes, and it needs no window manager or pointer
// position. Each click is a second after the last by its own clock, so two
// are never a double click.
void ClickThroughGtk(Gtk::Widget& widget, double x, double y, unsigned button = 1,
                     unsigned modifiers = 0);

}  // namespace vellor::test
