#include "shell/PageNews.h"

#include <giomm/notification.h>

#include "browse/rules/WindowTitle.h"
#include "shell/frmBrowser.h"
#include "ui/Guarded.h"

namespace vellor {

PageNews::PageNews(frmBrowser& window, SettingsStore& store) : window_(window), permissions_(store) {}

void PageNews::Wire(Page& page) {
  frmBrowser* w = &window_;
  Page* p = &page;
  // A page that is not shown keeps its news to itself.
  auto shown = [w, p] { return w->pages.IsShown(p); };
  WebView& view = p->brwWebBrowser.View();
  view.events().page_settled.connect([w, shown] {
    if (shown()) w->brwWebBrowser_DownloadComplete();
  });
  view.events().menu_command.connect([w, shown](Command command) {
    if (shown()) w->tbToolBar.Click(command);
  });
  view.events().state_changed.connect([w, shown] {
    if (shown()) w->timTimer.Poke();
  });
  view.events().page_full_screen.connect([w, shown](bool on) {
    if (shown()) w->fullScreen.brwWebBrowser_PageFullScreen(on);
  });
  view.events().progress_changed.connect([w, shown, p] {
    if (shown()) w->cboAddress.ShowProgress(p->Progress());
  });
  view.events().security_changed.connect([w, shown, p] {
    if (shown()) Guarded([&] { w->cboAddress.ShowSecurity(p->brwWebBrowser->Security()); });
  });
  // A private window remembers no answer: the site asks again next time.
  if (!w->kind.IsPrivate()) p->barPermission.SetMemory(&permissions_);
  // A notification the user let the site show goes to the desktop, from any
  // page.
  view.events().notification.connect([w](const std::string& title, const std::string& body) {
    Guarded([&] {
      auto app = w->get_application();
      // Only a registered application reaches the desktop's notifications.
      if (!app || !app->is_registered()) return;
      auto notification = Gio::Notification::create(title.empty() ? "Vellor+" : title);
      if (!body.empty()) notification->set_body(body);
      app->send_notification(notification);
    });
  });
  p->signal_loading().connect([w, shown] {
    if (shown()) w->timTimer.SetEnabled(true);
  });
  w->history.WirePage(page);
}

void PageNews::WriteState(Page& page) {
  frmBrowser& w = window_;
  WebBrowser& brwWebBrowser = page.brwWebBrowser;
  if (!brwWebBrowser.HasView()) return;
  std::string address;
  Guarded([&] { address = brwWebBrowser->LocationURL(); });
  Guarded([&] { w.cboAddress.Resume(page.address_edit, address); });
  // The box's progress and security icon are the shown page's too.
  Guarded([&] { w.cboAddress.ShowProgress(page.Progress()); });
  Guarded([&] { w.cboAddress.ShowSecurity(brwWebBrowser->Security()); });
  bool busy = false;
  Guarded([&] { busy = brwWebBrowser->Busy(); });
  if (busy) {
    w.caption.Set(kBusyText);
    w.timTimer.SetEnabled(true);
  } else {
    w.timTimer.SetEnabled(false);
    Guarded([&] { w.caption.Set(w.caption.For(brwWebBrowser->LocationName())); });
  }
}

}  // namespace vellor
