#include "browse/rules/PageTools.h"

#include <cmath>
#include <iterator>

namespace vellor {

double NextZoom(double current, int direction) {
  // Levels a hair apart (1.1 read back as 1.0999999) are the same step.
  constexpr double kSame = 0.005;
  if (direction == 0 || !std::isfinite(current)) return 1.0;
  if (direction > 0) {
    for (double step : kZoomSteps)
      if (step > current + kSame) return step;
    return kZoomSteps[std::size(kZoomSteps) - 1];
  }
  for (auto it = std::rbegin(kZoomSteps); it != std::rend(kZoomSteps); ++it)
    if (*it < current - kSame) return *it;
  return kZoomSteps[0];
}

int ZoomPercent(double zoom) { return static_cast<int>(std::lround(zoom * 100)); }

std::string FindResultText(int current, int count, int limit) {
  if (count <= 0) return "見つかりません";
  std::string total =
      count > limit ? std::to_string(limit) + " 件以上" : std::to_string(count) + " 件";
  return total + "中 " + std::to_string(current) + " 件目";
}

}  // namespace vellor
