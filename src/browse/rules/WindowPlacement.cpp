/*
 * Works out a window's place beside its owner, in long long so that sums of large int coordinates
 * do not overflow.
 */
#include "browse/rules/WindowPlacement.h"

#include <algorithm>

namespace vellor {

ScreenRect PlaceBeside(const ScreenRect& owner, const ScreenRect& size, const ScreenRect& work) {
  ScreenRect placed = size;
  const long long work_right = (long long)work.x + work.width;
  const long long right = (long long)owner.x + owner.width + kBesideGap;
  const long long left = (long long)owner.x - kBesideGap - size.width;
  long long x;
  if (right + size.width <= work_right) {
    x = right;
  } else if (left >= work.x) {
    x = left;
  } else {
    // No side has room: as far to the roomier side as the screen goes.
    const long long room_right = work_right - ((long long)owner.x + owner.width);
    const long long room_left = (long long)owner.x - work.x;
    // With work 0 to 1000, an owner at 100 of width 700 and a size of 400, right is 808 and left
    // is -308; the rooms are 200 and 100, so x is 600.
    x = room_right >= room_left ? work_right - size.width : work.x;
  }
  // A window larger than the work area gets the area's own edge as maximum, which keeps clamp's
  // bounds in order.
  const long long max_x = std::max<long long>(work.x, work_right - size.width);
  const long long max_y =
      std::max<long long>(work.y, (long long)work.y + work.height - size.height);
  placed.x = int(std::clamp<long long>(x, work.x, max_x));
  placed.y = int(std::clamp<long long>(owner.y, work.y, max_y));
  return placed;
}

}  // namespace vellor
