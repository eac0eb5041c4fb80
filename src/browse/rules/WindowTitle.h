#pragma once

#include <string>
#include <string_view>

namespace vellor {

// The window title while the web view is busy.
inline constexpr char kBusyText[] = "接続中...";
// Follows the page title in the window title.
inline constexpr char kTitleSuffix[] = " - Vellor+";
// The same in a private window, so that it is told apart in the title bar
// and the window list.
inline constexpr char kPrivateTitleSuffix[] = " - Vellor+ (プライベート)";

// The window title for a page title: the page title followed by the suffix.
// A page must not be able to disguise the title bar, so control characters
// and line breaks become spaces, bidirectional overrides and isolates are
// dropped, bytes that are not UTF-8 become U+FFFD, and very long titles are
// cut. `suffix` is kTitleSuffix or kPrivateTitleSuffix.
std::string WindowTitle(std::string_view page_title, std::string_view suffix = kTitleSuffix);

}  // namespace vellor
