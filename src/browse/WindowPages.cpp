/*
 * Keeps a window's pages in step: pages_ owns them in order of creation, tabs_ holds the order the
 * user sees, and page_ points at the one shown. NewPage wires a page, OpenPage gives it a tab, and
 * ShowPage makes the switch. ClosePage leaves in closed_ what ReopenClosedPage takes back.
 * OpenFirst must run before these, since they dereference page_.
 */
#include "browse/WindowPages.h"

#include <glibmm/main.h>

#include <algorithm>
#include <utility>

#include "ui/Guarded.h"

namespace vellor {

WindowPages::WindowPages(ClientArea& area, Hooks hooks) : area_(area), hooks_(std::move(hooks)) {
  tabs_.signal_chosen().connect([this](Page& page) { ShowPage(page); });
  tabs_.signal_close().connect([this](Page& page) { ClosePageLater(&page); });
}

WindowPages::~WindowPages() {
  // The pages go before the strip and the area: neither may point at them.
  for (auto& page : pages_) {
    tabs_.Remove(*page);
    page->Release(area_, /*end_view=*/false);
  }
}

Page& WindowPages::OpenFirst() {
  pages_.push_back(NewPage());
  page_ = pages_.back().get();
  tabs_.Add(*page_, -1);
  return *page_;
}

// Compares addresses only, so a pointer to a page already destroyed may be passed.
bool WindowPages::OwnsPage(const Page* page) const {
  for (const auto& p : pages_)
    if (p.get() == page) return true;
  return false;
}

std::unique_ptr<Page> WindowPages::NewPage() { return NewPage(hooks_.make_view()); }

std::unique_ptr<Page> WindowPages::NewPage(std::unique_ptr<WebView> view_made) {
  auto page = std::make_unique<Page>(std::move(view_made));
  Page* p = page.get();
  hooks_.wire(*p);
  WebView& view = p->brwWebBrowser.View();
  // Every page keeps its own tab up to date, shown or not.
  view.events().state_changed.connect([this, p] { tabs_.Update(*p); });
  view.events().page_settled.connect([this, p] { tabs_.Update(*p); });
  view.events().new_page.connect([this, p](WebView::NewPageRequest& request) {
    if (!OwnsPage(p)) return;
    // A page in the background opens beside the current one all the same.
    OpenPage(std::move(request.view), request.background, /*next_to_current=*/true);
  });
  p->barPopup.signal_open().connect([this, p](const std::string& address) {
    if (!OwnsPage(p)) return;
    Page& opened = OpenPage(nullptr, /*background=*/false, /*next_to_current=*/true);
    Guarded([&] {
      if (address.empty())
        opened.brwWebBrowser->GoHome();
      else
        opened.brwWebBrowser->Navigate(address);
    });
  });
  return page;
}

Page& WindowPages::OpenPage(std::unique_ptr<WebView> view, bool background, bool next_to_current) {
  std::unique_ptr<Page> made = view ? NewPage(std::move(view)) : NewPage();
  Page& page = *made;
  pages_.push_back(std::move(made));
  int position = -1;
  // With the current tab at 2 and two pages opened behind it, the new one goes to 2 + 1 + 2 = 5.
  // If only four tabs are left, that is past the end and -1 appends it.
  if (next_to_current) position = tabs_.IndexOf(*page_) + 1 + opened_from_current_;
  if (position > tabs_.Count()) position = -1;
  tabs_.Add(page, position);
  if (background && next_to_current) ++opened_from_current_;
  if (!background) ShowPage(page);
  return page;
}

void WindowPages::ShowPage(Page& page) {
  if (&page == page_ || !OwnsPage(&page)) return;
  Page& previous = *page_;
  const bool typing = hooks_.put_aside(previous);
  area_.Hand(previous.brwWebBrowser, page.brwWebBrowser);
  previous.DetachHangBar(area_);
  // Set before set_current_page below, so that a chosen signal it causes finds this page current
  // and returns.
  page_ = &page;
  opened_from_current_ = 0;
  page.AttachHangBar(area_);
  page.barHang.Sync();
  page.barHang.Place();
  // The strip follows when the change came from here.
  const int index = tabs_.IndexOf(page);
  if (tabs_.get_current_page() != index) tabs_.set_current_page(index);
  hooks_.shown(page);
  if (!typing && page.brwWebBrowser.HasView() && !page.address_edit)
    page.brwWebBrowser->Widget().grab_focus();
  // Dropped last: the focus check above still needs to know that an edit was waiting.
  page.address_edit.reset();
}

// The page may be closed another way before the idle call runs, hence the second OwnsPage.
// track_obj drops the call if this object goes first.
void WindowPages::ClosePageLater(Page* page) {
  // Not from inside the tab's own button, which goes with the page.
  Glib::signal_idle().connect_once(sigc::track_obj(
      [this, page] {
        if (OwnsPage(page)) ClosePage(*page);
      },
      *this));
}

void WindowPages::ClosePage(Page& page) {
  if (!OwnsPage(&page)) return;
  if (pages_.size() <= 1) {
    hooks_.close_window();
    return;
  }
  ClosedPage closed;
  closed.index = tabs_.IndexOf(page);
  Guarded([&] { closed.session = page.brwWebBrowser->SessionState(); });
  Guarded([&] { closed.address = page.brwWebBrowser->LocationURL(); });
  closed_.push_back(std::move(closed));
  while (closed_.size() > kClosedPagesKept) closed_.pop_front();
  if (&page == page_) {
    const int index = tabs_.IndexOf(page);
    // The right neighbour takes over, or the left one at the end: of 3 pages, closing index 2
    // shows 1. This comes before the removal because ShowPage still works on the old page.
    ShowPage(PageAt(index + 1 < PageCount() ? index + 1 : index - 1));
  }
  tabs_.Remove(page);
  page.Release(area_, /*end_view=*/true);
  auto it = std::find_if(pages_.begin(), pages_.end(),
                         [&](const auto& p) { return p.get() == &page; });
  // Destroys the page: `page` must not be used after this.
  pages_.erase(it);
}

bool WindowPages::ReopenClosedPage() {
  if (closed_.empty()) return false;
  ClosedPage closed = std::move(closed_.back());
  closed_.pop_back();
  // Opened in the background, so it has its old place and its session before ShowPage switches to
  // it.
  Page& page = OpenPage(nullptr, /*background=*/true, /*next_to_current=*/false);
  // The count includes the page just added: an old index of 5 among 3 tabs becomes 2.
  const int at = std::min(closed.index, PageCount() - 1);
  tabs_.reorder_child(page.picView, at);
  RestorePage(page, closed.session, closed.address);
  ShowPage(page);
  Guarded([&] { hooks_.watch(); });
  return true;
}

// The pages keep their entries in pages_ and their tabs; one whose view is already gone is passed
// over.
void WindowPages::EndAll() {
  for (auto& page : pages_)
    if (page->brwWebBrowser.HasView()) page->Release(area_, /*end_view=*/true);
}

}  // namespace vellor
