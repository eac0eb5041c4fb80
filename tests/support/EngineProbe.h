#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include <memory>

#include "LoopbackServer.h"
#include "browse/WebView.h"
#include "browse/engine/WebKitView.h"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _GTlsCertificate GTlsCertificate;

namespace Gtk {
class Window;
}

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
// The engine's network process (a child of this process), 0 if none runs.
pid_t OwnNetworkProcess();

std::string CommOf(pid_t pid);
pid_t ParentOf(pid_t pid);

// Runs a script in the page the real engine's view shows, in a script world
// of its own, and gives its result as text ("" when it could not run).
std::string EvalInPage(WebView& view, const std::string& script);

// Lets the view's engine accept the certificate for the host, for this test
// only, and waits until it holds: the engine's network process learns it on
// its line from this process, and may take a page's requests, which come on
// another line, first. A round trip on the same line, answered after it,
// ends the wait.
bool TrustCertificate(WebView& view, GTlsCertificate* certificate, const std::string& host);

// Moves the pointer to (x, y) of the view until the page has seen it move:
// the engine may miss a lone pointer move over a page that has just come in,
// where a hand makes many. Each look is a round trip to the page, which the
// next move waits for; the moves alternate by a pixel, so that each is a
// move. False if the page saw none.
bool MovePointerIntoPage(WebView& view, int x, int y);

// Waits until the view is idle and has nothing more to tell: once it is
// idle, a round trip to its web process (which answers after everything it
// sent before) and the main loop drained, and again while that made it
// busy. False if it is still busy at the timeout.
bool SettleView(WebView& view, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Lets the server answer the held requests to `path` and waits until it has
// answered every request to it so far: the moment a held page arrives.
bool AnswerHeld(LoopbackServer& server, const std::string& path);

// One view on the real engine, in a window of its own, for a whole suite of
// tests, with pages from a loopback server. A suite's SetUpTestSuite calls
// StartEngineSuite() and adds its routes; TearDownTestSuite calls
// EndEngineSuite().
class EngineViewTest : public testing::Test {
 protected:
  static void StartEngineSuite();
  static void EndEngineSuite();

  // Each test starts on an idle view.
  void SetUp() override { ASSERT_TRUE(Settle()); }
  // A test's held pages are let go.
  void TearDown() override { held_.clear(); }

  static WebKitWebView* Engine();
  static bool Settle(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return SettleView(*view_, timeout);
  }
  static bool Load(const std::string& address) {
    view_->Navigate(address);
    return Settle();
  }
  static std::string Eval(const std::string& script) { return EvalInPage(*view_, script); }

  // Holds `path` on the server for the rest of the test (see
  // LoopbackServer::Hold).
  static void Hold(const std::string& path);

  static inline LoopbackServer* server_ = nullptr;
  static inline WebKitView* view_ = nullptr;
  static inline Gtk::Window* window_ = nullptr;

 private:
  // Releases its path when it goes.
  struct Held {
    std::string path;
    ~Held() { server_->Release(path); }
  };
  static inline std::vector<std::unique_ptr<Held>> held_;
};

}  // namespace vellor::test
