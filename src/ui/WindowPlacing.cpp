#include "ui/WindowPlacing.h"

#include <gdk/gdk.h>

#include <algorithm>

namespace vellor {

std::optional<ScreenRect> PlaceBesideOwner(Gtk::Window& window, Gtk::Window* owner) {
  if (!owner || !owner->get_realized()) return std::nullopt;
  auto gdk = owner->get_window();
  GdkRectangle frame;
  gdk_window_get_frame_extents(gdk->gobj(), &frame);
  GdkMonitor* monitor =
      gdk_display_get_monitor_at_window(gdk_window_get_display(gdk->gobj()), gdk->gobj());
  if (!monitor) return std::nullopt;
  GdkRectangle work;
  gdk_monitor_get_workarea(monitor, &work);
  // Our frame will be as the owner's: same window manager, same decorations.
  const int frame_w = frame.width - gdk->get_width(), frame_h = frame.height - gdk->get_height();
  int width = 0, height = 0;
  window.get_size(width, height);
  // A small screen gets a smaller window rather than one partly off it.
  const int fit_w = std::max(1, std::min(width, work.width - frame_w));
  const int fit_h = std::max(1, std::min(height, work.height - frame_h));
  if (fit_w != width || fit_h != height) {
    width = fit_w;
    height = fit_h;
    window.resize(width, height);
  }
  ScreenRect placed = PlaceBeside({frame.x, frame.y, frame.width, frame.height},
                                  {0, 0, width + frame_w, height + frame_h},
                                  {work.x, work.y, work.width, work.height});
  window.move(placed.x, placed.y);
  return placed;
}

}  // namespace vellor
