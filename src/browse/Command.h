#pragma once

namespace vellor {

// What the navigation buttons do. The page's own menu and the keyboard ask
// for the same things, and the toolbar carries each out as its button does.
enum class Command { kBack, kForward, kStop, kRefresh, kHome, kSearch };

// The key of the toolbar button that carries out the command.
constexpr const char* CommandKey(Command command) {
  switch (command) {
    case Command::kBack:
      return "Back";
    case Command::kForward:
      return "Forward";
    case Command::kStop:
      return "Stop";
    case Command::kRefresh:
      return "Refresh";
    case Command::kHome:
      return "Home";
    case Command::kSearch:
      return "Search";
  }
  return "";
}

}  // namespace vellor
