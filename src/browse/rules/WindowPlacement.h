#pragma once

namespace vellor {

struct ScreenRect {
  int x = 0, y = 0, width = 0, height = 0;
};

// Gap between a window and the one it opens beside, in pixels.
inline constexpr int kBesideGap = 8;

// Where a window of `size` (outer width and height) opens beside `owner`
// (its outer rectangle) within the work area `work`: right of it where it
// fits, else left of it, else on the side with more room, moved as far from
// the owner as the work area allows; its top level with the owner's, kept
// inside the work area. Only x and y of the result are the place.
ScreenRect PlaceBeside(const ScreenRect& owner, const ScreenRect& size, const ScreenRect& work);

}  // namespace vellor
