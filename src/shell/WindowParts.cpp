/*
 * Carries out small jobs for a browser window by reaching into its public parts. The title goes to
 * the current page and the window together, new tabs are opened through the window's pages and
 * then navigated, and queued settings notices are reduced to one bar.
 */
#include "shell/WindowParts.h"

#include <memory>
#include <optional>
#include <utility>

#include "browse/rules/WindowTitle.h"
#include "history/NoHistoryStore.h"
#include "shell/frmBrowser.h"
#include "shell/rules/SettingsNoticeText.h"
#include "ui/Guarded.h"
#include "ui/Trace.h"

namespace vellor {

WindowKindPart::WindowKindPart(WindowKind kind)
    : kind(kind), no_history(kind == WindowKind::kPrivate ? std::make_unique<NoHistoryStore>() : nullptr) {}

void WindowCaption::Set(const std::string& caption) {
  frmBrowser& w = window_;
  // Null only while the first page is made.
  if (Page* page = w.pages.PageCount() ? &w.pages.Current() : nullptr) page->SetTitle(caption);
  // Bytes, not Glib::ustring's collation: titles that collate alike still differ.
  if (w.get_title().raw() != caption) {
    w.set_title(caption);
    if (TraceOn()) TraceMark(caption == kBusyText ? "busy text written" : "title written");
  }
}

std::string WindowCaption::For(const std::string& page_title) const {
  return WindowTitle(page_title, window_.kind.IsPrivate() ? kPrivateTitleSuffix : kTitleSuffix);
}

void TabCommands::NewTab() {
  frmBrowser& w = window_;
  Page& page = w.pages.OpenPage(nullptr, /*background=*/false, /*next_to_current=*/false);
  Guarded([&] { page.brwWebBrowser->GoHome(); });
  // The tick shows the busy text while the page loads, then writes its title and stops the timer.
  Guarded([&] { w.timTimer.SetEnabled(true); });
  if (w.fullScreen.ChromeHidden()) w.fullScreen.RevealChrome();
  w.cboAddress.get_entry()->grab_focus();
  w.cboAddress.get_entry()->select_region(0, -1);
  // The home page's address arrives once it has loaded: selected, so that
  // what the user types replaces it.
  auto once = std::make_shared<sigc::connection>();
  *once = page.brwWebBrowser->events().page_settled.connect([win = &w, once, p = &page] {
    // Only the first settling counts, so later navigations leave the selection alone. The
    // connection is shared because connect() returns it after the lambda is built.
    once->disconnect();
    Gtk::Entry* entry = win->cboAddress.get_entry();
    if (win->pages.IsShown(p) && win->get_focus() == entry && !win->cboAddress.IsUsers())
      entry->select_region(0, -1);
  });
}

void TabCommands::OpenFavorite(int16_t Index) {
  frmBrowser& w = window_;
  const std::optional<std::string> address = w.favorites.AddressAt(Index);
  // Checked before a page is opened, so an index without an address leaves no empty tab behind.
  if (!address) return;
  Page& page = w.pages.OpenPage(nullptr, /*background=*/false, /*next_to_current=*/true);
  w.timTimer.SetEnabled(true);
  page.brwWebBrowser->Navigate(*address);
}

void SettingsNoticeBar::ShowStoreNotice() {
  std::optional<SettingsNotice> last;
  while (auto notice = store_.TakeNotice()) last = std::move(notice);
  // The loop has emptied the store's queue: of three waiting notices only the third is shown, and
  // the first two are dropped.
  if (last) Show(SettingsNoticeText(*last));
}

}  // namespace vellor
