/*
 * Turns remembered twips into a usable window rectangle: an unusable stored value gives way to a
 * default, a size is capped to a limit, and a rectangle that meets no monitor is moved onto the
 * nearest one. No state is kept between calls. Sums and areas are widened to long long because
 * coordinates near the int limits would overflow.
 */
#include "shell/rules/Geometry.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "shell/rules/Twips.h"

namespace vellor {

float ReadGeometryValue(SettingsStore& store, const char* key, long long default_twips,
                        GeometryValue kind) {
  std::optional<float> value;
  try {
    value = ParseTwips(store.ReadSetting(kGeometryApplication, kGeometrySection, key,
                                         default_twips));
  } catch (const std::exception&) {
    // An unreadable store must not keep the window from opening.
  }
  if (!value || (kind == GeometryValue::kSize && *value <= 0))
    return static_cast<float>(default_twips);
  return *value;
}

namespace {

bool Intersects(const PixelRect& a, const PixelRect& b) {
  // Strict comparisons make rectangles that only share an edge count as apart: a window at x =
  // 1920 does not meet a monitor spanning 0 to 1920.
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
    // Strictly less keeps the first of equally near monitors.
    if (d < best) best = d, nearest = &m;
  }
  const PixelRect& m = *nearest;
  PixelRect placed = window;
  // The min keeps max_x from falling below m.x, as clamp requires; a window wider than the monitor
  // lines up with its left edge. An 800-wide window at x = 3000 on a 1920-wide monitor at 0 moves
  // to 1120.
  long long max_x = (long long)m.x + m.width - std::min(window.width, m.width);
  long long max_y = (long long)m.y + m.height - std::min(window.height, m.height);
  placed.x = int(std::clamp<long long>(window.x, m.x, max_x));
  placed.y = int(std::clamp<long long>(window.y, m.y, max_y));
  return placed;
}

std::optional<PixelRect> LargestArea(const std::vector<PixelRect>& areas) {
  std::optional<PixelRect> largest;
  for (const auto& a : areas)
    if (!largest || (long long)a.width * a.height > (long long)largest->width * largest->height)
      largest = a;
  return largest;
}

float FitSize(float twips, int limit_pixels, double twips_per_pixel) {
  if (limit_pixels <= 0) return twips;
  return std::min(twips, PixelsToTwips(limit_pixels, twips_per_pixel));
}

}  // namespace vellor
