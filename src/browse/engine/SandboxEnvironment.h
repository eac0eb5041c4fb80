#pragma once

#include <optional>
#include <ostream>
#include <string>

namespace vellor {

// Makes the process environment one in which the engine's sandbox can start,
// and says on `log`, one line each, what it changed and why:
//   - HOME, the XDG base folders and the other paths the sandbox binds
//     (PlanFolders);
//   - XDG_CACHE_HOME becomes a folder of the program's own below the cache
//     folder (not said: nothing is wrong), which is all the sandbox sees of it;
//   - a session bus address that does not answer is replaced by the runtime
//     folder's bus, or dropped;
//   - the accessibility bus is the first of AT_SPI_BUS_ADDRESS, the root
//     window's AT_SPI_BUS and the session bus's org.a11y.Bus that answers, and
//     is handed to GTK and the engine through AT_SPI_BUS_ADDRESS. When one was
//     named but none answers, accessibility is off for the run.
// The sandbox itself always stays on. Must run before anything asks GLib for
// the XDG folders (it keeps its first answer) and before GTK starts (it loads
// its accessibility bridge then).
void PrepareEngineEnvironment(std::ostream& log);

// Whether a D-Bus message bus at the address accepts us within a short
// while.
bool BusAnswers(const std::string& address);

// The accessibility bus address the session bus's org.a11y.Bus gives, within
// a short while; nullopt when there is none.
std::optional<std::string> SessionAccessibilityBus(const std::string& session_address);

// AT_SPI_BUS_ADDRESS when accessibility is off: no socket path for the
// sandbox to bind, and nothing connects to it.
inline constexpr char kNoAccessibilityBus[] = "unix:abstract=vellorplus-no-accessibility-bus";

}  // namespace vellor
