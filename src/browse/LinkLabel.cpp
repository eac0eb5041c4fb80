#include "browse/LinkLabel.h"

#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

#include <algorithm>

#include "shell/rules/Twips.h"

namespace vellor {
namespace {

constexpr char kCss[] = R"css(
label { background-color: @theme_bg_color; color: @theme_fg_color; border: 1px solid @borders;
        border-left-width: 0; border-bottom-width: 0; padding: 1px 6px; font-size: 9pt; }
)css";

}  // namespace

LinkLabel::LinkLabel(Gtk::Widget& page) : page_(page) {
  auto css = Gtk::CssProvider::create();
  css->load_from_data(kCss);
  label_.get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The host comes first, so a long address loses its end, never its host.
  label_.set_ellipsize(Pango::ELLIPSIZE_END);
  label_.set_single_line_mode(true);
  label_.set_xalign(0);
  set_visible_window(true);
  KeepAbovePage(*this);
  // The pointer goes through the label to the page under it.
  signal_realize().connect(
      [this] {
        if (auto window = get_window()) {
          cairo_region_t* none = cairo_region_create();
          gdk_window_input_shape_combine_region(window->gobj(), none, 0, 0);
          cairo_region_destroy(none);
        }
      },
      /*after=*/true);
  add(label_);
  label_.show();
  set_no_show_all(true);
  hide();
}

std::string LinkLabel::Text() const { return get_visible() ? label_.get_text() : ""; }

void LinkLabel::ShowLink(const std::string& uri) {
  if (uri.empty()) {
    hide();
    return;
  }
  const std::string text = LinkDisplayText(uri);
  label_.set_text(text);
  // The scheme and host: what must stay readable when the rest is cut.
  const std::size_t scheme = text.find("://");
  host_ = scheme == std::string::npos
              ? text.substr(0, text.find(':') + 1)
              : text.substr(0, text.find_first_of("/?#", scheme + 3));
  if (!get_parent()) return;
  if (!get_visible()) show();
  Place();
}

void LinkLabel::PointerAt(int x, int y) {
  pointer_x_ = x;
  pointer_y_ = y;
  if (get_visible()) Place();
}

void LinkLabel::Place() {
  if (!get_visible() || !get_parent()) return;
  const Gtk::Allocation page = page_.get_allocation();
  const int page_w = std::max(1, page.get_width()), page_h = std::max(1, page.get_height());
  int minimum = 0, natural = 0;
  get_preferred_width(minimum, natural);
  // Half the page at most, but never so narrow that the host is cut (the
  // page's width permitting).
  int host_w = 0, text_h = 0;
  label_.create_pango_layout(host_)->get_pixel_size(host_w, text_h);
  int text_w = 0;
  label_.create_pango_layout(label_.get_text())->get_pixel_size(text_w, text_h);
  const int padding = std::max(0, natural - text_w);
  const int room = std::max(page_w / 2, host_w + padding + kEllipsisRoom);
  const int w = std::max(1, std::min({natural, room, page_w}));
  int min_h = 0, nat_h = 0;
  get_preferred_height_for_width(w, min_h, nat_h);
  const int h = std::min(nat_h, page_h);
  // Where the label would lie at the left decides whether it moves aside.
  side_ = LinkLabelSideFor(pointer_x_, pointer_y_, page_h, w, h, kMargin);
  const int x = side_ == LinkLabelSide::kLeft ? page.get_x() : page.get_x() + page_w - w;
  const double tpp = TwipsPerPixel();
  Move(PixelsToTwips(x, tpp), PixelsToTwips(page.get_y() + page_h - h, tpp));
  SetWidth(PixelsToTwips(w, tpp));
  SetHeight(PixelsToTwips(h, tpp));
}

}  // namespace vellor
