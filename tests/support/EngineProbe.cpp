/*
 * Drives a real WebKit view for tests and finds the engine's processes. Script results come back
 * asynchronously, so EvalInPage starts the call and waits in RunUntil for the callback; SettleView
 * and MovePointerIntoPage use it as their round trip to the page. The suite fixture shares one
 * server, view and window through static pointers, so StartEngineSuite must come before its other
 * calls and EndEngineSuite after them.
 */
#include "EngineProbe.h"

#include <gtkmm/window.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "TestDisplay.h"
#include "UserInput.h"
#include "browse/rules/Processes.h"
#include "browse/engine/Downloads.h"
#include "browse/engine/WebKitView.h"

namespace vellor::test {

Downloads& TestDownloads() {
  static Downloads* downloads = [] {
    auto* d = new Downloads;  // as long as the process: views may outlive any test
    std::string folder = FreshFolder();
    // The path is captured once, so every call gives the same folder, not a fresh one.
    d->SetFolder([folder] { return folder; });
    return d;
  }();
  return *downloads;
}

std::unique_ptr<WebView> NewEngineView() { return CreateWebKitView(TestDownloads()); }

std::vector<pid_t> OwnWebProcesses() {
  std::map<pid_t, pid_t> parent;
  std::vector<pid_t> web;
  for (const ProcessEntry& p : ListProcesses()) {
    parent[p.pid] = p.parent;
    // Linux keeps only 15 characters of a process name, which is where this prefix ends.
    if (p.name.rfind("WebKitWebProces", 0) == 0) web.push_back(p.pid);
  }
  std::vector<pid_t> found;
  for (pid_t pid : web) {
    // Climbs from the web process towards the root, since launchers may stand between: with 300
    // under 200 under this process 100, the second step matches. A pid that was not listed yields
    // parent 0, which ends the climb.
    for (pid_t p = parent[pid]; p > 1; p = parent[p]) {
      if (p == getpid()) {
        found.push_back(pid);
        break;
      }
    }
  }
  return found;
}

pid_t OwnNetworkProcess() {
  for (const ProcessEntry& p : ListProcesses())
    if (p.name.rfind("WebKitNetworkPr", 0) == 0 && p.parent == getpid()) return p.pid;
  return 0;
}

std::string CommOf(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/comm");
  std::string s;
  std::getline(f, s);
  return s;
}

pid_t ParentOf(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(f, line);
  // The name in parentheses may itself hold spaces or ")", so the search is for the last one; 4
  // skips ") S ". From "42 (a) b) S 7 1" this reads 7. An unreadable file leaves the line empty,
  // and substr throws.
  return std::stoi(line.substr(line.rfind(')') + 4));
}

bool SettleView(WebView& view, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // What the engine still had to tell may start more work (a superseded
  // load's end, a late title): then wait for that too.
  do {
    // Every round gets only what is left of the one deadline, so repeated work cannot restart the
    // clock.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !RunUntil([&] { return !view.Busy(); }, left)) return false;
    EvalInPage(view, "0");
    Drain();
  } while (view.Busy());
  return true;
}

bool TrustCertificate(WebView& view, GTlsCertificate* certificate, const std::string& host) {
  WebKitWebView* engine = WEBKIT_WEB_VIEW(view.Widget().gobj());
  webkit_web_context_allow_tls_certificate_for_host(webkit_web_view_get_context(engine), certificate,
                                                    host.c_str());
  // Shared with the callback, which may come after a failed wait.
  auto answered = std::make_shared<bool>(false);
  webkit_website_data_manager_fetch(
      webkit_web_view_get_website_data_manager(engine), WEBKIT_WEBSITE_DATA_COOKIES, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<bool>> done(static_cast<std::shared_ptr<bool>*>(data));
        GList* found = webkit_website_data_manager_fetch_finish(WEBKIT_WEBSITE_DATA_MANAGER(source),
                                                                result, nullptr);
        // A failed fetch gives a null list, which is freed as an empty one and still counts as the
        // answer.
        g_list_free_full(found, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
        **done = true;
      },
      new std::shared_ptr<bool>(answered));
  return RunUntil([&] { return *answered; });
}

bool MovePointerIntoPage(WebView& view, int x, int y) {
  // Counted in the test's own script world, on the page's own document.
  if (EvalInPage(view, "if (!window.vellorTestMoves) {"
                       "  window.vellorTestMoves = 0;"
                       "  document.addEventListener('mousemove', () => ++window.vellorTestMoves, true);"
                       "}"
                       "0") != "0")
    return false;
  // The count may be left over from an earlier call on this document, so success is a change from
  // it, not a value above zero.
  const std::string before = EvalInPage(view, "String(window.vellorTestMoves)");
  int step = 0;
  return RunUntil([&] {
    MovePointerTo(view.Widget(), x + step, y);
    step = 1 - step;
    return EvalInPage(view, "String(window.vellorTestMoves)") != before;
  });
}

bool AnswerHeld(LoopbackServer& server, const std::string& path) {
  // Read before the release, so the target covers the requests already waiting; later ones may
  // push the answered count past it, hence >=.
  const int requests = server.Hits(path);
  server.Release(path);
  return RunUntil([&] { return server.Answered(path) >= requests; });
}

void EngineViewTest::StartEngineSuite() {
  server_ = new LoopbackServer;
  view_ = new WebKitView(TestDownloads());
  window_ = new Gtk::Window;
  window_->set_default_size(800, 600);
  window_->add(view_->Widget());
  window_->show_all();
}

void EngineViewTest::EndEngineSuite() {
  // Must go first: each Held releases its path through server_, which is deleted below.
  held_.clear();
  delete view_;
  delete window_;
  delete server_;
  view_ = nullptr;
  window_ = nullptr;
  server_ = nullptr;
}

WebKitWebView* EngineViewTest::Engine() { return WEBKIT_WEB_VIEW(view_->Widget().gobj()); }

void EngineViewTest::Hold(const std::string& path) {
  server_->Hold(path);
  // Kept behind a pointer because a growing vector would copy the Held and destroy the old one,
  // whose destructor would release the path early.
  auto held = std::make_unique<Held>();
  held->path = path;
  held_.push_back(std::move(held));
}

std::string EvalInPage(WebView& view, const std::string& script) {
  struct Result {
    bool done = false;
    std::string value;
  };
  // Shared with the callback: an answer later than the wait still lands in
  // something alive.
  auto result = std::make_shared<Result>();
  webkit_web_view_evaluate_javascript(
      WEBKIT_WEB_VIEW(view.Widget().gobj()), script.c_str(), -1, "vellor-test", nullptr, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        std::unique_ptr<std::shared_ptr<Result>> r(static_cast<std::shared_ptr<Result>*>(data));
        // Null means the script failed: value stays "", but done is still set so that the wait
        // ends at once.
        if (JSCValue* v =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), res, nullptr)) {
          gchar* s = jsc_value_to_string(v);
          (*r)->value = s;
          g_free(s);
          g_object_unref(v);
        }
        (*r)->done = true;
      },
      new std::shared_ptr<Result>(result));
  RunUntil([&] { return result->done; });
  return result->value;
}

}  // namespace vellor::test
