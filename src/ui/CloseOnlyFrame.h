#pragma once

#include <gtkmm/headerbar.h>
#include <gtkmm/window.h>

#include <memory>

namespace vellor {

// A frame that moves and closes a window and offers neither minimize nor
// maximize. Most window managers draw one for a dialog asked for it; where
// the manager would still draw minimize (openbox does for any dialog), the
// window draws its own title bar with a close box only.
class CloseOnlyFrame {
 public:
  // Before the window is realized.
  explicit CloseOnlyFrame(Gtk::Window& window);
  // From the window's on_realize: the hints for a frame the manager draws.
  void Realized();
  // Whether the window draws its own title bar.
  bool OwnTitleBar() const { return bar_ != nullptr; }
  // Opens the window with the top-left corner of `client`, the window's
  // child, at (x, y) on the screen, whoever draws the frame. Before the
  // window is shown.
  void PlaceClientAt(Gtk::Widget& client, int x, int y);

 private:
  Gtk::Window& window_;
  std::unique_ptr<Gtk::HeaderBar> bar_;
};

}  // namespace vellor
