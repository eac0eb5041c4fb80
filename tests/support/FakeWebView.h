#pragma once

#include <gtkmm/drawingarea.h>
#include <gtkmm/window.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "browse/WebView.h"

namespace vellor::test {

// A web view that loads nothing: it records each call, and the test sets what
// it reports and fires its notifications. It is its own tools.
class FakeWebView : public WebView, public PageTools {
 public:
  void Navigate(const std::string& address) override { Record("Navigate:" + address); }
  void GoBack() override { Record("GoBack"); }
  void GoForward() override { Record("GoForward"); }
  void GoHome() override { Record("GoHome"); }
  void GoSearch() override { Record("GoSearch"); }
  void Refresh() override { Record("Refresh"); }
  void Stop() override {
    Record("Stop");
    busy = false;
  }
  std::string LocationName() override { return Read("LocationName", title); }
  std::string LocationURL() override { return Read("LocationURL", url); }
  bool Busy() override {
    if (Fails("Busy")) throw std::runtime_error("Busy refused");
    return busy;
  }
  bool Responsive() override { return responsive; }
  void EndPage() override {
    Record("EndPage");
    responsive = true;
  }
  void Close() override { Record("Close"); }
  Gtk::Widget& Widget() override { return area; }
  PageTools& Tools() override { return *this; }
  void Find(const std::string& text, PageTools::FindStep step) override {
    static const char* const steps[] = {"first", "next", "previous"};
    Record("Find:" + text + ":" + steps[int(step)]);
  }
  void EndFind() override { Record("EndFind"); }
  double Zoom() override { return zoom; }
  void SetZoom(double factor) override {
    Record("SetZoom");
    zoom = factor;
  }
  void Print() override { Record("Print"); }
  void ClearData(unsigned kinds, std::int64_t since_us, std::vector<std::string> hosts,
                 std::function<void()> done) override {
    std::string sites;
    for (const auto& host : hosts) sites += (sites.empty() ? "" : ",") + host;
    Record("ClearData:" + std::to_string(kinds) + ":" + std::to_string(since_us) + ":" + sites);
    if (done) done();
  }
  void LeaveFullScreen() override {
    Record("LeaveFullScreen");
    FirePageFullScreen(false);
  }

  double LoadProgress() override { return progress; }
  void AnswerPermission(uint64_t id, bool allow) override {
    Record("AnswerPermission:" + std::to_string(id) + ":" + (allow ? "allow" : "deny"));
  }
  SiteSecurity Security() override { return security; }
  std::optional<CertificateFacts> Certificate() override { return certificate; }
  std::string SessionState() override { return Read("SessionState", session); }
  bool RestoreSession(const std::string& state) override {
    Record("RestoreSession:" + state);
    session = state;
    return !state.empty();
  }
  Cairo::RefPtr<Cairo::Surface> Favicon() override { return favicon; }

  FakeWebView() { area.set_can_focus(true); }

  // As the engine tells that the page has settled (a load or a stop is over).
  void FirePageSettled() { events_.page_settled.emit(); }
  // Tells the window's poller that what the view reports has changed, as a
  // real view does whenever it has.
  void FireStateChanged() { events_.state_changed.emit(); }
  // As if the user picked a navigation item of the page's menu.
  void FireMenuCommand(Command command) { events_.menu_command.emit(command); }
  // As the engine tells of a page that stops (or starts again) answering.
  void SetResponsive(bool value) {
    responsive = value;
    events_.state_changed.emit();
  }
  void FireFindResult(int current, int count) { events_.find_result.emit({current, count}); }
  // A page's own full screen begins or ends; the window goes with it, as
  // the engine makes it.
  void FirePageFullScreen(bool on) {
    if (auto* window = dynamic_cast<Gtk::Window*>(area.get_toplevel())) {
      if (on)
        window->fullscreen();
      else
        window->unfullscreen();
    }
    events_.page_full_screen.emit(on);
  }

  // As the engine tells of a committed top-level load.
  void FireLoadCommitted(const std::string& uri, bool error_page = false) {
    url = uri;
    events_.load_committed.emit({uri, error_page});
  }
  // As a page asks for a page beside it; true when the window took the view.
  bool FireNewPage(std::unique_ptr<WebView> view, bool background) {
    NewPageRequest request{std::move(view), background};
    events_.new_page.emit(request);
    return request.view == nullptr;
  }
  void FirePopupBlocked(const std::string& uri) { events_.popup_blocked.emit(uri); }

  // As the engine tells how far a load has come.
  void FireProgress(double value) {
    progress = value;
    events_.progress_changed.emit();
  }

  // As the engine tells of the link under the pointer ("" when it left).
  void FireLinkHovered(const std::string& uri) { events_.link_hovered.emit(uri); }

  // As the engine tells that the page shown came another way.
  void FireSecurity(SiteSecurity value, std::optional<CertificateFacts> facts = std::nullopt) {
    security = value;
    certificate = std::move(facts);
    events_.security_changed.emit();
  }

  // As a page asks for a permission.
  void FirePermissionRequest(const PermissionRequest& request) {
    events_.permission_requested.emit(request);
  }
  void FireNotification(const std::string& title, const std::string& body) {
    events_.notification.emit(title, body);
  }

  // Every call whose name (e.g. "Navigate", "Stop") is listed throws.
  std::vector<std::string> failing;
  std::vector<std::string> calls;
  bool busy = false;
  bool responsive = true;
  double zoom = 1.0;
  double progress = 0;
  SiteSecurity security = SiteSecurity::kNone;
  std::optional<CertificateFacts> certificate;
  std::string title;
  std::string url;
  // What SessionState gives and RestoreSession took last.
  std::string session;
  Cairo::RefPtr<Cairo::Surface> favicon;
  Gtk::DrawingArea area;

 private:
  bool Fails(const std::string& name) const {
    for (const auto& f : failing)
      if (f == name) return true;
    return false;
  }
  void Record(const std::string& call) {
    std::string name = call.substr(0, call.find(':'));
    if (Fails(name)) throw std::runtime_error(name + " refused");
    calls.push_back(call);
  }
  std::string Read(const std::string& name, const std::string& value) const {
    if (Fails(name)) throw std::runtime_error(name + " refused");
    return value;
  }
};

// Makes fake views for the program's start-up and remembers the latest.
inline std::function<std::unique_ptr<WebView>()> MakeFakeViews(FakeWebView*& latest) {
  return [&latest] {
    auto view = std::make_unique<FakeWebView>();
    latest = view.get();
    return std::unique_ptr<WebView>(std::move(view));
  };
}

}  // namespace vellor::test
