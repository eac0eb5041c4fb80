/*
 * Loads and saves the window's place in twips through the settings store, and moves a window that
 * no monitor shows back into view. BringOntoScreen converts to pixels, lets PlaceOnScreen choose a
 * spot and writes back only the position, so the size stays as it was.
 */
#include "shell/Geometry.h"

#include <gdkmm/display.h>
#include <gdkmm/monitor.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include "shell/Twips.h"

namespace vellor {

float ReadGeometryValue(SettingsStore& store, const char* key, long long default_twips,
                        bool is_size) {
  auto value = ParseTwips(store.ReadSetting(kGeometryApplication, kGeometrySection, key,
                                            default_twips));
  // Unparsable text gives the default, as does a size below the minimum; positions have no such
  // limit.
  if (!value || (is_size && *value < kMinimumStoredSize)) return static_cast<float>(default_twips);
  return *value;
}

void SaveWindowGeometry(SettingsStore& store, const FormWindow& window) {
  // One batch, so a failed save cannot leave a new position beside an old size.
  store.Apply(kGeometryApplication,
              {SettingsChange::Write(kGeometrySection, "top", FormatTwips(window.Top())),
               SettingsChange::Write(kGeometrySection, "left", FormatTwips(window.Left())),
               SettingsChange::Write(kGeometrySection, "width", FormatTwips(window.Width())),
               SettingsChange::Write(kGeometrySection, "height", FormatTwips(window.Height()))});
}

namespace {

bool Intersects(const PixelRect& a, const PixelRect& b) {
  // Strict comparisons: rectangles that merely share an edge do not intersect. The sums are made
  // in long long because they may exceed int.
  return (long long)a.x < (long long)b.x + b.width && (long long)b.x < (long long)a.x + a.width &&
         (long long)a.y < (long long)b.y + b.height && (long long)b.y < (long long)a.y + a.height;
}

// Distance along one axis between the spans [a, a+al) and [b, b+bl).
double Gap(long long a, long long al, long long b, long long bl) {
  if (a + al <= b) return double(b - (a + al));
  if (b + bl <= a) return double(a - (b + bl));
  return 0;
}

}  // namespace

std::optional<PixelRect> PlaceOnScreen(const PixelRect& window,
                                       const std::vector<PixelRect>& monitors) {
  if (monitors.empty()) return std::nullopt;
  for (const auto& m : monitors)
    if (Intersects(window, m)) return std::nullopt;
  const PixelRect* nearest = nullptr;
  double best = INFINITY;
  for (const auto& m : monitors) {
    double d = std::hypot(Gap(window.x, window.width, m.x, m.width),
                          Gap(window.y, window.height, m.y, m.height));
    // Strictly less, so the first of equally near monitors wins.
    if (d < best) best = d, nearest = &m;
  }
  const PixelRect& m = *nearest;
  PixelRect placed = window;
  // The min keeps max_x from falling below m.x, as clamp requires; a window wider than the monitor
  // lands at its left edge. With a monitor at 0, 1920 wide, and a window at 2500, 800 wide, max_x
  // is 1120 and the window moves there.
  long long max_x = (long long)m.x + m.width - std::min(window.width, m.width);
  long long max_y = (long long)m.y + m.height - std::min(window.height, m.height);
  placed.x = int(std::clamp<long long>(window.x, m.x, max_x));
  placed.y = int(std::clamp<long long>(window.y, m.y, max_y));
  return placed;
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
  // No result means no change, which spares a visible window the rounding through pixels.
  if (auto placed = PlaceOnScreen(rect, monitors)) {
    window.SetLeft(PixelsToTwips(placed->x, tpp));
    window.SetTop(PixelsToTwips(placed->y, tpp));
  }
}

}  // namespace vellor
