/*
 * Small calculations for zoom, find and spell checking that depend only on their arguments.
 */
#include "browse/rules/PageTools.h"

#include <cmath>
#include <iterator>

namespace vellor {

double NextZoom(double current, int direction) {
  // Levels a hair apart (1.1 read back as 1.0999999) are the same step.
  constexpr double kSame = 0.005;
  if (direction == 0 || !std::isfinite(current)) return 1.0;
  if (direction > 0) {
    // The steps ascend, so the first one clearly above is the nearest. From 1.0999999 the bar is
    // 1.1049999, which passes over 1.1 and gives 1.2.
    for (double step : kZoomSteps)
      if (step > current + kSame) return step;
    return kZoomSteps[std::size(kZoomSteps) - 1];
  }
  for (auto it = std::rbegin(kZoomSteps); it != std::rend(kZoomSteps); ++it)
    if (*it < current - kSame) return *it;
  return kZoomSteps[0];
}

// Rounds, because truncating would show 1.0999999 as 109.
int ZoomPercent(double zoom) { return static_cast<int>(std::lround(zoom * 100)); }

std::string FindResultText(int current, int count, int limit) {
  if (count <= 0) return "見つかりません";
  std::string total =
      count > limit ? std::to_string(limit) + " 件以上" : std::to_string(count) + " 件";
  return total + "中 " + std::to_string(current) + " 件目";
}

std::vector<std::string> SpellCheckLanguages(std::string_view locale) {
  constexpr std::string_view kEnglish = "en_US";
  // "ll_CC.codeset@modifier": only the language and the country matter.
  std::string_view name = locale.substr(0, locale.find_first_of(".@"));
  std::vector<std::string> languages;
  const bool plain = name.empty() || name == "C" || name == "POSIX";
  const bool letters = !name.empty() && name.find_first_not_of(
                                            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_") ==
                                            std::string_view::npos;
  // "de_DE.UTF-8" gives de_DE, then en_US; "en_US.UTF-8" gives en_US once. A name with a digit or
  // hyphen is dropped, leaving English alone.
  if (!plain && letters && name != kEnglish) languages.emplace_back(name);
  languages.emplace_back(kEnglish);
  return languages;
}

}  // namespace vellor
