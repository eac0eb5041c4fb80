/*
 * Converts between twips and logical pixels for two layers: children inside a container, and
 * top-level windows measured with their frame. A Placement holds a child's rectangle in twips and
 * passes changes to its ClientArea, which turns them into a pixel allocation once the area itself
 * has a size. A FormWindow keeps the outer rectangle asked for in wanted_; while the frame cannot
 * be measured yet, fit_pending_ makes the map and configure handlers fit the size later.
 * ClientArea stores bare pointers to placements, so a placement must be unplaced or handed over
 * before it goes away.
 */
#include "ui/TwipsLayout.h"

#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>
#include <gdkmm/display.h>

#include <algorithm>

#include "shell/rules/Twips.h"

namespace vellor {

double TwipsPerPixel() {
  GdkScreen* screen = gdk_screen_get_default();
  return TwipsPerPixelAt(screen ? gdk_screen_get_resolution(screen) : 96.0);
}

// --- Placement -------------------------------------------------------------

void Placement::Move(float left, float top) {
  left_ = left;
  top_ = top;
  Apply();
}

void Placement::SetWidth(float width) {
  width_ = width;
  Apply();
}

void Placement::SetHeight(float height) {
  height_ = height;
  Apply();
}

TwipsRect Placement::Shown() const {
  if (area_ && area_->fill_ == this) return {0, 0, area_->ScaleWidth(), area_->ScaleHeight()};
  return {left_, top_, width_, height_};
}

void Placement::Apply() {
  if (area_) area_->Allocate(*this);
}

// --- ClientArea ------------------------------------------------------------

ClientArea::ClientArea() {
  // Run after Gtk::Layout's own handler, which would otherwise give the
  // children their (much larger) requested sizes.
  signal_size_allocate().connect(sigc::mem_fun(*this, &ClientArea::OnSizeAllocate),
                                 /*after=*/true);
}

// The top is the sum of the heights docked so far: after bars of 360 and 300 twips the next one
// starts at 660. It is worked out once, here.
void ClientArea::Dock(Gtk::Widget& child, Placement& placement, float height) {
  float top = 0;
  for (Placement* p : children_)
    if (p->docked_) top += p->height_;
  placement.widget_ = &child;
  placement.area_ = this;
  placement.docked_ = true;
  placement.left_ = 0;
  placement.top_ = top;
  placement.width_ = ScaleWidth();
  placement.height_ = height;
  children_.push_back(&placement);
  // The 0, 0 is only a formality for Gtk::Layout; Allocate() gives the child its real position
  // when the area is laid out.
  put(child, 0, 0);
}

void ClientArea::Place(Gtk::Widget& child, Placement& placement, float left, float top,
                       float width, float height) {
  placement.widget_ = &child;
  placement.area_ = this;
  placement.left_ = left;
  placement.top_ = top;
  placement.width_ = width;
  placement.height_ = height;
  children_.push_back(&placement);
  put(child, 0, 0);
}

void ClientArea::Unplace(Placement& placement) {
  children_.erase(std::remove(children_.begin(), children_.end(), &placement), children_.end());
  // The parent check skips a child that has already left the area by another way.
  if (placement.widget_ && placement.widget_->get_parent() == this) remove(*placement.widget_);
  placement.widget_ = nullptr;
  placement.area_ = nullptr;
}

// Replaces the pointer in its slot of children_, so the order stays and the widget is never
// reparented. Whatever `to` held before is overwritten.
void ClientArea::Hand(Placement& from, Placement& to) {
  auto it = std::find(children_.begin(), children_.end(), &from);
  // With `from` and `to` the same, the clearing below would wipe the placement just filled in.
  if (it == children_.end() || &from == &to) return;
  *it = &to;
  to.widget_ = from.widget_;
  to.area_ = this;
  to.docked_ = from.docked_;
  to.left_ = from.left_;
  to.top_ = from.top_;
  to.width_ = from.width_;
  to.height_ = from.height_;
  from.widget_ = nullptr;
  from.area_ = nullptr;
  // Must come before Allocate(), which compares against fill_ to choose between the whole area and
  // the placement's own rectangle.
  if (fill_ == &from) fill_ = &to;
  Allocate(to);
}

float ClientArea::ScaleWidth() const { return PixelsToTwips(width_px_, TwipsPerPixel()); }
float ClientArea::ScaleHeight() const { return PixelsToTwips(height_px_, TwipsPerPixel()); }

// Before the area's first allocation and for hidden children this does nothing; the values stay in
// the placement and Arrange() applies them later.
void ClientArea::Allocate(Placement& p) {
  if (!allocated_ || !p.widget_ || !p.widget_->get_visible()) return;
  const double tpp = TwipsPerPixel();
  int x = TwipsToPixels(p.left_, tpp);
  int y = TwipsToPixels(p.top_, tpp);
  int w = std::max(0, TwipsToPixels(p.width_, tpp));
  int h = std::max(0, TwipsToPixels(p.height_, tpp));
  if (&p == fill_) {
    x = y = 0;
    w = width_px_;
    h = height_px_;
  }
  // GTK would warn when asked to allocate below a widget's minimum unless the
  // minimum was measured first; the allocation itself may be smaller.
  int min_w, nat_w, min_h, nat_h;
  p.widget_->get_preferred_width(min_w, nat_w);
  // The height is asked for at no less than the minimum width, since GTK expects that even when
  // the child then gets less.
  p.widget_->get_preferred_height_for_width(std::max(w, min_w), min_h, nat_h);
  Gtk::Allocation a(x, y, w, h);
  p.widget_->size_allocate(a);
}

void ClientArea::Fill(Placement* placement) {
  const bool changed = placement != fill_;
  fill_ = placement;
  // What lies over the filling child follows it.
  if (changed && allocated_) resized_.emit();
  Arrange();
}

void ClientArea::Arrange() {
  for (Placement* p : children_) {
    if (p->docked_) p->width_ = ScaleWidth();
    Allocate(*p);
  }
}

// The order matters: the new size and the docked widths are stored first, so that resized_
// handlers read current values and can move children, and Arrange() then applies the result.
// Arrange() runs even when the size is unchanged, because Gtk::Layout's handler has just allocated
// the children its own way.
void ClientArea::OnSizeAllocate(Gtk::Allocation& allocation) {
  bool changed = !allocated_ || allocation.get_width() != width_px_ ||
                 allocation.get_height() != height_px_;
  width_px_ = allocation.get_width();
  height_px_ = allocation.get_height();
  allocated_ = true;
  for (Placement* p : children_)
    if (p->docked_) p->width_ = ScaleWidth();
  if (changed) resized_.emit();
  Arrange();
}

namespace {
constexpr char kKeptAbove[] = "vellor-kept-above";
}  // namespace

// Each raise puts a window on top of the ones before, so the last marked child ends up highest.
// Unmapped children are left to the map handler that KeepAbovePage connects.
void ClientArea::RaiseKeptAbove() {
  for (Gtk::Widget* child : get_children()) {
    if (!child->get_mapped() || !g_object_get_data(G_OBJECT(child->gobj()), kKeptAbove)) continue;
    if (auto window = child->get_window()) window->raise();
  }
}

void KeepAbovePage(Gtk::Widget& child) {
  g_object_set_data(G_OBJECT(child.gobj()), kKeptAbove, GINT_TO_POINTER(1));
  auto lift = [&child] {
    if (auto window = child.get_window()) {
      gdk_window_ensure_native(window->gobj());
      window->raise();
    }
  };
  // The child has a window only once it is realized; the map handler raises it again each time it
  // is shown, when making it native a second time changes nothing.
  child.signal_realize().connect(lift, /*after=*/true);
  child.signal_map().connect(lift, /*after=*/true);
}

// --- FormWindow ------------------------------------------------------------

FormWindow::FormWindow() {
  Beep = [this] {
    if (auto display = get_display()) display->beep();
  };
}

namespace {
int Px(float twips) { return TwipsToPixels(twips, TwipsPerPixel()); }
float Tw(int px) { return PixelsToTwips(px, TwipsPerPixel()); }
}  // namespace

bool OnWaylandDisplay() { return GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default()); }

FormWindow::Outer FormWindow::CurrentOuter() const {
  auto gdk = const_cast<FormWindow*>(this)->get_window();
  // Until the frame is fitted, the wanted values stand in for the real ones. Setting Left and then
  // Top on an unmapped window therefore keeps both.
  if (!gdk || !get_mapped() || fit_pending_) return wanted_;
  if (OnWaylandDisplay()) {
    // Wayland tells a client neither where its window is nor lets it move
    // it: the position stays the one asked for (and stored), so a run there
    // never overwrites the place remembered from an X11 session. GTK draws
    // the frame itself, and its own size is the outer one.
    int width = 0, height = 0;
    get_size(width, height);
    return {wanted_.x, wanted_.y, width, height};
  }
  GdkRectangle frame;
  gdk_window_get_frame_extents(gdk->gobj(), &frame);
  return {frame.x, frame.y, frame.width, frame.height};
}

float FormWindow::Top() const { return Tw(CurrentOuter().y); }
float FormWindow::Left() const { return Tw(CurrentOuter().x); }
float FormWindow::Width() const { return Tw(CurrentOuter().width); }
float FormWindow::Height() const { return Tw(CurrentOuter().height); }

void FormWindow::SetOuter(int Outer::*field, float twips) {
  // Starting from the current rectangle keeps a move by the user: if the window was dragged to x =
  // 200, SetWidth leaves it there.
  wanted_ = CurrentOuter();
  wanted_.*field = Px(twips);
  ApplyOuter();
}

void FormWindow::SetTop(float twips) { SetOuter(&Outer::y, twips); }
void FormWindow::SetLeft(float twips) { SetOuter(&Outer::x, twips); }
void FormWindow::SetWidth(float twips) { SetOuter(&Outer::width, twips); }
void FormWindow::SetHeight(float twips) { SetOuter(&Outer::height, twips); }

bool FormWindow::FrameKnown() const {
  auto gdk = const_cast<FormWindow*>(this)->get_window();
  if (!gdk) return false;
  if (OnWaylandDisplay()) return true;  // no frame drawn by anyone else
  GdkScreen* screen = gdk_window_get_screen(gdk->gobj());
  if (GDK_IS_X11_SCREEN(screen) &&
      g_strcmp0(gdk_x11_screen_get_window_manager_name(screen), "unknown") == 0)
    return true;  // no window manager: no frame to wait for
  // While the window manager is still reparenting, the frame can read as
  // smaller than the window: only a frame around the window counts.
  GdkRectangle frame;
  gdk_window_get_frame_extents(gdk->gobj(), &frame);
  const int w = gdk->get_width(), h = gdk->get_height();
  // A client area of 800 x 600 in a frame of 802 x 630 counts; a frame reading 800 x 600 does not,
  // as nothing has been added around it yet.
  return frame.width >= w && frame.height >= h && (frame.width > w || frame.height > h);
}

// Turns the outer size into the client size GTK wants by subtracting the frame's share. For a
// wanted 800 x 600 and a frame 2 wider and 30 higher than its client area, it asks for 798 x 570.
void FormWindow::ApplyOuter() {
  int dw = 0, dh = 0;
  auto gdk = get_window();
  if (gdk && get_mapped() && OnWaylandDisplay()) {
    // The size asked for is the size get_size() reports back.
  } else if (gdk && get_mapped() && FrameKnown()) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk->gobj(), &frame);
    dw = frame.width - gdk->get_width();
    dh = frame.height - gdk->get_height();
  } else {
    // dw and dh stay 0, so the outer size goes in as the client size for now, and on_map() or
    // on_configure_event() corrects it once the frame is known.
    fit_pending_ = true;
  }
  // With the default gravity the window manager puts the frame's top-left
  // corner where we move the window.
  move(wanted_.x, wanted_.y);
  // GTK accepts only positive sizes, hence the floor of 1.
  resize(std::max(1, wanted_.width - dw), std::max(1, wanted_.height - dh));
}

void FormWindow::on_map() {
  // The base class has to map the window first: ApplyOuter() looks at get_mapped() and would
  // otherwise set the pending flag again.
  Gtk::ApplicationWindow::on_map();
  if (fit_pending_ && FrameKnown()) {
    fit_pending_ = false;
    ApplyOuter();
  }
}

bool FormWindow::on_configure_event(GdkEventConfigure* event) {
  if (fit_pending_ && get_mapped() && FrameKnown()) {
    // Cleared before ApplyOuter(), whose resize can bring further configure events; they must not
    // start the fitting over.
    fit_pending_ = false;
    ApplyOuter();
  }
  return Gtk::ApplicationWindow::on_configure_event(event);
}

bool FormWindow::on_window_state_event(GdkEventWindowState* event) {
  const auto watched = GdkWindowState(GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_MAXIMIZED |
                                      GDK_WINDOW_STATE_FULLSCREEN);
  // Other bits, such as focus, are stored below but do not emit the signal.
  bool changed = (state_ & watched) != (event->new_window_state & watched);
  // Stored before the signal goes out, so that State() already gives the new state to its
  // handlers.
  state_ = event->new_window_state;
  bool handled = Gtk::ApplicationWindow::on_window_state_event(event);
  if (changed) state_changed_.emit();
  return handled;
}

bool FormWindow::OuterRectangleApplied() const {
  auto gdk = const_cast<FormWindow*>(this)->get_window();
  if (!gdk || !get_mapped() || fit_pending_ || !FrameKnown()) return false;
  GdkRectangle frame;
  gdk_window_get_frame_extents(gdk->gobj(), &frame);
  // Compared in whole pixels, as SetOuter() stored them, so rounding from twips cannot cause a
  // mismatch.
  return frame.x == wanted_.x && frame.y == wanted_.y && frame.width == wanted_.width &&
         frame.height == wanted_.height;
}

WindowState FormWindow::State() const {
  // Tested first because a window can be iconified and maximized at once; it then counts as
  // minimized. Full screen reads as maximized, and FullScreen() tells the two apart.
  if (state_ & GDK_WINDOW_STATE_ICONIFIED) return WindowState::kMinimized;
  if (state_ & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN))
    return WindowState::kMaximized;
  return WindowState::kNormal;
}

}  // namespace vellor
