#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/notebook.h>
#include <gtkmm/spinner.h>

#include <memory>
#include <string>
#include <vector>

namespace vellor {

class Page;

// The window's pages as tabs, in the web view's place. With one page it is
// only that page (no strip, no border); from two on the strip shows at its
// top, one tab per page: its title (cut with an ellipsis), the site's icon,
// a spinner while it loads, and a close button. A middle click on a tab
// closes it; tabs can be dragged into another order.
class TabStrip : public Gtk::Notebook {
 public:
  TabStrip();
  ~TabStrip() override;

  // Adds the page's view as a tab at `position` (-1: at the end).
  void Add(Page& page, int position);
  // Takes the page's tab out; the page itself stays.
  void Remove(Page& page);
  // Writes the page's title, icon and loading state into its tab.
  void Update(Page& page);

  int Count() const { return get_n_pages(); }
  // The page at `index` in the strip's order (nullptr past the end).
  Page* PageAt(int index) const;
  int IndexOf(const Page& page) const;
  // The text the page's tab shows.
  std::string LabelOf(const Page& page) const;

  // The user asked to close a tab (its close button, a middle click).
  sigc::signal<void(Page&)>& signal_close() { return close_; }
  // The user or the code chose another tab.
  sigc::signal<void(Page&)>& signal_chosen() { return chosen_; }

  // How much of the top of the web view's rectangle the row of tabs takes,
  // in twips: 0 while it is hidden. The bars over a page go below it; each
  // page's own bars are moved by the strip itself.
  float StripHeight() const { return strip_height_; }
  // The row of tabs showed, went away or changed its height.
  sigc::signal<void()>& signal_strip_resized() { return strip_resized_; }
  // The window's own bars take this much of the page's top below the row
  // of tabs (or below the page's top without it), in twips; each page's
  // bars go under them.
  void SetWindowBarsHeight(float twips);

 private:
  struct Tab;
  Tab* TabOf(const Page& page) const;
  bool OnButtonPress(GdkEventButton* event);
  void SyncStrip();
  void MeasureStrip(Gtk::Allocation& allocation);

  std::vector<std::unique_ptr<Tab>> tabs_;
  sigc::signal<void(Page&)> close_;
  sigc::signal<void(Page&)> chosen_;
  float strip_height_ = 0;
  float window_bars_ = 0;
  sigc::signal<void()> strip_resized_;
};

}  // namespace vellor
