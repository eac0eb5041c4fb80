#pragma once

#include <optional>
#include <vector>

#include "settings/SettingsStore.h"

namespace vellor {

// Where the main window's outer rectangle is remembered.
inline constexpr char kGeometryApplication[] = "quillfern";
inline constexpr char kGeometrySection[] = "vellor";

// What a stored value is: a position may be anything, a size is positive.
enum class GeometryValue { kPosition, kSize };

// One stored value in twips: the stored text as a number, or the default when
// the text is no finite number (or, for a size, is not positive). A small
// size is kept as it is: the window system raises it to the smallest window
// it allows.
float ReadGeometryValue(SettingsStore& store, const char* key, long long default_twips,
                        GeometryValue kind);

struct PixelRect {
  int x, y, width, height;
};

// Where to move a window whose outer rectangle lies entirely outside every
// monitor: the nearest position inside the nearest monitor. nullopt when the
// window is at least partly visible (it stays where it is) or there are no
// monitors.
std::optional<PixelRect> PlaceOnScreen(const PixelRect& window,
                                       const std::vector<PixelRect>& monitors);

// The rectangle with the largest area; nullopt for none.
std::optional<PixelRect> LargestArea(const std::vector<PixelRect>& areas);

// A stored width or height no larger than limit_pixels: a window bigger than
// any screen cannot be used and can make the engine fail to draw. A limit that
// is not positive leaves the size alone.
float FitSize(float twips, int limit_pixels, double twips_per_pixel);

}  // namespace vellor
