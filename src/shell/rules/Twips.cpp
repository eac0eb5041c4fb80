/*
 * Converts lengths between twips, pixels and their stored text. Fractions are written and read
 * with charconv, so the decimal point is a dot in any locale.
 */
#include "shell/rules/Twips.h"

#include <charconv>
#include <climits>
#include <cmath>

namespace vellor {

double TwipsPerPixelAt(double dpi) { return 1440.0 / (dpi > 0 ? dpi : 96.0); }

int TwipsToPixels(double twips, double twips_per_pixel) {
  double px = std::round(twips / twips_per_pixel);
  // Casting NaN or an out-of-range double to int is undefined, so these cases leave before the
  // cast.
  if (!(px > INT_MIN)) return INT_MIN;  // also NaN
  if (px >= INT_MAX) return INT_MAX;
  return static_cast<int>(px);
}

float PixelsToTwips(int pixels, double twips_per_pixel) {
  return static_cast<float>(pixels * twips_per_pixel);
}

std::string FormatTwips(float value) {
  // Whole floats up to 2^24 are exact as integers; print those as digits.
  if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 16777216.0f)
    return std::to_string(static_cast<long>(value));
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, res.ptr);
}

std::optional<float> ParseTwips(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  // from_chars accepts no leading plus.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  float value = 0;
  auto res = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must use up the whole text: "120px" stops at the p and gives nullopt.
  if (res.ec != std::errc() || res.ptr != text.data() + text.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

}  // namespace vellor
