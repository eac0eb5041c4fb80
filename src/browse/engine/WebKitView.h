#pragma once

#include <memory>
#include <string>
#include <vector>

#include "browse/WebView.h"

namespace vellor {

class Downloads;
struct EngineSession;
class PrivateEngine;

// The start page, compiled into the program as the GResource
// /vellorplus/pages/start.html. WebKit's own resource: scheme looks resources
// up in its network process, which does not hold ours, so the scheme vellor:
// serves everything under /vellorplus/ from this process.
inline constexpr char kHomePageUri[] = "vellor:///pages/start.html";

// WebView on WebKitGTK. All views share one web context (sandboxed web
// processes, TLS errors fail the load). WebKit headers stay out of here.
class WebKitView : public WebView {
 public:
  // The context's downloads are saved by `downloads`, which must outlive
  // the view.
  explicit WebKitView(Downloads& downloads);
  // A view for a page that `opener`'s page opened by script: it shares the
  // opener's process and context, so the two pages can reach each other.
  WebKitView(Downloads& downloads, const WebKitView& opener);
  ~WebKitView() override;
  WebKitView(const WebKitView&) = delete;
  WebKitView& operator=(const WebKitView&) = delete;

  void Navigate(const std::string& address) override;
  void GoBack() override;
  void GoForward() override;
  void GoHome() override;
  void GoSearch() override;
  void Refresh() override;
  void Stop() override;

  std::string LocationName() override;
  std::string LocationURL() override;
  bool Busy() override;
  bool Responsive() override;
  void EndPage() override;
  void Close() override;

  Gtk::Widget& Widget() override;

  PageTools& Tools() override;
  void ClearData(unsigned kinds, std::int64_t since_us, std::vector<std::string> hosts,
                 std::function<void()> done) override;
  double LoadProgress() override;
  void AnswerPermission(uint64_t id, bool allow) override;
  SiteSecurity Security() override;
  std::optional<CertificateFacts> Certificate() override;
  std::string SessionState() override;
  bool RestoreSession(const std::string& state) override;
  Cairo::RefPtr<Cairo::Surface> Favicon() override;

  // A view that starts the home page's load before it has a window or
  // anyone listening (at start-up, ahead of the window; GTK must be up,
  // gtkmm need not be). Its first GoHome finds that load under way: it
  // loads nothing again and only tells the view's state.
  static std::unique_ptr<WebKitView> GoingHome(Downloads& downloads);

  // Where 検索 goes and words typed as an address are looked up; by default
  // kSearchSite. Tests point it at a local server.
  void SetSearchSite(std::string site);

  // Whether the view keeps the sites' data in memory only.
  bool Ephemeral() const;

 private:
  friend class PrivateEngine;
  WebKitView(Downloads& downloads, const WebKitView* opener, std::shared_ptr<EngineSession> session,
             bool before_window = false);
  struct State;
  class PageToolsOnView;
  class PermissionAsks;
  struct EngineSignals;
  std::shared_ptr<State> state_;
};

std::unique_ptr<WebView> CreateWebKitView(Downloads& downloads);
// A view whose home page is already loading (WebKitView::GoingHome).
std::unique_ptr<WebView> CreateWebKitViewGoingHome(Downloads& downloads);

// Views for private windows. They share one memory-only engine session
// (cookies, cache, site data, the HTTP authentication a site asked for),
// made with the first view asked for and dropped, with all it knew, when
// the last view of it is gone; the next view starts a new one. Pages these
// views open get views of the same session.
class PrivateEngine {
 public:
  // `downloads` saves the session's downloads and must outlive this.
  explicit PrivateEngine(Downloads& downloads);
  PrivateEngine(const PrivateEngine&) = delete;
  PrivateEngine& operator=(const PrivateEngine&) = delete;

  std::unique_ptr<WebKitView> MakeView();
  // Whether a session is alive: a view of it is.
  bool Open() const;

 private:
  Downloads& downloads_;
  std::weak_ptr<EngineSession> session_;
};

// What the engine may tell pages of their notification permission before
// they ask: the sites the user allowed, or refused, for good. Call before the
// first view is made.
void InitializeNotificationSites(std::vector<std::string> allowed, std::vector<std::string> refused);

}  // namespace vellor
