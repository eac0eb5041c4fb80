#pragma once

#include <cairomm/surface.h>
#include <gtkmm/widget.h>
#include <sigc++/signal.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "browse/Command.h"
#include "browse/rules/Permissions.h"
#include "browse/rules/Security.h"

namespace vellor {

// What the window does with the page shown besides loading it: find in
// page, zoom, print, and ending the page's own full screen.
class PageTools {
 public:
  virtual ~PageTools() = default;

  // Find in page; matches ignore case and wrap around the page's end.
  // kFirst searches for the text from the top of the page, kNext and
  // kPrevious move on from the current match (a new search when the text or
  // the page changed). Each call is answered by the view's find_result.
  enum class FindStep { kFirst, kNext, kPrevious };
  virtual void Find(const std::string& text, FindStep step) = 0;
  // Takes the highlights away; the match found last stays selected.
  virtual void EndFind() = 0;
  // Matches are counted up to this many; more are reported as one more.
  static constexpr int kFindLimit = 1000;
  struct FindResult {
    int current = 0;  // from 1; 0 when nothing was found
    int count = 0;
  };

  // Page zoom: 1.0 is 100 %. Text, images and the layout width all scale.
  virtual double Zoom() = 0;
  virtual void SetZoom(double factor) = 0;

  // Opens the print dialog for the page and prints what the user chooses
  // there; returns when the dialog has closed.
  virtual void Print() = 0;

  // Makes the page leave its own full screen (the window with it).
  virtual void LeaveFullScreen() = 0;
};

// The engine as the main window sees it (the WebKitGTK one is in
// browse/engine/, a fake one in the tests). Every call returns at once; loading
// goes on inside the engine. A call the engine refuses throws. What the view
// has to tell comes as its events(); what the window does with the page
// shown besides loading it, through Tools().
class WebView {
 public:
  virtual ~WebView() = default;

  // Starts loading the address as the user typed it.
  virtual void Navigate(const std::string& address) = 0;
  virtual void GoBack() = 0;
  virtual void GoForward() = 0;
  // The browser's own start page.
  virtual void GoHome() = 0;
  // A web search site's start page.
  virtual void GoSearch() = 0;
  virtual void Refresh() = 0;
  // Ends the pending navigation and downloads.
  virtual void Stop() = 0;

  // The current page's title ("" for a page without one): the name the
  // window shows for where it is.
  virtual std::string LocationName() = 0;
  // The current page's address.
  virtual std::string LocationURL() = 0;
  // True while a navigation or download is under way.
  virtual bool Busy() = 0;

  // False while the page's process does not answer (a script that never
  // ends). A navigation the user asks for meanwhile ends that process first.
  virtual bool Responsive() = 0;
  // Ends the page that stopped answering and shows a page saying so; the
  // address stays, so Refresh tries it again.
  virtual void EndPage() = 0;
  // Ends the page for good (the window closed): nothing of it runs any more.
  virtual void Close() = 0;

  // The widget the window lays out; the layout gives it its size.
  virtual Gtk::Widget& Widget() = 0;

  // Find, zoom, print and the page's full screen.
  virtual PageTools& Tools() = 0;
  using FindStep = PageTools::FindStep;
  using FindResult = PageTools::FindResult;

  // What ClearData removes of what the engine keeps for this view's pages
  // (those of its network session: every ordinary window shares one).
  enum DataKind : unsigned {
    kCookiesAndSiteData = 1u << 0,  // cookies, storage, databases, service workers
    kCache = 1u << 1,               // the memory and disk caches
  };
  // Removes the kinds of data stored from `since_us` (g_get_real_time) on,
  // all of it for 0; `done` runs on the main context once it is gone, so the
  // next request goes without it. The engine cannot tell when a cookie was
  // set: from a time on, the cookies that go are those of the sites of
  // `hosts` (the ones visited since).
  virtual void ClearData(unsigned kinds, std::int64_t since_us, std::vector<std::string> hosts,
                         std::function<void()> done) = 0;

  // The back/forward list as bytes for RestoreSession ("" when the engine
  // has none to give).
  virtual std::string SessionState() = 0;
  // Takes a list from SessionState and loads its current entry; false when
  // the bytes are not a list.
  virtual bool RestoreSession(const std::string& state) = 0;
  // The site's icon, null while the engine has none.
  virtual Cairo::RefPtr<Cairo::Surface> Favicon() = 0;

  // How far the load under way has come, from 0 to 1 (the engine's
  // estimate); 0 when nothing loads.
  virtual double LoadProgress() = 0;

  // How the page shown came: from the program, over a checked connection,
  // a plain one, or after its certificate was refused.
  virtual SiteSecurity Security() = 0;
  // The certificate of the page's connection, if it came over one.
  virtual std::optional<CertificateFacts> Certificate() = 0;

  // A page asks for something only the user may allow. The request waits
  // for AnswerPermission (a request never answered is refused when its page
  // goes).
  struct PermissionRequest {
    uint64_t id = 0;
    std::string origin;  // "scheme://host:port" of the page asking
    std::string host;
    PermissionKind kind = PermissionKind::kLocation;
  };
  virtual void AnswerPermission(uint64_t id, bool allow) = 0;

  // A top-level load committed: the address the page now shows, and whether
  // what shows is one of our own pages standing for a load that failed.
  struct CommittedLoad {
    std::string uri;
    bool error_page = false;
  };

  // A page the user (or a click's script) asks to open beside this one: a
  // link for a new window, a middle click or Ctrl+click on a link,
  // window.open from a click. `view` already loads it (sharing its opener's
  // process where the page needs that); a handler that shows it takes the
  // view. One left untaken is dropped, and a clicked link opens here instead.
  struct NewPageRequest {
    std::unique_ptr<WebView> view;
    bool background = false;  // the user asked for it behind the current page
  };

  // What the view tells, each as a signal of its own; the view emits them,
  // the window connects to them.
  struct Events {
    // The page has settled: a load (or a stop, or a page ending) is over
    // and its title and address can be read.
    sigc::signal<void()> page_settled;
    // Busy, LocationName, LocationURL, Responsive or Favicon may have
    // changed. The window's poller sleeps in between, so every change must
    // be told here.
    sigc::signal<void()> state_changed;
    // The user picked a navigation item of the page's own menu (back,
    // forward, stop, refresh): the window runs the handler of the toolbar
    // button that does the same.
    sigc::signal<void(Command)> menu_command;
    // The answer to each of Tools().Find and the steps after it.
    sigc::signal<void(FindResult)> find_result;
    // The page's own full screen (a video's full-screen button): true when
    // the page has asked for it and the engine makes the window full
    // screen, false when the page has left it and the engine restores the
    // window.
    sigc::signal<void(bool)> page_full_screen;
    sigc::signal<void(const CommittedLoad&)> load_committed;
    // LoadProgress may have changed.
    sigc::signal<void()> progress_changed;
    // The address of the link the pointer has moved onto; "" once it has
    // left the link.
    sigc::signal<void(const std::string&)> link_hovered;
    // Security or Certificate may have changed.
    sigc::signal<void()> security_changed;
    sigc::signal<void(const PermissionRequest&)> permission_requested;
    // A page the user let show notifications shows one: title and body.
    sigc::signal<void(const std::string&, const std::string&)> notification;
    sigc::signal<void(NewPageRequest&)> new_page;
    // A pop-up nobody clicked for was blocked; the address is what it would
    // have shown ("" for a blank one).
    sigc::signal<void(const std::string&)> popup_blocked;
  };
  Events& events() { return events_; }

 protected:
  Events events_;
};

}  // namespace vellor
