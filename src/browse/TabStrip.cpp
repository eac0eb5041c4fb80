/*
 * Pairs each page's view, a child of the notebook, with a Tab record holding the widgets of its
 * tab. Records stay in the order they were added while the notebook's order changes as tabs are
 * dragged, so lookups compare the page or its view, not the index. Closing is only asked for here
 * by signal; the tab goes when Remove is called. Adding or removing switches the strip on or off,
 * and the layout that follows measures it and hands each page its new top inset.
 */
#include "browse/TabStrip.h"

#include <gdkmm/pixbuf.h>

#include <algorithm>

#include "browse/Page.h"
#include "shell/rules/Twips.h"
#include "ui/Guarded.h"

namespace vellor {
namespace {

constexpr int kIconSize = 16;
// Characters a tab's title keeps before its ellipsis.
constexpr int kTitleChars = 20;

}  // namespace

// Owns the tab's widgets but not the page, which must outlive it. Held by unique_ptr, so the
// widgets stay put when the vector grows.
struct TabStrip::Tab {
  Page* page = nullptr;
  Gtk::Box box{Gtk::ORIENTATION_HORIZONTAL, 4};
  Gtk::Image icon;
  Gtk::Spinner spinner;
  Gtk::Label label;
  Gtk::Button close;
  // The engine's icon last written, so an unchanged one is not scaled
  // again; held, so that another icon cannot take its place in memory.
  Cairo::RefPtr<Cairo::Surface> shown_icon;
};

TabStrip::TabStrip() {
  set_show_border(false);
  set_show_tabs(false);
  set_scrollable(true);
  add_events(Gdk::BUTTON_PRESS_MASK);
  signal_button_press_event().connect(sigc::mem_fun(*this, &TabStrip::OnButtonPress), false);
  // Connected after the notebook's own handler, so listeners of chosen_ already find the new page
  // current.
  signal_switch_page().connect(
      [this](Gtk::Widget* child, guint) {
        for (const auto& tab : tabs_)
          if (&tab->page->picView == child) chosen_.emit(*tab->page);
        // The page's view, shown just now, came up above the bars over it.
        if (auto* area = dynamic_cast<ClientArea*>(get_parent())) area->RaiseKeptAbove();
      },
      true);
  // After the notebook's own handler, which lays out the pages under the tabs.
  signal_size_allocate().connect(sigc::mem_fun(*this, &TabStrip::MeasureStrip), true);
}

TabStrip::~TabStrip() {
  // The pages outlive their tabs; their views must not be destroyed with us.
  while (get_n_pages() > 0) remove_page(0);
}

TabStrip::Tab* TabStrip::TabOf(const Page& page) const {
  for (const auto& tab : tabs_)
    if (tab->page == &page) return tab.get();
  return nullptr;
}

void TabStrip::Add(Page& page, int position) {
  auto tab = std::make_unique<Tab>();
  tab->page = &page;
  tab->label.set_ellipsize(Pango::ELLIPSIZE_END);
  tab->label.set_max_width_chars(kTitleChars);
  // min(20, 8) gives 8: a tab asks for 8 characters' width and may grow to 20.
  tab->label.set_width_chars(std::min(kTitleChars, 8));
  tab->label.set_xalign(0);
  tab->close.set_image_from_icon_name("window-close-symbolic", Gtk::ICON_SIZE_MENU);
  tab->close.set_relief(Gtk::RELIEF_NONE);
  tab->close.set_focus_on_click(false);
  tab->close.set_tooltip_text("タブを閉じる");
  tab->close.get_style_context()->add_class("flat");
  tab->close.signal_clicked().connect([this, p = &page] { close_.emit(*p); });
  tab->box.pack_start(tab->icon, Gtk::PACK_SHRINK);
  tab->box.pack_start(tab->spinner, Gtk::PACK_SHRINK);
  tab->box.pack_start(tab->label, Gtk::PACK_EXPAND_WIDGET);
  tab->box.pack_start(tab->close, Gtk::PACK_SHRINK);
  tab->box.show_all();
  tab->icon.set_no_show_all(true);
  tab->spinner.set_no_show_all(true);
  tab->icon.hide();
  tab->spinner.hide();
  Tab* made = tab.get();
  // Must come before insert_page: the first child inserted becomes current at once, and the switch
  // handler finds its page through tabs_.
  tabs_.push_back(std::move(tab));
  page.picView.show();
  insert_page(page.picView, made->box, position);
  set_tab_reorderable(page.picView, true);
  // MeasureStrip tells pages only about a changed height, so a third tab, which leaves the strip
  // as high as before, would otherwise never learn it.
  page.SetTopInset(strip_height_, window_bars_);
  Update(page);
  SyncStrip();
}

void TabStrip::Remove(Page& page) {
  auto it = std::find_if(tabs_.begin(), tabs_.end(),
                         [&](const auto& tab) { return tab->page == &page; });
  if (it == tabs_.end()) return;
  // Before the erase, so that the notebook lets go of the tab's box before the record destroys it.
  remove_page(page.picView);
  tabs_.erase(it);
  SyncStrip();
}

void TabStrip::SyncStrip() { set_show_tabs(get_n_pages() > 1); }

// The strip's height is the gap between the notebook's top and its current child's: tops at 100
// and 130 give 30 pixels, or 450 twips at 15 to the pixel. An unchanged height ends here, so
// repeated layouts don't move the bars again.
void TabStrip::MeasureStrip(Gtk::Allocation& allocation) {
  int pixels = 0;
  if (get_show_tabs())
    if (const Gtk::Widget* shown = get_nth_page(get_current_page()))
      pixels = std::max(0, shown->get_allocation().get_y() - allocation.get_y());
  const float height = pixels ? PixelsToTwips(pixels, TwipsPerPixel()) : 0.0f;
  if (height == strip_height_) return;
  strip_height_ = height;
  for (const auto& tab : tabs_) tab->page->SetTopInset(height, window_bars_);
  strip_resized_.emit();
}

void TabStrip::SetWindowBarsHeight(float twips) {
  if (twips == window_bars_) return;
  window_bars_ = twips;
  for (const auto& tab : tabs_) tab->page->SetTopInset(strip_height_, window_bars_);
}

Page* TabStrip::PageAt(int index) const {
  // A negative index is refused here because get_nth_page would take it for the last page.
  if (index < 0 || index >= get_n_pages()) return nullptr;
  const Gtk::Widget* child = get_nth_page(index);
  for (const auto& tab : tabs_)
    if (&tab->page->picView == child) return tab->page;
  return nullptr;
}

int TabStrip::IndexOf(const Page& page) const {
  return page_num(const_cast<Gtk::Overlay&>(page.picView));
}

std::string TabStrip::LabelOf(const Page& page) const {
  const Tab* tab = TabOf(page);
  return tab ? tab->label.get_text().raw() : std::string();
}

void TabStrip::Update(Page& page) {
  Tab* tab = TabOf(page);
  if (!tab || !page.brwWebBrowser.HasView()) return;
  WebView& view = page.brwWebBrowser.View();
  std::string title, address;
  bool busy = false;
  Cairo::RefPtr<Cairo::Surface> icon;
  // Read one by one over defaults, so a value that isn't obtained stays empty or false without
  // holding up the others.
  Guarded([&] { title = view.LocationName(); });
  Guarded([&] { address = view.LocationURL(); });
  Guarded([&] { busy = view.Busy(); });
  Guarded([&] { icon = view.Favicon(); });
  const std::string text = !title.empty() ? title : !address.empty() ? address : "新しいタブ";
  if (tab->label.get_text().raw() != text) {
    tab->label.set_text(text);
    tab->box.set_tooltip_text(text);
  }
  // shown_icon is kept while loading, so the same icon is simply shown again afterwards.
  if (busy) {
    tab->icon.hide();
    tab->spinner.show();
    tab->spinner.start();
    return;
  }
  tab->spinner.stop();
  tab->spinner.hide();
  cairo_surface_t* surface = icon ? icon->cobj() : nullptr;
  if (surface && cairo_surface_get_type(surface) == CAIRO_SURFACE_TYPE_IMAGE &&
      cairo_image_surface_get_width(surface) > 0 && cairo_image_surface_get_height(surface) > 0) {
    if (!tab->shown_icon || surface != tab->shown_icon->cobj()) {
      GdkPixbuf* pixbuf = gdk_pixbuf_get_from_surface(
          surface, 0, 0, cairo_image_surface_get_width(surface),
          cairo_image_surface_get_height(surface));
      if (pixbuf) {
        // wrap takes over the reference the conversion returned, so no unref is needed.
        auto wrapped = Glib::wrap(pixbuf);
        tab->icon.set(wrapped->scale_simple(kIconSize, kIconSize, Gdk::INTERP_BILINEAR));
        tab->shown_icon = icon;
      }
    }
    tab->icon.show();
  } else {
    // Forgotten along with the image, or the same icon coming back would count as already drawn.
    tab->shown_icon.clear();
    tab->icon.clear();
    tab->icon.hide();
  }
}

bool TabStrip::OnButtonPress(GdkEventButton* event) {
  if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_MIDDLE) return false;
  for (const auto& tab : tabs_) {
    Glib::RefPtr<Gdk::Window> window = tab->box.get_window();
    if (!window || !tab->box.get_mapped()) continue;
    int x = 0, y = 0;
    window->get_origin(x, y);
    const Gtk::Allocation a = tab->box.get_allocation();
    // The tab is a little taller than its label; its padding counts too.
    constexpr int kSlack = 6;
    // Compared in screen coordinates: with the window's origin at y 100 and a box at 8, 20 high,
    // presses from 102 up to but not including 134 count.
    if (event->x_root >= x + a.get_x() && event->x_root < x + a.get_x() + a.get_width() &&
        event->y_root >= y + a.get_y() - kSlack &&
        event->y_root < y + a.get_y() + a.get_height() + kSlack) {
      // Returns right after the signal, since a listener may remove the tab and change tabs_ under
      // the loop.
      close_.emit(*tab->page);
      return true;
    }
  }
  return false;
}

}  // namespace vellor
