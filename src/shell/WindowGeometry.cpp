#include "shell/WindowGeometry.h"

#include <gdkmm/display.h>
#include <gdkmm/monitor.h>

#include <vector>

#include "shell/rules/Geometry.h"
#include "shell/rules/Twips.h"

namespace vellor {

void SaveWindowGeometry(SettingsStore& store, const FormWindow& window) {
  store.Apply(kGeometryApplication,
              {SettingsChange::Write(kGeometrySection, "top", FormatTwips(window.Top())),
               SettingsChange::Write(kGeometrySection, "left", FormatTwips(window.Left())),
               SettingsChange::Write(kGeometrySection, "width", FormatTwips(window.Width())),
               SettingsChange::Write(kGeometrySection, "height", FormatTwips(window.Height()))});
}

std::vector<PixelRect> MonitorWorkAreas() {
  std::vector<PixelRect> areas;
  auto display = Gdk::Display::get_default();
  if (!display) return areas;
  for (int i = 0; i < display->get_n_monitors(); ++i) {
    Gdk::Rectangle r;
    display->get_monitor(i)->get_workarea(r);
    areas.push_back({r.get_x(), r.get_y(), r.get_width(), r.get_height()});
  }
  return areas;
}

void BringOntoScreen(FormWindow& window) {
  auto display = Gdk::Display::get_default();
  if (!display) return;
  std::vector<PixelRect> monitors;
  for (int i = 0; i < display->get_n_monitors(); ++i) {
    Gdk::Rectangle g;
    display->get_monitor(i)->get_geometry(g);
    monitors.push_back({g.get_x(), g.get_y(), g.get_width(), g.get_height()});
  }
  const double tpp = TwipsPerPixel();
  PixelRect rect{TwipsToPixels(window.Left(), tpp), TwipsToPixels(window.Top(), tpp),
                 TwipsToPixels(window.Width(), tpp), TwipsToPixels(window.Height(), tpp)};
  if (auto placed = PlaceOnScreen(rect, monitors)) {
    window.SetLeft(PixelsToTwips(placed->x, tpp));
    window.SetTop(PixelsToTwips(placed->y, tpp));
  }
}

}  // namespace vellor
