/*
 * Carries a window's place between twips on the form, text in the settings store and pixels on the
 * monitors. Both save functions build the same list of changes and differ in when the store is
 * written. BringOntoScreen works in pixels, leaves the decision to PlaceOnScreen and writes back a
 * position only when it gets one.
 */
#include "shell/WindowGeometry.h"

#include <gdkmm/display.h>
#include <gdkmm/monitor.h>

#include <iostream>
#include <vector>

#include "settings/BackgroundSaves.h"

#include "shell/rules/Geometry.h"
#include "shell/rules/Twips.h"

namespace vellor {

namespace {

std::vector<SettingsChange> GeometryChanges(const FormWindow& window) {
  return {SettingsChange::Write(kGeometrySection, "top", FormatTwips(window.Top())),
          SettingsChange::Write(kGeometrySection, "left", FormatTwips(window.Left())),
          SettingsChange::Write(kGeometrySection, "width", FormatTwips(window.Width())),
          SettingsChange::Write(kGeometrySection, "height", FormatTwips(window.Height()))};
}

}  // namespace

void SaveWindowGeometry(SettingsStore& store, const FormWindow& window) {
  store.Apply(kGeometryApplication, GeometryChanges(window));
}

void SaveWindowGeometryLater(SettingsStore& store, const FormWindow& window) {
  // The four values are read from the window during this call, so the save that follows needs the
  // store but no longer the window, which may be closing.
  BackgroundSaves::Shared().Apply(store, kGeometryApplication, GeometryChanges(window), {},
                                  [](const std::string& error) {
                                    // The window closes regardless; say why its place will not be
                                    // remembered.
                                    std::cerr << "Vellor+: ウィンドウの位置を保存できませんでした: "
                                              << error << "\n";
                                  });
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
  // Whole monitors count here, panels included, unlike the work areas above.
  for (int i = 0; i < display->get_n_monitors(); ++i) {
    Gdk::Rectangle g;
    display->get_monitor(i)->get_geometry(g);
    monitors.push_back({g.get_x(), g.get_y(), g.get_width(), g.get_height()});
  }
  const double tpp = TwipsPerPixel();
  // At 96 dpi a pixel is 15 twips, so a Left of 1500 is checked as 100.
  PixelRect rect{TwipsToPixels(window.Left(), tpp), TwipsToPixels(window.Top(), tpp),
                 TwipsToPixels(window.Width(), tpp), TwipsToPixels(window.Height(), tpp)};
  // Without a result the window keeps its exact twips, not values rounded through pixels. With
  // one, only the position changes, never the size.
  if (auto placed = PlaceOnScreen(rect, monitors)) {
    window.SetLeft(PixelsToTwips(placed->x, tpp));
    window.SetTop(PixelsToTwips(placed->y, tpp));
  }
}

}  // namespace vellor
