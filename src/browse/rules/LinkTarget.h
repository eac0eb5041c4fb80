#pragma once

// What the label at the foot of the page says of a hovered link, and where
// it lies.

#include <string>

namespace vellor {

// The link's address as the user reads it: its path, query and fragment
// decoded (%E3%81%82 reads あ, %20 a space), the scheme and host exactly as
// they are. An address whose decoding would give something that is not
// plain readable text (invalid UTF-8, control or invisible formatting
// characters such as a right-to-left override) is shown as it came.
std::string LinkDisplayText(const std::string& uri);

// Which corner the label takes: the bottom left unless the pointer (x, y in
// the page, pixels) comes within `margin` of the label lying there
// (label_width x label_height at the page's bottom left), then the bottom
// right.
enum class LinkLabelSide { kLeft, kRight };
LinkLabelSide LinkLabelSideFor(int x, int y, int page_height, int label_width, int label_height,
                               int margin);

}  // namespace vellor
