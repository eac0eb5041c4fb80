#pragma once

#include "browse/rules/Permissions.h"
#include "settings/SettingsStore.h"

namespace vellor {

class Page;
class frmBrowser;

// What passes between the window and its pages: each page's news reaches
// the window's handlers only while it is the one shown, and showing a page
// writes its state (title, address, busy timer) into the window. The
// answers the user gave sites for good, and a site's notifications to the
// desktop, are the window's for all its pages.
class PageNews {
 public:
  PageNews(frmBrowser& window, SettingsStore& store);

  // Connects a new page's news to the window.
  void Wire(Page& page);
  // Writes the page's state into the window: title, address, busy timer.
  void WriteState(Page& page);
  // What the user allowed or refused sites for good.
  RememberedPermissions& Permissions() { return permissions_; }

 private:
  frmBrowser& window_;
  RememberedPermissions permissions_;
};

}  // namespace vellor
