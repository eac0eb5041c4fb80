#include "ui/CloseOnlyFrame.h"

#include <gtkmm/cssprovider.h>

// gtkmm before Xlib: Xlib's macros break its headers.
#include <gdk/gdkx.h>

namespace vellor {
namespace {

// Openbox offers minimize on every dialog whatever its hints say. Only a
// toolbar or menu type loses it there, and openbox then passes such a
// window over whenever it hands the focus on (after a message over it
// closes, the focus went to the main window), so the window draws its own
// bar instead.
bool ManagerDrawsMinimizeOnDialogs() {
  GdkScreen* screen = gdk_screen_get_default();
  return screen && GDK_IS_X11_SCREEN(screen) &&
         g_strcmp0(gdk_x11_screen_get_window_manager_name(screen), "Openbox") == 0;
}

}  // namespace

CloseOnlyFrame::CloseOnlyFrame(Gtk::Window& window) : window_(window) {
  if (!ManagerDrawsMinimizeOnDialogs()) return;
  bar_ = std::make_unique<Gtk::HeaderBar>();
  bar_->set_show_close_button(true);
  bar_->set_has_subtitle(false);
  bar_->set_decoration_layout(":close");
  // About as tall as the title bars window managers draw.
  auto css = Gtk::CssProvider::create();
  css->load_from_data("headerbar { min-height: 0; padding: 2px 6px; }");
  bar_->get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  bar_->set_title(window.get_title());
  window.property_title().signal_changed().connect([this] {
    // Setting the bar's title notifies the window's again.
    if (bar_->get_title() != window_.get_title()) bar_->set_title(window_.get_title());
  });
  bar_->show();
  window.set_titlebar(*bar_);
}

void CloseOnlyFrame::PlaceClientAt(Gtk::Widget& client, int x, int y) {
  if (!bar_) {
    // The position names the client area's corner, not the frame's.
    window_.set_gravity(Gdk::GRAVITY_STATIC);
    window_.move(x, y);
    return;
  }
  // A window that draws its own frame is moved by the corner of that frame
  // (its border and shadow left out), which is the title bar's. The client
  // lies below the bar, by as much as the last layout before the window is
  // mapped says; later layouts leave a window the user may have moved alone.
  window_.move(x, y);
  auto layout = std::make_shared<sigc::connection>();
  *layout = window_.signal_size_allocate().connect([this, &client, x, y](Gtk::Allocation&) {
    // Both lie directly in the window, which lays them out before it is
    // realized; their allocations share its coordinates.
    const Gtk::Allocation at = client.get_allocation(), bar = bar_->get_allocation();
    if (window_.get_mapped() || bar.get_height() <= 1) return;
    window_.move(x - (at.get_x() - bar.get_x()), y - (at.get_y() - bar.get_y()));
  });
  window_.signal_map().connect([layout] { layout->disconnect(); });
}

void CloseOnlyFrame::Realized() {
  auto gdk = window_.get_window();
  if (!gdk || bar_) return;
  gdk->set_functions(Gdk::FUNC_MOVE | Gdk::FUNC_CLOSE);
  gdk->set_decorations(Gdk::DECOR_BORDER | Gdk::DECOR_TITLE | Gdk::DECOR_MENU);
}

}  // namespace vellor
