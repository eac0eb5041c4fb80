#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include <memory>

#include "browse/WebView.h"

namespace vellor {
class Downloads;
}

namespace vellor::test {

// Saves the downloads of every real engine view a test makes, in a fresh
// folder unless the test sets another.
Downloads& TestDownloads();

// A view on the real engine, as the program makes them.
std::unique_ptr<WebView> NewEngineView();

// The engine's web content processes below this test process (they run
// under bwrap).
std::vector<pid_t> OwnWebProcesses();

std::string CommOf(pid_t pid);
pid_t ParentOf(pid_t pid);

// Runs a script in the page the real engine's view shows, in a script world
// of its own, and gives its result as text ("" when it could not run).
std::string EvalInPage(WebView& view, const std::string& script);

// Waits until the view is idle and no notification is due (a little longer
// than the engine's own stragglers take); false if it stayed busy.
bool SettleView(WebView& view, std::chrono::milliseconds timeout = std::chrono::seconds(5));

}  // namespace vellor::test
