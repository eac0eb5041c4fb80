#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vellor {

// Lengths on windows and controls are twips (1/1440 inch) held as floats.
// GTK works in logical pixels; the display's resolution links the two
// (TwipsPerPixel() in ui/TwipsLayout.h reads it).

// Twips per logical pixel at a resolution in dots per inch (15 at 96 dpi).
// A resolution that is not positive counts as 96 dpi.
double TwipsPerPixelAt(double dpi);

// Nearest whole pixel, clamped to the int range.
int TwipsToPixels(double twips, double twips_per_pixel);
float PixelsToTwips(int pixels, double twips_per_pixel);

// The stored text form of a length: whole numbers as plain digits with a
// leading "-" when negative; other values as the shortest text that reads
// back as the same float.
std::string FormatTwips(float value);

// Reads what FormatTwips wrote (and any plain decimal number); nullopt for
// text that is not a finite number.
std::optional<float> ParseTwips(std::string_view text);

}  // namespace vellor
