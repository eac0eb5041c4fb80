#pragma once

namespace vellor {

// The window title while the web view is busy.
inline constexpr char kBusyText[] = "接続中...";
// Follows the page title in the window title.
inline constexpr char kTitleSuffix[] = " - Vellor+";

}  // namespace vellor
